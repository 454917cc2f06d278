/*
 * Renders one page template of the site to HTML. LoadPage reads the mapped file, decodes it from
 * CP936, replaces include directives recursively and then strips "<% %>" blocks. RenderTags finds
 * tag markup and board placeholders and replaces each one with the text of a component chosen
 * through the Controls and ControlsClass tables. Any tag or include that cannot be rendered is
 * logged and left as an HTML comment, and the rest of the page still renders. Path mapping goes
 * through the server object of the calling thread's current context.
 */
#include "server/page_runner.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "common/common_class.h"
#include "host/component_registry.h"
#include "host/core/error.h"
#include "host/data/recordset.h"
#include "host/data/sql_dialect.h"
#include "host/log.h"
#include "host/regex.h"
#include "host/text.h"

namespace fs = std::filesystem;

namespace zefra::server {
namespace {

// Include levels below the page itself; directives found at this depth become comments, which also
// stops a file that includes itself.
constexpr int kMaxIncludeDepth = 16;

// Throws Error when the file cannot be opened; ExpandIncludes catches that and turns it into a
// "missing" comment.
std::string ReadPhysicalFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw Error("cannot read " + path);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return text::FromCp936(bytes.str());
}

// "/news/list.asp" gives "/news/", and a path without any slash gives "/".
std::string FolderOf(const std::string& sitePath) {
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
    // An opening "<%" without a closing "%>" drops everything after it, but the text before it is
    // kept.
    if (close == std::string_view::npos) break;
    pos = close + 2;
  }
  return out;
}

// Text that cannot end an HTML comment early.
std::string CommentSafe(std::string_view text) {
  std::string out(text);
  // Each "--" becomes "- ", and the search goes on from the same position, so "a---b" becomes "a-
  // -b".
  for (std::size_t p = out.find("--"); p != std::string::npos; p = out.find("--", p)) out.replace(p, 2, "- ");
  return out;
}

std::string Comment(std::string_view tagName, std::string_view reason) {
  return "<!-- tag " + CommentSafe(tagName) + ": " + CommentSafe(reason) + " -->";
}

struct ParsedTag {
  std::string name;
  std::string parameters;  // empty for a saved tag
};

// "{<zzjz PARAMS>NAME#SORT</zzjz>}" or "{#NAME#}".
ParsedTag ParseMarkup(std::string_view markup) {
  ParsedTag tag;
  // Saved form: the name lies between "{#" and the last two characters, so "{#Menu#}" gives
  // "Menu".
  if (markup.size() >= 4 && markup.substr(0, 2) == "{#") {
    tag.name = std::string(markup.substr(2, markup.size() - 4));
    return tag;
  }
  // Inline form: the parameters run from offset 6 (just past "{<zzjz") up to the first ">" and are
  // trimmed; the name runs from there to the first "#" before the last "</zzjz>}", matched
  // case-insensitively. "{<zzjz a=1>News#2</zzjz>}" gives parameters "a=1" and name "News".
  // Malformed markup leaves the name empty.
  std::size_t close = markup.find('>');
  std::size_t end = ToLowerAscii(markup).rfind("</zzjz>}");
  if (close == std::string_view::npos || end == std::string::npos || end < close) return tag;
  tag.parameters = Trim(markup.substr(6, close - 6));
  std::string_view inner = markup.substr(close + 1, end - close - 1);
  tag.name = std::string(inner.substr(0, inner.find('#')));
  return tag;
}

}  // namespace

std::string PageRunner::Run(const std::string& sitePath, const Board& board) {
  return RenderTags(LoadPage(sitePath), board);
}

// Includes are expanded before script blocks are dropped, so the blocks inside included files are
// dropped as well.
std::string PageRunner::LoadPage(const std::string& sitePath) {
  const auto& server = *host::CurrentContext().server;
  std::string text = ReadPhysicalFile(server.MapPath(sitePath));
  return DropScriptBlocks(ExpandIncludes(std::move(text), FolderOf(sitePath), 0));
}

