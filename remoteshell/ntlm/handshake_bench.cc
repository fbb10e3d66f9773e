// Cost of the client's side of one NTLM handshake: the AUTHENTICATE answer to
// a challenge (NTOWFv2, NTLMv2 response, key exchange, MIC), and of loading
// the OpenSSL providers once.
#include <benchmark/benchmark.h>

#include "remoteshell/ntlm/crypto.h"
#include "remoteshell/ntlm/handshake.h"
#include "remoteshell/ntlm/test_vectors.h"

namespace remoteshell::ntlm {
namespace {

void BM_AnswerChallenge(benchmark::State& state) {
  const NtlmCrypto* crypto = *NtlmCrypto::Shared();
  const Credentials credentials = SplitUserName("Domain\\User", "Password");
  const std::string negotiate = NegotiateMessage(credentials);
  const std::string challenge = testing::Unhex(testing::kChallengeMessage);
  for (auto _ : state) {
    auto message = AnswerChallenge(*crypto, credentials, negotiate, challenge);
    benchmark::DoNotOptimize(message);
  }
}
BENCHMARK(BM_AnswerChallenge);

void BM_CreateCrypto(benchmark::State& state) {
  for (auto _ : state) {
    auto crypto = NtlmCrypto::Create();
    benchmark::DoNotOptimize(crypto);
  }
}
BENCHMARK(BM_CreateCrypto);

}  // namespace
}  // namespace remoteshell::ntlm

BENCHMARK_MAIN();
