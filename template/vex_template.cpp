#include "template/vex_template.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>
#include <optional>
#include <system_error>

#include "host/core/error.h"
#include "host/regex.h"

namespace zefra {

namespace {

constexpr std::string_view kCommentOpen = "<!--";
constexpr std::string_view kCommentClose = "-->";
// Characters with a meaning in patterns; a block name without them is plain text.
constexpr std::string_view kPatternCharacters = "\\^$.|?*+()[]{}";

// Unfilled variables: braced text with no blank, tab, line break or closing brace.
// A failed candidate's run of name characters holds no match either, so the
// search skips past it: linear on any text, where retrying at every brace
// would be quadratic on a long run of "{".
constexpr std::string_view kUnknownPattern = R"(\{([^ \t\r\n}]++)(*SKIP)\})";
constexpr std::string_view kUnknownComment = "<!-- Template Variable $1 undefined -->";

// The \s of the marker pattern.
bool IsMarkerSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

std::size_t SkipSpace(std::string_view text, std::size_t pos) {
  while (pos < text.size() && IsMarkerSpace(text[pos])) ++pos;
  return pos;
}

bool ConsumeNoCase(std::string_view text, std::size_t& pos, std::string_view word) {
  if (!EqualsNoCase(text.substr(pos, word.size()), word)) return false;
  pos += word.size();
  return true;
}

// Length of the marker "<!--" blanks word tag blanks "-->" that starts at `pos`
// (where "<!--" stands), or 0.
std::size_t MarkerLength(std::string_view text, std::size_t pos, std::string_view word, std::string_view tag) {
  std::size_t i = pos + kCommentOpen.size();
  std::size_t next = SkipSpace(text, i);
  if (next == i) return 0;
  i = next;
  if (!ConsumeNoCase(text, i, word) || !ConsumeNoCase(text, i, tag)) return 0;
  next = SkipSpace(text, i);
  if (next == i || text.substr(next, kCommentClose.size()) != kCommentClose) return 0;
  return next + kCommentClose.size() - pos;
}

// ASCII without pattern characters: the pattern would match it as plain text,
// letters in any case.
bool IsPlainName(std::string_view tag) {
  return std::all_of(tag.begin(), tag.end(), [](char c) {
    return static_cast<unsigned char>(c) < 0x80 && kPatternCharacters.find(c) == std::string_view::npos;
  });
}

struct Span {
  std::size_t position = 0;
  std::size_t length = 0;
};

std::optional<Span> LastMarker(std::string_view text, std::string_view word, std::string_view tag) {
  for (auto pos = text.rfind(kCommentOpen); pos != std::string_view::npos;
       pos = pos == 0 ? std::string_view::npos : text.rfind(kCommentOpen, pos - 1)) {
    if (const auto length = MarkerLength(text, pos, word, tag)) return Span{pos, length};
  }
  return std::nullopt;
}

// The first marker that ends by `limit`.
std::optional<Span> FirstMarkerBefore(std::string_view text, std::string_view word, std::string_view tag,
                                      std::size_t limit) {
  for (auto pos = text.find(kCommentOpen); pos < limit; pos = text.find(kCommentOpen, pos + 1)) {
    const auto length = MarkerLength(text, pos, word, tag);
    if (length > 0 && pos + length <= limit) return Span{pos, length};
  }
  return std::nullopt;
}

struct PlainBlock {
  Span whole;  // markers included
  Span body;
};

// What the greedy block pattern matches for a plain name, found by string
// search in linear time: from the first begin marker that has an end marker
// after it to the last end marker. Nothing else in the text can match again.
std::optional<PlainBlock> FindPlainBlock(std::string_view text, std::string_view tag) {
  const auto end = LastMarker(text, "END ", tag);
  if (!end) return std::nullopt;
  const auto begin = FirstMarkerBefore(text, "BEGIN ", tag, end->position);
  if (!begin) return std::nullopt;
  const std::size_t bodyStart = begin->position + begin->length;
  return PlainBlock{{begin->position, end->position + end->length - begin->position},
                    {bodyStart, end->position - bodyStart}};
}

struct PatternBlock {
  std::string whole;
  std::string body;
};

// A name with pattern characters is put into the pattern as it stands.
std::vector<PatternBlock> FindPatternBlocks(std::string_view text, std::string_view tag) {
  const std::string pattern = std::string(R"(<!--\s+BEGIN )") + std::string(tag) + R"(\s+-->([\s\S.]*)<!--\s+END )" +
                              std::string(tag) + R"(\s+-->)";
  std::vector<PatternBlock> blocks;
  for (const auto& match : host::Regex::Get(pattern, {.ignoreCase = true})->FindAll(text)) {
    blocks.push_back({std::string(match.value()), std::string(match.groups[1])});
  }
  return blocks;
}

// Two memchr searches: faster than one walk even over a short value, and
// find_first_of would search the two-character set once per character.
bool HasBrace(std::string_view text) {
  if (text.empty()) return false;  // memchr may not be given the null data of an empty view
  return std::memchr(text.data(), '{', text.size()) != nullptr ||
         std::memchr(text.data(), '}', text.size()) != nullptr;
}

// Large buffers of the templates this thread has finished with. A list tag
// makes a template, fills a long list and the page around it, and drops it;
// the next one needs buffers of about the same sizes. Taking them from here
// spares the allocator handing the memory back to the system and the page
// faults of getting it again.
class SpareBuffers {
 public:
  static constexpr std::size_t kMinBytes = 64 * 1024;
  static constexpr std::size_t kMaxBytes = 32 * 1024 * 1024;
  static constexpr std::size_t kKept = 4;

