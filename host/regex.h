#pragma once
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace zefra::host {

// A compiled PCRE2 pattern (UTF mode, JIT where available). A dot does not
// match a line feed. Compile through Regex::Get so a pattern used on every
// request is compiled once per process.
// Threads: a compiled pattern is immutable; any number of threads may match
// with it at once (each match has its own match data). The cache behind Get
// hands out shared ownership and has its own lock.
class Regex {
 public:
  struct Options {
    bool ignoreCase = false;
    bool multiline = false;  // ^ and $ at line breaks
    bool operator==(const Options&) const = default;
  };

  struct Match {
    std::size_t position = 0;  // byte offset in the subject
    std::size_t length = 0;
    std::vector<std::string_view> groups;  // groups[0] is the whole match; unset groups are empty
    std::string_view value() const { return groups.empty() ? std::string_view() : groups[0]; }
  };

  // Throws zefra::Error naming the pattern and PCRE2's message when it does not compile.
  Regex(std::string_view pattern, Options options);
  ~Regex();
  Regex(const Regex&) = delete;
  Regex& operator=(const Regex&) = delete;

  // The cached compiled form of a pattern; thread-safe.
  static std::shared_ptr<const Regex> Get(std::string_view pattern, Options options);
  static std::shared_ptr<const Regex> Get(std::string_view pattern) { return Get(pattern, Options()); }

  bool Test(std::string_view subject) const;
  // First match at or after byte offset `start`; false when none.
  bool Find(std::string_view subject, Match& match, std::size_t start = 0) const;
  std::vector<Match> FindAll(std::string_view subject) const;
  // Replaces matches (all, or the first only) with `replacement`, where $1..$99 name groups,
  // $& the whole match, $` and $' the text before and after it, and $$ a dollar sign.
  std::string Replace(std::string_view subject, std::string_view replacement, bool global = true) const;
  // Replaces each match with what the callback returns.
  std::string Replace(std::string_view subject, const std::function<std::string(const Match&)>& replacer,
                      bool global = true) const;
  const std::string& pattern() const { return pattern_; }

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  std::string pattern_;
};

}  // namespace zefra::host
