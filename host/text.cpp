#include "host/text.h"

#include <fcntl.h>
#include <iconv.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include <sodium.h>

#include "host/core/error.h"
#include "host/log.h"

namespace zefra::text {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

bool IsAscii(std::string_view bytes) {
  return std::all_of(bytes.begin(), bytes.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

bool InRange(unsigned char byte, unsigned char low, unsigned char high) { return byte >= low && byte <= high; }

// The accepted range of the byte after a lead byte; later continuation bytes are always 80..BF.
// Narrower ranges after E0, ED, F0 and F4 rule out overlong forms, surrogates and values past U+10FFFF.
void SecondByteRange(unsigned char lead, unsigned char& low, unsigned char& high) {
  low = 0x80;
  high = 0xBF;
  if (lead == 0xE0) low = 0xA0;
  if (lead == 0xED) high = 0x9F;
  if (lead == 0xF0) low = 0x90;
  if (lead == 0xF4) high = 0x8F;
}

// Number of bytes of the sequence a lead byte starts; 0 when it cannot start one.
std::size_t SequenceLength(unsigned char lead) {
  if (lead < 0x80) return 1;
  if (InRange(lead, 0xC2, 0xDF)) return 2;
  if (InRange(lead, 0xE0, 0xEF)) return 3;
  if (InRange(lead, 0xF0, 0xF4)) return 4;
  return 0;
}

// Decodes the sequence at `pos` and advances past it. An invalid or incomplete sequence reads
// as U+FFFD and is consumed as a whole (its valid prefix): the byte that broke it starts the
// next character.
char32_t Decode(std::string_view utf8, std::size_t& pos, bool& valid) {
  valid = false;
  const auto lead = static_cast<unsigned char>(utf8[pos]);
  const std::size_t length = SequenceLength(lead);
  if (length <= 1) {
    ++pos;
    valid = length == 1;
    return valid ? lead : kReplacement;
  }
  char32_t cp = lead & (0xFF >> (length + 1));
  unsigned char low = 0;
  unsigned char high = 0;
  SecondByteRange(lead, low, high);
  for (std::size_t i = 1; i < length; ++i) {
    if (pos + i >= utf8.size() || !InRange(static_cast<unsigned char>(utf8[pos + i]), low, high)) {
      pos += i;
      return kReplacement;
    }
    cp = (cp << 6) | (static_cast<unsigned char>(utf8[pos + i]) & 0x3F);
    low = 0x80;
    high = 0xBF;
  }
  pos += length;
  valid = true;
  return cp;
}

constexpr std::size_t kPiece = 256;

// Bytes to skip over at a sequence iconv refuses.
using SkipInvalid = std::size_t (*)(std::string_view rest);

std::size_t SkipCodePoint(std::string_view rest) {
  std::size_t skip = 0;
  NextCodePoint(rest, skip);
  return skip;
}

// Only the offending byte is skipped, so an ASCII byte after a stray lead byte survives.
std::size_t SkipByte(std::string_view) { return 1; }

// One iconv descriptor per thread and direction: a descriptor carries conversion state and
// must not be used by two threads at once.
class Converter {
 public:
  Converter(const char* to, const char* from, std::string_view substitute, SkipInvalid skipInvalid)
      : cd_(iconv_open(to, from)), substitute_(substitute), skipInvalid_(skipInvalid) {
    if (cd_ == reinterpret_cast<iconv_t>(-1)) {
      throw Error(std::string("iconv cannot convert from ") + from + " to " + to);
    }
  }
  ~Converter() { iconv_close(cd_); }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;

  std::string Convert(std::string_view input) {
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    std::string out;
    std::size_t written = 0;
    char* in = const_cast<char*>(input.data());
    std::size_t inLeft = input.size();
    while (inLeft > 0) {
      // glibc converts again from the start of the buffer it was given to place a refused
      // sequence, so bounded pieces keep text with many such sequences linear.
      std::size_t pieceLeft = std::min(inLeft, kPiece);
      const bool lastPiece = pieceLeft == inLeft;
      // Neither direction more than doubles the size, replacement characters included.
      Reserve(out, written + pieceLeft * 2 + substitute_.size());
      char* outPtr = out.data() + written;
      std::size_t outLeft = out.size() - written;
      const std::size_t piece = pieceLeft;
      const std::size_t rc = iconv(cd_, &in, &pieceLeft, &outPtr, &outLeft);
      inLeft -= piece - pieceLeft;
      written = static_cast<std::size_t>(outPtr - out.data());
      // A sequence cut by the end of a piece is converted whole with the next one.
      if (rc != static_cast<std::size_t>(-1) || (errno == EINVAL && !lastPiece)) continue;
      if (errno == E2BIG) {
        Reserve(out, out.size() * 2);
        continue;
      }
      out.replace(written, substitute_.size(), substitute_);
      written += substitute_.size();
      const std::size_t skip = std::min(inLeft, skipInvalid_(std::string_view(in, inLeft)));
      in += skip;
      inLeft -= skip;
      iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    }
    out.resize(written);
    return out;
  }

 private:
  static void Reserve(std::string& out, std::size_t size) {
    if (out.size() < size) out.resize(std::max(size, out.size() * 2));
  }

  iconv_t cd_;
  std::string_view substitute_;
  SkipInvalid skipInvalid_;
};

Converter& Utf8ToCp936() {
  thread_local Converter converter("CP936", "UTF-8", "?", SkipCodePoint);
  return converter;
}

Converter& Cp936ToUtf8() {
  thread_local Converter converter("UTF-8", "CP936", "\xEF\xBF\xBD", SkipByte);
  return converter;
}

// What each character of the Basic Multilingual Plane (the only plane CP936 holds) becomes in
// CP936, asked of iconv once per process: converting a page is then a table lookup per character
// rather than an iconv call, which was a tenth of the cost of writing a generated page. The table
// is made a block of 256 characters at a time, when a character of the block is first looked up:
// a site's pages use a few dozen blocks, and asking iconv for all 65,536 characters cost a
// generation run 15 ms before its first page.
class Cp936Table {
 public:
  static const Cp936Table& Get() {
    static const Cp936Table table;
    return table;
  }
  // 0: no CP936 character; below 0x100: one byte; else two bytes, lead byte high.
  std::uint16_t operator[](char32_t cp) const {
    const Block* block = blocks_[cp >> 8].load(std::memory_order_acquire);
    if (block == nullptr) block = Made(cp >> 8);
    return (*block)[cp & 0xFF];
  }

 private:
  using Block = std::array<std::uint16_t, 256>;

  Cp936Table() = default;

  const Block* Made(char32_t index) const {
    std::lock_guard lock(making_);
    if (const Block* made = blocks_[index].load(std::memory_order_relaxed)) return made;
    auto block = std::make_unique<Block>();
    block->fill(0);
    std::string utf8;
    for (char32_t low = 0; low < 0x100; ++low) {
      const char32_t cp = index << 8 | low;
      if (cp < 0x80) {
        (*block)[low] = static_cast<std::uint16_t>(cp);
        continue;
      }
      if (cp >= 0xD800 && cp <= 0xDFFF) continue;
      utf8.clear();
      AppendUtf8(utf8, cp);
      const std::string bytes = Utf8ToCp936().Convert(utf8);
      if (bytes == "?") continue;  // the converter's stand-in for a character CP936 lacks
      if (bytes.size() == 1) (*block)[low] = static_cast<unsigned char>(bytes[0]);
      if (bytes.size() == 2) {
        (*block)[low] = static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[0]) << 8 |
                                                   static_cast<unsigned char>(bytes[1]));
      }
    }
    owned_[index] = std::move(block);
    blocks_[index].store(owned_[index].get(), std::memory_order_release);
    return owned_[index].get();
  }

  mutable std::mutex making_;                                   // guards owned_ and the making of blocks
  mutable std::array<std::unique_ptr<const Block>, 256> owned_;
  mutable std::array<std::atomic<const Block*>, 256> blocks_{};  // null until made
};

}  // namespace

