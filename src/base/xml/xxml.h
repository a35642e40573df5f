#pragma once

#include <cstdint>
#include <forward_list>
#include <string_view>
#include <vector>

#include "base/text/xstring.h"
#include "base/xml/xml_node.h"

namespace orvan {

/// How a document is printed. No style indents, and none converts code pages.
enum class TXmlStyle {
    Document = 0,
    Plain = 1,   ///< like Document; of an XSOAP, only the entry point
    Soap = 2,    ///< inside a SOAP envelope
    Utf8 = 3,    ///< behind a declaration that names UTF-8
    Latin1 = 4,  ///< behind a declaration that names iso8859-1
};

/// An XML document: elements with attributes and one trimmed text each. Not thread-safe.
///
/// A path is element names joined by backslashes; empty pieces are dropped. Its levels match exactly, while the final
/// name, given apart, ignores ASCII case. Readers treat an invalid document as empty. Writers create missing levels;
/// for them the empty path is the document itself and the path "\" is the first top-level element.
///
/// All texts are copied in, up to a zero byte. Node pointers stay good until the document is loaded again, assigned to
/// or destroyed.
class XXML {
public:
    /// Deeper nesting makes a loaded text invalid.
    static constexpr int MaxDepth = 256;

    /// A valid, empty document.
    XXML() = default;
    explicit XXML(std::string_view text) { Load(text); }
    /// A copy has no cursor.
    XXML(const XXML& other);
    XXML(XXML&& other) noexcept;
    XXML& operator=(const XXML& other);
    XXML& operator=(XXML&& other) noexcept;
    virtual ~XXML() = default;

    /// Replaces the content and clears the cursor; returns IsValid(). The empty text is a valid, empty document.
    /// CDATA, comments and declarations are dropped, and end tags are not compared.
    bool Load(std::string_view text);
    bool IsValid() const { return Valid; }

    /// The document as text; empty when it is invalid. Ampersands are printed bare, so that references in values reach
    /// the peer as references; only one that would make the text unreadable for Load becomes "&amp;".
    xstring Str(TXmlStyle style = TXmlStyle::Plain) const;

    /// The name of the first top-level element, even of an invalid document; empty when there is none.
    xstring GetRootName() const;

    // Reading by path. What is missing gives an empty text, false or null.

    xstring Get(std::string_view path, std::string_view name) const;
    bool Exist(std::string_view path, std::string_view name) const;
    /// Unlike Get and Exist, this takes the paths "" and "\" for the top level.
    TXmlNode* Find(std::string_view path, std::string_view name) const;
    /// What Find gives, and every later sibling of that name.
    std::vector<TXmlNode*> FindAll(std::string_view path, std::string_view name) const;
    /// The names of the children at `path` ("" and "\": of the top-level elements).
    xstring GetChildNames(std::string_view path, std::string_view separator) const;

    // Writing by path. The Add family always appends, also to an invalid document.

    void Add(std::string_view path, std::string_view name, std::string_view value);
    /// Add, with the value optional.
    void AddText(std::string_view path, std::string_view name, std::string_view value = {}) { Add(path, name, value); }
    void AddInt(std::string_view path, std::string_view name, int32_t value);
    void AddUInt(std::string_view path, std::string_view name, uint32_t value);
    /// The new, empty element; null, and no change, for an empty name.
    TXmlNode* AddNode(std::string_view path, std::string_view name);
    /// The new element with one attribute. With an empty name, the element at `path` gets the attribute instead.
    TXmlNode* AddNodeWithAttr(std::string_view path, std::string_view name, std::string_view value,
                              std::string_view attrName, std::string_view attrValue);
    /// Remove, then Add: the element moves to the end. Does nothing on an invalid document.
    void Set(std::string_view path, std::string_view name, std::string_view value);
    /// Unlinks the first match. Does nothing on an invalid document.
    void Remove(std::string_view path, std::string_view name);
    /// Unlinks the first top-level element of that name.
    void Remove(std::string_view topLevelName);

    // Walking nodes. Names ignore case, and a null node gives nothing.

    TXmlNode* FirstChild(const TXmlNode* node) const;
    TXmlNode* FirstChild(const TXmlNode* node, std::string_view name) const;
    TXmlNode* NextNode(const TXmlNode* node) const;
    TXmlNode* NextNode(const TXmlNode* node, std::string_view name) const;
    std::vector<TXmlNode*> Children(const TXmlNode* node) const;
    std::vector<TXmlNode*> Children(const TXmlNode* node, std::string_view name) const;

    // Reading nodes. Names match exactly, and a null node throws TMyException.

    xstring Get(const TXmlNode* node) const;
    xstring Get(const TXmlNode* node, std::string_view name) const;
    bool Exist(const TXmlNode* node, std::string_view name) const;
    /// Without a name, the first attribute.
    xstring GetAttr(const TXmlNode* node, std::string_view name = {}) const;
    /// The child of that name (without a name, the first) as XML text; empty for a null node.
    /// TXmlNode::Str prints the node itself.
    xstring GetXml(const TXmlNode* node, std::string_view name = {}) const;

    // Writing nodes of this document.

    /// The new last child. An empty name appends nothing and gives `node`; a null node gives null.
    TXmlNode* AddNode(TXmlNode* node, std::string_view name, std::string_view value = {});
    void AddChild(TXmlNode* node, std::string_view name, std::string_view value) { AddNode(node, name, value); }
    void AddChildNumber(TXmlNode* node, std::string_view name, uint32_t value);
    /// A null node throws TMyException.
    void AddAttr(TXmlNode* node, std::string_view name, std::string_view value);

    // The cursor. A selection that fails leaves none.

    bool Select(std::string_view path, std::string_view name);
    /// Selects the top-level element of that name, or the first one for "\".
    bool Select(std::string_view topLevelName);
    bool SelectChild(std::string_view path, std::string_view name) { return Select(path, name); }
    /// Selects the first child of the element at `path`.
    bool SelectChild(std::string_view path);
    /// The children of the cursor, ignoring case. Without a cursor, both complain on standard error.
    bool ExistTag(std::string_view name) const;
    xstring GetTag(std::string_view name) const;

protected:
    /// The element at `path`, or its child `name`, whether or not the document is valid.
    TXmlNode* FindPath(std::string_view path) const;
    TXmlNode* FindPath(std::string_view path, std::string_view name) const;

    /// Empty for a null node.
    static xstring ValueOf(const TXmlNode* node);

    TXmlNode* Cursor = nullptr;

private:
    TXmlNode* FindTopLevel(std::string_view name) const;
    TXmlNode* FindLevel(const TXmlNode& parent, std::string_view name) const;
    TXmlNode* FindTag(std::string_view name, std::string_view operation) const;
    TXmlNode& MakePath(std::string_view path);
    TXmlNode& Append(TXmlNode& parent, std::string_view name, std::string_view value);
    void CopyChildren(const TXmlNode& from, TXmlNode& to);
    void Swap(XXML& other) noexcept;

    std::forward_list<TXmlNode> Pool;  // owns every element, also the unlinked ones
    TXmlNode Document;                 // the nameless parent of the top-level elements
    bool Valid = true;
};

}  // namespace orvan
