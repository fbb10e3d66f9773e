// Strict, namespace-aware XML parsing and XPath 1.0 queries, over libxml2.
//
// Parse accepts only well-formed documents without a document type
// declaration: no DTD is loaded, no entity is declared or expanded, and
// nothing is fetched from the network, so hostile input cannot make the
// parser grow without bound. An XML declaration may name any encoding the
// converter knows. Errors carry the parser's message and line. Nothing is
// ever printed.
//
// ParseEvents reads a document the same way but builds nothing: it hands
// its elements and text to an EventHandler as it reads them, so memory does
// not grow with the number of elements. A handler may take long runs of
// base64 text straight from the document (EventHandler::TakeRawText), which
// the parser then does not scan.
//
// Thread safety: Parse, ParseEvents and Select may run on several threads at
// once on distinct documents; one Document is used by one thread at a time.
#ifndef PLATFORM_XML_XML_H_
#define PLATFORM_XML_XML_H_

#include <cstddef>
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

// The attributes of one element, valid during the StartElement call.
class Attributes {
 public:
  Attributes(const void* const* triples, int count) : triples_(triples), count_(count) {}
  // The value of the attribute `local_name` that has no namespace, or null.
  // `*value` is the value with its entity and character references resolved.
  bool Find(std::string_view local_name, std::string_view* value) const;

 private:
  const void* const* triples_;  // libxml2's localname, prefix, URI, value, end
  int count_;
};

// The events of ParseEvents, in document order. Element names come with
// their namespace URI ("" for none) and local name; text arrives in pieces
// (character data and CDATA sections alike, references resolved), views
// valid only during the call.
class EventHandler {
 public:
  virtual ~EventHandler() = default;
  virtual void StartElement(std::string_view uri, std::string_view local_name,
                            const Attributes& attributes) = 0;
  virtual void EndElement() = 0;
  virtual void Text(std::string_view text) = 0;
  // Called when the parser stands in element content right after markup (a
  // tag, mostly) and a long run of base64 characters follows; `ahead` is the
  // raw text of the document from there to its end. The handler may take a
  // leading part made only of ASCII letters, digits, "+" and "/", as if it
  // had been given to Text(); the parser goes on after it. Returns how many
  // bytes it took. Such bytes are plain character data wherever content may
  // stand, so taking them changes neither the events nor the verdict.
  virtual size_t TakeRawText(std::string_view ahead) {
    (void)ahead;
    return 0;
  }
};

// Parses `text` as Document::Parse does, with its errors, handing events to
// `handler` instead of building a tree. Events before an error have been
// delivered, though not always the same ones for the same malformed text.
// An allocation failure in the handler ends the parse with "out of memory"
// (kOutOfMemory).
Status ParseEvents(std::string_view text, EventHandler& handler);

namespace internal {
// ParseEvents as libxml2 reads a whole document in one pass, never offering
// raw text: the events and verdict that ParseEvents must match, for tests.
Status PullParseEvents(std::string_view text, EventHandler& handler);
}  // namespace internal

class Document {
 public:
  // Parse errors read "XML syntax error on line N: <message>", always on one
  // line; a document type declaration gives "XML document type declarations
  // are not allowed"; running out of memory gives "out of memory", of kind
  // kOutOfMemory. Every other failure is of kind kOther.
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
