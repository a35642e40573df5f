#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/text/xstring.h"

struct evp_md_ctx_st;

namespace orvan {

/// A message digest that is fed piece by piece. Its text form is upper-case hexadecimal.
class TDigest {
public:
    /// Input after the result was taken spoils the digest: from then on the result is empty.
    void Input(std::string_view bytes);

    /// The digest's bytes. It may be asked for repeatedly.
    std::string Result();
    xstring ResultHex();

protected:
    /// Throws when the crypto library lacks the algorithm.
    explicit TDigest(const char* algorithm);

private:
    std::unique_ptr<evp_md_ctx_st, void (*)(evp_md_ctx_st*)> Context;
    std::optional<std::string> Taken;
};

class TSha1 : public TDigest {
public:
    TSha1() : TDigest("SHA1") {}

    /// The 40 characters for one text.
    static xstring HexDigest(std::string_view text);
};

class TSha256 : public TDigest {
public:
    TSha256() : TDigest("SHA256") {}

    /// The 64 characters for one text.
    static xstring HexDigest(std::string_view text);
};

/// The SHA-256 of a file's content, in lower case as sha256sum prints it; empty when it cannot be read.
std::optional<xstring> Sha256OfFile(const std::string& path);

class TMd5 : public TDigest {
public:
    TMd5() : TDigest("MD5") {}

    /// The 32 characters for one text.
    static xstring HexDigest(std::string_view text);
};

}  // namespace orvan
