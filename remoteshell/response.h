// Extraction of the values the client needs from the service's answers: the
// shell id of a Create response, the command id of a Command response, and
// the output chunks, finished state and exit code of a Receive response.
//
// Answers are parsed strictly (no document type declarations, no network
// access); elements match by namespace URI whatever prefixes the answer
// uses. Create and Command answers are parsed into a tree and queried with
// XPath under the prefix bindings of soap::GetAllXPathNamespaces. A Receive
// answer is read as a stream of parser events instead, its output chunks
// decoded as they end, so that memory follows the answer's size and not the
// number of its elements. A parse error is returned unchanged and nothing is
// extracted; a missing value is not an error.
//
// Thread safety: every call parses into its own tree; calls may run on
// several threads at once.
#ifndef REMOTESHELL_RESPONSE_H_
#define REMOTESHELL_RESPONSE_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/status/status.h"
#include "platform/xml/xml.h"

namespace remoteshell {

// The state of a command as one Receive response reports it.
struct OutputState {
  bool finished = false;  // the response carries the Done command state
  int64_t exit_code = 0;  // meaningful only when finished
};

// The string values of the nodes that `xpath` selects, in document order.
platform::Result<std::vector<std::string>> xPath(const platform::xml::Document& node,
                                                 std::string_view xpath);
// The value of the first match; empty when nothing matches.
platform::Result<std::string> first(const platform::xml::Document& node,
                                    std::string_view xpath);
// Whether anything matches.
platform::Result<bool> any(const platform::xml::Document& node, std::string_view xpath);

// The shell id ("" when the answer has none): the ShellId selector, else
// the rsp:Shell element's ShellId, without surrounding white space.
platform::Result<std::string> ParseOpenShellResponse(std::string_view response);
// The command id ("" when the answer has none), without surrounding white
// space.
platform::Result<std::string> ParseExecuteCommandResponse(std::string_view response);
// Appends the decoded stdout chunks to *stdoutBuffer, then the stderr chunks
// to *stderrBuffer, and reports whether the command finished and its exit
// code: the ExitCode of the Done state, else the first one anywhere. On a
// parse error nothing is appended.
platform::Result<OutputState> ParseSlurpOutputErrResponse(std::string_view response,
                                                          std::string* stdout_buffer,
                                                          std::string* stderr_buffer);

// The codes of a fault envelope, as a failure's detail: the local names of
// its Code value and Subcode value, then the WS-Management fault code, each
// that is there, separated by spaces ("Receiver AccessDenied 5"); empty
// when `response` is not a fault envelope.
std::string FaultCodes(std::string_view response);

// A fault envelope in one line, for people: its Code and Subcode values as
// written, its Reason text, and the WS-Management fault's code and message
// when it carries one (the message left out when it repeats the reason):
// "s:Sender w:InvalidSelectors: The request ... (WSManFault 2150858843)".
// White space runs become one space. Empty when `response` is not a fault.
std::string FaultSummary(std::string_view response);


// Whether fault codes (FaultCodes) are those of the time-out fault of a
// Receive that found no output: WS-Management fault code 2150858793, or the
// subcode TimedOut. Hosts translate the fault's text, so the text alone does
// not tell.
bool IsOperationTimeoutFault(std::string_view codes);

}  // namespace remoteshell

#endif  // REMOTESHELL_RESPONSE_H_
