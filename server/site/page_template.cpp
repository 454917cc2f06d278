/*
 * Turns a page file into a PageTemplate. ReadFile stats each file before reading it,
 * ExpandIncludes replaces include lines recursively, Load then drops script blocks, and FindTags
 * locates the tags. Every file stamped, including each include that failed to read, stays in
 * files_ for Unchanged() to stat again; FromText records none.
 */
#include "server/site/page_template.h"

#include <algorithm>
#include <fstream>
#include <sstream>

#include "common/common_class.h"
#include "host/core/error.h"
#include "host/log.h"
#include "host/regex.h"
#include "host/text.h"
#include "server/site/page_runner.h"

namespace zefra::server {
namespace {

// The page is expanded at depth 0, so an include line met while expanding at depth 16 becomes a
// comment instead of being read.
constexpr int kMaxIncludeDepth = 16;

std::string FolderOf(const std::string& sitePath) {
  // Keeps the trailing separator so a relative name can be appended: "/a/b/page.asp" gives
  // "/a/b/"; a path with no separator gives "/".
  auto slash = sitePath.find_last_of("/\\");
  return slash == std::string::npos ? "/" : sitePath.substr(0, slash + 1);
}

// Server script blocks are dropped, never run.
std::string DropScriptBlocks(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t open = text.find("<%", pos);
    if (open == std::string_view::npos) {
      out.append(text.substr(pos));
      break;
    }
    out.append(text.substr(pos, open - pos));
    std::size_t close = text.find("%>", open + 2);
    // An unclosed "<%" drops all text after it.
    if (close == std::string_view::npos) break;
    pos = close + 2;
  }
  return out;
}

// "{<zzjz PARAMS>NAME#SORT</zzjz>}" or "{#NAME#}".
void ParseMarkup(std::string_view markup, PageTemplate::Tag& tag) {
  // "{#Top#}" has size 7, so the name is the 3 characters after "{#", which is "Top".
  if (markup.size() >= 4 && markup.substr(0, 2) == "{#") {
    tag.name = std::string(markup.substr(2, markup.size() - 4));
    return;
  }
  std::size_t close = markup.find('>');
  // ASCII lower-casing keeps every offset, so `end` also indexes `markup`; the closing form
  // matches without regard to case and is the last one in the markup.
  std::size_t end = ToLowerAscii(markup).rfind("</zzjz>}");
  // Unreadable markup leaves the tag with an empty name and no parameters.
  if (close == std::string_view::npos || end == std::string::npos || end < close) return;
  // Offset 6 skips the opening "{<zzjz". The parameters run up to the first '>', and the name runs
  // from there up to the first '#'.
  const std::string parameters = Trim(markup.substr(6, close - 6));
  std::string_view inner = markup.substr(close + 1, end - close - 1);
  tag.name = std::string(inner.substr(0, inner.find('#')));
  // Only a parameter string that is empty after trimming makes the tag saved.
  tag.saved = parameters.empty();
  for (auto& [name, value] : Common_Class::ParseParametersArry(parameters)) {
    tag.parameters.emplace_back(std::move(name), Variant(std::move(value)));
  }
}

bool SameTime(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

}  // namespace

PageTemplate::FileState PageTemplate::FileState::Of(const std::string& physical) {
  FileState state;
  struct stat info {};
  if (::stat(physical.c_str(), &info) == 0) {
    state.present = true;
    state.device = info.st_dev;
    state.inode = info.st_ino;
    state.size = info.st_size;
    state.modified = info.st_mtim;
    state.changed = info.st_ctim;
  }
  return state;
}

bool PageTemplate::FileState::operator==(const FileState& other) const {
  if (present != other.present) return false;
  // Two absent files compare equal, so an include that is still missing leaves the template
  // unchanged.
  if (!present) return true;
  // Device and inode make a file replaced at the same path count as changed, even with equal size
  // and times.
  return device == other.device && inode == other.inode && size == other.size &&
         SameTime(modified, other.modified) && SameTime(changed, other.changed);
}

// The stamp is taken before the bytes are read: a change while reading shows as a newer stamp next time.
std::string PageTemplate::ReadFile(const std::string& physical, std::vector<FileStamp>& files) {
  // The stamp is recorded before opening, so an include that cannot be opened is kept as absent,
  // and its later appearance shows in Unchanged().
  files.push_back({physical, FileState::Of(physical)});
  std::ifstream in(physical, std::ios::binary);
  if (!in) throw Error("cannot read " + physical);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return text::FromCp936(bytes.str());
}

std::string PageTemplate::ExpandIncludes(const host::Server& server, std::string text, const std::string& folder,
                                         int depth, std::vector<FileStamp>& files) {
  static const auto pattern = host::Regex::Get(R"re(<!--\s*#include\s+(file|virtual)\s*=\s*"([^"]*)"\s*-->)re",
                                               {.ignoreCase = true});
  return pattern->Replace(text, [&](const host::Regex::Match& m) -> std::string {
    const bool isVirtual = EqualsNoCase(m.groups[1], "virtual");
    // Virtual targets are site paths as written. File targets are joined to the including file's
    // folder, and nested includes resolve against their own file's folder.
    const std::string target = isVirtual ? std::string(m.groups[2]) : folder + std::string(m.groups[2]);
    if (depth >= kMaxIncludeDepth) {
      host::Log(host::LogLevel::kWarning, "include " + target + ": nested too deeply");
      return PageRunner::Comment("include", "too deeply nested");
    }
    try {
      std::string included = ReadFile(server.MapPath(target), files);
      return ExpandIncludes(server, std::move(included), FolderOf(target), depth + 1, files);
    } catch (const Error& e) {
      host::Log(host::LogLevel::kWarning, "include " + target + ": " + e.what());
      return PageRunner::Comment("include", "missing");
    }
  });
}

std::shared_ptr<const PageTemplate> PageTemplate::Load(const host::Server& server, const std::string& sitePath,
                                                       const std::string& physical) {
  auto page = std::make_shared<PageTemplate>();
  std::string text = ReadFile(physical, page->files_);
  // Script blocks are dropped only after expansion, so included files lose theirs too, and an
  // include line inside a script block is still read and stamped.
  page->text_ = DropScriptBlocks(ExpandIncludes(server, std::move(text), FolderOf(sitePath), 0, page->files_));
  page->FindTags();
  return page;
}

std::shared_ptr<const PageTemplate> PageTemplate::FromText(std::string text) {
  auto page = std::make_shared<PageTemplate>();
  page->text_ = std::move(text);
  page->FindTags();
  return page;
}

void PageTemplate::FindTags() {
  digest_ = text::ContentDigest(text_);
  auto markups = Common_Class::FindControls(text_);
  auto placeholders = Common_Class::FindBoardPlaceholders(text_);
  markups.insert(markups.end(), placeholders.begin(), placeholders.end());
  // The two finders' views point into text_, so sorting by address orders them by position, and
  // the pointer offset below is that position.
  std::sort(markups.begin(), markups.end(), [](auto a, auto b) { return a.data() < b.data(); });
  std::size_t pos = 0;
  for (auto markup : markups) {
    const std::size_t at = static_cast<std::size_t>(markup.data() - text_.data());
    // A markup starting inside the last kept one is skipped: a markup at 10 of length 20 sets pos
    // to 30, so one at 15 is dropped.
    if (at < pos) continue;
    Tag tag;
    tag.position = at;
    tag.length = markup.size();
    ParseMarkup(markup, tag);
    tags_.push_back(std::move(tag));
    pos = at + markup.size();
  }
}

bool PageTemplate::Unchanged() const {
  // Stats every recorded file again; with nothing recorded, as from FromText, the result is true.
  return std::all_of(files_.begin(), files_.end(),
                     [](const FileStamp& file) { return FileState::Of(file.physical) == file.state; });
}

}  // namespace zefra::server
