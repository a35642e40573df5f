/*
 * Packs and unpacks gzip files piece by piece, and inflates zlib text held in memory. Both file
 * functions write into a staged file and give it the final name with Commit as their last step, so
 * an earlier failure leaves no half-written target. Their steps are chained so that the first
 * failure ends the work, which makes the order of the calls matter.
 */
#include "base/archive/compression.h"

#define ZLIB_CONST
#include <zlib.h>

#include <array>
#include <memory>
#include <stdexcept>

#include "base/files/files.h"
#include "platform/gzip.h"
#include "platform/terminal.h"

namespace orvan {

using platform::TFile;
using platform::TGzipFile;
using platform::TOpenMode;

namespace {

constexpr size_t InflateStep = 8192;

[[noreturn]] void ThrowInflateError(int code, const char* message) {
    throw std::runtime_error("Exception during zlib decompression: (" + std::to_string(code) + ") " +
                             (message ? message : ""));
}

}  // namespace

bool GzipFile(const std::string& path, bool removeSource) {
    const std::string gzipPath = path + ".gz";
    TFile source(path, TOpenMode::Read);
    if (!source.IsOpen() || FileExists(gzipPath))
        return false;

    platform::TStagedFile staged(gzipPath);
    TGzipFile packed(staged.GetPath(), TGzipFile::TMode::Write);
    const auto write = [&](std::string_view piece) { return packed.Write(piece); };
    // Close must succeed before Commit, because gzip holds back buffered data and its trailer
    // until the file is closed.
    if (!source.ReadPieces(write) || !packed.Close() || !staged.Commit(false))
        return false;
    // The archive has its final name by now, so a failed removal returns false with both files in
    // place.
    return !removeSource || platform::RemoveFile(path);
}

bool GunzipFile(const std::string& gzipPath, const std::string& targetPath, bool overwrite, uint64_t maxSize) {
    if (!FileExists(gzipPath) || (!overwrite && FileExists(targetPath)))
        return false;

    platform::TStagedFile staged(targetPath);
    TFile target(staged.GetPath(), TOpenMode::CreateNew);
    uint64_t size = 0;
    // The size is counted before the write, so the piece that crosses the limit is not written.
    // With maxSize 10 and pieces of 8 and 4 bytes, the second makes size 12 and stops the reading.
    const auto write = [&](std::string_view piece) {
        size += piece.size();
        return size <= maxSize && target.Write(piece);
    };
    // The content goes aside and replaces the target only once it is whole, so a damaged archive costs no file.
    return TGzipFile(gzipPath, TGzipFile::TMode::Read).ReadPieces(write) && target.Close() && staged.Commit(overwrite);
}

xstring DecompressString(std::string_view text) {
    if (text.empty())
        return {};

    z_stream stream{};
    if (inflateInit(&stream) != Z_OK)
        throw std::runtime_error("inflateInit failed while decompressing.");
    // From here on inflateEnd runs on every way out, the throws included.
    const std::unique_ptr<z_stream, int (*)(z_stream*)> closer(&stream, inflateEnd);
    stream.next_in = reinterpret_cast<const Bytef*>(text.data());
    stream.avail_in = static_cast<uInt>(text.size());

    xstring result;
    std::array<char, InflateStep> buffer;
    int code = Z_OK;
    // inflate gives Z_OK while it makes progress. Data that is cut short ends in Z_BUF_ERROR once
    // the input is used up, so anything but Z_STREAM_END after the loop means the text is not
    // whole.
    while (code == Z_OK) {
        stream.next_out = reinterpret_cast<Bytef*>(buffer.data());
        stream.avail_out = buffer.size();
        code = inflate(&stream, Z_NO_FLUSH);
        // total_out covers the whole stream, and the test comes before the append, so the result
        // never grows past the limit.
        if (stream.total_out > MaxDecompressedSize)
            ThrowInflateError(Z_MEM_ERROR, "data too large");
        result.append(buffer.data(), buffer.size() - stream.avail_out);
    }
    if (code != Z_STREAM_END)
        ThrowInflateError(code, stream.msg);
    return result;
}

bool UncompressString(std::string& text) {
    try {
        // The assignment happens only after DecompressString has returned, so a throw leaves the
        // text as it was.
        text = DecompressString(text);
        return true;
    } catch (const std::runtime_error& error) {
        platform::PrintErrorLine(error.what());
        return false;
    }
}

}  // namespace orvan
