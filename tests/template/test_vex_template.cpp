/*
 * Tests the vexTemplate engine: loading text into handles, cutting marker-delimited blocks into
 * handles of their own, filling {name} placeholders from variables in the order they were first
 * set, the modes for unknown placeholders, refusals that throw and template errors that end the
 * response, root checks against the site folder, access through the component dispatcher, and
 * large or unbalanced input. A plain reference filler is checked against the engine on random
 * templates. The fixture's TestHost uses the temporary site folder and catches error messages in
 * its response.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "host/core/dispatch.h"
#include "host/core/error.h"
#include "template/vex_template.h"
#include "tests/support/test_host.h"

namespace zefra {
namespace {

class VexTemplateTest : public ::testing::Test {
 protected:
  // Declared before host, so the folder exists when host is built from its path.
  testing::TempDir site;
  testing::TestHost host{site.path().string()};
  vexTemplate tpl;
};

TEST_F(VexTemplateTest, TagMethodCallingOrderFillsRowsThenOuterTemplate) {
  tpl.set_file("h_news",
               "<h1>{title}</h1>\r\n<ul>\r\n<!-- BEGIN row -->\r\n<li>{name}={value}</li>\r\n"
               "<!-- END row -->\r\n</ul>{more}");
  tpl.set_block("h_news", "row", "list");
  const std::vector<std::pair<std::string, std::string>> rows = {{"a", "1"}, {"b", "2"}, {"c", "3"}};
  for (const auto& [name, value] : rows) {
    tpl.set_var("name", name);
    tpl.set_var("value", value);
    // Each pass fills the row with the current values and appends it plus "<br>" to list; the
    // block body keeps the "\r\n" after its begin marker and before its end marker, giving
    // "\r\n<li>a=1</li>\r\n<br>" for the first row.
    tpl.parse("list", "row", true, "<br>");
  }
  tpl.set_var("title", "News");
  // {more} was never set, and the default unknowns mode removes it.
  tpl.parse("out", "h_news", false, "");
  EXPECT_EQ(tpl.p("out"),
            "<h1>News</h1>\r\n<ul>\r\n"
            "\r\n<li>a=1</li>\r\n<br>\r\n<li>b=2</li>\r\n<br>\r\n<li>c=3</li>\r\n<br>\r\n</ul>");
  EXPECT_EQ(tpl.get_file().substr(0, 16), "<h1>{title}</h1>");
  EXPECT_FALSE(host.response().ended());
}

TEST_F(VexTemplateTest, BlockMarkers) {
  struct Case {
    const char* text;
    const char* tag;
    const char* expected;
  };
  // The cases show whitespace of any kind is needed after "<!--" and before "-->", BEGIN, END and
  // the name match without case, and two spaces between keyword and name do not match.
  const Case cases[] = {
      {"x<!-- BEGIN row -->B<!-- END row -->y", "row", "x{list}y"},
      {"x<!--\tbegin row  -->B<!--\r\n end ROW\n-->y", "row", "x{list}y"},
      {"x<!-- BEGIN ROW -->B<!-- END Row -->y", "row", "x{list}y"},
      {"x<!--BEGIN row -->B<!-- END row -->y", "row", "x<!--BEGIN row -->B<!-- END row -->y"},
      {"x<!-- BEGIN row-->B<!-- END row -->y", "row", "x<!-- BEGIN row-->B<!-- END row -->y"},
      {"x<!-- BEGIN  row -->B<!-- END row -->y", "row", "x<!-- BEGIN  row -->B<!-- END row -->y"},
      {"x<!-- BEGIN rows -->B<!-- END rows -->y", "row", "x<!-- BEGIN rows -->B<!-- END rows -->y"},
      // Greedy body: first begin marker to last end marker.
      {"<!-- BEGIN row -->1<!-- END row -->m<!-- BEGIN row -->2<!-- END row -->z", "row", "{list}z"},
      // Unbalanced: no end, or the end before the begin.
      {"a<!-- BEGIN row -->b<!-- BEGIN row -->c", "row", "a<!-- BEGIN row -->b<!-- BEGIN row -->c"},
      {"a<!-- END row -->b<!-- BEGIN row -->c", "row", "a<!-- END row -->b<!-- BEGIN row -->c"},
      {"a<!-- END row -->b<!-- BEGIN row -->c<!-- END row -->d", "row", "a<!-- END row -->b{list}d"},
      // The block name is part of the pattern.
      {"x<!-- BEGIN list1 -->B<!-- END list1 -->y", "list\\d", "x{list}y"},
      {"x<!-- BEGIN a -->B<!-- END a -->y", "a|b", "x{list} -->B<!-- END a -->y"},
  };
  for (const auto& c : cases) {
    vexTemplate t;
    t.set_file("h", c.text);
    // The last case shows a "|" in the name is not confined to the name: only the text "<!-- BEGIN
    // a" is replaced.
    t.set_block("h", c.tag, "list");
    // Keep mode leaves {list} in the output, so a cut block shows as its placeholder.
    t.set_unknowns("keep");
    t.parse("out", "h");
    EXPECT_EQ(t.p("out"), c.expected) << c.text << " / " << c.tag;
  }
}

// Plain names are found by string search; a name that is a pattern matching
// the same text ("r[o]w") goes through the pattern, so both must agree.
TEST_F(VexTemplateTest, PlainSearchAgreesWithThePattern) {
  const std::vector<std::string> pieces = {"<!-- BEGIN row -->", "<!-- END row -->", "<!--BEGIN row -->",
                                           "<!--\n end ROW\t-->", "<!-- BEGIN rows -->", "<!-- END  row -->",
                                           "<!-- ", " -->", "x", "\r\n"};
  // The fixed seed makes a failing text reproducible; each of the 2000 texts joins 7 of the 10
  // pieces.
  std::mt19937 random(7);
  std::uniform_int_distribution<std::size_t> pick(0, pieces.size() - 1);
  const auto cutWith = [](const std::string& text, const char* tag) {
    vexTemplate t;
    t.set_file("h", text);
    t.set_block("h", tag, "list");
    t.set_unknowns("keep");
    t.parse("out", "h");
    // body is preset because p of a name never set ends the response; when no block was cut, parse
    // leaves it at "none".
    t.set_var("body", "none");
    t.parse("body", tag);
    return t.p("out") + "|" + t.p("body");
  };
  for (int i = 0; i < 2000; ++i) {
    std::string text;
    for (int n = 0; n < 7; ++n) text += pieces[pick(random)];
    EXPECT_EQ(cutWith(text, "row"), cutWith(text, "r[o]w")) << text;
  }
}

TEST_F(VexTemplateTest, BlockBodyIsAHandleOfItsOwn) {
  tpl.set_file("h", "<!-- BEGIN row -->1<!-- END row -->m<!-- begin row -->2<!-- end row -->");
  tpl.set_block("h", "row", "list");
  tpl.parse("list", "row");
  // The handle holds the greedy body, from the first begin marker to the last end marker,
  // lower-case markers included.
  EXPECT_EQ(tpl.p("list"), "1<!-- END row -->m<!-- begin row -->2");

  // A block nested in a block is cut out of the outer block's handle.
  vexTemplate nested;
  nested.set_file("h", "[<!-- BEGIN outer -->(<!-- BEGIN inner -->{v}<!-- END inner -->)<!-- END outer -->]");
  nested.set_block("h", "outer", "o");
  nested.set_block("outer", "inner", "i");
  for (const char* v : {"1", "2"}) {
    nested.set_var("v", v);
    // Each pass appends the filled inner block and ","; the outer handle, with {i} in place of the
    // inner block, then gives "(1,2,)".
    nested.parse("i", "inner", true, ",");
  }
  nested.parse("o", "outer");
  nested.parse("out", "h");
  EXPECT_EQ(nested.p("out"), "[(1,2,)]");
}

TEST_F(VexTemplateTest, HandlesLoadOnceAndRefusalsRaiseToTheCaller) {
  tpl.set_file("h", "<!-- BEGIN row -->r<!-- END row -->");
  // A handle loads once; the refused second load leaves its text as it was.
  EXPECT_THROW(tpl.set_file("h", "other"), Error);
  EXPECT_EQ(tpl.get_file(), "<!-- BEGIN row -->r<!-- END row -->");

  tpl.set_file("row", "taken");
  // A block name that is already a handle is refused.
  EXPECT_THROW(tpl.set_block("h", "row", "list"), Error);

  // Handles are case-sensitive: "H" is a different handle.
  EXPECT_NO_THROW(tpl.set_file("H", "x"));
  // A name that is not a valid pattern raises Error.
  EXPECT_THROW(tpl.set_block("h", "a(", "list"), Error);
  EXPECT_FALSE(host.response().ended());
}

TEST_F(VexTemplateTest, MissingParentOrBlockChangesNothing) {
  tpl.set_var("list", "kept");
  // A missing parent handle is ignored without an error.
  tpl.set_block("nothing", "row", "list");
  tpl.set_block("nothing", "a(", "list");  // the pattern is never used
  tpl.set_file("h", "no block here {list}");
  tpl.set_block("h", "row", "list");
  // No block was cut, so there is no "row" handle; parse then leaves list untouched, without even
  // adding "sep".
  tpl.parse("list", "row", true, "sep");
  EXPECT_EQ(tpl.p("list"), "kept");
  tpl.parse("out", "h");
  EXPECT_EQ(tpl.p("out"), "no block here kept");
}

TEST_F(VexTemplateTest, VariablesFillInInsertionOrderAndMatchExactly) {
  tpl.set_file("h", "{a}|{b}|{Name}|{name}");
  tpl.set_var("a", "{b}");   // b comes later: filled
  tpl.set_var("b", "B");
  tpl.set_var("name", "{a}");  // a came earlier: stays
  tpl.set_var("b", "+", true);
  tpl.set_unknowns("keep");
  // Fill order is a, b, name: {a} becomes "{b}", which b then turns into "B+"; name's "{a}" comes
  // after a's turn and stays; {Name} matches nothing.
  tpl.parse("out", "h");
  EXPECT_EQ(tpl.p("out"), "B+|B+|{Name}|{a}");

  tpl.unset_var("b");
  tpl.unset_var("never");
  tpl.set_var("c", "C");
  // With b unset, a's "{b}" stays; c has no placeholder in the text.
  tpl.parse("again", "h");
  EXPECT_EQ(tpl.p("again"), "{b}|{b}|{Name}|{a}");
  tpl.set_var("b", "new");
  // Set again, b joins the end of the order, still after a, so a's "{b}" becomes "new"; "!" is
  // added after filling and replaces the earlier value.
  tpl.parse("again", "h", false, "!");
  EXPECT_EQ(tpl.p("again"), "new|new|{Name}|{a}!");
}

TEST_F(VexTemplateTest, UnknownsHandling) {
  struct Case {
    const char* mode;
    const char* expected;
  };
  const std::string text = "a{color:red} b{color: red} {x}{}{\tx}{{y}}{我}";
  // Only "remove" and "comment" act, by exact name; any other mode keeps. A placeholder with
  // whitespace or nothing inside is left alone, and one starts at the first "{" of a run, so
  // "{{y}}" is the name "{y" followed by "}".
  const Case cases[] = {
      {"remove", "a b{color: red} {}{\tx}}"},
      {"comment",
       "a<!-- Template Variable color:red undefined --> b{color: red} <!-- Template Variable x undefined -->{}{\tx}"
       "<!-- Template Variable {y undefined -->}<!-- Template Variable 我 undefined -->"},
      {"keep", "a{color:red} b{color: red} {x}{}{\tx}{{y}}{我}"},
      {"Remove", "a{color:red} b{color: red} {x}{}{\tx}{{y}}{我}"},
      {"", "a{color:red} b{color: red} {x}{}{\tx}{{y}}{我}"},
  };
  EXPECT_EQ(tpl.get_unknowns(), "remove");
  tpl.set_var("v", text);
  for (const auto& c : cases) {
    // The mode applies when p reads a value, not when it is set, so one stored value gives each
    // result.
    tpl.set_unknowns(c.mode);
    EXPECT_EQ(tpl.p("v"), c.expected) << c.mode;
  }
}

TEST_F(VexTemplateTest, UnknownNameIsATemplateErrorThatEndsTheResponse) {
  tpl.set_var("out", "x");
  // Names are case-sensitive: "Out" was never set.
  EXPECT_THROW(tpl.p("Out"), host::ResponseEnd);
  EXPECT_TRUE(host.response().ended());
  EXPECT_EQ(host.response().body(), "<font color=red style='font-size;14px'><b>模板错误：不存在的标记Out</b></font><br>");
  EXPECT_EQ(tpl.lastError(), "不存在的标记Out");
}

TEST_F(VexTemplateTest, RootIsCheckedAgainstTheSite) {
  std::filesystem::create_directories(site.path() / "main" / "skin");
  EXPECT_EQ(tpl.get_root(), ".");
  // Paths are taken from the site root, matched without case and with or without a trailing slash.
  EXPECT_TRUE(tpl.FolderExist("/main/skin"));
  EXPECT_TRUE(tpl.FolderExist("/Main/Skin/"));
  EXPECT_FALSE(tpl.FolderExist("/main/none"));

  tpl.set_root("/main/skin");
  EXPECT_FALSE(host.response().ended());

  // A missing folder is still stored as the root, and the error ends the response.
  EXPECT_TRUE(host.run([&] { tpl.set_root("/main/none"); }));
  EXPECT_EQ(tpl.get_root(), "/main/none");
  EXPECT_EQ(host.response().body(),
            "<font color=red style='font-size;14px'><b>模板错误：/main/none不是有效目录或目录不存在!</b></font><br>");
}

TEST_F(VexTemplateTest, DispatchByProgIdAndName) {
  // Member names are matched without case, as "Set_File" and the put of "unknowns" show.
  auto obj = LocalComponents::instance().create("ZEFRADLL.VEXTEMPLATE");
  ASSERT_TRUE(obj);
  EXPECT_EQ(obj->get("CLASSNAME").toText(), "vexTemplate");
  EXPECT_EQ(obj->get("version").toText(), "1.0");
  EXPECT_EQ(obj->get("Root").toText(), ".");
  EXPECT_EQ(obj->get("Unknowns").toText(), "remove");
  EXPECT_TRUE(obj->call("About", {}).isEmpty());

  obj->call("Set_File", {"h_list", "<!-- BEGIN item -->[{n}{m}]<!-- END item -->{x}{y}"});
  EXPECT_EQ(obj->call("get_file", {}).toText(), "<!-- BEGIN item -->[{n}{m}]<!-- END item -->{x}{y}");
  obj->call("set_block", {"h_list", "item", "list"});
  obj->call("set_var", {"n", "1"});
  obj->call("set_var", {"m", Variant::Null()});
  obj->call("parse", {"list", "item", true, ";"});
  obj->call("set_var", {"n", "2", "True"});
  obj->call("parse", {"list", "item", true, Variant::Null()});
  obj->call("set_var", {"x", "X"});
  obj->call("unset_var", {"x"});
  obj->put("unknowns", "comment");
  EXPECT_EQ(obj->call("get_unknowns", {}).toText(), "comment");
  obj->call("set_unknowns", {"remove"});
  obj->call("parse", {"out", "h_list", false, ""});
  // The Null m fills as empty; n becomes "12" through the appending set_var, and the Null
  // separator adds nothing, so list ends as "[1];[12]" and the unset {x} and {y} are removed.
  EXPECT_EQ(obj->call("p", {"out"}).toText(), "[1];[12]");

  EXPECT_FALSE(obj->call("FolderExist", {"/missing"}).toBool());
  // p with two arguments raises Error; an unknown member and writing className raise
  // UnknownMember.
  EXPECT_THROW(obj->call("p", {"a", "b"}), Error);
  EXPECT_THROW(obj->call("nosuch", {}), UnknownMember);
  EXPECT_THROW(obj->put("className", "x"), UnknownMember);
}

// Large and hostile templates: each finishes with a defined result.
constexpr std::size_t kLarge = 10 << 20;

// Builds at least kLarge (10 << 20, 10 MiB) bytes of whole pieces; the reserve covers the
// overshoot of under one piece.
std::string Repeat(const std::string& piece) {
  std::string text;
  text.reserve(kLarge + piece.size());
  while (text.size() < kLarge) text += piece;
  return text;
}

TEST_F(VexTemplateTest, LargeBlockBody) {
  const std::string row = "<td>{v}</td><!-- row --> {not a var}\n";
  const std::string body = Repeat(row);
  // Each row is 37 bytes and loses 2 when {v} becomes "1"; {not a var} holds spaces so it stays,
  // and "<!-- row -->" is no block marker.
  const std::size_t filled = body.size() - body.size() / row.size() * 2;
  tpl.set_file("h", "head<!-- BEGIN row -->" + body + "<!-- END row -->tail");
  tpl.set_block("h", "row", "list");
  tpl.set_var("v", "1");
  tpl.parse("list", "row");
  EXPECT_EQ(tpl.p("list").size(), filled);
  tpl.parse("out", "h");
  // Plus 8 bytes for "head" and "tail".
  EXPECT_EQ(tpl.p("out").size(), filled + 8);
}

TEST_F(VexTemplateTest, LargeUnbalancedTemplates) {
  struct Case {
    std::string piece;
    std::string expected;  // empty: unchanged
  };
  // Greedy cutting turns whole texts into blocks: the second piece ends in an end marker, so
  // everything becomes {list}; the third leaves its first end marker before the block and its last
  // begin marker after it.
  const Case cases[] = {
      {"<!-- BEGIN row -->", ""},
      {"<!-- BEGIN row --><!-- BEGIN row -->x<!-- END row -->", "{list}"},
      {"<!-- END row --><!-- BEGIN row -->", "<!-- END row -->{list}<!-- BEGIN row -->"},
      {"<!--   \n ", ""},
  };
  for (const auto& c : cases) {
    const std::string text = Repeat(c.piece);
    vexTemplate t;
    t.set_file("h", text);
    t.set_block("h", "row", "list");
    t.set_unknowns("keep");
    t.parse("out", "h");
    EXPECT_EQ(t.p("out"), c.expected.empty() ? text : c.expected) << c.piece;
  }
  // A name with pattern characters goes through the pattern engine, which
  // gives up at its match limit: an error to the caller, the handle untouched.
  const std::string text = Repeat("{<!-- BEGIN row -->");
  tpl.set_file("h", text);
  EXPECT_THROW(tpl.set_block("h", "ro.", "list"), Error);
  tpl.parse("out", "h");
  // Unknowns set after the parse still act, since p applies the mode, and keep lets the braces in
  // the text survive.
  tpl.set_unknowns("keep");
  EXPECT_EQ(tpl.p("out"), text);
}

// What filling means, written plainly: each variable's placeholder replaced in
// turn, in the order the variables were first set, without looking again at
// what was put in.
class ReferenceFill {
 public:
  void Set(const std::string& name, const std::string& value) {
    // A name set again keeps its place in the order; a new one goes last.
    for (auto& [n, v] : variables_) {
      if (n == name) {
        v = value;
        return;
      }
    }
    variables_.emplace_back(name, value);
  }
  void Parse(const std::string& name, const std::string& text, bool append, const std::string& addVal) {
    std::string piece = text;
    for (const auto& [n, v] : variables_) {
      const std::string placeholder = "{" + n + "}";
      std::string out;
      std::size_t copied = 0;
      // The search resumes after the inserted value, so a value holding its own placeholder is not
      // filled again.
      for (auto at = piece.find(placeholder); at != std::string::npos; at = piece.find(placeholder, copied)) {
        out += piece.substr(copied, at - copied) + v;
        copied = at + placeholder.size();
      }
      piece = out + piece.substr(copied);
    }
    // The addition is appended after filling, so placeholders in it stay as they are.
    piece += addVal;
    for (auto& [n, v] : variables_) {
      if (n == name) {
        v = append ? v + piece : piece;
        return;
      }
    }
    variables_.emplace_back(name, piece);
  }
  void Unset(const std::string& name) {
    std::erase_if(variables_, [&](const auto& variable) { return variable.first == name; });
  }
  std::string Get(const std::string& name) const {
    for (const auto& [n, v] : variables_) {
      if (n == name) return v;
    }
    return {};
  }

 private:
  std::vector<std::pair<std::string, std::string>> variables_;
};

// Templates and values of random pieces, braces and all, some of them large
// enough to travel through the buffers one template leaves to the next: the
// engine gives what filling one variable after another gives.
TEST(VexTemplateFill, AgreesWithFillingOneVariableAfterAnother) {
  const std::vector<std::string> pieces = {"{a}", "{b}", "{list}", "{x}", "{", "}", "{{a}", "{a}}", "text",
                                           "\r\n", "{b{", "}a{", "中文"};
  const std::vector<std::string> names = {"a", "b", "c", "list"};
  // The fixed seed makes a failing round reproducible.
  std::mt19937 random(20240611);
  auto pick = [&](const std::vector<std::string>& from) { return from[random() % from.size()]; };
  testing::TempDir site;
  testing::TestHost host(site.path().string());
  for (int round = 0; round < 400; ++round) {
    vexTemplate tpl;
    ReferenceFill reference;
    std::string row;
    for (int i = 0, n = 1 + static_cast<int>(random() % 8); i < n; ++i) row += pick(pieces);
    tpl.set_file("row", row);
    for (int step = 0; step < 30; ++step) {
      const std::string name = pick(names);
      if (random() % 6 == 0) {
        tpl.unset_var(name);
        reference.Unset(name);
      } else if (random() % 3 == 0) {
        const bool append = random() % 4 != 0;
        const std::string addVal = random() % 5 == 0 ? pick(pieces) : std::string();
        tpl.parse(name, "row", append, addVal);
        reference.Parse(name, row, append, addVal);
        if (reference.Get(name).size() > (256u << 10)) break;  // a row holding "{list}" doubles the list
      } else {
        std::string value = pick(pieces) + std::to_string(step);
        // About one value in 80 is over 64 KiB.
        if (random() % 80 == 0) value = std::string(66 * 1024, 'v') + value;
        tpl.set_var(name, value);
        reference.Set(name, value);
      }
    }
    // Keep mode, because the reference never removes unfilled placeholders.
    tpl.set_unknowns("keep");
    for (const auto& name : names) {
      // Skipping empty reference values also skips every name never set or unset, whose p would
      // end the response.
      if (reference.Get(name).empty()) continue;
      EXPECT_EQ(tpl.p(name), reference.Get(name)) << "round " << round << " " << name;
    }
  }
}

TEST_F(VexTemplateTest, LongRunsOfBracesAreHandledInOnePass) {
  tpl.set_var("v", std::string(kLarge, '{') + "}" + std::string(kLarge, '{'));
  // As with "{{y}}", the placeholder starts at the first brace, so the first run and the "}" are
  // removed, leaving the second run.
  EXPECT_EQ(tpl.p("v"), std::string(kLarge, '{'));
}

}  // namespace
}  // namespace zefra
