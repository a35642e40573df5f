#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "platform/file.h"

struct gzFile_s;

namespace orvan::platform {

/// An open gzip file (RFC 1952). Every operation fails on one that is not open.
class TGzipFile {
public:
    enum class TMode { Read, Write };

    /// For reading, a file that is not gzip does not open.
    TGzipFile(const std::string& path, TMode mode);

    bool IsOpen() const { return Handle != nullptr; }

    /// Hands the unpacked content to `take`. False when the file is damaged or cut short, and when `take` stops it.
    bool ReadPieces(const TPieceSink& take);
    bool Write(std::string_view bytes);
    /// A written file is complete only when this succeeds.
    bool Close();

private:
    std::unique_ptr<gzFile_s, int (*)(gzFile_s*)> Handle;
};

}  // namespace orvan::platform
