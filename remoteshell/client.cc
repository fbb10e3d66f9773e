// Construction of a client and the one request path every operation shares.
// The transporter prepares its HTTP transport here, once, with the URL and
// the sign-in; no request is sent until the first shell is created.
#include "remoteshell/client.h"

#include <utility>

#include "remoteshell/client_request.h"

namespace remoteshell {

platform::Result<std::unique_ptr<Client>> NewClientWithParameters(
    const Endpoint& endpoint, SignIn sign_in, const Parameters& params) {
  std::string url = endpoint.url();
  // The decorator's transporter takes the place of the default one, and
  // with it of the dial function.
  std::unique_ptr<Transporter> transporter =
      params.TransportDecorator ? params.TransportDecorator() : NewClientRequest(params);

  std::unique_ptr<Client> client(new Client());
  client->parameters_ = params;
  client->sign_in_ = std::move(sign_in);
  client->url_ = std::move(url);
  client->timeout_ = endpoint.Timeout;
  client->http_ = std::move(transporter);

  platform::Status prepared = client->http_->Transport(endpoint, client->sign_in_);
  if (!prepared.ok()) {
    return prepared.WithMessage("Can't parse this key and certs: " + prepared.message());
  }
  return client;
}

platform::Result<std::unique_ptr<Client>> NewClientWithParameters(
    const Endpoint& endpoint, std::string user, std::string password,
    const Parameters& params) {
  SignIn sign_in;
  sign_in.username = std::move(user);
  sign_in.password = std::move(password);
  return NewClientWithParameters(endpoint, std::move(sign_in), params);
}

platform::Result<std::string> Client::sendRequest(const soap::SoapMessage& message) const {
  return http_->Post(message);
}

}  // namespace remoteshell
