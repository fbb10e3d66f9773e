/*
 * Exercises the element tree from the outside: trees are built through the public calls, then
 * their compact text, child lists, parent pointers and namespace lookups are compared with literal
 * expectations. The expected strings pin the serialiser's output byte for byte, line feeds
 * included, so a change to where a break is written shows up here. The remaining tests follow
 * ownership as nodes move between parents or are detached, and check that refused moves leave the
 * tree as it was.
 */
#include "dom/element.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace dom {
namespace {

// Ownership passes to the parent and the raw pointer stays usable while the node lives: the list
// holds unique_ptrs, so its growth moves the pointers, not the elements.
Element* child(Element* parent, const char* name) {
  parent->AddChild(CreateElement(name));
  return parent->children().back().get();
}

TEST(ElementTest, CompactText) {
  struct Case {
    const char* name;
    std::function<std::unique_ptr<Element>()> build;
    const char* text;
  } cases[] = {
      {"empty element has nothing after it", [] { return CreateElement("e"); }, "<e/>"},
      {"text element ends with a line feed",
       [] {
         auto e = CreateElement("e");
         e->SetContent("hi");
         return e;
       },
       "<e>hi</e>\n"},
      {"empty siblings are written back to back",
       [] {
         auto r = CreateElement("r");
         child(r.get(), "a");
         child(r.get(), "b");
         return r;
       },
       "<r><a/><b/></r>\n"},
      {"children win over content",
       [] {
         auto r = CreateElement("r");
         r->SetContent("ignored");
         child(r.get(), "c")->SetContent("x");
         return r;
       },
       "<r><c>x</c>\n</r>\n"},
      {"nothing is escaped",
       [] {
         auto e = CreateElement("e");
         e->SetAttr("q", "say \"hi\" & <go>")->SetContent("a<b&c");
         return e;
       },
       "<e q=\"say \"hi\" & <go>\">a<b&c</e>\n"},
      {"what XML would normalise goes as references, in and out of CDATA sections",
       [] {
         auto r = CreateElement("r");
         child(r.get(), "t")->SetAttr("a", "1\t2\n3\r\n4")->SetContent("x\r\ny\rz\n");
         // Four carriage returns, in turn: inside a section, which is closed and reopened around
         // the reference; between sections, where the bare reference suffices; first in a section,
         // leaving an empty one before it; last in a section, leaving an empty one after it. The
         // "]]]]><![CDATA[>" run has none and passes through unchanged.
         child(r.get(), "c")->SetContent("<![CDATA[a\r\nb]]>\r<![CDATA[\r]]]]><![CDATA[>\r]]>");
         return r;
       },
       "<r><t a=\"1&#9;2&#10;3&#13;&#10;4\">x&#13;\ny&#13;z\n</t>\n"
       "<c><![CDATA[a]]>&#13;<![CDATA[\nb]]>&#13;<![CDATA[]]>&#13;<![CDATA[]]]]><![CDATA[>]]>"
       "&#13;<![CDATA[]]></c>\n</r>\n"},
      {"repeated attribute names are all written, in order",
       [] {
         auto e = CreateElement("e");
         // The colon gets no special treatment: "xml:lang" is stored whole as the local name with
         // an empty URI, so no prefix is looked up.
         e->SetAttr("n", "1")->SetAttr("n", "2")->SetAttr("xml:lang", "en");
         return e;
       },
       "<e n=\"1\" n=\"2\" xml:lang=\"en\"/>"},
      {"declarations come before attributes",
       [] {
         auto e = CreateElement("e");
         e->SetNamespace("p", "urn:p")->SetAttr("a", "1");
         return e;
       },
       "<p:e xmlns:p=\"urn:p\" a=\"1\"/>"},
      {"a child uses the prefix in scope and declares nothing",
       [] {
         auto r = CreateElement("r");
         r->SetNamespace("p", "urn:p");
         // The helper attaches the child before SetNamespace runs, so the lookup climbs to the
         // parent and finds "p". Called on a detached element, it would declare "other" instead.
         child(r.get(), "c")->SetNamespace("other", "urn:p")->SetContent("x");
         return r;
       },
       "<p:r xmlns:p=\"urn:p\"><p:c>x</p:c>\n</p:r>\n"},
      {"a child in a new namespace declares it",
       [] {
         auto r = CreateElement("r");
         child(r.get(), "c")->SetNamespace("q", "urn:q");
         return r;
       },
       "<r><q:c xmlns:q=\"urn:q\"/></r>\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.build()->String(), c.text) << c.name;
  }
}

TEST(ElementTest, ContentWithChildrenKeepsClosingTagUnindented) {
  auto r = CreateElement("r");
  r->SetContent("ignored");
  child(r.get(), "c");
  std::string out;
  // Level 1 puts one indent before the root and two before its child.
  r->Bytes(&out, true, "  ", 1);
  // No line break after the opening tag either: the content decides both.
  EXPECT_EQ(out, "  <r>    <c/>\n</r>\n");
}

TEST(ElementTest, AddChildMovesFromTheOldParent) {
  auto a = CreateElement("a");
  auto b = CreateElement("b");
  Element* first = child(a.get(), "x");
  child(a.get(), "y");
  EXPECT_EQ(b->AddChild(first), b.get());
  ASSERT_EQ(a->children().size(), 1u);
  EXPECT_EQ(a->children()[0]->name().local, "y");
  ASSERT_EQ(b->children().size(), 1u);
  EXPECT_EQ(b->children()[0].get(), first);
  EXPECT_EQ(first->parent(), b.get());
}

TEST(ElementTest, AddChildOfItselfOrAnAncestorChangesNothing) {
  auto root = CreateElement("r");
  Element* a = child(root.get(), "a");
  Element* b = child(a, "b");
  // The walk up from b meets a and returns before anything is detached. Otherwise a would leave
  // the root and be owned by its own descendant.
  EXPECT_EQ(b->AddChild(a), b);
  EXPECT_EQ(a->AddChild(a), a);
  EXPECT_EQ(a->parent(), root.get());
  EXPECT_EQ(b->parent(), a);
  EXPECT_TRUE(b->children().empty());
  EXPECT_EQ(root->String(), "<r><a><b/></a>\n</r>\n");
}

// The arguments may name this element's own declarations, which a new
// declaration can move.
TEST(ElementTest, SetToWithOneOfTheElementsOwnDeclarations) {
  auto e = CreateElement("e");
  // Ten declarations fill the reserved room. An empty prefix reads as "not in scope", so each call
  // adds an entry.
  for (int i = 0; i < 10; ++i) e->SetNamespace("", "urn:" + std::to_string(i));
  e->namespaces()[0].SetTo(e.get());
  EXPECT_EQ(e->name().space, "urn:0");
  EXPECT_EQ(e->namespaces().size(), 11u);
}

TEST(ElementTest, RemoveChild) {
  auto a = CreateElement("a");
  Element* x = child(a.get(), "x");
  Element* y = child(a.get(), "y");
  Element* z = child(a.get(), "z");

  auto stranger = CreateElement("s");
  auto other = CreateElement("o");
  // The back pointer now names a parent whose list lacks this node; RemoveChild goes by list
  // entries alone.
  stranger->SetParent(other.get());
  EXPECT_EQ(a->RemoveChild(stranger.get()), nullptr);
  EXPECT_EQ(a->children().size(), 3u);
  EXPECT_EQ(stranger->parent(), other.get());

  std::unique_ptr<Element> removed = a->RemoveChild(y);
  EXPECT_EQ(removed.get(), y);
  EXPECT_EQ(removed->parent(), nullptr);
  ASSERT_EQ(a->children().size(), 2u);
  EXPECT_EQ(a->children()[0].get(), x);
  EXPECT_EQ(a->children()[1].get(), z);
}

TEST(ElementTest, NamespaceScope) {
  auto r = CreateElement("r");
  r->DeclareNamespace({"p", "urn:p"});
  r->DeclareNamespace({"p2", "urn:p"});  // in scope as "p": a second declaration
  r->DeclareNamespace({"p", "urn:p"});   // already in scope with this prefix
  ASSERT_EQ(r->namespaces().size(), 2u);
  EXPECT_EQ(r->namespaces()[1], (Namespace{"p2", "urn:p"}));
  EXPECT_EQ(r->namespacePrefix("urn:p"), "p");  // earliest wins

  Element* c = child(r.get(), "c");
  EXPECT_EQ(c->namespacePrefix("urn:p"), "p");
  // The inherited lookup yields "p", which differs from "own", so the declaration is added.
  c->DeclareNamespace({"own", "urn:p"});
  EXPECT_EQ(c->namespacePrefix("urn:p"), "own");  // own declarations first
  EXPECT_EQ(c->namespacePrefix("urn:none"), "");
  EXPECT_EQ(r->String(),
            "<r xmlns:p=\"urn:p\" xmlns:p=\"urn:p\"><c xmlns:own=\"urn:p\"/></r>\n");
}

}  // namespace
}  // namespace dom
