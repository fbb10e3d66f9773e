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

ConnectionPool::Lease::Lease(ConnectionPool* pool, std::unique_ptr<Connection> connection)
    : pool_(pool), connection_(std::move(connection)) {}

ConnectionPool::Lease::Lease(Lease&& other) noexcept
    : pool_(other.pool_), connection_(std::move(other.connection_)) {}

ConnectionPool::Lease& ConnectionPool::Lease::operator=(Lease&& other) noexcept {
  if (this != &other) {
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
      connection = std::move(idle_.back());
      idle_.pop_back();
      leased_.push_back(connection.get());
      return Lease(this, std::move(connection));
    }
  }
  connection.reset(new Connection(this));
  std::lock_guard<std::mutex> lock(mutex_);
  leased_.push_back(connection.get());
  return Lease(this, std::move(connection));
}

void ConnectionPool::release(std::unique_ptr<Connection> connection) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto leased = std::find(leased_.begin(), leased_.end(), connection.get());
  if (leased != leased_.end()) leased_.erase(leased);
  if (idle_.size() < kMaxIdle && !connection->abandoned()) {
    idle_.push_back(std::move(connection));
  }
}

void ConnectionPool::AbandonExchanges() {
  std::lock_guard<std::mutex> lock(mutex_);
  for (Connection* connection : leased_) connection->Abandon();
}

void ConnectionPool::AbandonUnsentExchanges() {
  std::lock_guard<std::mutex> lock(mutex_);
  for (Connection* connection : leased_) connection->AbandonUnsent();
}

Result<Response> ConnectionPool::RoundTrip(const Request& request) {
  Lease connection = Acquire();
  return connection->Exchange(request);
}

}  // namespace platform::http
