// Builders of the six remote shell requests (create a shell, run a command,
// receive output, send input, signal the command, delete the shell) and the
// identifier generator behind their MessageID.
//
// Each builder makes a new message with the common header (the endpoint URL,
// the anonymous reply address, the envelope size, operation timeout and
// locale of `params`, a fresh MessageID), its own action, shell selector,
// resource URI and options, and its body. A null `params` means
// DefaultParameters(). Values are inserted unescaped; only a command and its
// arguments are wrapped in CDATA sections, with any "]]>" inside them split
// across two sections so that the text arrives unchanged.
//
// Thread safety: the builders share no state and may run on several threads
// at once; genUUID draws from a thread-safe cryptographic source.
#ifndef REMOTESHELL_REQUEST_H_
#define REMOTESHELL_REQUEST_H_

#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/status/status.h"
#include "remoteshell/parameters.h"
#include "remoteshell/soap/header.h"
#include "remoteshell/soap/message.h"

namespace remoteshell {

// Fails unless XML 1.0 can carry `text`: well-formed UTF-8 without the
// characters XML excludes (control characters other than tab, line feed and
// carriage return, U+FFFE, U+FFFF). The message names the first offending
// byte offset: "invalid command line: ...".
platform::Status CheckCommandLine(std::string_view text);
// The same check for any text bound for a message; the message starts
// "invalid WHAT: ".
platform::Status CheckXmlText(std::string_view text, std::string_view what);

// "uuid:" and a random version-4 UUID in lower-case canonical form. Stops
// the program if the random source fails.
std::string genUUID();

// Fills the common header fields of `message` and returns its header.
soap::SoapHeader& defaultHeaders(soap::SoapMessage* message, std::string_view url,
                                 const Parameters& params);

// The shell settings of `params` give the WINRS_CODEPAGE option and, when
// set, rsp:Environment (one rsp:Variable per variable, in order) and
// rsp:WorkingDirectory ahead of the streams; their texts are escaped as XML
// needs, and must be texts XML can carry (CheckXmlText).
std::unique_ptr<soap::SoapMessage> NewOpenShellRequest(std::string_view uri,
                                                       const Parameters* params = nullptr);

// The longest the Delete of a shell, the last request of a run, may take,
// connecting included: a run must end soon once its command is done.
inline constexpr std::chrono::seconds kDeleteTimeLimit{10};

// A Delete carries deleteTimeLimit as its time limit.
std::unique_ptr<soap::SoapMessage> NewDeleteShellRequest(std::string_view uri,
                                                         std::string_view shell_id,
                                                         const Parameters* params = nullptr);

std::unique_ptr<soap::SoapMessage> NewExecuteCommandRequest(
    std::string_view uri, std::string_view shell_id, std::string_view command,
    const std::vector<std::string>& arguments, const Parameters* params = nullptr);

// `streams` is the space-separated list of stream names, e.g. "stdout stderr".
// The service may hold it for the operation timeout of `params`, which the
// message carries as its hold time.
std::unique_ptr<soap::SoapMessage> NewGetOutputRequest(std::string_view uri,
                                                       std::string_view shell_id,
                                                       std::string_view command_id,
                                                       std::string_view streams,
                                                       const Parameters* params = nullptr);

// `input` is sent Base64-encoded. With `end` set, the stream carries
// End="true", telling the service that no more input follows.
std::unique_ptr<soap::SoapMessage> NewSendInputRequest(
    std::string_view uri, std::string_view shell_id, std::string_view command_id,
    std::string_view input, const Parameters* params = nullptr, bool end = false);

// Asks the service to terminate the command.
std::unique_ptr<soap::SoapMessage> NewSignalRequest(std::string_view uri, std::string_view shell_id,
                                                    std::string_view command_id,
                                                    const Parameters* params = nullptr);

}  // namespace remoteshell

#endif  // REMOTESHELL_REQUEST_H_
