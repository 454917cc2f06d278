// What a visitor's request carries, decoded as the server decodes it: a query
// string or urlencoded form (CP936 or UTF-8), a multipart body under the
// boundary its content type names, a cookie header. Every decoded name and
// value is valid UTF-8, the field cap holds, percent-coding round-trips, and
// a cookie this server sets reads back with its value.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/support/fuzz_site.h"
#include "host/cookie_signer.h"
#include "host/text.h"
#include "server/http/cookie_header.h"
#include "server/http/request_decoding.h"

using namespace zefra;
using zefra::fuzz::FuzzInput;
using zefra::fuzz::FuzzSite;

namespace {

constexpr std::size_t kFieldCap = 8;

void RequireUtf8(const server::Fields& fields) {
  for (const auto& [name, value] : fields) {
    FuzzSite::Require(text::IsValidUtf8(name) && text::IsValidUtf8(value), "decoded fields are valid UTF-8");
  }
}

void CheckCookieRoundTrip(std::string_view name, std::string_view value) {
  static const host::CookieSigner signer(host::CookieSigner::NewSecretHex());
  if (name.empty() || !text::IsValidUtf8(name) || !text::IsValidUtf8(value)) return;
  host::ResponseCookie cookie;
  cookie.value = value;
  const std::string header = server::SetCookieHeader(std::string(name), cookie, signer, std::chrono::hours(1));
  const std::string pair = header.substr(0, header.find(';'));
  const server::Fields sent = server::ParseCookieHeader(pair);
  if (cookie.value.empty() && EqualsNoCase(name, "Manager")) return;  // a cleared login cookie carries no value
  FuzzSite::Require(sent.size() == 1 && sent[0].first == name, "a cookie set comes back under its name");
  FuzzSite::Require(signer.Verify(sent[0].first, sent[0].second) == std::string(value),
                    "a cookie set comes back with its signed value");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzInput input(data, size);
  const std::string_view contentType = input.Next();
  const std::string_view query = input.Next();
  const std::string_view cookies = input.Next();
  const std::string_view body = input.Rest();
  const bool utf8 = server::NamesUtf8(contentType);

  RequireUtf8(server::ParseUrlEncoded(query, utf8));
  RequireUtf8(server::ParseUrlEncoded(body, !utf8));
  const server::Fields capped = server::ParseUrlEncoded(body, utf8, kFieldCap);
  FuzzSite::Require(capped.size() <= kFieldCap, "no more fields than the cap");

  const std::string boundary = server::BoundaryOf(contentType);
  if (!boundary.empty()) {
    const server::Fields parts = server::ParseMultipart(body, boundary, utf8, kFieldCap);
    FuzzSite::Require(parts.size() <= kFieldCap, "no more parts than the cap");
    RequireUtf8(parts);
  }

  const server::Fields jar = server::ParseCookieHeader(cookies);
  RequireUtf8(jar);
  for (const auto& [name, value] : jar) FuzzSite::Require(!name.empty(), "a cookie has a name");

  FuzzSite::Require(server::PercentDecode(server::PercentEncode(query, false), false) == query,
                    "percent-encoding round-trips");
  CheckCookieRoundTrip(query, cookies);
  return 0;
}
