// The serialiser writes every string as stored and appends to the caller's
// buffer in one depth-first pass. Its line-feed rules give the compact form
// that the service receives: a closing tag is always followed by a line
// feed, a self-closed element only when indenting, and an opening tag only
// when indenting and the element has children rather than text.
//
// The one exception is what a reader of XML would not see as written: it
// reads every carriage return in text as part of a line end ("\r\n" and a
// lone "\r" both become "\n"), and every tab, line feed and carriage return
// in an attribute value as a space. Written as character references they
// arrive as they are. Content is character data and CDATA sections, and
// no reference is read inside a section, so a carriage return there ends
// the section, goes as a reference, and a new section goes on after it.
#include "dom/element.h"

#include <algorithm>
#include <utility>

namespace dom {
namespace {

constexpr size_t kReservedChildren = 5;
constexpr size_t kReservedAttributes = 10;
constexpr size_t kReservedNamespaces = 10;

constexpr std::string_view kCDataStart = "<![CDATA[";
constexpr std::string_view kCDataEnd = "]]>";

void appendContent(std::string* out, std::string_view content) {
  size_t next = content.find('\r');
  if (next == std::string_view::npos) {
    out->append(content);
    return;
  }
  // Where the sections are, up to each carriage return in turn.
  bool in_section = false;
  size_t scanned = 0;
  size_t written = 0;
  for (; next != std::string_view::npos; next = content.find('\r', next + 1)) {
    for (;;) {
      size_t mark = content.find(in_section ? kCDataEnd : kCDataStart, scanned);
      if (mark == std::string_view::npos || mark >= next) break;
      scanned = mark + (in_section ? kCDataEnd : kCDataStart).size();
      in_section = !in_section;
    }
    out->append(content.substr(written, next - written));
    out->append(in_section ? "]]>&#13;<![CDATA[" : "&#13;");
    written = next + 1;
    scanned = std::max(scanned, written);
  }
  out->append(content.substr(written));
}

void appendAttributeValue(std::string* out, std::string_view value) {
  size_t written = 0;
  for (size_t i = value.find_first_of("\t\n\r"); i != std::string_view::npos;
       i = value.find_first_of("\t\n\r", i + 1)) {
    out->append(value.substr(written, i - written));
    out->append(value[i] == '\t' ? "&#9;" : value[i] == '\n' ? "&#10;" : "&#13;");
    written = i + 1;
  }
  out->append(value.substr(written));
}

void appendPrefixed(std::string* out, const Element& element, std::string_view uri,
                    std::string_view local) {
  if (!uri.empty()) {
    out->append(element.namespacePrefix(uri));
    out->push_back(':');
  }
  out->append(local);
}

}  // namespace

Element::Element(std::string local_name) {
  name_.local = std::move(local_name);
  children_.reserve(kReservedChildren);
  attributes_.reserve(kReservedAttributes);
  namespaces_.reserve(kReservedNamespaces);
}

Element::~Element() = default;

std::unique_ptr<Element> CreateElement(std::string n) {
  return std::make_unique<Element>(std::move(n));
}

Element* Element::AddChild(std::unique_ptr<Element> child) {
  // The caller owned `child`, so no other element holds it in its list; a
  // back pointer left by SetParent alone is simply replaced.
  child->parent_ = this;
  children_.push_back(std::move(child));
  return this;
}

Element* Element::AddChild(Element* child) {
  if (child->parent_ == nullptr) return this;
  // Adopting itself or an ancestor would make the tree a cycle.
  for (const Element* e = this; e != nullptr; e = e->parent_) {
    if (e == child) return this;
  }
  std::unique_ptr<Element> held = child->parent_->RemoveChild(child);
  if (held == nullptr) return this;
  return AddChild(std::move(held));
}

std::unique_ptr<Element> Element::RemoveChild(const Element* child) {
  for (auto it = children_.begin(); it != children_.end(); ++it) {
    if (it->get() != child) continue;
    std::unique_ptr<Element> held = std::move(*it);
    children_.erase(it);
    held->parent_ = nullptr;
    return held;
  }
  return nullptr;
}

Element* Element::SetAttr(std::string name, std::string value) {
  attributes_.push_back(Attr{QName{"", std::move(name)}, std::move(value)});
  return this;
}

Element* Element::SetContent(std::string content) {
  content_ = std::move(content);
  return this;
}

Element* Element::DeclareNamespace(const Namespace& ns) {
  if (namespacePrefix(ns.Uri) == ns.Prefix) return this;
  namespaces_.push_back(ns);
  return this;
}

Element* Element::SetNamespace(std::string_view prefix, std::string_view uri) {
  // Copied first: `uri` may point into namespaces_, which the declaration
  // below can reallocate.
  name_.space = std::string(uri);
  if (namespacePrefix(name_.space).empty()) {
    namespaces_.push_back(Namespace{std::string(prefix), name_.space});
  }
  return this;
}

std::string_view Element::namespacePrefix(std::string_view uri) const {
  for (const Element* e = this; e != nullptr; e = e->parent_) {
    for (const Namespace& ns : e->namespaces_) {
      if (ns.Uri == uri) return ns.Prefix;
    }
  }
  return {};
}

void Element::Bytes(std::string* out, bool indent, std::string_view indent_type, int level) const {
  const bool empty = children_.empty() && content_.empty();
  const std::string_view line_break = indent ? "\n" : "";
  auto write_indent = [&] {
    if (!indent) return;
    for (int i = 0; i < level; ++i) out->append(indent_type);
  };

  if (!name_.local.empty()) {
    write_indent();
    out->push_back('<');
    appendPrefixed(out, *this, name_.space, name_.local);
  }
  for (const Namespace& ns : namespaces_) {
    out->append(" xmlns:");
    out->append(namespacePrefix(ns.Uri));
    out->append("=\"");
    out->append(ns.Uri);
    out->push_back('"');
  }
  for (const Attr& attr : attributes_) {
    out->push_back(' ');
    appendPrefixed(out, *this, attr.Name.space, attr.Name.local);
    out->append("=\"");
    appendAttributeValue(out, attr.Value);
    out->push_back('"');
  }
  if (empty) {
    out->append("/>");
    out->append(line_break);
  } else if (!content_.empty()) {
    out->push_back('>');
  } else {
    out->push_back('>');
    out->append(line_break);
  }

  if (!children_.empty()) {
    for (const auto& child : children_) child->Bytes(out, indent, indent_type, level + 1);
  } else {
    appendContent(out, content_);
  }

  if (empty || name_.local.empty()) return;
  if (content_.empty()) write_indent();
  out->append("</");
  appendPrefixed(out, *this, name_.space, name_.local);
  out->append(">\n");
}

std::string Element::String() const {
  std::string out;
  Bytes(&out, false, "", 0);
  return out;
}

}  // namespace dom
