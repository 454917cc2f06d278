/*
 * Makes the verification picture of a login form. A four-digit code, from a replaced source or
 * from secure random bytes, is stored in the session and drawn as a PNG. Drawing feeds every
 * random choice from one seeded generator. Digits start as hand-made strokes that DrawDigit
 * scales, slants, turns and jitters. Noise lines, a wave distortion (Waved) and scattered pixels
 * follow, and GdLibrary encodes the result.
 */
#include "server/site/verification_image.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <mutex>
#include <random>
#include <vector>

#include "host/cookie_signer.h"
#include "host/core/error.h"
#include "server/site/gd_library.h"

namespace zefra::server {
namespace {

// Twice the original 64 x 22: big enough to read at a glance, with room to bend the digits.
constexpr int kWidth = 128;
constexpr int kHeight = 44;
constexpr std::size_t kCodeLength = 4;
constexpr double kPi = 3.14159265358979323846;

// A function set by SetCodeSource takes the place of RandomCode while it is non-empty; the mutex
// guards it against concurrent Answer calls.
struct CodeSource {
  std::mutex mutex;
  std::function<std::string()> replaced;
};

// A function-local static, made on first use and shared by every thread.
CodeSource& Source() {
  static CodeSource source;
  return source;
}

// Random bytes from the system's secure source.
std::vector<unsigned char> RandomBytes(std::size_t count) {
  // RandomHex gives two hex characters per byte, so the string is parsed back in pairs; a trailing
  // odd character is skipped by the loop bound.
  const std::string hex = host::RandomHex(count);
  std::vector<unsigned char> bytes;
  bytes.reserve(count);
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes.push_back(static_cast<unsigned char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  }
  return bytes;
}

// Digits only: the check compares letter case, which visitors cannot see in a picture.
std::string RandomCode() {
  std::string code;
  while (code.size() < kCodeLength) {
    // Rounds of eight bytes repeat until four digits are taken, and accepted bytes past the fourth
    // are dropped; 250 is 25 × 10, so each digit keeps exactly 25 byte values.
    for (unsigned char byte : RandomBytes(kCodeLength * 2)) {
      // Bytes from 250 up would favour the low digits.
      if (byte < 250 && code.size() < kCodeLength) code += static_cast<char>('0' + byte % 10);
    }
  }
  return code;
}

struct ImageDeleter {
  void operator()(gdImage* image) const { GdLibrary::Get().Destroy(image); }
};

struct Point {
  double x;
  double y;
};
using Stroke = std::vector<Point>;

// Strokes of a digit in a unit box (x right, y down), written by hand rather
// than taken from a font: each picture bends them anew, so no two renders of a
// digit are alike and no font's glyph is a template for them.
class Pen {
 public:
  void Line(double x0, double y0, double x1, double y1) { strokes_.push_back({{x0, y0}, {x1, y1}}); }
  // An elliptic arc from angle a0 to a1 (degrees, 0 to the right, growing clockwise on screen).
  void Arc(double cx, double cy, double rx, double ry, double a0, double a1) {
    Stroke stroke;
    // One step per 15 degrees, at least 4: a full circle gets 24 steps (25 points), while a
    // 10-degree arc still gets 4.
    const int steps = std::max(4, static_cast<int>(std::abs(a1 - a0) / 15));
    for (int i = 0; i <= steps; ++i) {
      // Ends past 360 (such as 360 + 30) let an arc run across the zero angle without a jump.
      const double a = (a0 + (a1 - a0) * i / steps) * kPi / 180;
      stroke.push_back({cx + rx * std::cos(a), cy + ry * std::sin(a)});
    }
    strokes_.push_back(std::move(stroke));
  }
  std::vector<Stroke> Take() { return std::move(strokes_); }

