#include "base/hash/digest.h"

#include <openssl/evp.h>

#include "base/exception.h"
#include "platform/file.h"

namespace orvan {
namespace {

xstring HexDigestOf(TDigest&& digest, std::string_view text) {
    digest.Input(text);
    return digest.ResultHex();
}

}  // namespace

TDigest::TDigest(const char* algorithm) : Context(EVP_MD_CTX_new(), EVP_MD_CTX_free) {
    if (!Context || EVP_DigestInit_ex(Context.get(), EVP_get_digestbyname(algorithm), nullptr) != 1)
        MY_THROW(std::string("digest not available: ") + algorithm);
}

void TDigest::Input(std::string_view bytes) {
    if (bytes.empty())
        return;
    if (Taken || EVP_DigestUpdate(Context.get(), bytes.data(), bytes.size()) != 1)
        Taken = std::string();
}

std::string TDigest::Result() {
    if (!Taken) {
        unsigned char bytes[EVP_MAX_MD_SIZE];
        unsigned length = 0;
        const bool done = EVP_DigestFinal_ex(Context.get(), bytes, &length) == 1;
        Taken.emplace(bytes, bytes + (done ? length : 0));
    }
    return *Taken;
}

xstring TDigest::ResultHex() {
    return BytesToHex(Result());
}

xstring TSha1::HexDigest(std::string_view text) {
    return HexDigestOf(TSha1(), text);
}

xstring TSha256::HexDigest(std::string_view text) {
    return HexDigestOf(TSha256(), text);
}

xstring TMd5::HexDigest(std::string_view text) {
    return HexDigestOf(TMd5(), text);
}

std::optional<xstring> Sha256OfFile(const std::string& path) {
    TSha256 digest;
    const bool read = platform::TFile(path, platform::TOpenMode::Read).ReadPieces([&](std::string_view piece) {
        digest.Input(piece);
        return true;
    });
    if (!read)
        return std::nullopt;
    return digest.ResultHex().ToLower();
}

}  // namespace orvan
