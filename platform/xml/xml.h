// Strict, namespace-aware XML parsing and XPath 1.0 queries, over libxml2.
//
// Parse accepts only well-formed documents without a document type
// declaration: no DTD is loaded, no entity is declared or expanded, and
// nothing is fetched from the network, so hostile input cannot make the
// parser grow without bound. An XML declaration may name any encoding the
// converter knows. Errors carry the parser's message and line. Nothing is
// ever printed.
//
// Thread safety: Parse and Select may run on several threads at once on
// distinct documents; one Document is used by one thread at a time.
#ifndef PLATFORM_XML_XML_H_
#define PLATFORM_XML_XML_H_

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/status/status.h"

namespace platform::xml {

// Prefix -> namespace URI bindings in force during a query.
using Bindings = std::map<std::string, std::string>;

// A compiled XPath expression.
class XPath {
 public:
  // Fails with "invalid XPath expression: <expr>" when it does not compile.
  static Result<XPath> Compile(std::string_view expression);

  XPath(XPath&&) noexcept;
  XPath& operator=(XPath&&) noexcept;
  XPath(const XPath&) = delete;
  XPath& operator=(const XPath&) = delete;
  ~XPath();

 private:
  friend class Document;
  struct Impl;
  explicit XPath(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

class Document {
 public:
  // Parse errors read "XML syntax error on line N: <message>", always on one
  // line; a document type declaration gives "XML document type declarations
  // are not allowed"; running out of memory gives "out of memory".
  static Result<std::unique_ptr<Document>> Parse(std::string_view text);

  Document(const Document&) = delete;
  Document& operator=(const Document&) = delete;
  ~Document();

  // The XPath string values of the selected nodes, in document order. An
  // expression whose result is not a node set is an error.
  Result<std::vector<std::string>> Select(const XPath& xpath, const Bindings& bindings) const;

  // The same string values handed to `visit` one by one, in document order,
  // without copying the text of an element that holds a single text node.
  // The view is valid only during the call.
  Status ForEachValue(const XPath& xpath, const Bindings& bindings,
                      const std::function<void(std::string_view)>& visit) const;

 private:
  struct Impl;
  explicit Document(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace platform::xml

#endif  // PLATFORM_XML_XML_H_