  static SpareBuffers& OfThisThread() {
    thread_local SpareBuffers spares;
    return spares;
  }

  // Gives `out` room for `wanted` bytes, its text kept.
  void Grow(std::string& out, std::size_t wanted) {
    if (wanted >= kMinBytes) {
      std::string* best = nullptr;
      for (auto& spare : kept_) {
        if (spare.capacity() >= wanted && (!best || spare.capacity() < best->capacity())) best = &spare;
      }
      if (best) {
        best->assign(out);
        out.swap(*best);
        best->clear();
        Drop(*best);
        return;
      }
    }
    out.reserve(wanted);
  }

  void Keep(std::string&& buffer) {
    if (buffer.capacity() < kMinBytes || buffer.capacity() > kMaxBytes) return;
    buffer.clear();
    if (kept_.size() < kKept) {
      kept_.push_back(std::move(buffer));
      return;
    }
    auto smallest = std::min_element(kept_.begin(), kept_.end(),
                                      [](const auto& a, const auto& b) { return a.capacity() < b.capacity(); });
    if (smallest->capacity() < buffer.capacity()) *smallest = std::move(buffer);
  }

 private:
  // Forgets a spare that `Grow` has emptied into a smaller one.
  void Drop(std::string& spare) {
    if (spare.capacity() < kMinBytes) {
      spare.swap(kept_.back());
      kept_.pop_back();
    }
  }

