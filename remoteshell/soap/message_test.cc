#include "remoteshell/soap/message.h"

#include <gtest/gtest.h>

#include <string>

#include "remoteshell/soap/namespaces.h"

namespace soap {
namespace {

// Each declaration starts with a space, so the whole can directly follow the tag name.
const std::string kDeclarations =
    " xmlns:env=\"http://www.w3.org/2003/05/soap-envelope\""
    " xmlns:a=\"http://schemas.xmlsoap.org/ws/2004/08/addressing\""
    " xmlns:rsp=\"http://schemas.microsoft.com/wbem/wsman/1/windows/shell\""
    " xmlns:w=\"http://schemas.dmtf.org/wbem/wsman/1/wsman.xsd\""
    " xmlns:p=\"http://schemas.microsoft.com/wbem/wsman/1/wsman.xsd\"";
const std::string kDeclLine = "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n";

TEST(MessageTest, NewMessageIsAnEmptyEnvelope) {
  auto message = NewMessage();
  // Without a child the root is closed by /> and no newline follows it.
  EXPECT_EQ(message->String(), kDeclLine + "<env:Envelope" + kDeclarations + "/>");
  EXPECT_EQ(message->header(), nullptr);
  message->Free();
}

TEST(MessageTest, BodyElements) {
  auto message = NewMessage();
  // The first call makes the body and the second reuses it, so One and Two become siblings in a
  // single env:Body.
  message->CreateBodyElement("One", DOM_NS_WIN_SHELL)->SetContent("1");
  dom::Element* two = message->CreateBodyElement("Two", DOM_NS_WIN_SHELL);
  // Inner hangs below Two and not below the body, and its prefix w differs from its parent's rsp.
  message->CreateElement(two, "Inner", DOM_NS_WSMAN_DMTF)->SetAttr("k", "v");
  EXPECT_EQ(message->String(), kDeclLine + "<env:Envelope" + kDeclarations +
                                   "><env:Body><rsp:One>1</rsp:One>\n"
                                   "<rsp:Two><w:Inner k=\"v\"/></rsp:Two>\n"
                                   "</env:Body>\n</env:Envelope>\n");
}

TEST(MessageTest, NewBodyIsNotTheBodyOfCreateBodyElement) {
  auto message = NewMessage();
  // This body stays empty: the next call makes one of its own, so the text has <env:Body/>
  // followed by a second body that holds X.
  message->NewBody();
  message->CreateBodyElement("X", DOM_NS_WIN_SHELL);
  EXPECT_EQ(message->String(), kDeclLine + "<env:Envelope" + kDeclarations +
                                   "><env:Body/><env:Body><rsp:X/></env:Body>\n"
                                   "</env:Envelope>\n");
}

TEST(MessageTest, QueryBindings) {
  const std::map<std::string, std::string> expected{
      {"env", "http://www.w3.org/2003/05/soap-envelope"},
      {"a", "http://schemas.xmlsoap.org/ws/2004/08/addressing"},
      {"b", "http://schemas.dmtf.org/wbem/wsman/1/cimbinding.xsd"},
      {"n", "http://schemas.xmlsoap.org/ws/2004/09/enumeration"},
      {"x", "http://schemas.xmlsoap.org/ws/2004/09/transfer"},
      {"w", "http://schemas.dmtf.org/wbem/wsman/1/wsman.xsd"},
      {"p", "http://schemas.microsoft.com/wbem/wsman/1/wsman.xsd"},
      {"xsi", "http://www.w3.org/2001/XMLSchema-instance"},
      {"rsp", "http://schemas.microsoft.com/wbem/wsman/1/windows/shell"},
      {"f", "http://schemas.microsoft.com/wbem/wsman/1/wsmanfault"},
  };
  EXPECT_EQ(GetAllXPathNamespaces(), expected);
  // The envelope's declarations agree with the query bindings.
  for (const dom::Namespace& ns : kMostUsed) EXPECT_EQ(expected.at(ns.Prefix), ns.Uri);
}

}  // namespace
}  // namespace soap