 private:
  std::vector<Stroke> strokes_;
};

// One of two hand-written forms of `digit`, chosen by `variant`.
std::vector<Stroke> DigitStrokes(char digit, bool variant) {
  Pen pen;
  switch (digit) {
    case '0':
      pen.Arc(0.5, 0.5, 0.42, 0.48, 0, 360);
      if (variant) pen.Line(0.7, 0.2, 0.3, 0.8);
      break;
    case '1':
      pen.Line(0.55, 0.02, 0.55, 0.98);
      pen.Line(0.55, 0.02, 0.25, 0.3);
      if (variant) pen.Line(0.25, 0.98, 0.85, 0.98);
      break;
    case '2':
      // From 190 to 390 degrees: the bowl of the 2, from its upper left over the top and down the
      // right side.
      pen.Arc(0.5, 0.3, 0.38, 0.27, 190, 360 + 30);
      pen.Line(0.85, 0.45, 0.1, 0.98);
      pen.Line(0.1, 0.98, 0.92, 0.98);
      break;
    case '3':
      if (variant) {
        pen.Line(0.1, 0.02, 0.85, 0.02);
        pen.Line(0.85, 0.02, 0.4, 0.42);
      } else {
        pen.Arc(0.5, 0.26, 0.36, 0.24, 200, 360 + 90);
      }
      pen.Arc(0.48, 0.7, 0.42, 0.28, 270, 360 + 160);
      break;
    case '4':
      pen.Line(0.7, 0.98, 0.7, 0.02);
      pen.Line(0.7, 0.02, 0.05, 0.68);
      pen.Line(0.05, 0.68, 0.95, 0.68);
      if (variant) pen.Line(0.5, 0.98, 0.9, 0.98);
      break;
    case '5':
      pen.Line(0.88, 0.02, 0.2, 0.02);
      pen.Line(0.2, 0.02, 0.15, 0.45);
      pen.Arc(0.48, 0.68, 0.4, 0.3, variant ? 220 : 200, 360 + 150);
      break;
    case '6':
      pen.Arc(0.5, 0.7, 0.38, 0.28, 0, 360);
      if (variant) {
        pen.Line(0.75, 0.02, 0.14, 0.65);
      } else {
        pen.Arc(0.9, 0.7, 0.78, 0.68, 180, 250);
      }
      break;
    case '7':
      pen.Line(0.08, 0.02, 0.92, 0.02);
      pen.Line(0.92, 0.02, 0.35, 0.98);
      if (variant) pen.Line(0.35, 0.5, 0.85, 0.5);
      break;
    case '8':
      pen.Arc(0.5, 0.26, 0.32, 0.24, 0, 360);
      pen.Arc(0.5, 0.73, 0.4, 0.25, 0, 360);
      break;
    // Any other character draws as a 9; Draw has already mapped non-digits to '8'.
    default:  // '9'
      pen.Arc(0.5, 0.3, 0.38, 0.28, 0, 360);
      if (variant) {
        pen.Line(0.88, 0.3, 0.6, 0.98);
      } else {
        pen.Arc(0.1, 0.3, 0.78, 0.68, 0, 70);
      }
      break;
  }
  return pen.Take();
}

class Drawing {
 public:
  Drawing() {
    // Four secure random bytes form the 32-bit seed, most significant first, so the noise of each
    // picture differs.
    const auto seed = RandomBytes(4);
    noise_.seed((std::uint32_t{seed[0]} << 24) | (std::uint32_t{seed[1]} << 16) | (std::uint32_t{seed[2]} << 8) |
                seed[3]);
  }
  int Between(int low, int high) { return std::uniform_int_distribution<int>(low, high)(noise_); }
  double Real(double low, double high) { return std::uniform_real_distribution<double>(low, high)(noise_); }
  // Dark strokes on a light ground: channels up to 90 (blue up to 110), against a background of
  // 225 and above.
  int Dark() { return gdTrueColor(Between(0, 90), Between(0, 90), Between(0, 110)); }

 private:
  std::mt19937 noise_;
};

// The digit's strokes, its shape and place changed at random: size, slant,
// turn and every point moved a little.
void DrawDigit(gdImage* im, Drawing& d, char digit, int slot) {
  const double width = d.Real(15, 22);
  const double height = d.Real(25, 33);
  // Slots are 29 pixels apart from x = 6: the fourth (slot 3) starts near 93, and at 22 wide plus
  // 3 of jitter it ends by 118, inside the 128-pixel width.
  const double left = 6 + slot * 29 + d.Real(-3, 3);
  // Keeps the digit 3 pixels clear of the top and bottom; for a height of 33, top falls between 3
  // and 8.
  const double top = d.Real(3, kHeight - height - 3);
  // Turn is in radians (about ±17 degrees); slant shears x by how far a point lies below the
  // middle.
  const double turn = d.Real(-0.3, 0.3);
  const double slant = d.Real(-0.25, 0.25);
  const double cx = left + width / 2;
  const double cy = top + height / 2;
  const int color = d.Dark();
  const GdLibrary& gd = GdLibrary::Get();
  gd.SetThickness(im, d.Between(2, 3));
  for (const Stroke& stroke : DigitStrokes(digit, d.Between(0, 1) == 1)) {
    std::vector<gdPoint> points;
    for (const Point& p : stroke) {
      // Each point is jittered in the unit box, centred on 0.5, sheared, scaled to the digit's
      // size, then rotated about (cx, cy) and rounded to pixels.
      const double x = (p.x + d.Real(-0.035, 0.035) - 0.5 + slant * (p.y - 0.5)) * width;
      const double y = (p.y + d.Real(-0.03, 0.03) - 0.5) * height;
      points.push_back({static_cast<int>(std::lround(cx + x * std::cos(turn) - y * std::sin(turn))),
                        static_cast<int>(std::lround(cy + x * std::sin(turn) + y * std::cos(turn)))});
    }
    // An open polygon joins the points without closing the shape, so a line or partial arc stays a
    // single stroke.
    gd.OpenPolygon(im, points.data(), static_cast<int>(points.size()), color);
  }
}

// Every pixel moved along two waves: straight lines and strokes come out bent.
std::unique_ptr<gdImage, ImageDeleter> Waved(gdImage* im, Drawing& d) {
  const GdLibrary& gd = GdLibrary::Get();
  // Pixels are read from `im` into a fresh picture, because moving them in place would read pixels
  // that were already moved.
  std::unique_ptr<gdImage, ImageDeleter> out(gd.CreateTrueColor(kWidth, kHeight));
  if (!out) throw Error("verification image: no memory for the picture");
  // Horizontal shifts of 1 to 2 pixels vary with y over a period of 20 to 32 pixels; vertical
  // shifts of 1.5 to 3 pixels vary with x over 45 to 75; both phases are random.
  const double ax = d.Real(1, 2), px = d.Real(20, 32), fx = d.Real(0, 2 * kPi);
  const double ay = d.Real(1.5, 3), py = d.Real(45, 75), fy = d.Real(0, 2 * kPi);
  // A pixel whose source falls outside the picture takes the colour of the top-left pixel.
  const int ground = gd.GetTrueColorPixel(im, 0, 0);
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      const int sx = static_cast<int>(std::lround(x + ax * std::sin(2 * kPi * y / px + fx)));
      const int sy = static_cast<int>(std::lround(y + ay * std::sin(2 * kPi * x / py + fy)));
      const bool inside = sx >= 0 && sx < kWidth && sy >= 0 && sy < kHeight;
      gd.SetPixel(out.get(), x, y, inside ? gd.GetTrueColorPixel(im, sx, sy) : ground);
    }
  }
  return out;
}

}  // namespace

