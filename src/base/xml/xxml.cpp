#include "base/xml/xxml.h"

#include <utility>

#include "base/exception.h"
#include "platform/terminal.h"

namespace orvan {

namespace {

constexpr std::string_view PathSeparator = "\\";

bool IsTopLevelPath(std::string_view path) {
    return path.empty() || path == PathSeparator;
}

/// Takes the first level off a path; empty when none is left.
std::string_view TakeLevel(std::string_view& path) {
    while (path.starts_with(PathSeparator))
        path.remove_prefix(1);
    const std::string_view level = path.substr(0, path.find(PathSeparator));
    path.remove_prefix(level.size());
    return level;
}

/// Load ends at a zero byte, so one inside a text would make the printed document unreadable.
std::string_view UpToZeroByte(std::string_view text) {
    return text.substr(0, text.find('\0'));
}

}  // namespace

XXML::XXML(const XXML& other) : Valid(other.Valid) {
    CopyChildren(other.Document, Document);
}

XXML::XXML(XXML&& other) noexcept {
    Swap(other);
}

XXML& XXML::operator=(const XXML& other) {
    return *this = XXML(other);
}

XXML& XXML::operator=(XXML&& other) noexcept {
    XXML taken(std::move(other));
    Swap(taken);
    return *this;
}

void XXML::Swap(XXML& other) noexcept {
    std::swap(Cursor, other.Cursor);
    std::swap(Pool, other.Pool);
    std::swap(Document, other.Document);
    std::swap(Valid, other.Valid);
}

void XXML::CopyChildren(const TXmlNode& from, TXmlNode& to) {
    for (const TXmlNode* child = from.First; child; child = child->Next) {
        TXmlNode& copy = Append(to, child->Name, child->Value);
        copy.Attributes = child->Attributes;
        CopyChildren(*child, copy);
    }
}

TXmlNode& XXML::Append(TXmlNode& parent, std::string_view name, std::string_view value) {
    TXmlNode& node = Pool.emplace_front();
    node.Name = UpToZeroByte(name);
    node.Value = UpToZeroByte(value);
    parent.Link(node);
    return node;
}

TXmlNode* XXML::FindLevel(const TXmlNode& parent, std::string_view name) const {
    if (&parent != &Document)
        return parent.FindChild(name);
    // At the top, only the first element that matches in any case is considered.
    TXmlNode* candidate = FindTopLevel(name);
    return candidate && candidate->Name == name ? candidate : nullptr;
}

TXmlNode* XXML::FindTopLevel(std::string_view name) const {
    return TXmlNode::FindFrom(Document.First, name);
}

TXmlNode* XXML::FindPath(std::string_view path) const {
    TXmlNode* node = nullptr;
    for (auto level = TakeLevel(path); !level.empty(); level = TakeLevel(path)) {
        node = FindLevel(node ? *node : Document, level);
        if (!node)
            break;
    }
    return node;
}

TXmlNode* XXML::FindPath(std::string_view path, std::string_view name) const {
    const TXmlNode* parent = FindPath(path);
    return parent ? TXmlNode::FindFrom(parent->First, name) : nullptr;
}

TXmlNode& XXML::MakePath(std::string_view path) {
    if (path == PathSeparator && Document.First)
        return *Document.First;

    TXmlNode* node = &Document;
    auto level = TakeLevel(path);
    for (; !level.empty(); level = TakeLevel(path)) {
        TXmlNode* child = FindLevel(*node, level);
        if (!child)
            break;
        node = child;
    }
    for (; !level.empty(); level = TakeLevel(path)) {
        // An earlier sibling whose name differs only in case is preferred to the new element.
        const TXmlNode& added = Append(*node, level, {});
        node = TXmlNode::FindFrom(node->First, added.Name);
    }
    return *node;
}

xstring XXML::GetRootName() const {
    return Document.First ? Document.First->Name : xstring();
}

xstring XXML::Get(std::string_view path, std::string_view name) const {
    return ValueOf(Valid ? FindPath(path, name) : nullptr);
}

bool XXML::Exist(std::string_view path, std::string_view name) const {
    return Valid && FindPath(path, name);
}

TXmlNode* XXML::Find(std::string_view path, std::string_view name) const {
    return FirstChild(IsTopLevelPath(path) ? &Document : FindPath(path), name);
}

std::vector<TXmlNode*> XXML::FindAll(std::string_view path, std::string_view name) const {
    return Children(IsTopLevelPath(path) ? &Document : FindPath(path), name);
}

xstring XXML::GetChildNames(std::string_view path, std::string_view separator) const {
    std::vector<xstring> names;
    for (const TXmlNode* child : Children(IsTopLevelPath(path) ? &Document : FindPath(path)))
        names.push_back(child->Name);
    return Join(names, separator);
}

void XXML::Add(std::string_view path, std::string_view name, std::string_view value) {
    TXmlNode& parent = MakePath(path);
    if (!name.empty() || !value.empty())
        Append(parent, name, value);
}

void XXML::AddInt(std::string_view path, std::string_view name, int32_t value) {
    Add(path, name, xstring(value));
}

void XXML::AddUInt(std::string_view path, std::string_view name, uint32_t value) {
    Add(path, name, xstring(value));
}

TXmlNode* XXML::AddNode(std::string_view path, std::string_view name) {
    return name.empty() ? nullptr : &Append(MakePath(path), name, {});
}

TXmlNode* XXML::AddNodeWithAttr(std::string_view path, std::string_view name, std::string_view value,
                                std::string_view attrName, std::string_view attrValue) {
    TXmlNode* node = AddNode(&MakePath(path), name, value);
    AddAttr(node, attrName, attrValue);
    return node;
}

void XXML::Set(std::string_view path, std::string_view name, std::string_view value) {
    if (!Valid)
        return;
    Remove(path, name);
    Add(path, name, value);
}

void XXML::Remove(std::string_view path, std::string_view name) {
    TXmlNode* parent = FindPath(path);
    if (const TXmlNode* child = FirstChild(parent, name))
        parent->Unlink(*child);
}

void XXML::Remove(std::string_view topLevelName) {
    if (const TXmlNode* child = FirstChild(&Document, topLevelName))
        Document.Unlink(*child);
}

TXmlNode* XXML::FirstChild(const TXmlNode* node) const {
    return Valid && node ? node->First : nullptr;
}

TXmlNode* XXML::FirstChild(const TXmlNode* node, std::string_view name) const {
    return TXmlNode::FindFrom(FirstChild(node), name);
}

TXmlNode* XXML::NextNode(const TXmlNode* node) const {
    return Valid && node ? node->Next : nullptr;
}

TXmlNode* XXML::NextNode(const TXmlNode* node, std::string_view name) const {
    return TXmlNode::FindFrom(NextNode(node), name);
}

std::vector<TXmlNode*> XXML::Children(const TXmlNode* node) const {
    std::vector<TXmlNode*> children;
    for (TXmlNode* child = FirstChild(node); child; child = child->Next)
        children.push_back(child);
    return children;
}

std::vector<TXmlNode*> XXML::Children(const TXmlNode* node, std::string_view name) const {
    std::vector<TXmlNode*> children;
    for (TXmlNode* child = FirstChild(node, name); child; child = NextNode(child, name))
        children.push_back(child);
    return children;
}

xstring XXML::ValueOf(const TXmlNode* node) {
    return node ? node->Value : xstring();
}

xstring XXML::Get(const TXmlNode* node) const {
    MY_ASSERT_TEXT(node, "Node!=0");
    return node->Value;
}

xstring XXML::Get(const TXmlNode* node, std::string_view name) const {
    MY_ASSERT_TEXT(node, "Node!=0");
    return ValueOf(node->FindChild(name));
}

bool XXML::Exist(const TXmlNode* node, std::string_view name) const {
    MY_ASSERT_TEXT(node, "Node!=0");
    return node->FindChild(name) != nullptr;
}

xstring XXML::GetAttr(const TXmlNode* node, std::string_view name) const {
    MY_ASSERT_TEXT(node, "Node!=0");
    for (const auto& attribute : node->Attributes) {
        if (name.empty() || attribute.Name == name)
            return attribute.Value;
    }
    return {};
}

xstring XXML::GetXml(const TXmlNode* node, std::string_view name) const {
    if (!Valid || !node)
        return {};
    const TXmlNode* child = name.empty() ? node->First : node->FindChild(name);
    return child ? child->Str() : xstring();
}

TXmlNode* XXML::AddNode(TXmlNode* node, std::string_view name, std::string_view value) {
    return node && !name.empty() ? &Append(*node, name, value) : node;
}

void XXML::AddChildNumber(TXmlNode* node, std::string_view name, uint32_t value) {
    AddNode(node, name, xstring(value));
}

void XXML::AddAttr(TXmlNode* node, std::string_view name, std::string_view value) {
    MY_ASSERT_TEXT(node, "NodePtr");
    if (!name.empty())
        node->Attributes.push_back({UpToZeroByte(name), UpToZeroByte(value)});
}

bool XXML::Select(std::string_view path, std::string_view name) {
    Cursor = FirstChild(FindPath(path), name);
    return Cursor != nullptr;
}

bool XXML::Select(std::string_view topLevelName) {
    Cursor = topLevelName == PathSeparator ? FirstChild(&Document) : FirstChild(&Document, topLevelName);
    return Cursor != nullptr;
}

bool XXML::SelectChild(std::string_view path) {
    Cursor = FirstChild(FindPath(path));
    return Cursor != nullptr;
}

TXmlNode* XXML::FindTag(std::string_view name, std::string_view operation) const {
    if (Valid && !Cursor)
        platform::PrintErrorLine(xstring(operation).append(name).append(" called, null pointer"));
    return FirstChild(Cursor, name);
}

bool XXML::ExistTag(std::string_view name) const {
    return FindTag(name, "Exist Tag:") != nullptr;
}

xstring XXML::GetTag(std::string_view name) const {
    return ValueOf(FindTag(name, "Get Tag:"));
}

}  // namespace orvan
