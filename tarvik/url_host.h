// The host of -hostname as the service URL carries it.
//
// A host name or an IPv4 address goes into the URL as given. An IPv6
// address, with or without its square brackets, goes in brackets, and a
// zone index after "%" (fe80::1%eth0) is written "%25" and the zone, as
// URLs write it: [fe80::1%25eth0]. The zone is taken as given; "%" always
// starts it. A host that carries a port or a scheme (host:5986,
// http://host, [::1]:5986) is refused with a message that points to -port
// and -https, as is a text with colons that is no IPv6 address.
//
// Thread safety: a pure function.
#ifndef TARVIK_URL_HOST_H_
#define TARVIK_URL_HOST_H_

#include <string>
#include <string_view>

#include "platform/status/status.h"

namespace tarvik {

platform::Result<std::string> UrlHost(std::string_view hostname);

}  // namespace tarvik

#endif  // TARVIK_URL_HOST_H_
