/*
 * Computes MD5 digests of text over code-page bytes rather than UTF-8. MessageBytes makes those
 * bytes, and HexDigestOfBytes feeds each whole 64-byte block to Transform. It then pads the
 * remaining bytes with PaddedTail, runs one or two more blocks, and Hex writes the four state
 * words as hexadecimal. Pages reach Digest through a dispatch table built once, which maps "Md5"
 * to it. Nothing is kept between calls.
 */
#include "common/md5.h"

#include <array>
#include <cstdint>

#include "host/text.h"

namespace zefra {

ZEFRA_COMPONENT(Md5, "zefraDll.Md5");

namespace {

// Per-step left rotations and the sine-derived constants of RFC 1321.
constexpr std::array<std::uint32_t, 16> kShifts = {7, 12, 17, 22, 5, 9, 14, 20, 4, 11, 16, 23, 6, 10, 15, 21};
constexpr std::array<std::uint32_t, 64> kSines = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};

using State = std::array<std::uint32_t, 4>;

// n is always a kShifts entry, from 4 to 23, so neither shift reaches 32.
std::uint32_t RotateLeft(std::uint32_t x, std::uint32_t n) { return (x << n) | (x >> (32 - n)); }

// Reads word `index` (0 to 15) of a block little-endian: bytes 01 02 03 04 give 0x04030201.
std::uint32_t WordAt(const unsigned char* block, int index) {
  const unsigned char* p = block + index * 4;
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

// Runs 64 steps in four rounds of 16, each round with its own mixing function and word order g.
// After each step the registers shift a←d, d←c, c←b, and b takes the new value. The results are
// added to the incoming state, so blocks chain.
void Transform(State& state, const unsigned char* block) {
  std::uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
  for (int i = 0; i < 64; ++i) {
    const int round = i / 16;
    std::uint32_t f = 0;
    int g = 0;
    switch (round) {
      case 0:
        f = (b & c) | (~b & d);
        g = i;
        break;
      case 1:
        f = (d & b) | (~d & c);
        // Round two starts at word 1 and steps by 5: i=16 gives 81 % 16 = 1, and i=17 gives 86 %
        // 16 = 6.
        g = (5 * i + 1) % 16;
        break;
      case 2:
        f = b ^ c ^ d;
        g = (3 * i + 5) % 16;
        break;
      default:
        f = c ^ (b | ~d);
        g = (7 * i) % 16;
        break;
    }
    const std::uint32_t sum = a + f + kSines[static_cast<std::size_t>(i)] + WordAt(block, g);
    a = d;
    d = c;
    c = b;
    // round*4 + i%4 picks the round's row of four shifts; i=17 gives index 5, a rotation by 9.
    b += RotateLeft(sum, kShifts[static_cast<std::size_t>(round * 4 + i % 4)]);
  }
  state[0] += a;
  state[1] += b;
  state[2] += c;
  state[3] += d;
}

// The last partial block with the padding: 0x80, zeros up to 56 mod 64, the bit
// length of the whole message little-endian. One or two blocks.
std::string PaddedTail(std::string_view tail, std::uint64_t totalBytes) {
  // The tail is 0 to 63 bytes. A 55-byte tail pads to one 64-byte block; a 56-byte tail no longer
  // leaves room for the length and pads to 128.
  std::string blocks(tail);
  blocks += '\x80';
  while (blocks.size() % 64 != 56) blocks += '\0';
  const std::uint64_t bits = totalBytes * 8;
  for (int i = 0; i < 8; ++i) blocks += static_cast<char>((bits >> (8 * i)) & 0xFF);
  return blocks;
}

std::string Hex(const State& state) {
  std::string digest;
  digest.reserve(16);
  // Each state word is written low byte first, giving the 16 bytes that text::Hex spells out.
  for (std::uint32_t word : state) {
    for (int i = 0; i < 4; ++i) digest += static_cast<char>((word >> (8 * i)) & 0xFF);
  }
  return text::Hex(digest);
}

// Keeps only the low 8 bits of the unit, so 0x00E9 gives 0xE9 and 0x0101 gives 0x01.
void AppendLowByte(std::string& out, char32_t unit) { out += static_cast<char>(unit & 0xFF); }

const DispatchTable& Table() {
  // The lambda runs on the first call only; later calls share the same table.
  static const DispatchTable table = [] {
    DispatchBuilder<Md5> builder("Md5");
    builder.method("Md5", &Md5::Digest);
    return builder.build();
  }();
  return table;
}

}  // namespace

const DispatchTable& Md5::dispatchTable() const { return Table(); }

Variant Md5::Digest(const Variant& sMessage) { return HexDigest(sMessage.toText()); }

std::string Md5::HexDigest(std::string_view text) { return HexDigestOfBytes(MessageBytes(text)); }

std::string Md5::MessageBytes(std::string_view text) {
  std::string bytes;
  bytes.reserve(text.size());
  std::string character;
  for (std::size_t pos = 0; pos < text.size();) {
    const char32_t cp = text::NextCodePoint(text, pos);
    if (text::IsDoubleByte(cp)) {
      character.clear();
      text::AppendUtf8(character, cp);
      bytes += text::ToCp936(character);
    } else if (cp >= 0x10000) {
      // Beyond the basic plane a character is two UTF-16 units (a surrogate pair).
      const char32_t offset = cp - 0x10000;
      // For U+1F600 the offset is 0xF600, so the units are 0xD83D and 0xDE00, and the bytes kept
      // are 0x3D and 0x00.
      AppendLowByte(bytes, 0xD800 + (offset >> 10));
      AppendLowByte(bytes, 0xDC00 + (offset & 0x3FF));
    } else {
      AppendLowByte(bytes, cp);
    }
  }
  return bytes;
}

std::string Md5::HexDigestOfBytes(std::string_view bytes) {
  State state = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};
  // The size is rounded down to a multiple of 64: 130 bytes give 128, leaving a 2-byte tail. Empty
  // input gives 0 and one padded block.
  const std::size_t whole = bytes.size() - bytes.size() % 64;
  const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
  for (std::size_t offset = 0; offset < whole; offset += 64) Transform(state, data + offset);
  // The full message size is passed because the length field counts every byte, not just the tail.
  const std::string tail = PaddedTail(bytes.substr(whole), bytes.size());
  const auto* last = reinterpret_cast<const unsigned char*>(tail.data());
  for (std::size_t offset = 0; offset < tail.size(); offset += 64) Transform(state, last + offset);
  return Hex(state);
}

}  // namespace zefra
