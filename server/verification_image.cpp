/*
 * Makes the picture check: a code of kCodeLength digits, or whatever a source set by SetCodeSource
 * returns, is stored in the visitor's session under kSessionKey and drawn as a PNG. Draw paints a
 * noisy background, lines and dots from a generator seeded with secure random bytes, then spreads
 * the code's characters across the width. Source holds the shared replacement behind a mutex that
 * Answer and SetCodeSource both take.
 */
#include "server/verification_image.h"

#include <gd.h>
#include <gdfontg.h>

#include <memory>
#include <mutex>
#include <random>
#include <vector>

#include "host/cookie_signer.h"
#include "host/core/error.h"

namespace zefra::server {
namespace {

constexpr int kWidth = 64;
constexpr int kHeight = 22;
constexpr std::size_t kCodeLength = 4;

struct CodeSource {
  std::mutex mutex;
  std::function<std::string()> replaced;
};

CodeSource& Source() {
  static CodeSource source;
  return source;
}

// Random bytes from the system's secure source.
std::vector<unsigned char> RandomBytes(std::size_t count) {
  const std::string hex = host::RandomHex(count);
  std::vector<unsigned char> bytes;
  bytes.reserve(count);
  // Reads the hex text two characters at a time: each pair gives one byte, and an odd last
  // character is left out.
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes.push_back(static_cast<unsigned char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  }
  return bytes;
}

// Digits only: the check compares letter case, which visitors cannot see in a picture.
std::string RandomCode() {
  std::string code;
  while (code.size() < kCodeLength) {
    // Each round asks for eight bytes and keeps those under 250 as their last decimal digit. 0 to
    // 249 holds each digit 25 times, so 137 gives '7' and 253 is dropped. Rounds repeat until four
    // digits are kept.
    for (unsigned char byte : RandomBytes(kCodeLength * 2)) {
      // Bytes from 250 up would favour the low digits.
      if (byte < 250 && code.size() < kCodeLength) code += static_cast<char>('0' + byte % 10);
    }
  }
  return code;
}

struct ImageDeleter {
  void operator()(gdImage* image) const { gdImageDestroy(image); }
};

}  // namespace

void VerificationImage::SetCodeSource(std::function<std::string()> source) {
  auto& s = Source();
  std::lock_guard lock(s.mutex);
  s.replaced = std::move(source);
}

std::string VerificationImage::Answer(host::Session& session) {
  std::string code;
  {
    auto& s = Source();
    std::lock_guard lock(s.mutex);
    // The replacement runs under the lock, so a set source cannot be swapped out while it is being
    // called. Setting an empty function brings back random codes.
    code = s.replaced ? s.replaced() : RandomCode();
  }
  session.Set(kSessionKey, code);
  return Draw(code);
}

std::string VerificationImage::Draw(std::string_view code) {
  std::unique_ptr<gdImage, ImageDeleter> image(gdImageCreateTrueColor(kWidth, kHeight));
  if (!image) throw Error("verification image: no memory for the picture");
  const auto seed = RandomBytes(4);
  std::mt19937 noise((std::uint32_t{seed[0]} << 24) | (std::uint32_t{seed[1]} << 16) | (std::uint32_t{seed[2]} << 8) |
                     seed[3]);
  auto between = [&noise](int low, int high) { return std::uniform_int_distribution<int>(low, high)(noise); };
  gdImage* im = image.get();
  gdImageFilledRectangle(im, 0, 0, kWidth - 1, kHeight - 1, gdTrueColor(between(225, 255), between(225, 255), 235));
  for (int i = 0; i < 4; ++i) {
    gdImageLine(im, between(0, kWidth - 1), between(0, kHeight - 1), between(0, kWidth - 1), between(0, kHeight - 1),
                gdTrueColor(between(120, 200), between(120, 200), between(120, 200)));
  }
  for (int i = 0; i < 120; ++i) {
    gdImageSetPixel(im, between(0, kWidth - 1), between(0, kHeight - 1),
                    gdTrueColor(between(60, 220), between(60, 220), between(60, 220)));
  }
  gdFontPtr font = gdFontGetGiant();
  // With four characters the step is (64 - 8) / 4 = 14, placing them at x 4, 18, 32 and 46 plus up
  // to 4 pixels of jitter. An empty code divides by 1.
  const int step = (kWidth - 8) / static_cast<int>(code.size() ? code.size() : 1);
  for (std::size_t i = 0; i < code.size(); ++i) {
    gdImageChar(im, font, 4 + static_cast<int>(i) * step + between(0, 4), between(1, kHeight - font->h - 1),
                static_cast<unsigned char>(code[i]), gdTrueColor(between(0, 110), between(0, 110), between(0, 110)));
  }
  int size = 0;
  void* png = gdImagePngPtr(im, &size);
  if (!png) throw Error("verification image: the picture was not encoded");
  std::string bytes(static_cast<const char*>(png), static_cast<std::size_t>(size));
  // The encoded bytes are copied into the string first, since gd allocated them and gdFree lets
  // them go.
  gdFree(png);
  return bytes;
}

}  // namespace zefra::server
