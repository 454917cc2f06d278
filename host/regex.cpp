#include "host/regex.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <array>
#include <mutex>

#include "host/core/error.h"
#include "host/text.h"
#include "host/text_map.h"

namespace zefra::host {

namespace {

// Bounds for one match: a pattern that backtracks catastrophically fails with an error
// instead of running for minutes or taking all memory.
constexpr std::uint32_t kMatchLimit = 10'000'000;
constexpr std::uint32_t kDepthLimit = 1'000'000;
constexpr std::uint32_t kHeapLimitKib = 64 * 1024;
// Patterns are mostly constants of the code, but some are built from data; past this many
// the cache starts over rather than growing without end.
constexpr std::size_t kCacheLimit = 4096;

std::string Pcre2Message(int code) {
  std::array<PCRE2_UCHAR, 256> buffer{};
  pcre2_get_error_message(code, buffer.data(), buffer.size());
  return reinterpret_cast<const char*>(buffer.data());
}

// Newlines are line feeds only: the script host's dot matches a carriage return.
pcre2_compile_context* CompileContext() {
  static pcre2_compile_context* const context = [] {
    pcre2_compile_context* created = pcre2_compile_context_create(nullptr);
    pcre2_set_newline(created, PCRE2_NEWLINE_LF);
    return created;
  }();
  return context;
}

// Shared by all threads: a match only reads its context.
pcre2_match_context* MatchContext() {
  static pcre2_match_context* const context = [] {
    pcre2_match_context* created = pcre2_match_context_create(nullptr);
    pcre2_set_match_limit(created, kMatchLimit);
    pcre2_set_depth_limit(created, kDepthLimit);
    pcre2_set_heap_limit(created, kHeapLimitKib);
    return created;
  }();
  return context;
}

// UTF mode that tolerates invalid UTF-8 subjects; \uhhhh as in the script host; $ at the
// very end only unless multiline.
std::uint32_t CompileOptions(Regex::Options options) {
  std::uint32_t flags = PCRE2_UTF | PCRE2_MATCH_INVALID_UTF | PCRE2_ALT_BSUX | PCRE2_DOLLAR_ENDONLY;
  if (options.ignoreCase) flags |= PCRE2_CASELESS;
  if (options.multiline) flags |= PCRE2_MULTILINE;
  return flags;
}

struct MatchDataFree {
  void operator()(pcre2_match_data* data) const { pcre2_match_data_free(data); }
};
using MatchData = std::unique_ptr<pcre2_match_data, MatchDataFree>;

// How many characters of `digits` (which starts with a digit) name a group among
// `groupCount`: two digits when they form a group number, else one; 0 when neither does.
std::size_t GroupReference(std::string_view digits, std::size_t groupCount, std::size_t& group) {
  const auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
  if (digits.size() >= 2 && isDigit(digits[1])) {
    group = static_cast<std::size_t>((digits[0] - '0') * 10 + (digits[1] - '0'));
    if (group >= 1 && group <= groupCount) return 2;
  }
  group = static_cast<std::size_t>(digits[0] - '0');
  return group >= 1 && group <= groupCount ? 1 : 0;
}

// Expands the "$" escape that `rest` follows; returns how many characters of `rest` it used.
// A "$" that starts no escape stands for itself.
std::size_t AppendEscape(std::string& out, std::string_view rest, const Regex::Match& match, std::string_view subject) {
  const char first = rest.empty() ? '\0' : rest[0];
  std::size_t group = 0;
  const std::size_t used = first >= '0' && first <= '9' ? GroupReference(rest, match.groups.size() - 1, group) : 0;
  if (used > 0) {
    out += match.groups[group];
    return used;
  }
  switch (first) {
    case '$':
      out += '$';
      return 1;
    case '&':
      out += match.value();
      return 1;
    case '`':
      out += subject.substr(0, match.position);
      return 1;
    case '\'':
      out += subject.substr(match.position + match.length);
      return 1;
    default:
      out += '$';
      return 0;
  }
}

void AppendExpansion(std::string& out, std::string_view replacement, const Regex::Match& match,
                     std::string_view subject) {
  for (std::size_t i = 0; i < replacement.size(); ++i) {
    if (replacement[i] == '$') {
      i += AppendEscape(out, replacement.substr(i + 1), match, subject);
    } else {
      out += replacement[i];
    }
  }
}

}  // namespace

struct Regex::Impl {
  pcre2_code* code = nullptr;

  ~Impl() { pcre2_code_free(code); }

  MatchData NewMatchData() const { return MatchData(pcre2_match_data_create_from_pattern(code, nullptr)); }

