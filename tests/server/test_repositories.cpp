#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "host/data/connection.h"
#include "host/data/recordset.h"
#include "server/repository/board_repository.h"
#include "server/repository/category_repository.h"
#include "server/repository/content_repository.h"
#include "server/repository/control_repository.h"
#include "server/repository/guestbook_repository.h"
#include "server/repository/order_repository.h"
#include "server/repository/questionnaire_repository.h"
#include "server/repository/site_settings_repository.h"
#include "server/site/content_board.h"
#include "tests/support/site_snapshot.h"
#include "tests/support/test_host.h"

namespace {

using namespace zefra;
using namespace zefra::server;

// Values with a quote, a backslash and LIKE's wildcards: stored and matched as they are.
const std::string kQuoted = "O'Brien \"x\" \\ 50%_off";

// The demo site's database (`zefra init --demo`), opened as the pages open it.
class Repositories : public ::testing::Test {
 protected:
  Repositories() {
    zefra::testing::MakeDemoSite(dir_.path() / "site");
    connection = std::make_shared<host::Connection>();
    connection->Open((dir_.path() / "site" / "database" / "site.db").string());
  }

  std::string Value(const std::string& sql, const host::BoundValues& values = {}) {
    const auto value = connection->QueryValue(sql, values);
    return value ? value->toText() : "(none)";
  }

