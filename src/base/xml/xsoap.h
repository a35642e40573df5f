#pragma once

#include <cstdint>
#include <string_view>

#include "base/xml/xxml.h"

namespace orvan {

/// One SOAP 1.1 message, whatever namespace prefix its envelope carries.
class XSOAP : public XXML {
public:
    using XXML::XXML;

    /// The root element's name up to its first ":".
    xstring GetPrefix() const;
    /// The path of the body, with a closing backslash.
    xstring GetBodyPath() const;

    bool IsFault() const;
    xstring GetFaultCode() const;
    xstring GetFaultString() const;
    /// Replaces the document by a fault message. Print it with TXmlStyle::Document.
    void SetFault(uint32_t code, std::string_view text);

    /// Puts the cursor on the entry point: the body's first element or, when that has a prefix, its first child.
    bool SelectEntryPoint();
    /// Moves the cursor to its first child, or to the first of exactly that name. It stays when there is none.
    bool EnterChild();
    bool EnterChild(std::string_view name);
    /// The selected element, for the node readers; null when there is none.
    TXmlNode* GetCursor() const { return Cursor; }
    xstring GetCursorName() const;
    /// The value of the cursor's first child, or of the first of exactly that name; empty when missing.
    xstring GetCursorValue() const;
    xstring GetCursorValue(std::string_view name) const;

    /// Document prints the whole message and Plain only the entry point. The other styles, and Plain without an entry
    /// point, complain on standard error and print the whole message. Hides XXML::Str, which is not virtual.
    xstring Str(TXmlStyle style) const;

private:
    TXmlNode* FindEntryPoint() const;
    xstring GetFaultName() const;
    bool Enter(TXmlNode* child);
};

}  // namespace orvan
