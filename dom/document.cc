/*
 * Ownership of the tree passes in through SetRoot, and String hands one buffer down it, so the
 * root appends after any declaration line.
 */
#include "dom/document.h"

#include <utility>

namespace dom {

std::unique_ptr<Document> CreateDocument() { return std::make_unique<Document>(); }

Element* Document::SetRoot(std::unique_ptr<Element> node) {
  node->SetParent(nullptr);
  root_ = std::move(node);
  return root_.get();
}

std::string Document::String() const {
  std::string out;
  if (DocType) out.append("<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n");
  if (root_ != nullptr) root_->Bytes(&out, PrettyPrint, Indentation, 0);
  return out;
}

}  // namespace dom