  zefra::testing::TempDir dir_;
  host::ConnectionPtr connection;
};

std::vector<std::string> Ids(const std::vector<BoardRepository::Board>& boards) {
  std::vector<std::string> ids;
  for (const auto& board : boards) ids.push_back(board.id);
  return ids;
}

TEST_F(Repositories, Boards) {
  BoardRepository boards(connection);
  EXPECT_EQ(Ids(boards.All()),
            (std::vector<std::string>{"11", "19", "12", "20", "13", "14", "15", "16", "17", "18", "21"}));
  EXPECT_EQ(Ids(boards.OfType("newsinfo")), std::vector<std::string>{"13"}) << "types match without letter case";
  EXPECT_EQ(boards.Home(), "11");
  const auto news = boards.Find("13");
  ASSERT_TRUE(news);
  EXPECT_EQ(news->name, "新闻中心");
  EXPECT_EQ(news->type, "NewsInfo");
  EXPECT_FALSE(boards.Find("13' OR '1'='1"));
  EXPECT_GT(boards.ContentCount(*news), 0);
  const std::string firstNews = connection->QueryValue("SELECT MIN(NewsId) FROM NewsList13")->toText();
  const std::string firstCategory = connection->QueryValue("SELECT MIN(BoardId) FROM ns_Board13")->toText();
  EXPECT_TRUE(boards.HasRecord(BoardKinds::kNews, "13", firstNews));
  EXPECT_FALSE(boards.HasRecord(BoardKinds::kNews, "13", firstNews + "' OR '1'='1"));
  EXPECT_TRUE(boards.HasCategory(BoardKinds::kNews, "13", firstCategory));
  EXPECT_FALSE(boards.HasCategory(BoardKinds::kNews, "13", "999999999"));

  BoardRepository::Board added{"", kQuoted, "PageFile", "a.html", "显示", "0", 7, false};
  added.id = boards.Add(added);
  EXPECT_EQ(added.id, "22") << "one past the highest numeric id";
  EXPECT_EQ(boards.Find("22")->name, kQuoted);
  EXPECT_EQ(boards.ContentCount(added), 0);
  added.name = kQuoted + "2";
  boards.Update(added);
  boards.SetDisplay("22", "隐藏");
  const auto all = boards.All();
  const auto stored = std::find_if(all.begin(), all.end(), [](const auto& b) { return b.id == "22"; });
  ASSERT_NE(stored, all.end());
  EXPECT_EQ(stored->name, kQuoted + "2");
  EXPECT_EQ(stored->display, "隐藏");
  EXPECT_EQ(Ids(boards.InStoredOrder()).back(), "22");
  boards.Delete("22");
  EXPECT_FALSE(boards.Find("22"));
}

TEST_F(Repositories, Guestbook) {
  GuestbookRepository messages(connection, "16");
  ASSERT_TRUE(messages.Exists());
  EXPECT_FALSE(GuestbookRepository(connection, "99").Exists());
  EXPECT_EQ(messages.Count(), 3);
  auto page = messages.Page(1, 1);
  ASSERT_FALSE(page->EOF_());
  EXPECT_EQ(page->Field("GuestId").toText(), "6002") << "newest first, the second one";
  page->MoveNext();
  EXPECT_TRUE(page->EOF_());

  EXPECT_FALSE(messages.HasMessage("6001' OR '1'='1"));
  const std::vector<std::string> both = {"6001", "6002"};
  messages.SetDisplay(both, 2);
  EXPECT_EQ(Value("SELECT group_concat(IsDisplay) FROM GuestList16 WHERE GuestId IN ('6001','6002')"), "2,2");
  EXPECT_EQ(messages.Title("6001").value_or("(none)"), "产品价格咨询");
  EXPECT_FALSE(messages.Title("nope"));
  messages.Reply("6001", "管理员", kQuoted);
  EXPECT_EQ(messages.Count(), 3) << "a reply opens no thread";
  auto replies = messages.Replies("6001");
  ASSERT_FALSE(replies->EOF_());
  EXPECT_EQ(replies->Field("txtBody").toText(), kQuoted);
  EXPECT_EQ(Value("SELECT reNum FROM GuestList16 WHERE GuestId = '6001'"), "1");
  EXPECT_EQ(Value("SELECT txtTitle || '|' || txtName FROM GuestList16 WHERE pGuestId = '6001' AND txtBody = ?",
                  {kQuoted}),
            "回复：产品价格咨询|管理员");
  const std::string reply = Value("SELECT GuestId FROM GuestList16 WHERE pGuestId = '6001'");
  messages.Delete(std::vector<std::string>{reply});
  EXPECT_EQ(Value("SELECT reNum FROM GuestList16 WHERE GuestId = '6001'"), "0") << "the reply is uncounted";
  messages.Reply("6001", "管理员", "again");
  const std::string again = Value("SELECT GuestId FROM GuestList16 WHERE pGuestId = '6001'");
  messages.Delete(std::vector<std::string>{"6001", again});
  EXPECT_EQ(messages.Count(), 2) << "a message goes with its replies, a reply gone with it is no error";
  EXPECT_EQ(Value("SELECT count(*) FROM GuestList16 WHERE pGuestId = '6001'"), "0");
}

TEST_F(Repositories, Orders) {
  OrderRepository orders(connection, "17");
  ASSERT_TRUE(orders.Exists());
  connection->Run("DELETE FROM OnlineOrdList17");  // the demo's own order
  connection->Run("INSERT INTO OnlineOrdList17 (FreedId, FreedIP, FreedTime, r_701) VALUES (?, '1.2.3.4', ?, ?)",
                  {kQuoted, "2026-01-02 03:04:05", "张三"});
  connection->Run("INSERT INTO OnlineOrdList17 (FreedId, FreedTime) VALUES ('F2', '2026-01-03 00:00:00')");
  std::vector<std::string> labels;
  for (const auto& field : orders.Fields()) labels.push_back(field.column() + "=" + field.label);
  EXPECT_EQ(labels, (std::vector<std::string>{"r_701=姓名", "r_702=电话", "r_703=产品", "r_704=备注"}));
  using Filter = OrderRepository::Filter;
  EXPECT_EQ(orders.Count(Filter::kAll), 2);
  auto page = orders.Page(Filter::kAll, 0, 20);
  EXPECT_EQ(page->Field("FreedId").toText(), "F2");
  auto found = orders.Find(kQuoted);
  ASSERT_FALSE(found->EOF_());
  EXPECT_EQ(found->Field("r_701").toText(), "张三");
  EXPECT_TRUE(orders.Find("F2' OR '1'='1")->EOF_());

  orders.SetHandled(std::vector<std::string>{kQuoted, "F2' OR '1'='1"}, true);
  EXPECT_EQ(orders.Count(Filter::kHandled), 1);
  EXPECT_EQ(orders.Page(Filter::kPending, 0, std::nullopt)->Field("FreedId").toText(), "F2");
  EXPECT_EQ(orders.Page(Filter::kHandled, 0, std::nullopt)->Field("FreedId").toText(), kQuoted);
  orders.SetHandled(std::vector<std::string>{kQuoted}, false);
  EXPECT_EQ(orders.Count(Filter::kPending), 2);
  orders.Delete(std::vector<std::string>{kQuoted, "F2' OR '1'='1"});
  EXPECT_EQ(Value("SELECT group_concat(FreedId) FROM OnlineOrdList17"), "F2");
}

TEST_F(Repositories, Questionnaires) {
  connection->ExecuteScript(
      "DELETE FROM Controls_QuestionNaire; DELETE FROM Controls_QuestionNaire_Detail;"
      "INSERT INTO Controls_QuestionNaire (QuestionId, Title, qType) VALUES "
      "('q1', 'First', '1'), ('q2', 'Second', '0');"
      "INSERT INTO Controls_QuestionNaire_Detail (QuestionId, qDetailId, qContent, paixu) VALUES "
      "('q1', 'd2', 'b', 2), ('q1', 'd1', 'a', 1);");
  const auto questions = QuestionnaireRepository(connection).All();
  ASSERT_EQ(questions.size(), 2u);
  EXPECT_EQ(questions[0].id + questions[0].title + questions[0].kind, "q1First1");
  EXPECT_EQ(questions[0].answers, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(questions[1].id, "q2");
  EXPECT_TRUE(questions[1].answers.empty());
}

TEST_F(Repositories, Categories) {
  const auto board = ContentBoard::Find(connection, "13");
  ASSERT_TRUE(board);
  CategoryRepository categories(connection, *board);
  const std::size_t before = categories.All().size();
  categories.Add(kQuoted, "0", 99);
  auto all = categories.All();
  ASSERT_EQ(all.size(), before + 1);
  const ContentCategory added = all.back();
  EXPECT_EQ(added.name, kQuoted);
  EXPECT_EQ(Value("SELECT BoardName FROM ns_Board WHERE oBoardId = '13' AND BoardId = ?", {added.id}), kQuoted);
  categories.Update(added.id, "renamed", 98);
  EXPECT_EQ(categories.All().back().name, "renamed");
  EXPECT_EQ(Value("SELECT BoardName FROM ns_Board WHERE oBoardId = '13' AND BoardId = ?", {added.id}), "renamed");
  EXPECT_EQ(categories.RecordCount(added.id), 0);
  EXPECT_GT(categories.RecordCount(all.front().id), 0);
  categories.Delete(added.id);
  EXPECT_EQ(categories.All().size(), before);
  EXPECT_EQ(Value("SELECT COUNT(*) FROM ns_Board WHERE oBoardId = '13' AND BoardId = ?", {added.id}), "0");
}

std::vector<std::string> Titles(host::Recordset& rs) {
  std::vector<std::string> titles;
  for (; !rs.EOF_(); rs.MoveNext()) titles.push_back(rs.Field(1).toText());
  return titles;
}

TEST_F(Repositories, ContentRecords) {
  const auto board = ContentBoard::Find(connection, "15");
  ASSERT_TRUE(board);
  ContentRepository records(connection, *board);
  const auto columns = records.ColumnNames();
  EXPECT_NE(std::find(columns.begin(), columns.end(), "FileUrl"), columns.end());

  std::vector<std::string> ids;
  for (const std::string title : {"50% off", "a_b", "it's", "plain 50 off", "axb"}) {
    ids.push_back(records.Save("", "", title, [&](host::Recordset& rs) {
      rs.SetField("ProName", title);
      rs.SetField("FileUrl", "/upd/" + title);
    }));
  }
  EXPECT_EQ(*Titles(*records.List("%")).begin(), "50% off");
  EXPECT_EQ(Titles(*records.List("%")).size(), 1u);
  EXPECT_EQ(Titles(*records.List("_")), std::vector<std::string>{"a_b"});
  EXPECT_EQ(Titles(*records.List("'")), std::vector<std::string>{"it's"});
  EXPECT_EQ(Titles(*records.List("50")), (std::vector<std::string>{"plain 50 off", "50% off"}));

  const std::string id = ids[2];
  EXPECT_TRUE(records.Exists(id));
  EXPECT_FALSE(records.Exists(id + "' OR '1'='1"));
  auto found = records.Find(id);
  ASSERT_FALSE(found->EOF_());
  EXPECT_EQ(found->Field("FileUrl").toText(), "/upd/it's");
  EXPECT_FALSE(found->Field("CreateTime").isNull());
  EXPECT_EQ(Value("SELECT ProName FROM FileList WHERE oBoardId = '15' AND ProId = ?", {id}), "it's");

  EXPECT_EQ(records.Save(id, "c1", kQuoted, [&](host::Recordset& rs) { rs.SetField("ProName", kQuoted); }), id);
  EXPECT_EQ(records.Find(id)->Field("ProName").toText(), kQuoted);
  EXPECT_EQ(Value("SELECT ProName || '|' || ProBoardId FROM FileList WHERE oBoardId = '15' AND ProId = ?", {id}),
            kQuoted + "|c1");
  records.Delete(id);
  EXPECT_FALSE(records.Exists(id));
  EXPECT_EQ(Value("SELECT COUNT(*) FROM FileList WHERE oBoardId = '15' AND ProId = ?", {id}), "0");
}

TEST_F(Repositories, SiteSettings) {
  SiteSettingsRepository settings(connection);
  EXPECT_EQ(settings.SiteName(), "华星科技有限公司");
  settings.StoreSiteName("1001", kQuoted);
  EXPECT_EQ(settings.SiteName(), kQuoted);
  connection->Run("INSERT INTO SiteMod (ModId) VALUES ('1002')");
  settings.StoreSiteName("1002", "second");
  auto templates = settings.Templates();
  std::vector<std::string> rows;
  for (; !templates->EOF_(); templates->MoveNext()) {
    rows.push_back(templates->Field("ModId").toText() + "=" + templates->Field("SiteName").toText());
  }
  EXPECT_EQ(rows, (std::vector<std::string>{"1001=" + kQuoted, "1002=second"}));
  connection->Run("INSERT INTO UpdLog (LogId, UpdTime, UpdContent, IsUpd) VALUES ('u1', '2026-01-01', ?, 1)",
                  {kQuoted});
  auto updates = settings.Updates();
  ASSERT_FALSE(updates->EOF_());
  EXPECT_EQ(updates->Field("UpdContent").toText(), kQuoted);
  EXPECT_EQ(updates->Field("UpdState").toText(), "已应用");
}

TEST_F(Repositories, Controls) {
  connection->Run(
      "INSERT INTO Controls (ControlsId, ControlsName, ParametersArry, ColtrolsType, ColtrolsTypeSec, useArea) "
      "VALUES ('c9', ?, 'a=1', ?, 'Sub', '1001'), ('c10', 'other', '', 'T', 'S', '1002')",
      {kQuoted, kQuoted});
  connection->Run("INSERT INTO ControlsClass (ColtrolsType, ColtrolsTypeSec, ClassName, ClassFunction) VALUES "
                  "(?, 'Sub', 'WebFunction', 'Show')",
                  {kQuoted});
  ControlRepository controls(connection);
  const auto control = controls.FindByName(kQuoted);
  ASSERT_TRUE(control);
  EXPECT_EQ(control->parameters, "a=1");
  EXPECT_EQ(control->type, kQuoted);
  EXPECT_FALSE(controls.FindByName("x' OR '1'='1"));
  const auto kind = controls.FindKind(control->type, control->subType);
  ASSERT_TRUE(kind);
  EXPECT_EQ(kind->className + "." + kind->method, "WebFunction.Show");
  EXPECT_TRUE(controls.KindExists(Variant(kQuoted), Variant("Sub")));
  EXPECT_FALSE(controls.KindExists(Variant(kQuoted), Variant("Other")));
  EXPECT_FALSE(controls.FindById("c9", "1001")->EOF_());
  EXPECT_TRUE(controls.FindById("c10", "1001")->EOF_()) << "another template's tag";
  bool listed = false;
  for (auto rs = controls.ListForTemplate("1001"); !rs->EOF_(); rs->MoveNext()) {
    EXPECT_NE(rs->Field("ControlsId").toText(), "c10");
    if (rs->Field("ControlsId").toText() == "c9") listed = rs->Field("KindName").toText().empty();
  }
  EXPECT_TRUE(listed);
  bool kindListed = false;
  for (auto rs = controls.Kinds(); !rs->EOF_(); rs->MoveNext()) {
    kindListed = kindListed || rs->Field("ColtrolsType").toText() == kQuoted;
  }
  EXPECT_TRUE(kindListed);
}

}  // namespace
