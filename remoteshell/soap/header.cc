#include "remoteshell/soap/header.h"

#include <utility>

#include "remoteshell/soap/message.h"
#include "remoteshell/soap/namespaces.h"

namespace soap {

SoapHeader& SoapHeader::To(std::string uri) {
  to_ = std::move(uri);
  return *this;
}
SoapHeader& SoapHeader::ReplyTo(std::string uri) {
  replyTo_ = std::move(uri);
  return *this;
}
SoapHeader& SoapHeader::MaxEnvelopeSize(int64_t size) {
  maxEnvelopeSize_ = std::to_string(size);
  return *this;
}
SoapHeader& SoapHeader::Timeout(std::string timeout) {
  timeout_ = std::move(timeout);
  return *this;
}
SoapHeader& SoapHeader::Locale(std::string locale) {
  locale_ = std::move(locale);
  return *this;
}
SoapHeader& SoapHeader::Id(std::string id) {
  id_ = std::move(id);
  return *this;
}
SoapHeader& SoapHeader::Action(std::string action) {
  action_ = std::move(action);
  return *this;
}
SoapHeader& SoapHeader::ShellId(std::string shell_id) {
  shellId_ = std::move(shell_id);
  return *this;
}
SoapHeader& SoapHeader::ResourceURI(std::string resource_uri) {
  resourceURI_ = std::move(resource_uri);
  return *this;
}
SoapHeader& SoapHeader::AddOption(const HeaderOption& option) {
  options_.push_back(option);
  return *this;
}

dom::Element* SoapHeader::createElement(dom::Element* parent, std::string_view name,
                                        const dom::Namespace& ns) {
  return message_->CreateElement(parent, name, ns);
}

dom::Element* SoapHeader::createMUElement(dom::Element* parent, std::string_view name,
                                          const dom::Namespace& ns, bool must_understand) {
  dom::Element* element = createElement(parent, name, ns);
  element->SetAttr("mustUnderstand", must_understand ? "true" : "false");
  return element;
}

SoapMessage& SoapHeader::Build() {
  dom::Element* header = createElement(message_->envelope(), "Header", DOM_NS_SOAP_ENV);
  if (!to_.empty()) createElement(header, "To", DOM_NS_ADDRESSING)->SetContent(to_);
  if (!replyTo_.empty()) {
    dom::Element* reply_to = createElement(header, "ReplyTo", DOM_NS_ADDRESSING);
    createMUElement(reply_to, "Address", DOM_NS_ADDRESSING, true)->SetContent(replyTo_);
  }
  if (!maxEnvelopeSize_.empty()) {
    createMUElement(header, "MaxEnvelopeSize", DOM_NS_WSMAN_DMTF, true)
        ->SetContent(maxEnvelopeSize_);
  }
  if (!timeout_.empty()) {
    createElement(header, "OperationTimeout", DOM_NS_WSMAN_DMTF)->SetContent(timeout_);
  }
  if (!id_.empty()) createElement(header, "MessageID", DOM_NS_ADDRESSING)->SetContent(id_);
  if (!locale_.empty()) {
    createMUElement(header, "Locale", DOM_NS_WSMAN_DMTF, false)->SetAttr("xml:lang", locale_);
    createMUElement(header, "DataLocale", DOM_NS_WSMAN_MSFT, false)
        ->SetAttr("xml:lang", locale_);
  }
  if (!action_.empty()) {
    createMUElement(header, "Action", DOM_NS_ADDRESSING, true)->SetContent(action_);
  }
  if (!shellId_.empty()) {
    dom::Element* selector_set = createElement(header, "SelectorSet", DOM_NS_WSMAN_DMTF);
    createElement(selector_set, "Selector", DOM_NS_WSMAN_DMTF)
        ->SetAttr("Name", "ShellId")
        ->SetContent(shellId_);
  }
  if (!resourceURI_.empty()) {
    createMUElement(header, "ResourceURI", DOM_NS_WSMAN_DMTF, true)->SetContent(resourceURI_);
  }
  if (!options_.empty()) {
    dom::Element* option_set = createElement(header, "OptionSet", DOM_NS_WSMAN_DMTF);
    for (const HeaderOption& option : options_) {
      createElement(option_set, "Option", DOM_NS_WSMAN_DMTF)
          ->SetAttr("Name", option.key)
          ->SetContent(option.value);
    }
  }
  return *message_;
}

}  // namespace soap