// A file= path is taken relative to the including file's folder, while a virtual= path is used as
// a site path as given; each included file then resolves its own includes from its own folder.
std::string PageRunner::ExpandIncludes(std::string text, const std::string& folder, int depth) {
  static const auto pattern = host::Regex::Get(R"re(<!--\s*#include\s+(file|virtual)\s*=\s*"([^"]*)"\s*-->)re",
                                               {.ignoreCase = true});
  const auto& server = *host::CurrentContext().server;
  return pattern->Replace(text, [&](const host::Regex::Match& m) -> std::string {
    const bool isVirtual = EqualsNoCase(m.groups[1], "virtual");
    const std::string target = isVirtual ? std::string(m.groups[2]) : folder + std::string(m.groups[2]);
    if (depth >= kMaxIncludeDepth) {
      host::Log(host::LogLevel::kWarning, "include " + target + ": nested too deeply");
      return Comment("include", "too deeply nested");
    }
    try {
      std::string included = ReadPhysicalFile(server.MapPath(target));
      return ExpandIncludes(std::move(included), FolderOf(target), depth + 1);
    } catch (const Error& e) {
      host::Log(host::LogLevel::kWarning, "include " + target + ": " + e.what());
      return Comment("include", "missing");
    }
  });
}

// Offsets are computed from data() pointers, so both finders must return views into `page` itself;
// the merged list is sorted by start position before the text between the views is copied.
std::string PageRunner::RenderTags(std::string page, const Board& board) {
  std::string out;
  out.reserve(page.size());
  std::size_t pos = 0;
  auto markups = Common_Class::FindControls(page);
  auto placeholders = Common_Class::FindBoardPlaceholders(page);
  markups.insert(markups.end(), placeholders.begin(), placeholders.end());
  std::sort(markups.begin(), markups.end(), [](auto a, auto b) { return a.data() < b.data(); });
  for (auto markup : markups) {
    const std::size_t at = static_cast<std::size_t>(markup.data() - page.data());
    // A markup that starts inside one already replaced is skipped, so overlapping matches render
    // only once.
    if (at < pos) continue;
    out.append(page, pos, at - pos);
    out += RenderTag(markup, board);
    pos = at + markup.size();
  }
  out.append(page, pos, std::string::npos);
  return out;
}

// Looks up the tag by name in Controls, then its class and method in ControlsClass through the
// tag's two type columns. It creates the component and calls its method with the connection, the
// board and the parameters set.
std::string PageRunner::RenderTag(std::string_view markup, const Board& board) {
  ParsedTag tag = ParseMarkup(markup);
  if (tag.name.empty()) return Comment("?", "unreadable tag markup");
  try {
    Common_Class common;
    common.setConnection(connection_);
    auto control = common.OpenRecordset(
        "Select * from Controls Where ControlsName=" + host::QuoteSqlText(tag.name));
    if (control->EOF_()) return Comment(tag.name, "no tag of this name");
    // A saved "{#NAME#}" tag, or an inline tag with empty parameters, uses the parameters stored
    // for the tag.
    if (tag.parameters.empty()) tag.parameters = control->Field("ParametersArry").toText();
    auto kind = common.OpenRecordset(
        "Select * from ControlsClass Where ColtrolsType=" +
        host::QuoteSqlText(control->Field("ColtrolsType").toText()) +
        " And ColtrolsTypeSec=" + host::QuoteSqlText(control->Field("ColtrolsTypeSec").toText()));
    if (kind->EOF_()) return Comment(tag.name, "no tag kind recorded for it");
    std::string className = kind->Field("ClassName").toText();
    const std::string method = kind->Field("ClassFunction").toText();
    // A bare class name such as "NewsList" becomes "zefraDll.NewsList"; a name with a dot is used
    // as it is.
    if (className.find('.') == std::string::npos) className = "zefraDll." + className;

    ObjectPtr component = host::CreateObject(className);
    if (!component->hasMethod(method)) return Comment(tag.name, className + "." + method + " is not built yet");
    // Main runs first, then the board properties, then the tag parameters, so a parameter named
    // SiteBoardId overrides the board's id.
    if (component->hasMethod("Main")) component->call("Main", {Variant(ObjectPtr(connection_))});
    if (component->hasProperty("SiteBoardId")) component->put("SiteBoardId", board.id);
    if (component->hasProperty("SiteBoardType")) component->put("SiteBoardType", board.type);
    for (const auto& [name, value] : Common_Class::ParseParametersArry(tag.parameters)) {
      if (component->hasProperty(name)) {
        component->put(name, value);
      } else {
        host::Log(host::LogLevel::kDebug, "tag " + tag.name + ": skipped parameter " + name + " (no such property)");
      }
    }
    return component->call(method, {}).toText();
  } catch (const host::ResponseEnd&) {
    throw;
  } catch (const std::exception& e) {
    // The page shows only that the tag failed: the message may hold a statement or a path.
    host::Log(host::LogLevel::kWarning, "tag " + tag.name + " failed: " + e.what());
    return Comment(tag.name, "failed");
  }
}

}  // namespace zefra::server