  std::vector<std::string> kept_;
};

// Replaces every occurrence of `from` left to right without rescanning what
// was put in; `scratch` is a buffer the caller reuses.
void ReplaceAll(std::string& text, std::string_view from, std::string_view to, std::string& scratch) {
  auto pos = text.find(from);
  if (pos == std::string::npos) return;
  scratch.clear();
  std::size_t copied = 0;
  do {
    scratch.append(text, copied, pos - copied);
    scratch.append(to);
    copied = pos + from.size();
    pos = text.find(from, copied);
  } while (pos != std::string::npos);
  scratch.append(text, copied);
  text.swap(scratch);
}

using Builder = DispatchBuilder<vexTemplate>;

// A dispatched method of up to N arguments; missing ones arrive empty.
template <std::size_t N, class Body>
void AddMethod(Builder& builder, const std::string& name, Body body) {
  builder.method(name, [name, body](vexTemplate& self, std::span<Variant> args) -> Variant {
    return body(self, PaddedArguments<N>(args, name));
  });
}

template <std::size_t N>
using Args = std::array<Variant, N>;

}  // namespace

vexTemplate::~vexTemplate() {
  auto& spares = SpareBuffers::OfThisThread();
  for (auto& variable : variables_) spares.Keep(std::move(variable.value));
}

const DispatchTable& vexTemplate::dispatchTable() const { return Table(); }

const DispatchTable& vexTemplate::Table() {
  static const DispatchTable table = [] {
    Builder b("vexTemplate");
    b.property("className", [](vexTemplate& t) { return Variant(t.className()); })
        .property("Version", [](vexTemplate& t) { return Variant(t.Version()); })
        .property(
            "Root", [](vexTemplate& t) { return Variant(t.get_root()); },
            [](vexTemplate& t, const Variant& v) { t.set_root(v.toText()); })
        .property(
            "Unknowns", [](vexTemplate& t) { return Variant(t.get_unknowns()); },
            [](vexTemplate& t, const Variant& v) { t.set_unknowns(v.toText()); });
    AddMethod<0>(b, "About", [](vexTemplate& t, const Args<0>&) {
      t.About();
      return Variant();
    });
    AddMethod<1>(b, "FolderExist",
                 [](vexTemplate& t, const Args<1>& a) { return Variant(t.FolderExist(a[0].toText())); });
    AddMethod<1>(b, "set_root", [](vexTemplate& t, const Args<1>& a) {
      t.set_root(a[0].toText());
      return Variant();
    });
    AddMethod<0>(b, "get_root", [](vexTemplate& t, const Args<0>&) { return Variant(t.get_root()); });
    AddMethod<2>(b, "set_file", [](vexTemplate& t, const Args<2>& a) {
      t.set_file(a[0].toText(), a[1].toText());
      return Variant();
    });
    AddMethod<0>(b, "get_file", [](vexTemplate& t, const Args<0>&) { return Variant(t.get_file()); });
    AddMethod<1>(b, "set_unknowns", [](vexTemplate& t, const Args<1>& a) {
      t.set_unknowns(a[0].toText());
      return Variant();
    });
    AddMethod<0>(b, "get_unknowns", [](vexTemplate& t, const Args<0>&) { return Variant(t.get_unknowns()); });
    AddMethod<3>(b, "set_block", [](vexTemplate& t, const Args<3>& a) {
      t.set_block(a[0].toText(), a[1].toText(), a[2].toText());
      return Variant();
    });
    AddMethod<3>(b, "set_var", [](vexTemplate& t, const Args<3>& a) {
      t.set_var(a[0].toText(), a[1].toText(), a[2].toBool());
      return Variant();
    });
    AddMethod<1>(b, "unset_var", [](vexTemplate& t, const Args<1>& a) {
      t.unset_var(a[0].toText());
      return Variant();
    });
    AddMethod<4>(b, "parse", [](vexTemplate& t, const Args<4>& a) {
      t.parse(a[0].toText(), a[1].toText(), a[2].toBool(), a[3].toText());
      return Variant();
    });
    AddMethod<1>(b, "p", [](vexTemplate& t, const Args<1>& a) { return Variant(t.p(a[0].toText())); });
    return b.build();
  }();
  return table;
}

bool vexTemplate::FolderExist(std::string_view path) const {
  std::error_code ec;
  return std::filesystem::is_directory(server().MapPath(path), ec);
}

void vexTemplate::set_root(std::string value) {
  root_ = std::move(value);
  if (!FolderExist(root_)) TemplateError(root_ + "不是有效目录或目录不存在!");
}

void vexTemplate::set_file(std::string_view handle, std::string content) {
  file_ = AddHandle(handle, std::move(content));
}

void vexTemplate::set_block(std::string_view parent, std::string_view blockTag, std::string_view name) {
  const auto found = handles_.find(parent);
  if (found == handles_.end()) return;
  // A reference to a map element outlives the rehash that adding a handle may cause.
  found->second.placeholders.reset();
  std::string& text = found->second.text;
  const std::string placeholder = "{" + std::string(name) + "}";
  if (IsPlainName(blockTag)) {
    if (const auto block = FindPlainBlock(text, blockTag)) {
      AddHandle(blockTag, text.substr(block->body.position, block->body.length));
      text.replace(block->whole.position, block->whole.length, placeholder);
    }
    return;
  }
  std::string scratch;
  for (auto& block : FindPatternBlocks(text, blockTag)) {
    AddHandle(blockTag, std::move(block.body));
    ReplaceAll(text, block.whole, placeholder, scratch);
  }
}

void vexTemplate::set_var(std::string_view name, std::string_view value, bool append) {
  if (Variable* variable = FindVariable(name)) {
    if (append) {
      variable->value.append(value);
      variable->braced = variable->braced || HasBrace(value);
    } else {
      variable->value.assign(value);
      variable->braced = HasBrace(value);
    }
    return;
  }
  AddVariable(name, std::string(value));
}

void vexTemplate::unset_var(std::string_view name) {
  const auto found = variableIndex_.find(name);
  if (found == variableIndex_.end()) return;
  const std::size_t index = found->second;
  variableIndex_.erase(found);
  ++variablesLayout_;
  variables_.erase(variables_.begin() + static_cast<std::ptrdiff_t>(index));
  for (auto& entry : variableIndex_) {
    if (entry.second > index) --entry.second;
  }
}

void vexTemplate::parse(std::string_view name, std::string_view blockTag, bool append, std::string_view addVal) {
  const auto found = handles_.find(blockTag);
  if (found == handles_.end()) return;
  Handle& handle = found->second;
  Variable* variable = FindVariable(name);
  if (variable && append) {
    // Filled straight onto the value: a list grows row by row without a copy of each row.
    const bool braced = FillInto(handle, variable->value) || HasBrace(addVal);
    variable->value.append(addVal);
    variable->braced = variable->braced || braced;
    return;
  }
  std::string piece;
  const bool braced = FillInto(handle, piece) || HasBrace(addVal);
  piece.append(addVal);
  if (!variable) {
    AddVariable(name, std::move(piece));
  } else {
    variable->braced = braced;
    variable->value = std::move(piece);
  }
}

std::string vexTemplate::p(std::string_view name) {
  const Variable* variable = FindVariable(name);
  if (!variable) TemplateError("不存在的标记" + std::string(name));
  if (variable->value.find('{') == std::string::npos) return variable->value;  // no unknowns to handle
  if (unknowns_ == "remove") {
    return host::Regex::Get(kUnknownPattern)->Replace(variable->value, "");
  }
  if (unknowns_ == "comment") {
    return host::Regex::Get(kUnknownPattern)->Replace(variable->value, kUnknownComment);
  }
  return variable->value;
}

const std::string& vexTemplate::AddHandle(std::string_view handle, std::string text) {
  const auto [entry, added] = handles_.try_emplace(std::string(handle), Handle{std::move(text), std::nullopt});
  if (!added) throw Error("vexTemplate: the handle \"" + std::string(handle) + "\" is already loaded");
  return entry->second.text;
}

// A list tag sets the same variables in the same order row after row: the
// variable after the one found last is tried before the name is hashed.
vexTemplate::Variable* vexTemplate::FindVariable(std::string_view name) {
  if (nextGuess_ >= variables_.size()) nextGuess_ = 0;
  if (nextGuess_ < variables_.size() && variables_[nextGuess_].name() == name) return &variables_[nextGuess_++];
  const auto found = variableIndex_.find(name);
  if (found == variableIndex_.end()) return nullptr;
  nextGuess_ = found->second + 1;
  return &variables_[found->second];
}

void vexTemplate::AddVariable(std::string_view name, std::string value) {
  // A tag sets a few dozen variables (a record's columns, sizes, links): room for them from the
  // first, rather than growing and moving them several times on every page.
  constexpr std::size_t kUsualVariables = 32;
  if (variables_.empty()) {
    variables_.reserve(kUsualVariables);
    variableIndex_.reserve(kUsualVariables);
  }
  variableIndex_.emplace(std::string(name), variables_.size());
  ++variablesLayout_;
  const bool braced = HasBrace(value);
  std::string placeholder;
  placeholder.reserve(name.size() + 2);
  placeholder.append(1, '{').append(name).append(1, '}');
  variables_.push_back({std::move(placeholder), std::move(value), braced});
}

// Filling replaces each variable's placeholder in turn, in the order the
// variables were first set, each pass over the text the previous one left.
// A pass can only make a placeholder that was not there before by putting in
// a value with a brace, or by joining text around a "{" that has another "{"
// after it before any "}". When neither can happen, every placeholder stands
// in the text from the start, none overlaps another, and one walk over the
// text filling each in place gives the same text without a pass per variable.
const vexTemplate::Placeholders& vexTemplate::PlaceholdersOf(Handle& handle) {
  if (!handle.placeholders) {
    Placeholders found;
    const std::string_view text = handle.text;
    std::size_t literalFrom = 0;
    for (std::size_t open = text.find('{'); open != std::string_view::npos; open = text.find('{', open + 1)) {
      const std::size_t close = text.find('}', open + 1);
      if (close == std::string_view::npos) break;
      if (text.substr(open + 1, close - open - 1).find('{') != std::string_view::npos) {
        found.walkable = false;
        break;
      }
      found.strayBrace = found.strayBrace || HasBrace(text.substr(literalFrom, open - literalFrom));
      found.spans.emplace_back(open, close + 1 - open);
      literalFrom = close + 1;
      open = close;
    }
    found.strayBrace = found.strayBrace || HasBrace(text.substr(literalFrom));
    handle.placeholders = std::move(found);
  }
  Placeholders& found = *handle.placeholders;
  if (found.walkable && found.resolvedAt != variablesLayout_) {
    found.variables.resize(found.spans.size());
    for (std::size_t i = 0; i < found.spans.size(); ++i) {
      const auto [position, length] = found.spans[i];
      const auto variable = variableIndex_.find(std::string_view(handle.text).substr(position + 1, length - 2));
      found.variables[i] = variable == variableIndex_.end() ? kNotAVariable : variable->second;
    }
    found.resolvedAt = variablesLayout_;
  }
  return found;
}

bool vexTemplate::FillInOnePass(Handle& handle, std::string& out, bool& braced) {
  const Placeholders& found = PlaceholdersOf(handle);
  if (!found.walkable) return false;
  const std::string& text = handle.text;
  std::size_t size = text.size();
  bool keptBrace = found.strayBrace;
  for (std::size_t i = 0; i < found.spans.size(); ++i) {
    if (found.variables[i] == kNotAVariable) {
      keptBrace = true;  // the unknown placeholder stays, braces and all
      continue;
    }
    const Variable& variable = variables_[found.variables[i]];
    // A value holding a brace could make a placeholder; a text naming the value it is filled onto reads it.
    if (variable.braced || &variable.value == &out) return false;
    size = size - found.spans[i].second + variable.value.size();
  }
  // Grown in steps that double: a list filled row by row onto one value is copied a few times, not once a row.
  if (out.capacity() < out.size() + size) {
    SpareBuffers::OfThisThread().Grow(out, std::max(out.size() + size, out.capacity() * 2));
  }
  std::size_t copied = 0;
  for (std::size_t i = 0; i < found.spans.size(); ++i) {
    if (found.variables[i] == kNotAVariable) continue;
    const auto [position, length] = found.spans[i];
    out.append(text, copied, position - copied);
    out.append(variables_[found.variables[i]].value);
    copied = position + length;
  }
  out.append(text, copied);
  braced = keptBrace;
  return true;
}

bool vexTemplate::FillInto(Handle& handle, std::string& out) {
  bool braced = false;
  if (FillInOnePass(handle, out, braced)) return braced;
  std::string filled = handle.text;
  std::string scratch;
  for (const Variable& variable : variables_) ReplaceAll(filled, variable.placeholder, variable.value, scratch);
  out.append(filled);
  return HasBrace(filled);
}

void vexTemplate::TemplateError(std::string message) {
  response().Write("<font color=red style='font-size;14px'><b>模板错误：" + message + "</b></font><br>");
  lastError_ = std::move(message);
  response().End();
}

ZEFRA_COMPONENT(vexTemplate, "zefraDll.vexTemplate");

}  // namespace zefra
