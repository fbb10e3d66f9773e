/*
 * Builds a SOAP envelope as a DOM tree and serialises it. The constructor makes the root, while
 * the header object and the body element are made on first use and then reused. The document owns
 * the tree; envelope_ and body_ only point into it.
 */
#include "remoteshell/soap/message.h"

#include <string>

namespace soap {

SoapMessage::SoapMessage() : document_(dom::CreateDocument()) {
  envelope_ = document_->SetRoot(dom::CreateElement("Envelope"));
  // Declared before SetTo, so that env is already bound on the root when the root itself is put
  // into it.
  AddUsualNamespaces(envelope_);
  DOM_NS_SOAP_ENV.SetTo(envelope_);
}

SoapMessage::~SoapMessage() = default;

std::unique_ptr<SoapMessage> NewMessage() { return std::make_unique<SoapMessage>(); }

SoapHeader& SoapMessage::Header() {
  if (header_ == nullptr) header_ = std::make_unique<SoapHeader>(this);
  return *header_;
}

dom::Element* SoapMessage::NewBody() {
  return CreateElement(envelope_, "Body", DOM_NS_SOAP_ENV);
}

dom::Element* SoapMessage::CreateBodyElement(std::string_view name, const dom::Namespace& ns) {
  if (body_ == nullptr) body_ = NewBody();
  return CreateElement(body_, name, ns);
}

dom::Element* SoapMessage::CreateElement(dom::Element* parent, std::string_view name,
                                         const dom::Namespace& ns) {
  auto owned = dom::CreateElement(std::string(name));
  dom::Element* element = owned.get();
  // Ownership passes to the parent here, which is why the raw pointer is taken beforehand.
  parent->AddChild(std::move(owned));
  ns.SetTo(element);
  return element;
}

std::string SoapMessage::String() const { return document_->String(); }

}  // namespace soap