// Affects every later Answer in the process; an empty function brings back RandomCode.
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
    // The source is called while the lock is held, so it must not call SetCodeSource itself.
    code = s.replaced ? s.replaced() : RandomCode();
  }
  // The code is stored before drawing, so the session holds it even when Draw throws.
  session.Set(kSessionKey, code);
  return Draw(code);
}

std::string VerificationImage::Draw(std::string_view code) {
  const GdLibrary& gd = GdLibrary::Get();
  std::unique_ptr<gdImage, ImageDeleter> image(gd.CreateTrueColor(kWidth, kHeight));
  if (!image) throw Error("verification image: no memory for the picture");
  Drawing d;
  gdImage* im = image.get();
  // A light background with its blue fixed at 235.
  gd.FilledRectangle(im, 0, 0, kWidth - 1, kHeight - 1, gdTrueColor(d.Between(225, 255), d.Between(225, 255), 235));
  gd.SetThickness(im, 1);
  // Six thin lines in mid-tone colours, drawn before and so behind the digits.
  for (int i = 0; i < 6; ++i) {
    gd.Line(im, d.Between(0, kWidth - 1), d.Between(0, kHeight - 1), d.Between(0, kWidth - 1),
                d.Between(0, kHeight - 1), gdTrueColor(d.Between(120, 200), d.Between(120, 200), d.Between(120, 200)));
  }
  for (std::size_t i = 0; i < code.size(); ++i) {
    // Anything but a digit is drawn as an 8, so DigitStrokes is only ever given digits.
    const char digit = code[i] >= '0' && code[i] <= '9' ? code[i] : '8';
    DrawDigit(im, d, digit, static_cast<int>(i));
  }
  // Lines through the digits, in their colours: a thick one and a thin one.
  for (int thickness = 2; thickness >= 1; --thickness) {
    gd.SetThickness(im, thickness);
    const int color = d.Dark();
    const double amplitude = d.Real(2, 6), period = d.Real(50, 110), phase = d.Real(0, 2 * kPi);
    // The wave's centre line falls between 14 and 29, the middle third of the 44-pixel height.
    const int middle = d.Between(kHeight / 3, 2 * kHeight / 3);
    std::vector<gdPoint> points;
    for (int x = d.Between(0, 20); x <= kWidth - d.Between(0, 20); x += 4) {
      points.push_back({x, middle + static_cast<int>(std::lround(amplitude * std::sin(2 * kPi * x / period + phase)))});
    }
    gd.OpenPolygon(im, points.data(), static_cast<int>(points.size()), color);
  }
  // Assigning the waved picture frees the drawn one through ImageDeleter.
  image = Waved(im, d);
  im = image.get();
  // 350 specks of random colour, added after the waves so that each stays a single pixel.
  for (int i = 0; i < 350; ++i) {
    gd.SetPixel(im, d.Between(0, kWidth - 1), d.Between(0, kHeight - 1),
                    gdTrueColor(d.Between(40, 220), d.Between(40, 220), d.Between(40, 220)));
  }
  int size = 0;
  // PngPtr returns memory held by gd and its byte count in size; the bytes are copied into the
  // string, then the memory is released with Free.
  void* png = gd.PngPtr(im, &size);
  if (!png) throw Error("verification image: the picture was not encoded");
  std::string bytes(static_cast<const char*>(png), static_cast<std::size_t>(size));
  gd.Free(png);
  return bytes;
}

}  // namespace zefra::server
