// Response lookup and the pool of idle connections. Connections are made on
// demand, so the pool grows to the number of exchanges in flight at once;
// a few idle ones are kept for reuse and the rest are closed.
#include "platform/http/http.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <mutex>

#include "platform/unicode/unicode.h"

namespace platform::http {
namespace {

constexpr size_t kMaxIdle = 4;

// The static runs the initialisation once, even with concurrent callers, and later calls get the
// same stored code, a failure included.
CURLcode initialiseCurl() {
  static const CURLcode code = curl_global_init(CURL_GLOBAL_DEFAULT);
  return code;
}

}  // namespace

const std::string* Response::FindHeader(std::string_view name) const {
  for (const Header& h : headers) {
    if (platform::unicode::EqualFoldAscii(h.name, name)) return &h.value;
  }
  return nullptr;
}

void AddOfferedSchemes(std::string_view challenge, std::vector<std::string>* schemes) {
  size_t start = 0;
  while (start < challenge.size()) {
    size_t end = std::min(challenge.find(',', start), challenge.size());
    std::string_view part = challenge.substr(start, end - start);
    start = end + 1;
    while (!part.empty() && (part.front() == ' ' || part.front() == '\t')) part.remove_prefix(1);
    std::string_view scheme = part.substr(0, part.find_first_of(" \t="));
    // A parameter of the challenge before ("realm=...") is not a scheme.
    if (scheme.empty() || (part.size() > scheme.size() && part[scheme.size()] == '=')) continue;
    const bool seen = std::any_of(schemes->begin(), schemes->end(), [&](const std::string& known) {
      return platform::unicode::EqualFoldAscii(known, scheme);
    });
    if (!seen) schemes->emplace_back(scheme);
  }
}

std::vector<std::string> OfferedSchemes(const Response& response) {
  std::vector<std::string> schemes;
  for (const Header& header : response.headers) {
    if (platform::unicode::EqualFoldAscii(header.name, "WWW-Authenticate")) {
      AddOfferedSchemes(header.value, &schemes);
    }
  }
  return schemes;
}

ConnectionPool::Lease::Lease(ConnectionPool* pool, std::unique_ptr<Connection> connection)
    : pool_(pool), connection_(std::move(connection)) {}

// The moved-from lease is left with a null connection_, which its destructor takes as nothing to
// release.
ConnectionPool::Lease::Lease(Lease&& other) noexcept
    : pool_(other.pool_), connection_(std::move(other.connection_)) {}

ConnectionPool::Lease& ConnectionPool::Lease::operator=(Lease&& other) noexcept {
  if (this != &other) {
    // The connection held so far must go back before pool_ is overwritten, since the other lease
    // may belong to a different pool.
    if (connection_ != nullptr) pool_->release(std::move(connection_));
    pool_ = other.pool_;
    connection_ = std::move(other.connection_);
  }
  return *this;
}

ConnectionPool::Lease::~Lease() {
  if (connection_ != nullptr) pool_->release(std::move(connection_));
}

ConnectionPool::ConnectionPool(TransportOptions options) : options_(std::move(options)) {}

ConnectionPool::~ConnectionPool() = default;

Result<std::unique_ptr<ConnectionPool>> ConnectionPool::New(TransportOptions options) {
  if (CURLcode code = initialiseCurl(); code != CURLE_OK) {
    return Status::Error(std::string("cannot initialise libcurl: ") + curl_easy_strerror(code));
  }
  return std::unique_ptr<ConnectionPool>(new ConnectionPool(std::move(options)));
}

ConnectionPool::Lease ConnectionPool::Acquire() {
  std::unique_ptr<Connection> connection;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!idle_.empty()) {
      // The connection returned last is taken first.
      connection = std::move(idle_.back());
      idle_.pop_back();
      leased_.push_back(connection.get());
      return Lease(this, std::move(connection));
    }
  }
  // Built without holding the lock, so other threads can lease and release meanwhile. It joins
  // leased_ before the caller sees it, which lets the abandon calls reach it.
  connection.reset(new Connection(this));
  std::lock_guard<std::mutex> lock(mutex_);
  leased_.push_back(connection.get());
  return Lease(this, std::move(connection));
}

// The connection leaves leased_ whether or not it is kept. With four already idle, a fifth is not
// stored and is destroyed with the argument; an abandoned one is never stored.
void ConnectionPool::release(std::unique_ptr<Connection> connection) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto leased = std::find(leased_.begin(), leased_.end(), connection.get());
  if (leased != leased_.end()) leased_.erase(leased);
  if (idle_.size() < kMaxIdle && !connection->abandoned()) {
    idle_.push_back(std::move(connection));
  }
}

// Holding the lock throughout keeps release from taking a connection off the list, and so from
// destroying it, while Abandon runs on its raw pointer.
void ConnectionPool::AbandonExchanges() {
  std::lock_guard<std::mutex> lock(mutex_);
  for (Connection* connection : leased_) connection->Abandon();
}

void ConnectionPool::AbandonUnsentExchanges() {
  std::lock_guard<std::mutex> lock(mutex_);
  for (Connection* connection : leased_) connection->AbandonUnsent();
}

Result<Response> ConnectionPool::RoundTrip(const Request& request) {
  // The lease ends after the result is formed, so the connection goes back to the pool on failure
  // as well.
  Lease connection = Acquire();
  return connection->Exchange(request);
}

}  // namespace platform::http
