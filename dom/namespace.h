// Namespace, QName: the naming parts of the XML element tree.
//
// A Namespace is one declaration (prefix and URI) made on an element; a QName
// is the namespace URI and local name of an element or attribute. An empty URI
// means "no namespace". Comparisons are byte-exact.
//
// Thread safety: plain values; shared constants may be read by any thread.
#ifndef DOM_NAMESPACE_H_
#define DOM_NAMESPACE_H_

#include <string>

namespace dom {

class Element;

struct QName {
  std::string space;  // namespace URI, empty for none
  std::string local;  // local name

  friend bool operator==(const QName&, const QName&) = default;
};

struct Namespace {
  std::string Prefix;
  std::string Uri;

  // Puts `node` into this namespace: node->SetNamespace(Prefix, Uri).
  void SetTo(Element* node) const;

  friend bool operator==(const Namespace&, const Namespace&) = default;
};

}  // namespace dom

#endif  // DOM_NAMESPACE_H_
