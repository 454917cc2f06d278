// The verification picture against a script that reads it, and the form that shows it.
#include <gd.h>
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "server/site/verification_image.h"
#include "tests/server/served_site.h"
#include "tests/support/http_probe.h"

namespace zefra {
namespace {

using server::VerificationImage;
using testing::HttpGet;
using testing::HttpPost;
using testing::ServedSite;

// A picture as its dark pixels, where digits and lines are.
struct Ink {
  int width = 0;
  int height = 0;
  std::vector<char> dark;
  bool at(int x, int y) const { return x >= 0 && y >= 0 && x < width && y < height && dark[y * width + x]; }
};

Ink Decode(std::string png) {
  std::unique_ptr<gdImage, void (*)(gdImage*)> image(
      gdImageCreateFromPngPtr(static_cast<int>(png.size()), png.data()), gdImageDestroy);
  Ink ink;
  if (!image) return ink;
  ink.width = gdImageSX(image.get());
  ink.height = gdImageSY(image.get());
  for (int y = 0; y < ink.height; ++y) {
    for (int x = 0; x < ink.width; ++x) {
      const int c = gdImageGetTrueColorPixel(image.get(), x, y);
      ink.dark.push_back(gdTrueColorGetRed(c) + gdTrueColorGetGreen(c) + gdTrueColorGetBlue(c) < 3 * 115);
    }
  }
  return ink;
}

// What a simple script does: cuts the picture into four equal cells, learns
// each digit's cell from pictures of known codes, and reads a picture as the
// digits whose learned cell, shifted around a little, fits each cell best.
class TemplateMatcher {
 public:
  void Learn(const std::string& code, const Ink& ink) {
    const int w = ink.width / 4;
    for (int slot = 0; slot < 4; ++slot) {
      Rows rows;
      for (int y = 0; y < ink.height; ++y) rows.push_back(Window(ink, slot * w, y, w));
      templates_.push_back({code[slot], std::move(rows)});
    }
  }
  std::string Read(const Ink& ink) const {
    std::string code;
    const int w = ink.width / 4;
    const int reachX = ink.width / 16;
    const int reachY = ink.height / 4;
    for (int slot = 0; slot < 4; ++slot) {
      long best = -1'000'000;
      char digit = '?';
      for (int dx = -reachX; dx <= reachX; ++dx) {
        Rows shifted;  // the cell's rows moved by dx, from reachY above the picture to reachY below
        for (int y = -reachY; y < ink.height + reachY; ++y) shifted.push_back(Window(ink, slot * w + dx, y, w));
        for (const auto& [learned, rows] : templates_) {
          for (int dy = 0; dy <= 2 * reachY; ++dy) {
            long score = 0;
            for (std::size_t y = 0; y < rows.size(); ++y) {
              const std::uint64_t seen = shifted[y + dy];
              score += std::popcount(rows[y] & seen) - std::popcount(rows[y] ^ seen);
            }
            if (score > best) best = score, digit = learned;
          }
        }
      }
      code += digit;
    }
    return code;
  }

 private:
  using Rows = std::vector<std::uint64_t>;
  // The dark pixels of row y from x on, `w` of them (at most 64), as bits.
  static std::uint64_t Window(const Ink& ink, int x, int y, int w) {
    std::uint64_t bits = 0;
    for (int i = 0; i < w; ++i) {
      if (ink.at(x + i, y)) bits |= std::uint64_t{1} << i;
    }
    return bits;
  }
  std::vector<std::pair<char, Rows>> templates_;
};

TEST(VerificationImage, IsA128By44PngThatKeepsItsCode) {
  host::Session session;
  const Ink ink = Decode(VerificationImage::Answer(session));
  EXPECT_EQ(ink.width, 128);
  EXPECT_EQ(ink.height, 44);
  const std::string code = session.Get(std::string(VerificationImage::kSessionKey)).toText();
  ASSERT_EQ(code.size(), 4u);
  EXPECT_EQ(code.find_first_not_of("0123456789"), std::string::npos) << code;
  // Ink enough for four digits, yet most of the picture stays ground.
  long dark = 0;
  for (char d : ink.dark) dark += d;
  EXPECT_GT(dark, ink.width * ink.height / 20);
  EXPECT_LT(dark, ink.width * ink.height / 2);
}

TEST(VerificationImage, ATemplateMatcherTaughtOnKnownCodesCannotReadIt) {
  TemplateMatcher matcher;
  const std::array<const char*, 6> taught = {"0123", "4567", "8901", "2345", "6789", "9876"};
  std::vector<Ink> inks;
  for (const char* code : taught) {
    inks.push_back(Decode(VerificationImage::Draw(code)));
    matcher.Learn(code, inks.back());
  }
  // It reads what it was taught: the matcher itself works.
  for (std::size_t i = 0; i < taught.size(); ++i) EXPECT_EQ(matcher.Read(inks[i]), taught[i]);
  const std::array<const char*, 12> shown = {"0123", "4567", "8901", "1357", "2468", "9024",
                                             "3141", "5926", "5358", "9793", "2384", "6264"};
  int codes = 0, digits = 0;
  for (const char* code : shown) {
    const std::string read = matcher.Read(Decode(VerificationImage::Draw(code)));
    codes += read == code;
    for (int i = 0; i < 4; ++i) digits += read[i] == code[i];
  }
  // Stock-font digits on a 64 x 22 ground gave this matcher 11 of the 12 codes (47 of the 48 digits).
  EXPECT_LE(codes, 2) << "whole codes read";
  EXPECT_LE(digits, 28) << "digits read of 48";
}

// After a wrong code the visitor goes back to the form: the browser must fetch
// the page again, and with it a picture of a new code, not show its copy.
TEST_F(ServedSite, AFormShowingThePictureIsNeverKeptAndAWrongCodeNeedsANewPicture) {
  AddGuestbook();
  const auto picture = HttpGet(port, std::string(VerificationImage::kPath));
  const std::string cookie = testing::SessionCookie(picture);
  ASSERT_FALSE(cookie.empty());
  const auto wrong = HttpPost(port, "/16/Default.asp?sType=POST",
                              testing::FormBody({{"withBoard", "16"},
                                                 {"pGuestId", "0"},
                                                 {"txtName", "visitor"},
                                                 {"txtTitle", "A title"},
                                                 {"txtBody", "text"},
                                                 {"TextBoxRegisterCode", "wrong"}}),
                              {cookie, "Content-Type: application/x-www-form-urlencoded"});
  EXPECT_EQ(wrong.header("location").rfind("/Err.asp", 0), 0u) << wrong.header("location");
  const auto back = HttpGet(port, "/16/", {cookie});
  EXPECT_EQ(back.status, 200);
  EXPECT_NE(back.body.find(std::string(VerificationImage::kPath)), std::string::npos);
  EXPECT_EQ(back.header("cache-control"), "no-store");
  const auto again = HttpGet(port, std::string(VerificationImage::kPath), {cookie});
  EXPECT_EQ(again.header("cache-control"), "no-store");
  EXPECT_NE(again.body, picture.body);
  // A page without the picture may still be kept.
  EXPECT_EQ(HttpGet(port, "/2/", {cookie}).header("cache-control"), "");
}

}  // namespace
}  // namespace zefra
