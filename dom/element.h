// Element: one node of the small XML tree used to build outgoing messages.
//
// An element has a qualified name, text content, attributes, namespace
// declarations and child elements, all kept in insertion order. It owns its
// children; `parent` is a non-owning back pointer that AddChild keeps right.
// Bytes/String write the element as stored: nothing is escaped, so callers
// may place ready-made markup (CDATA sections) into the content. Only what a
// reader of XML would not get back as written goes as character references:
// a carriage return in the content (in a CDATA section too), and a tab, line
// feed or carriage return in an attribute value.
//
// Compact form (indent off): an element with content or children is followed
// by a line feed after its closing tag; a self-closed empty element is
// followed by nothing.
//
// Thread safety: a tree is built and written by one thread; distinct trees
// may be used on distinct threads.
#ifndef DOM_ELEMENT_H_
#define DOM_ELEMENT_H_

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "dom/namespace.h"

namespace dom {

struct Attr {
  QName Name;
  std::string Value;
};

class Element {
 public:
  explicit Element(std::string local_name);
  Element(const Element&) = delete;
  Element& operator=(const Element&) = delete;
  ~Element();

  const QName& name() const { return name_; }
  Element* parent() const { return parent_; }
  const std::string& content() const { return content_; }
  const std::vector<std::unique_ptr<Element>>& children() const { return children_; }
  const std::vector<Attr>& attributes() const { return attributes_; }
  const std::vector<Namespace>& namespaces() const { return namespaces_; }

  // Appends a new child; returns this element.
  Element* AddChild(std::unique_ptr<Element> child);
  // Moves `child`, which its current parent owns, to the end of this
  // element's children; returns this element. An element that no parent
  // holds in its list cannot be adopted this way, nor can this element or
  // one of its ancestors: nothing changes.
  Element* AddChild(Element* child);
  // Detaches the first entry that is this very element and hands it back,
  // its parent cleared; null, with nothing changed, when it is not a child.
  std::unique_ptr<Element> RemoveChild(const Element* child);
  // Sets the back pointer only; no list changes.
  void SetParent(Element* parent) { parent_ = parent; }

  // Appends an attribute without a namespace; no lookup of an existing one.
  Element* SetAttr(std::string name, std::string value);
  Element* SetContent(std::string content);

  // Declares `ns` here unless namespacePrefix(ns.Uri) already equals its prefix.
  Element* DeclareNamespace(const Namespace& ns);
  // Puts this element into `uri`, declaring `prefix` here if `uri` is not yet
  // in scope (otherwise the prefix in scope is used).
  Element* SetNamespace(std::string_view prefix, std::string_view uri);
  // The prefix in scope for `uri`: own declarations first (earliest wins),
  // then the ancestors'; empty when none.
  std::string_view namespacePrefix(std::string_view uri) const;

  // Appends the element's text to *out in one depth-first pass.
  void Bytes(std::string* out, bool indent, std::string_view indent_type, int level) const;
  // Compact text of the element.
  std::string String() const;

 private:
  QName name_;
  std::vector<std::unique_ptr<Element>> children_;
  Element* parent_ = nullptr;
  std::string content_;
  std::vector<Attr> attributes_;
  std::vector<Namespace> namespaces_;
};

// A new element with local name `n`, no namespace, no parent, nothing inside.
std::unique_ptr<Element> CreateElement(std::string n);

}  // namespace dom

#endif  // DOM_ELEMENT_H_
