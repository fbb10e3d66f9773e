// Exchange cost on a kept-alive loopback connection, against a bare socket
// client doing the same request and reading the same answer: small round
// trips (the Send/Receive pattern of a quiet command) and large answers
// (a Receive full of output).
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform/http/http.h"
#include "platform/http/testing/test_server.h"

namespace platform::http {
namespace {

using testing::Answer;
using testing::ReceivedRequest;
using testing::TestConnection;
using testing::TestServer;

const std::string kRequestBody(1024, 'r');

std::unique_ptr<TestServer> serverAnswering(size_t bytes) {
  std::string answer = Answer(200, "application/soap+xml", std::string(bytes, 'a'));
  return std::make_unique<TestServer>([answer](TestConnection& connection) {
    ReceivedRequest request;
    while (connection.ReadRequest(&request)) connection.Write(answer);
  });
}

void BM_Exchange(benchmark::State& state) {
  size_t bytes = static_cast<size_t>(state.range(0));
  std::unique_ptr<TestServer> server = serverAnswering(bytes);
  std::unique_ptr<ConnectionPool> pool = std::move(*ConnectionPool::New({}));
  Request request;
  request.url = server->url();
  request.headers = {{"Content-Type", "application/soap+xml;charset=UTF-8"},
                     {"Authorization", "Basic dXNlcjpwYXNz"}};
  request.body = kRequestBody;
  request.header_timeout = std::chrono::seconds(60);
  for (auto _ : state) {
    Result<Response> response = pool->RoundTrip(request);
    if (!response.ok() || response->body.size() != bytes) state.SkipWithError("exchange failed");
    benchmark::DoNotOptimize(response);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_Exchange)->Arg(1024)->Arg(153600)->Arg(1 << 20);

// The same exchange over a plain socket: write the request, read the head,
// read Content-Length bytes.
void BM_BareSocket(benchmark::State& state) {
  size_t bytes = static_cast<size_t>(state.range(0));
  std::unique_ptr<TestServer> server = serverAnswering(bytes);
  int socket = ::socket(AF_INET, SOCK_STREAM, 0);
  int yes = 1;
  setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(server->port()));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    state.SkipWithError("connect failed");
    return;
  }
  std::string request = "POST /wsman HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                        "Content-Type: application/soap+xml;charset=UTF-8\r\n"
                        "Authorization: Basic dXNlcjpwYXNz\r\nContent-Length: 1024\r\n\r\n" +
                        kRequestBody;
  std::string buffer;
  char chunk[131072];
  for (auto _ : state) {
    if (::send(socket, request.data(), request.size(), 0) != static_cast<ssize_t>(request.size())) {
      state.SkipWithError("send failed");
      break;
    }
    buffer.clear();
    size_t head_end = std::string::npos;
    size_t total = 0;
    for (;;) {
      ssize_t got = ::recv(socket, chunk, sizeof chunk, 0);
      if (got <= 0) break;
      buffer.append(chunk, static_cast<size_t>(got));
      if (head_end == std::string::npos && (head_end = buffer.find("\r\n\r\n")) != std::string::npos) {
        size_t at = buffer.find("Content-Length: ");
        total = head_end + 4 + std::strtoul(buffer.c_str() + at + 16, nullptr, 10);
      }
      if (head_end != std::string::npos && buffer.size() >= total) break;
    }
    benchmark::DoNotOptimize(buffer);
  }
  ::close(socket);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_BareSocket)->Arg(1024)->Arg(153600)->Arg(1 << 20);

}  // namespace
}  // namespace platform::http

BENCHMARK_MAIN();
