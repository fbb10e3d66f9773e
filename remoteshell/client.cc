// Construction of a client and the one request path every operation shares.
// The transporter prepares its HTTP transport here, once; no request is sent
// until the first shell is created.
#include "remoteshell/client.h"

#include <utility>

#include "remoteshell/client_request.h"

namespace remoteshell {

platform::Result<std::unique_ptr<Client>> NewClientWithParameters(
    const Endpoint& endpoint, std::string user, std::string password,
    const Parameters& params) {
  std::string url = endpoint.url();
  std::unique_ptr<Transporter> transporter = NewClientRequest(params.Dial);

  std::unique_ptr<Client> client(new Client());
  client->parameters_ = params;
  client->username_ = std::move(user);
  client->password_ = std::move(password);
  client->url_ = std::move(url);
  client->timeout_ = endpoint.Timeout;
  client->http_ = std::move(transporter);

  // The decorator's transporter replaces the default one, and with it the
  // dial function.
  if (params.TransportDecorator) client->http_ = params.TransportDecorator();

  platform::Status prepared = client->http_->Transport(endpoint);
  if (!prepared.ok()) {
    return platform::Status::Errorf("Can't parse this key and certs: %s",
                                    prepared.message().c_str());
  }
  return client;
}

platform::Result<std::string> Client::sendRequest(const soap::SoapMessage& message) const {
  return http_->Post(*this, message);
}

}  // namespace remoteshell
