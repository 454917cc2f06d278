// Every form and query field the public server takes, sent values a visitor
// may make up: each gets its defined answer, the site database changes only
// where the form stores what was sent (and then stores exactly that), and
// nothing sent comes back unescaped or shows how the server works inside.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "host/data/connection.h"
#include "host/data/recordset.h"
#include "host/text.h"
#include "server/http/request_decoding.h"
#include "tests/server/bad_input.h"
#include "tests/server/served_site.h"
#include "tests/support/http_probe.h"
#include "tests/support/site_snapshot.h"
#include "tests/support/test_host.h"

namespace fs = std::filesystem;
using namespace zefra;
using zefra::testing::BadValue;
using zefra::testing::BadValues;
using zefra::testing::ExpectNothingLeaks;
using zefra::testing::HttpGet;
using zefra::testing::HttpPost;
using zefra::testing::HttpProbeAnswer;
using zefra::testing::LooksEscaped;
using zefra::testing::SiteSnapshot;

namespace {

using Fields = std::vector<std::pair<std::string, std::string>>;

// One field a visitor can send to one address: a query field (the value goes
// at the end of `target`) or a field of a posted form (`fields` holds sound
// values of the whole form). A form that stores adds at most one row to
// `table` per post (exactly one for its sound values); a stored text field
// (`column` named as the field) holds the text sent, escaped where the
// engine escapes request values. Anything else leaves the database as it was.
struct FormRow {
  const char* form;
  const char* target;
  Fields fields;
  const char* field;
  std::string sound;          // a value the field takes in normal use (query fields)
  std::vector<int> statuses;  // the answers any value may get
  const char* table = nullptr;  // where a post stores; for a query field, a table that counts views
  const char* column = nullptr;
  bool escaped = false;    // stored as the engine's safe request value
  bool needsCode = false;  // the form checks the verification code of the session
};

const std::vector<FormRow>& Rows() {
  static const Fields kMessage = {{"withBoard", "16"}, {"GuestBoardId", "601"}, {"pGuestId", "0"},
                                  {"txtName", "访客"}, {"txtWebSiteUrl", "http://"}, {"txtTitle", "一条留言"},
                                  {"txtBody", "留言内容"}, {"TextBoxRegisterCode", zefra::testing::PlainServedSite::kCode}};
  static const Fields kOrder = {{"sType", "ov_frm_ord_post"}, {"oBoardId", "17"}, {"r_701", "张三"},
                                {"r_702", "0571-1234567"}, {"r_703", "2"}, {"r_704", "需要两台"}};
  static const Fields kLogin = {{"FromUrl", "/manager/index.asp"}, {"password", "not-the-password"}};
  static const Fields kMember = {{"UserName", "会员"}, {"PassWord", "not-the-password"}, {"Submit", "登 录"}};
  static const Fields kVote = {{"QuestionId", "Q1"}, {"qContent", "Q1a"}};
  const auto message = [](const char* field, const char* column) {
    return FormRow{"guestbook post", "/16/?sType=POST", kMessage, field, "", {200, 302}, "GuestList16", column,
                   true, true};
  };
  const auto order = [](const char* field) {
    return FormRow{"order", "/17/", kOrder, field, "", {200}, "OnlineOrdList17", field};
  };
  // A query field: the page, or a refusal through the error page.
  const auto query = [](const char* form, const char* target, const char* field, const char* sound,
                        const char* counter = nullptr) {
    return FormRow{form, target, {}, field, sound, {200, 302}, counter};
  };
  static const std::vector<FormRow> rows = {
      message("txtName", "txtName"),
      message("txtTitle", "txtTitle"),
      message("txtBody", "txtBody"),
      message("txtWebSiteUrl", nullptr),
      message("GuestBoardId", "GuestBoardId"),
      message("pGuestId", nullptr),
      message("withBoard", nullptr),
      message("TextBoxRegisterCode", nullptr),
      order("r_701"),
      order("r_703"),
      order("r_704"),
      order("oBoardId"),
      {"back-office login", "/manager/default.asp", kLogin, "password", "", {200}},
      {"back-office login", "/manager/default.asp", kLogin, "FromUrl", "", {200}},
      // The member login and the vote go to pages the site supplies; this one has neither.
      {"member login", "/user/Login.asp?sType=LOGIN", kMember, "UserName", "", {200}},
      {"member login", "/user/Login.asp?sType=LOGIN", kMember, "PassWord", "", {200}},
      {"questionnaire vote", "/main/QuestionNaire.asp", kVote, "QuestionId", "", {404}},
      {"questionnaire vote", "/main/QuestionNaire.asp", kVote, "qContent", "", {404}},
      {"questionnaire result", "/main/QuestionNaire.asp?QuestionId=", {}, "QuestionId", "Q1", {404}},
      query("questionnaire page", "/22/?me_Page=", "me_Page", "1"),
      query("news search", "/13/?global_search=1&NewsTitle=", "NewsTitle", "新闻"),
      query("news list", "/13/?me_Page=", "me_Page", "2"),
      query("news list", "/13/?NewsBoardId=", "NewsBoardId", "301"),
      query("news detail", "/13/NewsDetail.asp?NewsId=", "NewsId", "3001", "NewsList13"),
      query("product list", "/14/?ProBoardId=", "ProBoardId", "401"),
      query("product detail", "/14/ProsDetail.asp?ProId=", "ProId", "4001", "ProList14"),
      query("download list", "/15/?ProBoardId=", "ProBoardId", "501"),
      query("download detail", "/15/FileDetail.asp?ProId=", "ProId", "5001", "FileList15"),
      {"download", "/main/DownLoad.asp?oBoardId=15&ProId=", {}, "ProId", "5001", {200, 404}, "FileList15"},
      query("guestbook list", "/16/?GuestBoardId=", "GuestBoardId", "601"),
      query("guestbook thread", "/16/GuestDetail.asp?GuestId=", "GuestId", "6001", "GuestList16"),
      query("error page", "/Err.asp?info=", "info", "出错了"),
      query("success page", "/Suc.asp?info=x&ToUrl=", "ToUrl", "/13/"),
      query("login page", "/user/Login.asp?FromUrl=", "FromUrl", "/13/"),
      query("no-right page", "/User/NoRight.asp?NoRightInfo=", "NoRightInfo", "没有权限"),
      query("verification code", "/include/Radcode.asp?t=", "t", "1"),
  };
  return rows;
}

fs::path MadeDemoSite(const fs::path& root) {
  zefra::testing::MakeDemoSite(root);
  zefra::testing::AddQuestionnaireBoard(root);
  return root;
}

class BadInput : public ::testing::Test {
 protected:
  HttpProbeAnswer Send(const FormRow& row, const std::string& bytes) {
    const int port = served_.port();
    if (row.fields.empty()) return HttpGet(port, row.target + server::PercentEncode(bytes, false));
    std::vector<std::string> headers = {"Content-Type: application/x-www-form-urlencoded"};
    if (row.needsCode) headers.push_back(served_.VisitorWithCode());
    return HttpPost(port, row.target, zefra::testing::FormBodyWith(row.fields, row.field, bytes), headers);
  }

