// The serialiser writes every string as stored and appends to the caller's
// buffer in one depth-first pass. Its line-feed rules give the compact form
// that the service receives: a closing tag is always followed by a line
// feed, a self-closed element only when indenting, and an opening tag only
// when indenting and the element has children rather than text.
#include "dom/element.h"

#include <utility>

namespace dom {
namespace {

constexpr size_t kReservedChildren = 5;
constexpr size_t kReservedAttributes = 10;
constexpr size_t kReservedNamespaces = 10;

void AppendPrefixed(std::string* out, const Element& element, std::string_view uri,
                    std::string_view local) {
  if (!uri.empty()) {
    out->append(element.namespacePrefix(uri));
    out->push_back(':');
  }
  out->append(local);
}

}  // namespace

Element::Element(std::string localName) {
  name_.Local = std::move(localName);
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
  name_.Space = std::string(uri);
  if (namespacePrefix(name_.Space).empty()) {
    namespaces_.push_back(Namespace{std::string(prefix), name_.Space});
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

void Element::Bytes(std::string* out, bool indent, std::string_view indentType,
                    int level) const {
  const bool empty = children_.empty() && content_.empty();
  const std::string_view lineBreak = indent ? "\n" : "";
  auto writeIndent = [&] {
    if (!indent) return;
    for (int i = 0; i < level; ++i) out->append(indentType);
  };

  if (!name_.Local.empty()) {
    writeIndent();
    out->push_back('<');
    AppendPrefixed(out, *this, name_.Space, name_.Local);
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
    AppendPrefixed(out, *this, attr.Name.Space, attr.Name.Local);
    out->append("=\"");
    out->append(attr.Value);
    out->push_back('"');
  }
  if (empty) {
    out->append("/>");
    out->append(lineBreak);
  } else if (!content_.empty()) {
    out->push_back('>');
  } else {
    out->push_back('>');
    out->append(lineBreak);
  }

  if (!children_.empty()) {
    for (const auto& child : children_) child->Bytes(out, indent, indentType, level + 1);
  } else {
    out->append(content_);
  }

  if (empty || name_.Local.empty()) return;
  if (content_.empty()) writeIndent();
  out->append("</");
  AppendPrefixed(out, *this, name_.Space, name_.Local);
  out->append(">\n");
}

std::string Element::String() const {
  std::string out;
  Bytes(&out, false, "", 0);
  return out;
}

}  // namespace dom