std::string Hex(std::string_view bytes) {
  std::string hex(bytes.size() * 2 + 1, '\0');
  sodium_bin2hex(hex.data(), hex.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  hex.pop_back();
  return hex;
}

std::string ContentDigest(std::string_view bytes) {
  unsigned char hash[16];
  crypto_generichash(hash, sizeof hash, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), nullptr, 0);
  return Hex(std::string_view(reinterpret_cast<const char*>(hash), sizeof hash));
}

void AppendHexByte(std::string& out, unsigned char byte, bool upperCase) {
  const char* digits = upperCase ? "0123456789ABCDEF" : "0123456789abcdef";
  out += digits[byte >> 4];
  out += digits[byte & 0x0F];
}

char32_t NextCodePoint(std::string_view utf8, std::size_t& pos) {
  if (pos >= utf8.size()) return 0;
  bool valid = false;
  return Decode(utf8, pos, valid);
}

void AppendUtf8(std::string& out, char32_t cp) {
  if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = kReplacement;
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

bool IsValidUtf8(std::string_view bytes) {
  std::size_t pos = 0;
  bool valid = true;
  while (valid && pos < bytes.size()) Decode(bytes, pos, valid);
  return valid;
}

std::string SanitizeUtf8(std::string_view bytes) {
  if (IsAscii(bytes)) return std::string(bytes);
  std::string out;
  out.reserve(bytes.size());
  std::size_t pos = 0;
  while (pos < bytes.size()) AppendUtf8(out, NextCodePoint(bytes, pos));
  return out;
}

std::string ToCp936(std::string_view utf8) {
  const Cp936Table& table = Cp936Table::Get();
  // CP936 never takes more bytes than UTF-8 for a character, nor '?' more than a broken sequence.
  std::string out(utf8.size(), '\0');
  char* to = out.data();
  std::size_t pos = 0;
  while (pos < utf8.size()) {
    // A page is mostly ASCII markup: eight bytes at a time while none has its high bit.
    while (pos + 8 <= utf8.size()) {
      std::uint64_t word;
      std::memcpy(&word, utf8.data() + pos, 8);
      if (word & 0x8080808080808080ULL) break;
      std::memcpy(to, &word, 8);
      to += 8;
      pos += 8;
    }
    if (pos >= utf8.size()) break;
    const auto byte = static_cast<unsigned char>(utf8[pos]);
    if (byte < 0x80) {
      *to++ = static_cast<char>(byte);
      ++pos;
      continue;
    }
    bool valid = false;
    const char32_t cp = Decode(utf8, pos, valid);
    // Unicode's tag characters (invisible marks of a language or a flag's region) are left
    // out, as iconv leaves them out of every character set it writes.
    if (valid && cp >= 0xE0000 && cp <= 0xE007F) continue;
    const std::uint16_t code = valid && cp < 0x10000 ? table[cp] : 0;
    // A character CP936 lacks, or a broken sequence (its valid prefix consumed), becomes one '?'.
    if (code == 0) {
      *to++ = '?';
    } else if (code < 0x100) {
      *to++ = static_cast<char>(code);
    } else {
      *to++ = static_cast<char>(code >> 8);
      *to++ = static_cast<char>(code & 0xFF);
    }
  }
  out.resize(static_cast<std::size_t>(to - out.data()));
  return out;
}

std::string FromCp936(std::string_view cp936) {
  if (IsAscii(cp936)) return std::string(cp936);
  return Cp936ToUtf8().Convert(cp936);
}

std::size_t Length(std::string_view utf8) {
  std::size_t count = 0;
  std::size_t pos = 0;
  while (pos < utf8.size()) {
    if (static_cast<unsigned char>(utf8[pos]) < 0x80) {
      ++pos;
    } else {
      NextCodePoint(utf8, pos);
    }
    ++count;
  }
  return count;
}

namespace {

// Byte offset after skipping `count` characters from byte offset `pos`.
std::size_t SkipCharacters(std::string_view utf8, std::size_t pos, std::size_t count) {
  for (; count > 0 && pos < utf8.size(); --count) NextCodePoint(utf8, pos);
  return pos;
}

}  // namespace

std::string_view Mid(std::string_view utf8, std::size_t start, std::size_t count) {
  const std::size_t begin = SkipCharacters(utf8, 0, start);
  const std::size_t end = SkipCharacters(utf8, begin, count);
  return utf8.substr(begin, end - begin);
}

std::string_view Left(std::string_view utf8, std::size_t count) { return Mid(utf8, 0, count); }

std::string_view Right(std::string_view utf8, std::size_t count) {
  const std::size_t length = Length(utf8);
  return count >= length ? utf8 : Mid(utf8, length - count);
}

bool IsDoubleByte(char32_t cp) {
  if (cp < 0x80 || cp >= 0x10000) return false;
  return Cp936Table::Get()[cp] >= 0x100;
}

std::string WithCharactersReplaced(std::string_view text, std::string_view specials,
                                   const std::string_view* replacements) {
  std::array<std::uint8_t, 256> replacement{};  // 1 + the index in `specials`; 0: kept
  for (std::size_t i = 0; i < specials.size(); ++i) {
    replacement[static_cast<unsigned char>(specials[i])] = static_cast<std::uint8_t>(i + 1);
  }
  std::string out;
  out.reserve(text.size() + 16);
  std::size_t run = 0;
  for (std::size_t at = 0; at < text.size(); ++at) {
    const std::uint8_t which = replacement[static_cast<unsigned char>(text[at])];
    if (which == 0) continue;
    out.append(text.data() + run, at - run);
    out.append(replacements[which - 1]);
    run = at + 1;
  }
  out.append(text.data() + run, text.size() - run);
  return out;
}

bool IsDigits(std::string_view text) {
  return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

std::vector<std::string_view> SplitAt(std::string_view text, char separator) {
  std::vector<std::string_view> pieces;
  for (std::size_t start = 0;;) {
    const std::size_t end = text.find(separator, start);
    pieces.push_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (end == std::string_view::npos) return pieces;
    start = end + 1;
  }
}

std::string_view TrimWhitespace(std::string_view s) {
  constexpr std::string_view kBlanks = " \t\r\n\f\v";
  const std::size_t b = s.find_first_not_of(kBlanks);
  if (b == std::string_view::npos) return {};
  return s.substr(b, s.find_last_not_of(kBlanks) - b + 1);
}

// ---- File names

namespace fs = std::filesystem;

namespace {

// The names of large folders by their lower-case form, so that looking up a
// name that is not there (a page not generated yet, a first visit of a kept
// address) does not read a folder of thousands of entries every time. Only a
// folder whose change time was older than kSettled when it was read is kept,
// and its listing is used only while that time stands: a change within the
// same clock tick as the listing would otherwise go unseen.
class FolderListings {
 public:
  static constexpr std::size_t kLargeFolder = 64;
  static constexpr std::size_t kMaxFolders = 256;
  static constexpr auto kSettled = std::chrono::seconds(2);

  // For the folder as it stands at `changed`: Some(name found) or Some(nullopt) when the kept listing
  // answers; nothing when the folder must be read.
  std::optional<std::optional<std::string>> Find(const std::string& folder, fs::file_time_type changed,
                                                 const std::string& name) {
    std::lock_guard lock(mutex_);
    auto it = listings_.find(folder);
    if (it == listings_.end() || it->second.changed != changed) return std::nullopt;
    auto found = it->second.names.find(ToLowerAscii(name));
    if (found == it->second.names.end()) return std::optional<std::string>();
    return std::optional<std::string>((fs::path(folder) / found->second).string());
  }

  void Keep(const std::string& folder, fs::file_time_type changed, std::unordered_map<std::string, std::string> names) {
    std::lock_guard lock(mutex_);
    if (listings_.size() >= kMaxFolders) listings_.clear();
    listings_[folder] = {changed, std::move(names)};
  }

 private:
  struct Listing {
    fs::file_time_type changed;
    std::unordered_map<std::string, std::string> names;  // lower-case name -> the first entry of that name
  };
  std::mutex mutex_;
  std::unordered_map<std::string, Listing> listings_;
};

FolderListings& Listings() {
  static FolderListings listings;
  return listings;
}

}  // namespace

std::optional<std::string> FindNoCase(const std::string& folder, const std::string& name) {
  std::error_code ec;
  const fs::path exact = fs::path(folder) / name;
  if (fs::exists(exact, ec)) return exact.string();
  // Read before the listing: a change made while it is read moves the time, and the listing is not used.
  const auto changed = fs::last_write_time(folder, ec);
  if (!ec) {
    if (auto known = Listings().Find(folder, changed, name)) return *known;
  }
  const bool settled = !ec && fs::file_time_type::clock::now() - changed >= FolderListings::kSettled;
  std::optional<std::string> found;
  std::unordered_map<std::string, std::string> names;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string entry = it->path().filename().string();
    if (!found && EqualsNoCase(entry, name)) found = it->path().string();
    names.emplace(ToLowerAscii(entry), entry);
  }
  if (!ec && settled && names.size() >= FolderListings::kLargeFolder) Listings().Keep(folder, changed, std::move(names));
  return found;
}

std::string TemporaryPathBeside(const std::string& target, std::string_view tag) {
  static std::atomic<unsigned> counter{0};
  const fs::path path(target);
  return (path.parent_path() / ("." + path.filename().string() + "." + std::string(tag) + "-" +
                                std::to_string(::getpid()) + "-" + std::to_string(counter++)))
      .string();
}

std::string ReadFileBytes(const std::string& path, std::string_view shownName) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw Error("cannot read " + std::string(shownName.empty() ? std::string_view(path) : shownName));
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

namespace {

bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

enum class Placed { kDone, kWriteFailed, kUnsupported };

// Writes the bytes to a nameless file of the target's folder (O_TMPFILE) and then gives it the
// target's name: a file that was not there yet costs one folder entry, where a named temporary and
// a rename cost a make, a remove and a make, a tenth of the time of writing many generated pages.
// A file already there is replaced through a linked temporary and a rename, so a reader sees the
// old bytes or the new, never a part. kUnsupported: the file system has no nameless files, or
// /proc is not there to link one by; nothing is left behind.
Placed PlaceNamelessFile(const std::string& path, std::string_view bytes) {
  const fs::path target(path);
  const std::string folder = target.has_parent_path() ? target.parent_path().string() : std::string(".");
  const int fd = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
  if (fd < 0) return errno == ENOSPC || errno == EDQUOT ? Placed::kWriteFailed : Placed::kUnsupported;
  Placed placed = Placed::kUnsupported;
  if (!WriteAll(fd, bytes)) {
    placed = Placed::kWriteFailed;
  } else {
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0) {
      placed = Placed::kDone;
    } else if (errno == EEXIST) {
      const std::string temporary = TemporaryPathBeside(path, "new");
      if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, temporary.c_str(), AT_SYMLINK_FOLLOW) == 0) {
        if (::rename(temporary.c_str(), path.c_str()) == 0) {
          placed = Placed::kDone;
        } else {
          placed = Placed::kWriteFailed;
          // The failed rename is what the caller hears of; the hidden temporary is only logged.
          if (::unlink(temporary.c_str()) != 0) host::Log(host::LogLevel::kWarning, "cannot remove " + temporary);
        }
      }
    }
  }
  // Closing a local file reports nothing the write did not; a failed close is logged, not thrown,
  // since the file is already in place.
  if (::close(fd) != 0) host::Log(host::LogLevel::kWarning, "closing " + path + " failed");
  return placed;
}

}  // namespace

void ReplaceFile(const std::string& path, std::string_view bytes, std::string_view shownName) {
  const auto failed = [&] {
    return Error("cannot write " + std::string(shownName.empty() ? std::string_view(path) : shownName));
  };
  switch (PlaceNamelessFile(path, bytes)) {
    case Placed::kDone:
      return;
    case Placed::kWriteFailed:
      throw failed();
    case Placed::kUnsupported:
      break;
  }
  const std::string temporary = TemporaryPathBeside(path, "new");
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (out) {
      std::error_code ec;
      fs::rename(temporary, path, ec);
      if (!ec) return;
    }
  }
  // The write already failed and is what the caller hears of; a temporary
  // file left behind is only logged (it is hidden and never read).
  std::error_code ec;
  fs::remove(temporary, ec);
  if (ec) host::Log(host::LogLevel::kWarning, "cannot remove " + temporary + ": " + ec.message());
  throw failed();
}

}  // namespace zefra::text