  std::int64_t RowCount(const char* table) {
    auto db = host::Connection::Create((root_ / "database" / "site.db").string());
    return db->Execute(std::string("SELECT COUNT(*) FROM ") + table)->Field(0).toInteger();
  }

  std::string LastValue(const char* table, const char* column) {
    auto db = host::Connection::Create((root_ / "database" / "site.db").string());
    auto rs = db->Execute(std::string("SELECT ") + column + " FROM " + table + " ORDER BY rowid DESC LIMIT 1");
    return rs->EOF_() ? std::string() : rs->Field(0).toText();
  }

  zefra::testing::TempDir dir_;
  fs::path root_ = MadeDemoSite(dir_.path() / "demo");
  zefra::testing::PlainServedSite served_{root_};
};

// The sound value of the row's field, as sent.
std::string SoundBytes(const FormRow& row) {
  for (const auto& [name, value] : row.fields) {
    if (name == row.field) return text::ToCp936(value);
  }
  return text::ToCp936(row.sound);
}

}  // namespace

TEST_F(BadInput, EveryFieldGetsItsAnswerAndStoresNothingElse) {
  for (const FormRow& row : Rows()) {
    // A query value stays within what a request head may hold; a posted one goes further.
    std::vector<BadValue> values = BadValues(row.fields.empty() ? 4000 : 30000);
    values.insert(values.begin(), BadValue{"sound", SoundBytes(row)});
    const bool stores = !row.fields.empty() && row.table;
    const SiteSnapshot before = stores ? SiteSnapshot() : SiteSnapshot::Take(root_);
    for (const BadValue& value : values) {
      const std::string where = std::string(row.form) + " " + row.field + " = " + value.name;
      const std::int64_t rowsBefore = stores ? RowCount(row.table) : 0;
      const HttpProbeAnswer answer = Send(row, value.bytes);
      EXPECT_NE(std::find(row.statuses.begin(), row.statuses.end(), answer.status), row.statuses.end())
          << where << ": status " << answer.status;
      ExpectNothingLeaks(answer, root_.string(), where);
      if (!stores) {
        // The views this answer counted are written now, not in a later row's step.
        ASSERT_TRUE(served_.FlushViews());
        SiteSnapshot after = SiteSnapshot::Take(root_);
        // A detail page counts its views: that table aside, nothing changes.
        if (row.table) after.tables[row.table] = before.tables.at(row.table);
        EXPECT_TRUE(before.tables == after.tables) << where << " changed the site database";
        continue;
      }
      const std::int64_t added = RowCount(row.table) - rowsBefore;
      if (std::string(value.name) == "sound") {
        EXPECT_EQ(added, 1) << where;
      } else {
        EXPECT_TRUE(added == 0 || added == 1) << where << " added " << added << " rows";
      }
      if (added != 1 || !row.column || !value.isText) continue;
      const std::string stored = LastValue(row.table, row.column);
      const std::string sent = text::FromCp936(value.bytes);
      if (row.escaped) {
        EXPECT_TRUE(LooksEscaped(stored)) << where << " stored " << stored;
        EXPECT_GE(stored.size(), sent.size()) << where;
      } else {
        EXPECT_EQ(stored, sent) << where;
      }
    }
  }
  // What the visitors posted, shown on the guestbook's pages.
  for (const char* page : {"/16/", "/16/GuestDetail.asp?GuestId=6001"}) {
    ExpectNothingLeaks(HttpGet(served_.port(), page), root_.string(), page);
  }
  // Nobody logged in as a member: the page offers the login form beside the questionnaire.
  const std::string interaction = text::FromCp936(HttpGet(served_.port(), "/22/").body);
  EXPECT_NE(interaction.find("您从哪里知道我们"), std::string::npos);
  EXPECT_NE(interaction.find("action=/user/Login.asp?sType=LOGIN"), std::string::npos);
}
