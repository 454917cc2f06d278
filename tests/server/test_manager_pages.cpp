// The back-office pages in the browser, over HTTP: login, form token, escaping, and what each action changes.
#include <gtest/gtest.h>
#include <sodium.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "host/data/connection.h"
#include "host/site_config.h"
#include "host/text.h"
#include "server/http/request_decoding.h"
#include "tests/server/served_site.h"
#include "tests/support/http_probe.h"

namespace zefra {
namespace {

using testing::HttpGet;
using testing::HttpPost;
using testing::HttpProbeAnswer;
using testing::LoggedIn;
namespace fs = std::filesystem;

// Short form of testing::PageText for this file's many checks.
std::string Page(const HttpProbeAnswer& answer) { return testing::PageText(answer); }

class ManagerPagesTest : public testing::LoggedInSite {
 protected:
  // Every board row in BoardId order as one string, so a before/after comparison shows whether any
  // board changed.
  std::string BoardsSnapshot() {
    return Value("SELECT group_concat(BoardId || ':' || BoardName || ':' || BoardType || ':' || IsDisplay || ':' || "
                 "BoardFloat || ':' || ProRanked, ';') FROM (SELECT * FROM Board ORDER BY BoardId)");
  }
};

TEST_F(ManagerPagesTest, EveryPageNeedsTheLogin) {
  // Every page without the cookie redirects to the login, with FromUrl set.
  for (const char* path : {"/manager/", "/manager/index.asp", "/manager/boards.asp", "/manager/board_edit.asp?BoardId=2",
                           "/manager/settings.asp", "/manager/password.asp"}) {
    auto answer = HttpGet(port, path);
    EXPECT_EQ(answer.status, 302) << path;
    EXPECT_EQ(answer.header("location").rfind("/manager/default.asp?FromUrl=", 0), 0u) << path;
  }
  const std::string before = BoardsSnapshot();
  // A valid token without the cookie is still sent to the login, and no board is added.
  auto anonymous = HttpPost(port, "/manager/board_add.asp", Encode({{"BoardName", "x"}, {"BoardType", "NewsInfo"},
                                                                    {"BoardFloat", "0"}, {"ManagerToken", token}}));
  EXPECT_EQ(anonymous.status, 302);
  EXPECT_EQ(BoardsSnapshot(), before);

  auto home = HttpGet(port, "/manager/index.asp", {cookie});
  EXPECT_EQ(home.status, 200);
  // A logged-in page must carry no-store.
  EXPECT_EQ(home.header("cache-control"), "no-store");
  EXPECT_NE(Page(home).find("栏目管理"), std::string::npos);
}

// Another site's page can make the browser post with the cookie, but not with the token.
TEST_F(ManagerPagesTest, FormsWithoutThisLoginsTokenChangeNothing) {
  // A second login from the same server gets a token of its own.
  const std::string otherToken = testing::FormToken(port, LoggedIn(port));
  ASSERT_NE(otherToken, token) << "each login has a token of its own";

  // One post for each changing action the back office has; each is tried with no token, a made-up
  // token and the other login's token.
  const std::vector<std::pair<std::string, FormFields>> actions = {
      {"/manager/board_add.asp", {{"BoardName", "新栏目"}, {"BoardType", "NewsInfo"}, {"BoardFloat", "0"}}},
      {"/manager/board_update.asp",
       {{"BoardId", "2"}, {"BoardName", "改名"}, {"BoardType", "NewsInfo"}, {"BoardFloat", "0"}}},
      {"/manager/board_display.asp", {{"BoardId", "2"}}},
      {"/manager/board_delete.asp", {{"BoardId", "2"}, {"WithRecords", "1"}}},
      {"/manager/settings_save.asp", {{"SiteName", "新名字"}, {"LinkMode", "3"}, {"Shop", "1"}}},
      {"/manager/password_save.asp",
       {{"OldPassword", "right-password"}, {"NewPassword", "another-password"}, {"NewPassword2", "another-password"}}},
  };
  // Fingerprint of what the actions could change: the boards, the BoardLan row count and the
  // stored password hash.
  const std::string before = BoardsSnapshot() + "|" + Value("SELECT count(*) FROM BoardLan") + "|" +
                             host::SiteConfig::Load(site.root().string()).adminPasswordHash;
  for (const auto& [path, fields] : actions) {
    for (const std::string& sent : {std::string(), std::string("0123abcd"), otherToken}) {
      FormFields withSent = fields;
      // An empty token means the field is left out altogether.
      if (!sent.empty()) withSent.emplace_back("ManagerToken", sent);
      // false keeps the fixture from adding its own token, so only the token chosen here is sent.
      auto answer = Post(path, withSent, false);
      EXPECT_EQ(answer.status, 403) << path << " token '" << sent << "'";
      // A refused form gets the page saying the form has expired, not a bare status.
      EXPECT_NE(Page(answer).find("表单已失效"), std::string::npos) << path;
    }
    // Even with this login's right token, a GET to an action answers 405: actions change data only
    // by POST.
    EXPECT_EQ(HttpGet(port, path + "?" + Encode(fields) + "&ManagerToken=" + token, {cookie}).status, 405) << path;
  }
  // After every refused attempt the fingerprint is unchanged.
  EXPECT_EQ(BoardsSnapshot() + "|" + Value("SELECT count(*) FROM BoardLan") + "|" +
                host::SiteConfig::Load(site.root().string()).adminPasswordHash,
            before);
}

TEST_F(ManagerPagesTest, ValuesAreShownEscaped) {
  // The doubled '' in the SQL literal stores one quote, so the name holds a tag, braces, a double
  // quote and a single quote; BoardLan gets a site name with markup.
  site.connection()->ExecuteScript(
      "INSERT INTO Board (BoardId, BoardName, BoardType, BoardFloat, ProRanked) VALUES "
      "('5','<script>alert(1)</script>{Token}\"''','NewsInfo','0',5);"
      "INSERT INTO BoardLan (LanName, LanFolder, ModId, SiteName) VALUES ('中文版','SysMod','77','<b>站</b>');");
  for (const std::string path : {"/manager/boards.asp", "/manager/board_edit.asp?BoardId=5"}) {
    const std::string page = Page(HttpGet(port, path, {cookie}));
    // The raw tags must not appear anywhere on either page.
    EXPECT_EQ(page.find("<script>alert"), std::string::npos) << path;
    EXPECT_EQ(page.find("<b>站"), std::string::npos) << path;
    // Braces are escaped too, as &#123; and &#125;, besides < > " and '.
    EXPECT_NE(page.find("&lt;script&gt;alert(1)&lt;/script&gt;&#123;Token&#125;&quot;&#39;"), std::string::npos)
        << path;
    EXPECT_NE(page.find("&lt;b&gt;站&lt;/b&gt;"), std::string::npos) << path;
  }
}

TEST_F(ManagerPagesTest, BoardsAreAddedEditedHiddenAndDeleted) {
  // An empty ProRanked is treated as not given, so the board gets the next order value, 3.
  auto added = Post("/manager/board_add.asp",
                    {{"BoardName", "公司动态"}, {"BoardType", "NewsInfo"}, {"BoardFloat", "1"}, {"ProRanked", ""}});
  ASSERT_EQ(added.status, 302) << Page(added);
  // The followed redirect shows the done message with the new name.
  EXPECT_NE(Followed(added).find("<p class=\"done\">已添加栏目：公司动态。</p>"), std::string::npos);
  // One past the highest id; last in order; a news board's tables and folder.
  EXPECT_EQ(Value("SELECT BoardName || ':' || BoardType || ':' || BoardFloat || ':' || ProRanked || ':' || IsDisplay "
                  "FROM Board WHERE BoardId = '3'"),
            "公司动态:NewsInfo:1:3:显示");
  // A news board gets NewsList3 and ns_Board3 and a folder named by its id under the site root.
  EXPECT_TRUE(site.connection()->HasTable("NewsList3"));
  EXPECT_TRUE(site.connection()->HasTable("ns_Board3"));
  EXPECT_TRUE(fs::is_directory(site.root() / "3"));
  const std::string list = Page(HttpGet(port, "/manager/boards.asp", {cookie}));
  // The list row shows name, id, the type's label and the label for position 1.
  EXPECT_NE(list.find("<td>公司动态</td><td>3</td><td>新闻</td><td>底部菜单</td>"), std::string::npos) << list;

  // Renamed, moved under the news board, ordered, hidden.
  auto updated = Post("/manager/board_update.asp", {{"BoardId", "3"}, {"BoardName", "行业新闻"}, {"BoardType", "NewsInfo"},
                                                    {"BoardFloat", "2"}, {"ProRanked", "7"}, {"IsDisplay", "隐藏"}});
  // BoardFloat 2 puts the board under board 2; IsDisplay takes the hidden label as sent.
  ASSERT_EQ(updated.status, 302) << Page(updated);
  EXPECT_EQ(Value("SELECT BoardName || ':' || BoardFloat || ':' || ProRanked || ':' || IsDisplay FROM Board "
                  "WHERE BoardId = '3'"),
            "行业新闻:2:7:隐藏");
  // The tree: the sub-board right after its parent.
  const std::string tree = Page(HttpGet(port, "/manager/boards.asp", {cookie}));
  // Board 2's row must come before the sub-row, which carries class "sub".
  const auto parent = tree.find("<td>新闻中心</td>");
  const auto child = tree.find("<tr class=\"sub\"><td>行业新闻</td>");
  ASSERT_NE(child, std::string::npos) << tree;
  EXPECT_LT(parent, child);

  // board_display flips IsDisplay: the hidden board is shown again.
  ASSERT_EQ(Post("/manager/board_display.asp", {{"BoardId", "3"}}).status, 302);
  EXPECT_EQ(Value("SELECT IsDisplay FROM Board WHERE BoardId = '3'"), "显示");

  // An empty board may change its kind: its tables follow.
  auto kind = Post("/manager/board_update.asp",
                   {{"BoardId", "3"}, {"BoardName", "行业新闻"}, {"BoardType", "prosinfo"}, {"BoardFloat", "2"}});
  // The type is matched without regard to case and stored as ProsInfo; the news table goes and the
  // product table comes.
  ASSERT_EQ(kind.status, 302) << Page(kind);
  EXPECT_EQ(Value("SELECT BoardType FROM Board WHERE BoardId = '3'"), "ProsInfo");
  EXPECT_FALSE(site.connection()->HasTable("NewsList3"));
  EXPECT_TRUE(site.connection()->HasTable("ProList3"));

  // Asked first: the page's button posts the same form again, confirmed.
  auto asked = Post("/manager/board_delete.asp", {{"BoardId", "3"}});
  // Without Confirmed the board is not deleted: the answer is a question page whose form sends the
  // id back with Confirmed=1.
  ASSERT_EQ(asked.status, 200);
  EXPECT_NE(Page(asked).find("确定删除栏目“行业新闻”吗？"), std::string::npos) << Page(asked);
  EXPECT_NE(Page(asked).find("<input type=\"hidden\" name=\"BoardId\" value=\"3\">"), std::string::npos);
  EXPECT_NE(Page(asked).find("name=\"Confirmed\" value=\"1\""), std::string::npos);
  EXPECT_EQ(Value("SELECT count(*) FROM Board WHERE BoardId = '3'"), "1");
  // Confirmed, the board's row, its tables and its folder are all removed.
  auto deleted = Post("/manager/board_delete.asp", {{"BoardId", "3"}, {"Confirmed", "1"}});
  ASSERT_EQ(deleted.status, 302);
  EXPECT_NE(Followed(deleted).find("已删除栏目：行业新闻。"), std::string::npos);
  EXPECT_EQ(Value("SELECT count(*) FROM Board WHERE BoardId = '3'"), "0");
  EXPECT_FALSE(site.connection()->HasTable("ProList3"));
  EXPECT_FALSE(fs::exists(site.root() / "3"));
}

TEST_F(ManagerPagesTest, ABoardWithContentKeepsItUnlessTheOwnerAsks) {
  // Board 2 has the category 31 and one article kept in the shared table.
  site.connection()->ExecuteScript("INSERT INTO NewsList (oBoardId, NewsId, NewsTitle) VALUES ('2','a1','甲');");
  auto refused = Post("/manager/board_delete.asp", {{"BoardId", "2"}});
  EXPECT_EQ(refused.status, 409);
  EXPECT_NE(Page(refused).find("该栏目下还有2条内容"), std::string::npos) << Page(refused);
  // Changing the type of a board that has content is refused with 400, and its tables and type
  // stay.
  auto kind = Post("/manager/board_update.asp",
                   {{"BoardId", "2"}, {"BoardName", "新闻中心"}, {"BoardType", "ProsInfo"}, {"BoardFloat", "0"}});
  EXPECT_EQ(kind.status, 400);
  EXPECT_NE(Page(kind).find("不能更改类型"), std::string::npos);
  EXPECT_EQ(Value("SELECT BoardType FROM Board WHERE BoardId = '2'"), "NewsInfo");
  EXPECT_EQ(Value("SELECT count(*) FROM ns_Board2"), "1");

  // The home board and a board with sub-boards stay whatever the form says.
  site.connection()->ExecuteScript(
      "INSERT INTO Board (BoardId, BoardName, BoardType, BoardFloat, ProRanked) VALUES ('4','子栏目','PageFile','2',1);");
  for (const char* id : {"1", "2"}) {
    // Board 1 (the home board) and board 2 (now a parent) both get 409 even with WithRecords.
    EXPECT_EQ(Post("/manager/board_delete.asp", {{"BoardId", id}, {"WithRecords", "1"}}).status, 409) << id;
  }
  // Board 4 has no content, so Confirmed alone deletes it, leaving board 2 without sub-boards.
  ASSERT_EQ(Post("/manager/board_delete.asp", {{"BoardId", "4"}, {"Confirmed", "1"}}).status, 302);

  // With WithRecords and Confirmed, board 2 goes with its own table and its rows in the shared
  // NewsList.
  ASSERT_EQ(Post("/manager/board_delete.asp", {{"BoardId", "2"}, {"WithRecords", "1"}, {"Confirmed", "1"}}).status, 302);
  EXPECT_EQ(Value("SELECT count(*) FROM Board WHERE BoardId IN ('2','4')"), "0");
  EXPECT_FALSE(site.connection()->HasTable("ns_Board2"));
  EXPECT_EQ(Value("SELECT count(*) FROM NewsList WHERE oBoardId = '2'"), "0");
  // The home board is still there.
  EXPECT_EQ(Value("SELECT count(*) FROM Board WHERE BoardId = '1'"), "1");
}

TEST_F(ManagerPagesTest, ABoardCountsEachArticleAndCategoryOnce) {
  // Saved through the back office, each is kept in the board's own table and in the shared one.
  for (const char* title : {"甲", "乙"}) {
    // Each saved article lands in two tables; counting both would make 2 * 2 + 2 + 1 = 7 items
    // instead of 5.
    ASSERT_EQ(Post("/manager/content_save.asp", {{"BoardId", "2"}, {"Title", title}, {"CategoryId", "31"}}).status, 302);
  }
  for (const char* name : {"行业动态", "媒体报道"}) {
    // Two new categories join the existing 31: 2 articles + 3 categories = 5.
    ASSERT_EQ(Post("/manager/category_add.asp", {{"BoardId", "2"}, {"BoardName", name}, {"parentId", "0"}}).status, 302);
  }
  auto refused = Post("/manager/board_delete.asp", {{"BoardId", "2"}});
  EXPECT_EQ(refused.status, 409);
  EXPECT_NE(Page(refused).find("该栏目下还有5条内容"), std::string::npos) << Page(refused);
}

TEST_F(ManagerPagesTest, UnacceptableBoardFormsAreRefusedWithTheReason) {
  // A link board that is accepted as it stands; each case below changes one field of it.
  const FormFields good = {{"BoardName", "链接"}, {"BoardType", "DiyUrl"}, {"BoardFloat", "0"},
                           {"BoardContent", "https://example.com/"}};
  // Replaces the named field's value; ProRanked is not in good, so it is appended instead.
  auto with = [&](const std::string& name, const std::string& value) {
    FormFields fields = good;
    for (auto& [n, v] : fields) {
      if (n == name) v = value;
    }
    if (name == "ProRanked") fields.emplace_back(name, value);
    return fields;
  };
  // A 51-character name is refused with the same message as a blank one; "Shop" is not a type; a
  // position must be one of those offered; order may not be negative; a link may not be a script
  // scheme or start with //.
  const std::vector<std::pair<FormFields, std::string>> cases = {
      {with("BoardName", "  "), "栏目名称不能为空"},
      {with("BoardName", std::string(51, 'x')), "栏目名称不能为空"},
      {with("BoardType", "Shop"), "请选择栏目类型"},
      {with("BoardFloat", "99"), "请选择有效的栏目位置"},
      {with("BoardFloat", "1'; DROP TABLE Board; --"), "请选择有效的栏目位置"},
      {with("ProRanked", "-1"), "排序须为"},
      {with("BoardContent", "javascript:alert(1)"), "链接地址须以"},
      {with("BoardContent", "//evil.example/"), "链接地址须以"},
  };
  // None of the refused forms may change a board, checked again after the later refusals.
  const std::string before = BoardsSnapshot();
  for (const auto& [fields, reason] : cases) {
    auto answer = Post("/manager/board_add.asp", fields);
    EXPECT_EQ(answer.status, 400) << reason;
    EXPECT_NE(Page(answer).find(reason), std::string::npos) << Page(answer);
  }
  EXPECT_EQ(BoardsSnapshot(), before);

  // The refused form comes back as it was typed, escaped.
  auto refused = Post("/manager/board_add.asp", {{"BoardName", "<b>友情\"链接</b>"}, {"BoardType", "DiyUrl"},
                                                 {"BoardFloat", "1"}, {"ProRanked", "12"}, {"BoardContent", "ftp://x"}});
  ASSERT_EQ(refused.status, 400);
  const std::string form = Page(refused);
  EXPECT_NE(form.find("name=\"BoardName\" value=\"&lt;b&gt;友情&quot;链接&lt;/b&gt;\""), std::string::npos) << form;
  EXPECT_NE(form.find("name=\"ProRanked\" value=\"12\""), std::string::npos);
  EXPECT_NE(form.find("name=\"BoardContent\" value=\"ftp://x\""), std::string::npos);
  EXPECT_NE(form.find("<option value=\"DiyUrl\" selected>"), std::string::npos);
  EXPECT_NE(form.find("<option value=\"1\" selected>"), std::string::npos);
  // Board 2 under position 2 would be its own parent, so 400.
  EXPECT_EQ(Post("/manager/board_update.asp", {{"BoardId", "2"}, {"BoardName", "x"}, {"BoardType", "NewsInfo"},
                                               {"BoardFloat", "2"}}).status,
            400)
      << "a board is not its own parent";
  // An unknown id gets 404 for both the action and the edit page.
  EXPECT_EQ(Post("/manager/board_display.asp", {{"BoardId", "404"}}).status, 404);
  EXPECT_EQ(HttpGet(port, "/manager/board_edit.asp?BoardId=404", {cookie}).status, 404);
  EXPECT_EQ(BoardsSnapshot(), before);

  // The untouched form is accepted and its link stored as sent.
  ASSERT_EQ(Post("/manager/board_add.asp", good).status, 302);
  EXPECT_EQ(Value("SELECT BoardContent FROM Board WHERE BoardName = '链接'"), "https://example.com/");
}

TEST_F(ManagerPagesTest, SettingsAreSavedForTheTemplateInUse) {
  // The name is trimmed; the first save makes the settings row with ModId 77 and LanFolder SysMod.
  auto saved = Post("/manager/settings_save.asp", {{"SiteName", " 星光公司 "}, {"LinkMode", "3"}, {"Shop", "1"}});
  ASSERT_EQ(saved.status, 302) << Page(saved);
  EXPECT_EQ(Value("SELECT SiteName FROM BoardLan WHERE ModId = '77' AND LanFolder = 'SysMod'"), "星光公司");
  const std::string form = Page(HttpGet(port, "/manager/settings.asp", {cookie}));
  EXPECT_NE(form.find("<span class=\"site\">星光公司</span>"), std::string::npos);
  // The saved LinkMode and Shop come back selected in the form.
  EXPECT_NE(form.find("<option value=\"3\" selected>"), std::string::npos) << form;
  EXPECT_NE(form.find("<option value=\"1\" selected>开启"), std::string::npos) << form;

  // A second save updates the row it made.
  ASSERT_EQ(Post("/manager/settings_save.asp", {{"SiteName", "星光"}, {"LinkMode", "1"}, {"Shop", "0"}}).status, 302);
  // Only one BoardLan row exists, so the second save updated the first instead of adding one.
  EXPECT_EQ(Value("SELECT group_concat(SiteName) FROM BoardLan"), "星光");

  // An empty name, LinkMode 4 and Shop 2 are each refused with 400, and the saved name stays.
  for (const FormFields& bad : std::vector<FormFields>{{{"SiteName", ""}, {"LinkMode", "1"}, {"Shop", "0"}},
                                                       {{"SiteName", "甲"}, {"LinkMode", "4"}, {"Shop", "0"}},
                                                       {{"SiteName", "甲"}, {"LinkMode", "1"}, {"Shop", "2"}}}) {
    EXPECT_EQ(Post("/manager/settings_save.asp", bad).status, 400);
  }
  EXPECT_EQ(Value("SELECT group_concat(SiteName) FROM BoardLan"), "星光");
}

TEST_F(ManagerPagesTest, ThePasswordChangesOnDiskAndInTheRunningServer) {
  const std::string before = host::SiteConfig::Load(site.root().string()).adminPasswordHash;
  // A new password under 8 characters, and two new passwords that differ, are refused with their
  // reasons; the stored hash stays.
  const std::vector<std::pair<FormFields, std::string>> refused = {
      {{{"OldPassword", "right-password"}, {"NewPassword", "short"}, {"NewPassword2", "short"}}, "新密码至少8个字符"},
      {{{"OldPassword", "right-password"}, {"NewPassword", "new-password-1"}, {"NewPassword2", "new-password-2"}},
       "两次输入的新密码不一致"},
  };
  for (const auto& [fields, reason] : refused) {
    auto answer = Post("/manager/password_save.asp", fields);
    EXPECT_EQ(answer.status, 400);
    EXPECT_NE(Page(answer).find(reason), std::string::npos) << Page(answer);
  }
  EXPECT_EQ(host::SiteConfig::Load(site.root().string()).adminPasswordHash, before);

  // A second login made before the change, to see it end.
  const std::string other = LoggedIn(port);
  auto changed = Post("/manager/password_save.asp", {{"OldPassword", "right-password"},
                                                     {"NewPassword", "新的密码-2026"},
                                                     {"NewPassword2", "新的密码-2026"}});
  ASSERT_EQ(changed.status, 302) << Page(changed);
  // The changer's login goes on under a new cookie; every other login has ended.
  const std::string changer = std::exchange(cookie, std::string());
  for (const auto& line : changed.all("set-cookie")) {
    if (line.rfind("Manager=", 0) == 0) cookie = "Cookie: " + line.substr(0, line.find(';'));
  }
  ASSERT_FALSE(cookie.empty());
  // The new login has its own token, so it is fetched again before more posts.
  token = testing::FormToken(port, cookie);
  // Both the changer's old cookie and the other login now go back to the login page.
  for (const auto& ended : {changer, other}) EXPECT_EQ(HttpGet(port, "/manager/index.asp", {ended}).status, 302);
  const std::string stored = host::SiteConfig::Load(site.root().string()).adminPasswordHash;
  // The stored hash is a libsodium argon2id string, and crypto_pwhash_str_verify returns 0 when
  // the typed password matches it.
  ASSERT_EQ(stored.rfind("$argon2id$", 0), 0u) << stored;
  const std::string typed = "新的密码-2026";
  EXPECT_EQ(crypto_pwhash_str_verify(stored.c_str(), typed.c_str(), typed.size()), 0);
  // The login form takes the password as its CP936 bytes, percent-encoded; a non-empty result is a
  // new login.
  EXPECT_FALSE(LoggedIn(port, server::PercentEncode(text::ToCp936(typed), false)).empty());

  // A wrong current password changes nothing (and counts as a failed attempt).
  auto wrong = Post("/manager/password_save.asp",
                    {{"OldPassword", "right-password"}, {"NewPassword", "third-password"}, {"NewPassword2", "third-password"}});
  EXPECT_EQ(wrong.status, 400);
  EXPECT_NE(Page(wrong).find("原密码有误"), std::string::npos);
  EXPECT_EQ(host::SiteConfig::Load(site.root().string()).adminPasswordHash, stored);

  // Ended for the next server of the site too.
  Restart([](host::SiteConfig&) {});
  EXPECT_EQ(HttpGet(port, "/manager/index.asp", {changer}).status, 302);
  EXPECT_EQ(HttpGet(port, "/manager/index.asp", {other}).status, 302);
  EXPECT_EQ(HttpGet(port, "/manager/index.asp", {cookie}).status, 200);
}

}  // namespace
}  // namespace zefra
