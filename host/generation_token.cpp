/*
 * Makes, answers and checks the tokens of static generation. A token is the seconds since the
 * epoch and a random part, "seconds.random", signed under one name. Answer checks its signature
 * and age and signs the whole token under a second name as the proof. Proves checks that signature
 * and compares what it covers with the token.
 */
#include "host/generation_token.h"

#include <charconv>

namespace zefra::host {
namespace {

constexpr std::string_view kTokenName = "zefra-generation";
constexpr std::string_view kProofName = "zefra-generated";

std::int64_t SecondsNow() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace

std::string GenerationToken::Make() const {
  return signer_.Sign(kTokenName, std::to_string(SecondsNow()) + "." + RandomHex(16));
}

std::optional<std::string> GenerationToken::Answer(std::string_view token) const {
  const auto value = signer_.Verify(kTokenName, token);
  if (!value) return std::nullopt;
  std::int64_t made = 0;
  const auto dot = value->find('.');
  // With no dot, find gives npos, and std::min keeps the parse range inside the value. The line
  // after then rejects it.
  const auto [end, error] = std::from_chars(value->data(), value->data() + std::min(dot, value->size()), made);
  // The digits must end exactly at the dot: "12x.ab" fails because parsing stops at 'x'.
  if (error != std::errc() || dot == std::string::npos || end != value->data() + dot) return std::nullopt;
  const std::int64_t age = SecondsNow() - made;
  // Up to 60 seconds in the future is accepted. The upper bound is kLifetime in seconds (86400).
  // For example, made 1000 and now 1100 gives age 100, which is accepted. Made 1100 and now 1000
  // gives -100, which is rejected.
  if (age < -60 || age > std::chrono::seconds(kLifetime).count()) return std::nullopt;
  return signer_.Sign(kProofName, token);
}

bool GenerationToken::Proves(std::string_view token, std::string_view proof) const {
  const auto proven = signer_.Verify(kProofName, proof);
  return proven && *proven == token;
}

}  // namespace zefra::host
