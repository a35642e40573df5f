#pragma once

#include <string_view>
#include <vector>

#include "base/text/xstring.h"

namespace orvan {

/// One element of an XXML document, which owns it and through which it is changed.
class TXmlNode {
public:
    const xstring& GetName() const { return Name; }
    const xstring& GetValue() const { return Value; }

    /// The first child of exactly that name, or null.
    TXmlNode* FindChild(std::string_view name) const;

    /// The element with all below it as XML text. The value of an element with children is left out.
    xstring Str() const;

private:
    friend class XXML;

    struct TAttribute {
        xstring Name;
        xstring Value;
    };

    /// The first of `node` and its later siblings with that name in any case, or null.
    static TXmlNode* FindFrom(TXmlNode* node, std::string_view name);

    void Link(TXmlNode& child);
    void Unlink(const TXmlNode& child);
    void Print(std::string& out) const;

    xstring Name;
    xstring Value;
    std::vector<TAttribute> Attributes;
    TXmlNode* First = nullptr;
    TXmlNode* Last = nullptr;
    TXmlNode* Next = nullptr;
};

}  // namespace orvan
