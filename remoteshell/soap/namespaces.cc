#include "remoteshell/soap/namespaces.h"

namespace soap {

void AddUsualNamespaces(dom::Element* node) {
  for (const dom::Namespace& ns : MostUsed) node->DeclareNamespace(ns);
}

std::map<std::string, std::string> GetAllXPathNamespaces() {
  return {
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
}

}  // namespace soap
