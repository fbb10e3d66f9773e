// The namespaces of the SOAP messages: the five declared on every envelope
// (MostUsed, in declaration order) and the prefix bindings that response
// queries use.
//
// Thread safety: constant data, read by any thread.
#ifndef REMOTESHELL_SOAP_NAMESPACES_H_
#define REMOTESHELL_SOAP_NAMESPACES_H_

#include <map>
#include <string>
#include <vector>

#include "dom/element.h"
#include "dom/namespace.h"

namespace soap {

inline const dom::Namespace DOM_NS_SOAP_ENV{"env", "http://www.w3.org/2003/05/soap-envelope"};
inline const dom::Namespace DOM_NS_ADDRESSING{"a",
                                              "http://schemas.xmlsoap.org/ws/2004/08/addressing"};
// The remote shell namespace; the shell's actions, resource URI, signals and
// command states are named under it.
inline constexpr char kWinShellUri[] = "http://schemas.microsoft.com/wbem/wsman/1/windows/shell";
inline const dom::Namespace DOM_NS_WIN_SHELL{"rsp", kWinShellUri};
inline const dom::Namespace DOM_NS_WSMAN_DMTF{"w",
                                              "http://schemas.dmtf.org/wbem/wsman/1/wsman.xsd"};
inline const dom::Namespace DOM_NS_WSMAN_MSFT{
    "p", "http://schemas.microsoft.com/wbem/wsman/1/wsman.xsd"};

// env, a, rsp, w, p.
inline const std::vector<dom::Namespace> kMostUsed{
    DOM_NS_SOAP_ENV, DOM_NS_ADDRESSING, DOM_NS_WIN_SHELL, DOM_NS_WSMAN_DMTF, DOM_NS_WSMAN_MSFT};

// Declares every namespace of MostUsed on `node`, in order.
void AddUsualNamespaces(dom::Element* node);

// A new prefix -> URI map of the ten bindings for response queries
// (env a b n x w p xsi rsp f).
std::map<std::string, std::string> GetAllXPathNamespaces();

}  // namespace soap

#endif  // REMOTESHELL_SOAP_NAMESPACES_H_
