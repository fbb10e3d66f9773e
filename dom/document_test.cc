/*
 * Checks a document's text with and without a root, a declaration line and indentation, comparing
 * whole strings so that each line feed counts.
 */
#include "dom/document.h"

#include <gtest/gtest.h>

namespace dom {
namespace {

TEST(DocumentTest, DeclarationAndNoRoot) {
  auto doc = CreateDocument();
  EXPECT_EQ(doc->String(), "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n");
  doc->DocType = false;
  EXPECT_EQ(doc->String(), "");
}

TEST(DocumentTest, SetRootClearsTheParent) {
  auto doc = CreateDocument();
  auto other = CreateElement("o");
  auto root = CreateElement("r");
  // Only the back pointer is set; other never lists root as a child, so the document becomes its
  // one owner.
  root->SetParent(other.get());
  Element* r = doc->SetRoot(std::move(root));
  EXPECT_EQ(doc->root(), r);
  EXPECT_EQ(r->parent(), nullptr);
  EXPECT_EQ(doc->String(), "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n<r/>");
}

TEST(DocumentTest, PrettyPrint) {
  auto doc = CreateDocument();
  doc->DocType = false;
  doc->PrettyPrint = true;
  Element* root = doc->SetRoot(CreateElement("root"));
  root->AddChild(CreateElement("child"));
  // AddChild returns the parent, not the new child, so the child is fetched from the list.
  Element* child = root->children()[0].get();
  child->AddChild(CreateElement("text"));
  child->children()[0]->SetContent("hello");
  child->AddChild(CreateElement("empty"));
  EXPECT_EQ(doc->String(),
            "<root>\n"
            "  <child>\n"
            "    <text>hello</text>\n"
            "    <empty/>\n"
            "  </child>\n"
            "</root>\n");
}

}  // namespace
}  // namespace dom
