// SoapMessage: one SOAP 1.2 request envelope, built by a request builder,
// serialised once by the transport and then dropped.
//
// NewMessage makes the env:Envelope root with the five usual namespaces
// declared on it. Every element added through CreateElement is attached to
// its parent before its namespace is set, so no element below the envelope
// declares a namespace. String gives the compact text that is posted.
//
// A message owns its document and header, which points back at it, so it is
// neither copied nor moved: it lives behind the unique_ptr of NewMessage.
//
// Besides its text, a message carries what the transport needs to know of
// its timing: how long the service may hold it, and a limit of its own.
//
// Thread safety: built by one thread; a finished message may be read (String,
// header()) from several threads at once.
#ifndef REMOTESHELL_SOAP_MESSAGE_H_
#define REMOTESHELL_SOAP_MESSAGE_H_

#include <chrono>
#include <memory>
#include <string>
#include <string_view>

#include "dom/document.h"
#include "dom/element.h"
#include "dom/namespace.h"
#include "remoteshell/soap/header.h"
#include "remoteshell/soap/namespaces.h"

namespace soap {

class SoapMessage {
 public:
  SoapMessage();
  SoapMessage(const SoapMessage&) = delete;
  SoapMessage& operator=(const SoapMessage&) = delete;
  ~SoapMessage();

  // The header, created empty on the first call.
  SoapHeader& Header();
  // The header if Header() was ever called, else null.
  const SoapHeader* header() const { return header_.get(); }

  // Appends a new env:Body to the envelope and returns it; does not record it
  // as the body that CreateBodyElement uses.
  dom::Element* NewBody();
  // Adds an element `name` in `ns` to the body, making the body on first use.
  dom::Element* CreateBodyElement(std::string_view name, const dom::Namespace& ns);
  // Creates `name`, attaches it to `parent`, then puts it into `ns`.
  dom::Element* CreateElement(dom::Element* parent, std::string_view name,
                              const dom::Namespace& ns);

  dom::Element* envelope() const { return envelope_; }
  const dom::Document& document() const { return *document_; }

  std::string String() const;

  // How long the service may hold this request before it answers (a
  // Receive waits up to its operation timeout for output); the transport
  // waits that much longer for the answer. Zero: answered at once.
  std::chrono::nanoseconds hold_time() const { return hold_time_; }
  void SetHoldTime(std::chrono::nanoseconds hold_time) { hold_time_ = hold_time; }
  // The longest the whole exchange may take, connecting included; zero: no
  // limit of its own.
  std::chrono::nanoseconds time_limit() const { return time_limit_; }
  void SetTimeLimit(std::chrono::nanoseconds time_limit) { time_limit_ = time_limit; }
  // Nothing to release: dropping the message drops its tree.
  void Free() {}

 private:
  std::unique_ptr<dom::Document> document_;
  dom::Element* envelope_;  // the document's root
  std::unique_ptr<SoapHeader> header_;
  dom::Element* body_ = nullptr;
  std::chrono::nanoseconds hold_time_{0};
  std::chrono::nanoseconds time_limit_{0};
};

std::unique_ptr<SoapMessage> NewMessage();

}  // namespace soap

#endif  // REMOTESHELL_SOAP_MESSAGE_H_
