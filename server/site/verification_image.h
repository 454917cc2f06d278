#pragma once
#include <functional>
#include <string>
#include <string_view>

#include "host/host_objects.h"

namespace zefra::server {

// The verification-code picture of the guestbook's posting form: four digits
// on a noisy ground, drawn as a 128 x 44 PNG. The digits are hand-drawn
// strokes, each picture changing their shape, size, slant, turn and place,
// crossed by lines drawn like them and bent by waves, so that no template of
// a digit fits its next render. Each picture draws a new code and keeps it in
// the visitor's session value "GetCode", where the posting form checks it;
// the answer is never cached, so that every showing is a new code, and
// neither is a page that shows it (see SiteServer), so that going back to the
// form after a wrong code fetches a new one. Any thread may draw.
class VerificationImage {
 public:
  // The address the site's forms show the picture from.
  static constexpr std::string_view kPath = "/include/Radcode.asp";
  static constexpr std::string_view kContentType = "image/png";
  static constexpr std::string_view kSessionKey = "GetCode";

  // Draws a new code into `session` and returns the PNG bytes.
  static std::string Answer(host::Session& session);
  // Replaces the source of codes (tests, which cannot read the picture);
  // an empty function restores the random one.
  static void SetCodeSource(std::function<std::string()> source);
  // The PNG of `code`, on noise from the system's random source.
  static std::string Draw(std::string_view code);
};

}  // namespace zefra::server
