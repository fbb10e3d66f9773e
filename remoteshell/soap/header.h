// SoapHeader: builder of the WS-Management header block of one SoapMessage.
//
// The setters store their value and return the header, so calls chain; an
// empty field is left out by Build. Build appends an env:Header element with
// the set fields, in a fixed order, to the message's envelope and returns the
// message; it is called once, after the setters and before the body is made.
// The getters let the transport read what a message asks for (its action and
// operation timeout, for instance).
//
// Thread safety: used by the one thread that builds its message; a built
// message may be read (getters, String) from any thread.
#ifndef REMOTESHELL_SOAP_HEADER_H_
#define REMOTESHELL_SOAP_HEADER_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "dom/element.h"
#include "dom/namespace.h"

namespace soap {

class SoapMessage;

struct HeaderOption {
  std::string key;
  std::string value;
};

class SoapHeader {
 public:
  explicit SoapHeader(SoapMessage* message) : message_(message) {}
  SoapHeader(const SoapHeader&) = delete;
  SoapHeader& operator=(const SoapHeader&) = delete;

  SoapHeader& To(std::string uri);
  SoapHeader& ReplyTo(std::string uri);
  SoapHeader& MaxEnvelopeSize(int64_t size);  // stored as decimal text
  SoapHeader& Timeout(std::string timeout);   // xs:duration such as "PT60S"
  SoapHeader& Locale(std::string locale);
  SoapHeader& Id(std::string id);
  SoapHeader& Action(std::string action);
  SoapHeader& ShellId(std::string shell_id);
  SoapHeader& ResourceURI(std::string resource_uri);
  SoapHeader& AddOption(const HeaderOption& option);

  // Appends the header block to the envelope; returns the owning message.
  SoapMessage& Build();

  const std::string& to() const { return to_; }
  const std::string& replyTo() const { return replyTo_; }
  const std::string& maxEnvelopeSize() const { return maxEnvelopeSize_; }
  const std::string& timeout() const { return timeout_; }
  const std::string& locale() const { return locale_; }
  const std::string& id() const { return id_; }
  const std::string& action() const { return action_; }
  const std::string& shellId() const { return shellId_; }
  const std::string& resourceURI() const { return resourceURI_; }
  const std::vector<HeaderOption>& options() const { return options_; }

 private:
  dom::Element* createElement(dom::Element* parent, std::string_view name,
                              const dom::Namespace& ns);
  dom::Element* createMUElement(dom::Element* parent, std::string_view name,
                                const dom::Namespace& ns, bool must_understand);

  std::string to_;
  std::string replyTo_;
  std::string maxEnvelopeSize_;
  std::string timeout_;
  std::string locale_;
  std::string id_;
  std::string action_;
  std::string shellId_;
  std::string resourceURI_;
  std::vector<HeaderOption> options_;
  SoapMessage* message_;  // not owned; the message owns this header
};

}  // namespace soap

#endif  // REMOTESHELL_SOAP_HEADER_H_