  // One match at or after `start`; the match data is the caller's, so concurrent calls never share it.
  bool Run(const std::string& pattern, std::string_view subject, std::size_t start, pcre2_match_data* data,
           Match& match) const {
    const auto* bytes = reinterpret_cast<PCRE2_SPTR>(subject.empty() ? "" : subject.data());
    int rc = pcre2_match(code, bytes, subject.size(), start, 0, data, MatchContext());
    // The machine stack JIT runs on is small; the interpreter works on the heap under the limits above.
    if (rc == PCRE2_ERROR_JIT_STACKLIMIT) rc = pcre2_match(code, bytes, subject.size(), start, PCRE2_NO_JIT, data, MatchContext());
    if (rc == PCRE2_ERROR_NOMATCH) return false;
    if (rc < 0) throw Error("Regular expression \"" + pattern + "\" failed: " + Pcre2Message(rc));
    const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(data);
    match.position = ovector[0];
    match.length = ovector[1] > ovector[0] ? ovector[1] - ovector[0] : 0;
    match.groups.assign(pcre2_get_ovector_count(data), std::string_view());
    for (std::size_t i = 0; i < static_cast<std::size_t>(rc); ++i) {
      if (ovector[2 * i] != PCRE2_UNSET) match.groups[i] = subject.substr(ovector[2 * i], ovector[2 * i + 1] - ovector[2 * i]);
    }
    return true;
  }

  // Calls `onMatch` for each match from left to right. An empty match moves the search on
  // by one character, as the script host does, so it cannot repeat forever.
  template <typename OnMatch>
  void ForEach(const std::string& pattern, std::string_view subject, bool global, OnMatch onMatch) const {
    const MatchData data = NewMatchData();
    Match match;
    std::size_t start = 0;
    while (Run(pattern, subject, start, data.get(), match)) {
      onMatch(match);
      start = match.position + match.length;
      if (!global || start > subject.size()) return;
      if (match.length == 0) {
        if (start == subject.size()) return;
        text::NextCodePoint(subject, start);
      }
    }
  }

  template <typename AppendReplacement>
  std::string ReplaceWith(const std::string& pattern, std::string_view subject, bool global,
                          AppendReplacement appendReplacement) const {
    std::string out;
    out.reserve(subject.size());  // the usual size of the answer: grown once at most, not step by step
    std::size_t copied = 0;
    ForEach(pattern, subject, global, [&](const Match& match) {
      out.append(subject.substr(copied, match.position - copied));
      appendReplacement(out, match);
      copied = match.position + match.length;
    });
    out.append(subject.substr(copied));
    return out;
  }
};

Regex::Regex(std::string_view pattern, Options options) : impl_(std::make_unique<Impl>()), pattern_(pattern) {
  int errorCode = 0;
  PCRE2_SIZE errorOffset = 0;
  impl_->code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern_.c_str()), pattern_.size(), CompileOptions(options),
                              &errorCode, &errorOffset, CompileContext());
  if (impl_->code == nullptr) {
    throw Error("Invalid regular expression \"" + pattern_ + "\": " + Pcre2Message(errorCode) + " at offset " +
                std::to_string(errorOffset));
  }
  // Without JIT support the interpreter runs the same pattern.
  pcre2_jit_compile(impl_->code, PCRE2_JIT_COMPLETE);
}

Regex::~Regex() = default;

std::shared_ptr<const Regex> Regex::Get(std::string_view pattern, Options options) {
  // One slot per combination of options.
  using Slots = std::array<std::shared_ptr<const Regex>, 4>;
  static std::mutex mutex;
  static text::TextMap<Slots> cache;

  const std::size_t slot = (options.ignoreCase ? 1 : 0) | (options.multiline ? 2 : 0);
  {
    const std::lock_guard lock(mutex);
    const auto found = cache.find(pattern);
    if (found != cache.end() && found->second[slot]) return found->second[slot];
  }
  // Compiled outside the lock; when two threads race, the first one stored wins.
  auto compiled = std::make_shared<const Regex>(pattern, options);
  const std::lock_guard lock(mutex);
  if (cache.size() >= kCacheLimit && cache.find(pattern) == cache.end()) cache.clear();
  auto& stored = cache[std::string(pattern)][slot];
  if (!stored) stored = std::move(compiled);
  return stored;
}

bool Regex::Test(std::string_view subject) const {
  Match match;
  return Find(subject, match);
}

bool Regex::Find(std::string_view subject, Match& match, std::size_t start) const {
  if (start > subject.size()) return false;
  const MatchData data = impl_->NewMatchData();
  return impl_->Run(pattern_, subject, start, data.get(), match);
}

std::vector<Regex::Match> Regex::FindAll(std::string_view subject) const {
  std::vector<Match> matches;
  impl_->ForEach(pattern_, subject, true, [&](const Match& match) { matches.push_back(match); });
  return matches;
}

std::string Regex::Replace(std::string_view subject, std::string_view replacement, bool global) const {
  return impl_->ReplaceWith(pattern_, subject, global, [&](std::string& out, const Match& match) {
    AppendExpansion(out, replacement, match, subject);
  });
}

std::string Regex::Replace(std::string_view subject, const std::function<std::string(const Match&)>& replacer,
                           bool global) const {
  return impl_->ReplaceWith(pattern_, subject, global,
                            [&](std::string& out, const Match& match) { out += replacer(match); });
}

}  // namespace zefra::host
