#pragma once

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

struct gzFile_s;

namespace orvan::platform {

/// An open gzip file (RFC 1952). Every operation fails on one that is not open.
class TGzipFile {
public:
    enum class TMode { Read, Write };

    /// For reading, a file that is not gzip does not open.
    TGzipFile(const std::string& path, TMode mode);

    bool IsOpen() const { return Handle != nullptr; }

    /// The part of `buffer` that was filled, empty at the end. Nothing when the file is damaged or cut short.
    std::optional<std::string_view> Read(std::span<char> buffer);
    bool Write(std::string_view bytes);
    /// A written file is complete only when this succeeds.
    bool Close();

private:
    std::unique_ptr<gzFile_s, int (*)(gzFile_s*)> Handle;
};

}  // namespace orvan::platform
