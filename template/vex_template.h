#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/core/dispatch.h"
#include "host/host_objects.h"
#include "host/text_map.h"

namespace zefra {

// The block template engine: named handles holding template text, blocks
// written "<!-- BEGIN name -->...<!-- END name -->" cut out of them, and
// variables written "{name}" filled from values set in order. Tag methods
// make one per rendering and call the typed members directly; pages reach
// the same members by name through the dispatch table.
class vexTemplate : public Dispatchable, protected host::HostBound {
 public:
  vexTemplate() = default;
  // Leaves its large buffers to the next template this thread makes.
  ~vexTemplate() override;

  const DispatchTable& dispatchTable() const override;

  std::string_view className() const { return "vexTemplate"; }
  std::string_view Version() const { return "1.0"; }
  void About() const {}

  // True when the site-relative folder exists.
  bool FolderExist(std::string_view path) const;

  // Stores the value, then ends the response with a template error when it
  // names no existing folder.
  void set_root(std::string value);
  const std::string& get_root() const { return root_; }

  // Loads a template text under a handle; a handle is loaded once per instance.
  void set_file(std::string_view handle, std::string content);
  const std::string& get_file() const { return file_; }

  // "remove", "comment" or "keep"; any other text leaves unknowns in place.
  void set_unknowns(std::string value) { unknowns_ = std::move(value); }
  const std::string& get_unknowns() const { return unknowns_; }

  // Cuts block `blockTag` out of handle `parent` into a handle of its own and
  // leaves "{name}" in its place. The tag is part of a pattern, so pattern
  // characters in it act as such.
  void set_block(std::string_view parent, std::string_view blockTag, std::string_view name);

  void set_var(std::string_view name, std::string_view value, bool append = false);
  void unset_var(std::string_view name);

  // Fills handle `blockTag` with the variables and stores the text, followed
  // by `addVal`, in variable `name` (appended to it when `append`).
  void parse(std::string_view name, std::string_view blockTag, bool append = false, std::string_view addVal = {});

  // The text of variable `name` with unfilled variables handled as unknowns says;
  // a name never set ends the response with a template error.
  std::string p(std::string_view name);

  const std::string& lastError() const { return lastError_; }

 private:
  template <class V>
  using NameMap = text::TextMap<V>;

  struct Variable {
    std::string placeholder;  // the name in braces, as it stands in templates
    std::string value;
    bool braced = false;      // value holds "{" or "}": filling it could form a new placeholder
    std::string_view name() const { return std::string_view(placeholder).substr(1, placeholder.size() - 2); }
  };

  // Where one walk over a handle's text would fill variables: each "{...}"
  // with no "{" inside, from the end of the previous one on. Found once per
  // text; which of them name variables is looked up again only after a
  // variable is added or removed.
  struct Placeholders {
    bool walkable = true;         // false: a "{" inside braces, so one walk is never exact
    bool strayBrace = false;      // a brace outside the candidates stays in every filled text
    std::vector<std::pair<std::size_t, std::size_t>> spans;  // (position of "{", length with the braces)
    std::uint64_t resolvedAt = 0;  // variablesLayout_ when `variables` was filled; 0 never
    std::vector<std::size_t> variables;  // per span: index in variables_, or kNotAVariable
  };
  static constexpr std::size_t kNotAVariable = static_cast<std::size_t>(-1);

  struct Handle {
    std::string text;
    std::optional<Placeholders> placeholders;  // found on first fill; dropped when the text changes
  };

  static const DispatchTable& Table();

  // Refused with an error when the handle is loaded already.
  const std::string& AddHandle(std::string_view handle, std::string text);
  Variable* FindVariable(std::string_view name);
  void AddVariable(std::string_view name, std::string value);
  // Appends the handle's text filled with the variables to `out`; true when the appended text holds a brace.
  bool FillInto(Handle& handle, std::string& out);
  // Fill in one pass when that gives what filling variable by variable gives; false (and `out` untouched) otherwise.
  bool FillInOnePass(Handle& handle, std::string& out, bool& braced);
  const Placeholders& PlaceholdersOf(Handle& handle);
  [[noreturn]] void TemplateError(std::string message);

  NameMap<Handle> handles_;
  std::vector<Variable> variables_;  // insertion order
  NameMap<std::size_t> variableIndex_;
  std::uint64_t variablesLayout_ = 1;  // moves on when a variable is added or removed
  std::size_t nextGuess_ = 0;          // variables are mostly set in the order they were added
  std::string file_;
  std::string root_ = ".";
  std::string unknowns_ = "remove";
  std::string lastError_;
};

}  // namespace zefra
