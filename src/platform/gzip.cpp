#include "platform/gzip.h"

#include <zlib.h>

#include <vector>

#include "platform/system_path.h"

namespace orvan::platform {

TGzipFile::TGzipFile(const std::string& path, TMode mode)
    : Handle(gzopen(SystemPath(path), mode == TMode::Read ? "rbe" : "wbe"), gzclose) {
    // zlib would hand out any other file as it is.
    if (Handle && mode == TMode::Read && gzdirect(Handle.get()))
        Handle.reset();
}

bool TGzipFile::ReadPieces(const TPieceSink& take) {
    std::vector<char> buffer(PieceSize);
    while (Handle) {
        const size_t count = gzfread(buffer.data(), 1, buffer.size(), Handle.get());
        // A file that is cut short reads like a complete one; only the error state tells.
        int error = Z_OK;
        gzerror(Handle.get(), &error);
        if (error != Z_OK || count == 0)
            return error == Z_OK;
        if (!take({buffer.data(), count}))
            break;
    }
    return false;
}

bool TGzipFile::Write(std::string_view bytes) {
    return Handle && gzfwrite(bytes.data(), 1, bytes.size(), Handle.get()) == bytes.size();
}

bool TGzipFile::Close() {
    return Handle && gzclose(Handle.release()) == Z_OK;
}

}  // namespace orvan::platform
