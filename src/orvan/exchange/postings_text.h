#pragma once

#include <functional>
#include <string_view>

#include "base/text/xstring.h"

namespace orvan {

class TXmlNode;
class XXML;

/// What is found in a postings file, in the order of the file.
struct TPostingsVisitor {
    /// Gets each receipt, a "TH" element, which is called a table (not its field "TB"). False stops the walk.
    std::function<bool(const XXML& document, const TXmlNode& table)> OnTable;
    /// Gets each stretch whose receipts cannot be read, in UTF-8.
    std::function<void(const xstring& text)> OnCorrupted;
};

/// Walks the bytes of a postings file: any number of XML documents, in `encoding` whatever they declare. Of a document
/// that is not well-formed, each "vantor" element that is so by itself still counts. False when it was stopped.
bool VisitPostings(xstring bytes, std::string_view encoding, const TPostingsVisitor& visitor);

}  // namespace orvan
