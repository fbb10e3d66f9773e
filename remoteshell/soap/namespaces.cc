#include "remoteshell/soap/namespaces.h"

namespace soap {

void AddUsualNamespaces(dom::Element* node) {
  for (const dom::Namespace& ns : kMostUsed) node->DeclareNamespace(ns);
}

std::map<std::string, std::string> GetAllXPathNamespaces() {
  std::map<std::string, std::string> bindings;
  for (const dom::Namespace& ns : kMostUsed) bindings.emplace(ns.Prefix, ns.Uri);
  bindings.insert({
      {"b", "http://schemas.dmtf.org/wbem/wsman/1/cimbinding.xsd"},
      {"n", "http://schemas.xmlsoap.org/ws/2004/09/enumeration"},
      {"x", "http://schemas.xmlsoap.org/ws/2004/09/transfer"},
      {"xsi", "http://www.w3.org/2001/XMLSchema-instance"},
      {"f", "http://schemas.microsoft.com/wbem/wsman/1/wsmanfault"},
  });
  return bindings;
}

}  // namespace soap
