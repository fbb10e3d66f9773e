// Document: the root of an element tree and the settings of its text form.
//
// String writes the optional XML declaration line and then the root element,
// indented when PrettyPrint is on, compact otherwise.
//
// Thread safety: used by one thread at a time.
#ifndef DOM_DOCUMENT_H_
#define DOM_DOCUMENT_H_

#include <memory>
#include <string>

#include "dom/element.h"

namespace dom {

class Document {
 public:
  Document() = default;
  Document(const Document&) = delete;
  Document& operator=(const Document&) = delete;

  Element* root() const { return root_.get(); }
  // Clears the node's parent and makes it the root (dropping any old root).
  Element* SetRoot(std::unique_ptr<Element> node);

  std::string String() const;

  bool PrettyPrint = false;
  std::string Indentation = "  ";
  bool DocType = true;

 private:
  std::unique_ptr<Element> root_;
};

// Two-space indentation, XML declaration on, pretty printing off, no root.
std::unique_ptr<Document> CreateDocument();

}  // namespace dom

#endif  // DOM_DOCUMENT_H_
