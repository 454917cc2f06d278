// Every form and query field of the back office, sent by the logged-in owner
// (with the login's form token) values the browser does not make: each gets
// its defined answer, a refused one changes nothing, an accepted one changes
// only the tables of its form and stores the text sent, nothing outside the
// site is touched, and the pages that show the values back escape them.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "host/data/connection.h"
#include "host/data/recordset.h"
#include "host/site_config.h"
#include "host/text.h"
#include "server/http/request_decoding.h"
#include "tests/server/bad_input.h"
#include "tests/server/picture_files.h"
#include "tests/server/served_site.h"
#include "tests/support/http_probe.h"
#include "tests/support/site_snapshot.h"
#include "tests/support/test_host.h"

namespace fs = std::filesystem;

namespace zefra::testing {
namespace {

using Fields = std::vector<std::pair<std::string, std::string>>;

// One field of the back office: a query field (the value goes at the end of
// `target`) or a field of a posted form (`fields` holds sound values of the
// whole form; `upload`: the field is the file name of the form's picture).
// The sound value gets the first of `statuses` (and, for a form that
// changes the site, is accepted). A post the server accepts may change the
// tables `changes` (with "*": any, as a new board makes its own) and, when
// `writesFiles`, the site's files; `column` of the first table then holds the
// text sent (`escaped`: as the engine's safe request value). Anything else
// leaves the site as it was.
struct OfficeRow {
  const char* form;
  std::string target;
  Fields fields;
  const char* field;
  std::string sound;  // a value the field takes in normal use (query fields)
  std::vector<int> statuses;
  std::vector<std::string> changes = {};
  const char* column = nullptr;
  bool escaped = false;
  bool writesFiles = false;
  bool upload = false;
};

OfficeRow Query(const char* form, std::string target, const char* field, std::string sound,
                std::vector<int> statuses = {200, 404}) {
  return {form, std::move(target), {}, field, std::move(sound), std::move(statuses)};
}

// All files under `folder` but those of `skip`, with their bytes.
std::map<std::string, std::string> FilesOutside(const fs::path& folder, const fs::path& skip) {
  std::map<std::string, std::string> files;
  for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator(); ++it) {
    if (it->path() == skip) {
      it.disable_recursion_pending();
      continue;
    }
    if (!it->is_regular_file()) continue;
    std::ifstream in(it->path(), std::ios::binary);
    files[it->path().string()] = std::string(std::istreambuf_iterator<char>(in), {});
  }
  return files;
}

// A redirect other than to the error page, or the back office's script saying it was done.
bool Accepted(const HttpProbeAnswer& answer) {
  if (answer.status == 302) return !StartsWithNoCase(answer.header("location"), "/Err.asp");
  return answer.status == 200 && answer.body.find("alertD(") != std::string::npos &&
         answer.body.find("',2);") != std::string::npos;
}

// The demo site with an administrator password, and files beside it named as
// the site's own: a path leaving the site finds them.
fs::path OwnedDemoSite(const fs::path& folder) {
  const fs::path root = folder / "site";
  MakeDemoSite(root);
  host::SiteConfig config = host::SiteConfig::Load(root.string());
  config.adminPasswordHash = QuickPasswordHash("right-password");
  config.Save();
  for (const char* bait : {"database/site.db", "site.toml", "bak/site.zip"}) {
    WriteCp936(folder / bait, "outside the site");
  }
  // An order and a questionnaire to show, a category without records, a template not in use.
  auto db = host::Connection::Create((root / "database" / "site.db").string());
  db->ExecuteScript(
      "INSERT INTO OnlineOrdList17 (FreedId, FreedIP, FreedTime, r_701, r_702, r_703, r_704) VALUES "
      "('F1', '127.0.0.1', '2026-01-02 03:04:05', '张三', '0571-1234567', '2', '两台');"
      "INSERT INTO ns_Board13 (BoardId, BoardName, parentId, Board_OrderBy) VALUES ('304', '空分类', '0', 4);"
      "INSERT INTO ns_Board (oBoardId, BoardId, BoardName, parentId, Board_OrderBy) VALUES "
      "('13', '304', '空分类', '0', 4);"
      "INSERT INTO SiteMod (ModId) VALUES ('1002');");
  WriteCp936(root / "main" / "1002" / "SysMod" / "Default.asp", "<p>另一个模板</p>");
  AddQuestionnaireBoard(root);
  return root;
}

class BackOfficeBadInput : public ::testing::Test {
 protected:
  void SetUp() override {
    cookie_ = LoggedIn(served_.port());
    token_ = FormToken(served_.port(), cookie_);
  }

  HttpProbeAnswer Send(const OfficeRow& row, const std::string& bytes) {
    const int port = served_.port();
    if (row.fields.empty()) return Followed(HttpGet(port, row.target + server::PercentEncode(bytes, false), {cookie_}));
    Fields fields = row.fields;
    fields.emplace_back("ManagerToken", token_);
    if (!row.upload) {
      return Followed(HttpPost(port, row.target, FormBodyWith(fields, row.field, bytes),
                               {cookie_, "Content-Type: application/x-www-form-urlencoded"}));
    }
    const std::string boundary = "----bad-input-7303";
    std::string body;
    for (const auto& [name, value] : fields) {
      body += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + name + "\"\r\n\r\n" +
              text::ToCp936(value) + "\r\n";
    }
    body += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"Upload\"; filename=\"" + bytes +
            "\"\r\nContent-Type: image/png\r\n\r\n" + PictureFiles::Make(8, 8, ".png") + "\r\n--" + boundary +
            "--\r\n";
    return Followed(
        HttpPost(port, row.target, body, {cookie_, "Content-Type: multipart/form-data; boundary=" + boundary}));
  }

  // As a browser does, the login goes on with the cookie a password change gives (the old one has ended).
  HttpProbeAnswer Followed(HttpProbeAnswer answer) {
    for (const auto& line : answer.all("set-cookie")) {
      if (line.rfind("Manager=", 0) == 0 && line.rfind("Manager=;", 0) != 0) {
        cookie_ = "Cookie: " + line.substr(0, line.find(';'));
        token_ = FormToken(served_.port(), cookie_);
      }
    }
    return answer;
  }

  std::int64_t Count(const std::string& sql, const std::string& value) {
    auto db = host::Connection::Create((root_ / "database" / "site.db").string());
    return db->QueryValue(sql, {value})->toInteger();
  }

  void Check(const std::vector<OfficeRow>& rows) {
    for (const OfficeRow& row : rows) {
      // A query value stays within what a request head may hold; a posted one goes further.
      std::vector<BadValue> values = BadValues(row.fields.empty() ? 4000 : 30000);
      std::string sound = text::ToCp936(row.sound);
      for (const auto& [name, value] : row.fields) {
        if (name == row.field) sound = text::ToCp936(value);
      }
      values.insert(values.begin(), BadValue{"sound", sound});
      SiteSnapshot after = SiteSnapshot::Take(root_);
      for (const BadValue& value : values) {
        const std::string where = std::string(row.form) + " " + row.field + " = " + value.name;
        const SiteSnapshot before = std::move(after);
        const auto outsideBefore = FilesOutside(dir_.path(), root_);
        const HttpProbeAnswer answer = Send(row, value.bytes);
        if (value.name == std::string("sound")) {
          EXPECT_EQ(answer.status, row.statuses.front()) << where << " " << answer.header("location");
          if (!row.fields.empty() && !row.changes.empty()) {
            EXPECT_TRUE(Accepted(answer)) << where;
          }
        } else {
          EXPECT_NE(std::find(row.statuses.begin(), row.statuses.end(), answer.status), row.statuses.end())
              << where << ": status " << answer.status;
        }
        ExpectNothingLeaks(answer, root_.string(), where);
        EXPECT_TRUE(FilesOutside(dir_.path(), root_) == outsideBefore) << where << " changed a file outside the site";
        after = SiteSnapshot::Take(root_);
        // A query that changes the site (a batch of static pages) answers with its progress.
        const bool accepted =
            !row.changes.empty() && (row.fields.empty() ? answer.status == 200 : Accepted(answer));
        if (!accepted || !row.writesFiles) {
          EXPECT_TRUE(before.files == after.files) << where << " changed a file";
        }
        if (!accepted) {
          EXPECT_TRUE(before.tables == after.tables) << where << " changed the site database";
          continue;
        }
        if (std::find(row.changes.begin(), row.changes.end(), "*") == row.changes.end()) {
          std::set<std::string> names;
          for (const auto& [table, _] : before.tables) names.insert(table);
          for (const auto& [table, _] : after.tables) names.insert(table);
          for (const std::string& table : names) {
            // SQLite's own record of the last row ids.
            if (table == "sqlite_sequence") continue;
            if (std::find(row.changes.begin(), row.changes.end(), table) != row.changes.end()) continue;
            const auto was = before.tables.find(table);
            const auto is = after.tables.find(table);
            EXPECT_TRUE(was != before.tables.end() && is != after.tables.end() && was->second == is->second)
                << where << " changed table " << table;
          }
        }
        if (!row.column || !value.isText) continue;
        const std::string table = row.changes.front();
        if (row.escaped) {
          // Line breaks are stored as "<BR>".
          const std::string markup = "instr(replace(" + std::string(row.column) + ", '<BR>', ''), ?) > 0";
          EXPECT_EQ(Count("SELECT COUNT(*) FROM " + table + " WHERE " + markup, "<"), 0) << where;
        } else {
          EXPECT_GE(Count("SELECT COUNT(*) FROM " + table + " WHERE " + row.column + " = ?",
                          text::FromCp936(value.bytes)),
                    1)
              << where << " did not store the text sent";
        }
      }
    }
  }

  // The pages that show what the rows stored.
  void ExpectShownEscaped(const std::vector<std::string>& pages) {
    for (const std::string& page : pages) {
      const HttpProbeAnswer answer = HttpGet(served_.port(), page, {cookie_});
      EXPECT_EQ(answer.status, 200) << page;
      ExpectNothingLeaks(answer, root_.string(), page);
    }
  }

  TempDir dir_;
  fs::path root_ = OwnedDemoSite(dir_.path());
  PlainServedSite served_{root_};
  std::string cookie_;
  std::string token_;
};

TEST_F(BackOfficeBadInput, PasswordAndSettings) {
  const Fields password = {{"OldPassword", "right-password"},
                           {"NewPassword", "right-password"},
                           {"NewPassword2", "right-password"}};
  const Fields settings = {{"SiteName", "华星科技"}, {"LinkMode", "1"}, {"Shop", "0"}};
  const auto settingsRow = [&](const char* field, const char* column) {
    return OfficeRow{"settings", "/manager/settings_save.asp", settings, field, "", {302, 400},
                     {"BoardLan", "SiteSetting"}, column};
  };
  Check({
      // Stored in the settings file, beside the site's files.
      {"password", "/manager/password_save.asp", password, "NewPassword", "", {302, 400}, {"*"}, nullptr, false,
       true},
      {"password", "/manager/password_save.asp", password, "OldPassword", "", {302, 400}, {"*"}, nullptr, false,
       true},
      settingsRow("SiteName", "SiteName"),
      settingsRow("LinkMode", nullptr),
      settingsRow("Shop", nullptr),
  });
  ExpectShownEscaped({"/manager/settings.asp", "/manager/index.asp"});
}

TEST_F(BackOfficeBadInput, Boards) {
  const Fields add = {{"BoardName", "新栏目"}, {"BoardType", "NewsInfo"}, {"BoardFloat", "0"},
                      {"ProRanked", ""},       {"BoardContent", ""},    {"IsDisplay", "显示"}};
  const Fields link = {{"BoardName", "外部链接"}, {"BoardType", "DiyUrl"}, {"BoardFloat", "0"},
                       {"ProRanked", "9"},        {"BoardContent", "/13/"}, {"IsDisplay", "显示"}};
  const Fields update = {{"BoardId", "12"},  {"BoardName", "公司简介"}, {"BoardType", "PageFile"},
                         {"BoardFloat", "0"}, {"ProRanked", "2"},        {"BoardContent", ""},
                         {"IsDisplay", "显示"}};
  // A new board makes its tables and folders.
  const auto adding = [](const Fields& form, const char* field, const char* column = nullptr) {
    return OfficeRow{"board add", "/manager/board_add.asp", form, field, "", {302, 400}, {"Board", "*"}, column, false,
                     true};
  };
  const auto updating = [&](const char* field, const char* column = nullptr) {
    return OfficeRow{"board update", "/manager/board_update.asp", update, field, "", {302, 400, 404}, {"Board"},
                     column};
  };
  Check({
      Query("board edit", "/manager/board_edit.asp?BoardId=", "BoardId", "12"),
      adding(add, "BoardName", "BoardName"),
      adding(add, "BoardType"),
      adding(add, "BoardFloat"),
      adding(add, "ProRanked"),
      adding(add, "IsDisplay"),
      adding(link, "BoardContent", "BoardContent"),
      updating("BoardId"),
      updating("BoardName", "BoardName"),
      updating("BoardType"),
      updating("BoardFloat"),
      updating("ProRanked"),
      {"board display", "/manager/board_display.asp", {{"BoardId", "12"}}, "BoardId", "", {302, 404}, {"Board"}},
      // Board 15 holds downloads: only the box ticked ("1") lets it go.
      {"board delete", "/manager/board_delete.asp", {{"BoardId", "15"}, {"WithRecords", ""}}, "WithRecords", "",
       {409}},
      {"board delete", "/manager/board_delete.asp", {{"BoardId", "21"}, {"WithRecords", ""}, {"Confirmed", "1"}}, "BoardId", "",
       {302, 404, 409}, {"*"}, nullptr, false, true},
  });
  ExpectShownEscaped({"/manager/boards.asp", "/manager/board_edit.asp?BoardId=12", "/manager/content.asp"});
}

TEST_F(BackOfficeBadInput, ContentLists) {
  Check({
      Query("content boards", "/manager/content.asp?BoardId=", "BoardId", "13"),
      Query("content search", "/manager/content.asp?BoardId=13&q=", "q", "新闻"),
      Query("content paging", "/manager/content.asp?BoardId=13&page=", "page", "2"),
      Query("content edit", "/manager/content_edit.asp?BoardId=13&Id=", "Id", "3001"),
      Query("content edit", "/manager/content_edit.asp?Id=3001&BoardId=", "BoardId", "13"),
      Query("categories", "/manager/categories.asp?BoardId=", "BoardId", "13"),
  });
}

TEST_F(BackOfficeBadInput, ContentSaveAndDelete) {
  const Fields news = {{"BoardId", "13"},   {"Id", ""},           {"Title", "新闻标题"},      {"CategoryId", "301"},
                       {"IsDisplay", "0"},  {"tuijian", "1"},     {"paixu", "5"},             {"NewsMemo", "摘要"},
                       {"NewsContent", "内容"}};
  const Fields product = {{"BoardId", "14"},          {"Id", ""},           {"Title", "新产品"},
                          {"CategoryId", ""},         {"ParametersVal", "99.5"}, {"item_Size", "大"},
                          {"item_Material", "钢"},    {"ProMemo", "简介"},  {"ProContent", "介绍"}};
  const Fields file = {{"BoardId", "15"}, {"Id", "5001"}, {"Title", "说明书"}, {"ProSize", "1MB"},
                       {"ProContent", "说明"}};
  const auto saving = [](const Fields& form, const char* field, const char* table, const char* shared,
                         const char* column = nullptr) {
    return OfficeRow{"content save", "/manager/content_save.asp", form, field, "", {302, 400, 404},
                     {table, shared}, column};
  };
  Check({
      saving(news, "BoardId", "NewsList13", "NewsList"),
      saving(news, "Id", "NewsList13", "NewsList"),
      saving(news, "Title", "NewsList13", "NewsList", "NewsTitle"),
      saving(news, "CategoryId", "NewsList13", "NewsList"),
      saving(news, "IsDisplay", "NewsList13", "NewsList"),
      saving(news, "tuijian", "NewsList13", "NewsList"),
      saving(news, "paixu", "NewsList13", "NewsList"),
      saving(news, "NewsMemo", "NewsList13", "NewsList", "NewsMemo"),
      saving(news, "NewsContent", "NewsList13", "NewsList", "NewsContent"),
      saving(product, "ParametersVal", "ProList14", "ProList"),
      saving(product, "item_Size", "ProList14", "ProList", "item_Size"),
      saving(file, "ProSize", "FileList15", "FileList", "ProSize"),
      // The file name of a picture: the content checks have tests of their own.
      {"content upload", "/manager/content_save.asp", product, "Upload", "photo.png", {302, 400},
       {"ProList14", "ProList"}, nullptr, false, true, true},
      {"content delete", "/manager/content_delete.asp", {{"BoardId", "13"}, {"Id", "3001"}, {"Confirmed", "1"}}, "Id", "", {302, 404},
       {"NewsList13", "NewsList"}},
  });
  ExpectShownEscaped({"/manager/content.asp?BoardId=13", "/manager/content.asp?BoardId=14",
                      "/manager/content.asp?BoardId=15", "/manager/content.asp?BoardId=13&q=%3C",
                      "/manager/content_edit.asp?BoardId=15&Id=5001"});
}

TEST_F(BackOfficeBadInput, Categories) {
  const auto category = [](const char* form, const char* target, Fields fields, const char* field,
                           const char* column = nullptr) {
    return OfficeRow{form, target, std::move(fields), field, "", {302, 400, 404, 409}, {"ns_Board13", "ns_Board"},
                     column};
  };
  const Fields categoryAdd = {{"BoardId", "13"}, {"BoardName", "新分类"}, {"Board_OrderBy", ""}, {"parentId", "0"}};
  const Fields categoryUpdate = {{"BoardId", "13"}, {"CategoryId", "301"}, {"BoardName", "公司新闻"},
                                 {"Board_OrderBy", "1"}};
  Check({
      category("category add", "/manager/category_add.asp", categoryAdd, "BoardName", "BoardName"),
      category("category add", "/manager/category_add.asp", categoryAdd, "Board_OrderBy"),
      category("category add", "/manager/category_add.asp", categoryAdd, "parentId"),
      category("category rename", "/manager/category_update.asp", categoryUpdate, "CategoryId"),
      category("category rename", "/manager/category_update.asp", categoryUpdate, "BoardName", "BoardName"),
      category("category order", "/manager/category_update.asp", categoryUpdate, "Board_OrderBy"),
      category("category delete", "/manager/category_delete.asp", {{"BoardId", "13"}, {"CategoryId", "304"}, {"Confirmed", "1"}},
               "CategoryId"),
  });
  ExpectShownEscaped({"/manager/categories.asp?BoardId=13"});
}

TEST_F(BackOfficeBadInput, GuestbookOrdersAndQuestionnaires) {
  const Fields display = {{"BoardId", "16"}, {"GuestId", "6001"}, {"IsDisplay", "2"}, {"page", "1"}};
  const Fields reply = {{"BoardId", "16"}, {"GuestId", "6002"}, {"ReplyBody", "谢谢您的留言"}, {"page", "1"}};
  const auto guest = [](const char* form, const char* target, const Fields& fields, const char* field,
                        const char* column = nullptr, bool escaped = false) {
    return OfficeRow{form, target, fields, field, "", {302, 400, 404}, {"GuestList16"}, column, escaped};
  };
  Check({
      Query("guestbook", "/manager/guestbook.asp?BoardId=", "BoardId", "16", {200}),
      Query("guestbook paging", "/manager/guestbook.asp?BoardId=16&page=", "page", "1", {200}),
      Query("orders", "/manager/orders.asp?BoardId=", "BoardId", "17", {200}),
      Query("orders paging", "/manager/orders.asp?BoardId=17&page=", "page", "1", {200}),
      Query("one order", "/manager/order_view.asp?BoardId=17&FreedId=", "FreedId", "F1"),
      Query("one order", "/manager/order_view.asp?FreedId=F1&BoardId=", "BoardId", "17"),
      guest("guest approve", "/manager/guest_display.asp", display, "IsDisplay"),
      guest("guest approve", "/manager/guest_display.asp", display, "GuestId"),
      guest("guest approve", "/manager/guest_display.asp", display, "BoardId"),
      guest("guest approve", "/manager/guest_display.asp", display, "page"),
      // Stored as a visitor's message body is: entity-encoded.
      guest("guest reply", "/manager/guest_reply.asp", reply, "ReplyBody", "txtBody", true),
      guest("guest reply", "/manager/guest_reply.asp", reply, "GuestId"),
      guest("guest delete", "/manager/guest_delete.asp", {{"BoardId", "16"}, {"GuestId", "6003"}, {"page", "1"}, {"Confirmed", "1"}},
            "GuestId"),
  });
  ExpectShownEscaped({"/manager/guestbook.asp?BoardId=16", "/manager/orders.asp?BoardId=17",
                      "/manager/order_view.asp?BoardId=17&FreedId=F1", "/manager/questionnaires.asp"});
}

TEST_F(BackOfficeBadInput, TemplatesTagsAndBackups) {
  const Fields tag = {{"ControlsName", "新标签"}, {"ControlsId", ""},      {"useArea", "0"},
                      {"ColtrolsType", "NewsInfo"}, {"ColtrolsTypeSec", "List"}, {"ControlsMemo", "说明"},
                      {"ControlsCode", ""},     {"IsUsed", ""},         {"NewsInfoTotalNum", "8"}};
  const Fields inPage = {{"col_f", "/main/1001/Page/21/PageFile.html"}, {"oldParametersArry", "没有这个标签"},
                         {"ControlsName", "公司简介"}, {"div_id", "n_div_1"}};
  // A new tag's name is one no other tag has.
  const auto tagRow = [&](const char* field, const char* column = nullptr) {
    Fields fields = tag;
    fields.front().second += field;
    return OfficeRow{"tag save", "/manager/ControlsPost", fields, field, "", {302, 200}, {"Controls"}, column, true};
  };
  // These answer with the back office's message script (or a redirect to the site's message pages).
  const auto templateRow = [](const char* action, const char* modId) {
    return OfficeRow{"template", std::string("/manager/SelSiteMod/") + action, {{"ModId", modId}}, "ModId", "",
                     {200, 302}, {"*"}, nullptr, false, true};
  };
  const auto backup = [](const char* type, const char* field) {
    return OfficeRow{"backup", "/manager/BakOrGet", {{"sType", type}, {"BakFile", "bak20260101000000.zip"}}, field,
                     "", {200, 302}, {"*"}, nullptr, false, true};
  };
  Check({
      templateRow("SEL", "1001"),
      templateRow("RECREATE", "1001"),
      templateRow("DELETE", "1002"),
      // Installing asks the template server: only the refusals of the id, before it is asked.
      {"template install", "/manager/SelectSysMod", {{"ModId", ""}}, "ModId", "", {302, 200}},
      tagRow("ControlsName", "ControlsName"),
      tagRow("ControlsMemo", "ControlsMemo"),
      tagRow("ColtrolsType"),
      tagRow("ColtrolsTypeSec"),
      tagRow("useArea"),
      tagRow("ControlsId"),
      tagRow("NewsInfoTotalNum", "ParametersArry"),
      // A tag in a page file of the template in use: the file is named by the form. The tag
      // named is in no file, so even the sound path is answered with the refusal.
      {"tag in page file", "/manager/ControlsSet", inPage, "col_f", "", {302, 200}},
      {"tag in page file", "/manager/ControlsSet_DEL", inPage, "col_f", "", {302, 200}},
      Query("tag editor", "/manager/controlsclass.asp?ControlsId=", "ControlsId", "7"),
      Query("tag editor", "/manager/controlsclass.asp?ColtrolsType=NewsInfo&ColtrolsTypeSec=", "ColtrolsTypeSec",
            "List"),
      Query("tag fields", "/manager/ControlsClassContent?ColtrolsTypeSec=List&ColtrolsType=", "ColtrolsType",
            "NewsInfo", {200, 302}),
      Query("board chooser", "/manager/tivra_ajax/BoardContent?BoardType=", "BoardType", "NewsInfo", {200}),
      Query("tag kinds", "/manager/tivra_ajax/GetColtrolsTypeSecVal?ColtrolsType=", "ColtrolsType", "NewsInfo",
            {200, 302}),
      Query("tag template", "/manager/tivra_ajax/clkSelDiyMod?mod_Content=", "mod_Content", "AboutCompany",
            {200, 302}),
      Query("order field", "/manager/tivra_ajax/ord_SELS?OnlineOrdVal=", "OnlineOrdVal", "1~甲$2~乙", {200}),
      backup("BAK", "BakFile"),
      backup("GET", "BakFile"),
      backup("DEL", "BakFile"),
      backup("BAK", "sType"),
  });
  ExpectShownEscaped({"/manager/selsitemod.asp", "/manager/controlslist.asp", "/manager/bakorget.asp",
                      "/manager/generate.asp", "/manager/updates.asp"});
}

// One batch of static pages: the pages it writes stay in the site.
TEST_F(BackOfficeBadInput, Generation) {
  const auto batch = [](const char* query, const char* field, const char* sound) {
    return OfficeRow{"generation", std::string("/manager/CreateHtmlContent?") + query, {}, field, sound, {200, 302},
                     {"*"}, nullptr, false, true};
  };
  Check({
      batch("num_content=2&split_content=0&newId=0&ClassType=", "ClassType", "create_newsinfo_content"),
      batch("ClassType=create_newsinfo_content&split_content=0&newId=0&num_content=", "num_content", "2"),
      batch("ClassType=create_newsinfo_content&num_content=2&newId=0&split_content=", "split_content", "0"),
      batch("ClassType=create_newsinfo_content&num_content=2&split_content=0&newId=", "newId", "0"),
  });
}

// What the site's tables hold reaches the back office's pages, the tag
// editor's writers included: each shows it as text.
TEST_F(BackOfficeBadInput, StoredTextIsShownEscaped) {
  const std::string marker = std::string("'\"><b>") + kScriptMarker + kTagMarker;
  auto db = host::Connection::Create((root_ / "database" / "site.db").string());
  for (const char* sql :
       {"UPDATE Board SET BoardName = ? WHERE BoardId IN ('12', '13')", "UPDATE ns_Board13 SET BoardName = ?",
        "UPDATE ns_Board SET BoardName = ?", "UPDATE Controls_Mod SET mod_Content_Name = ?",
        "INSERT INTO Controls_Style (FontStyle, useArea) VALUES (?, '0')",
        "UPDATE Controls_Style SET FontStyle_Name = ?", "UPDATE Controls SET ControlsName = ? WHERE ControlsId = '7'",
        "UPDATE Controls SET ControlsMemo = ? WHERE ControlsId = '7'", "UPDATE NewsList13 SET NewsTitle = ?",
        "UPDATE GuestList16 SET txtName = ?", "UPDATE GuestList16 SET txtTitle = ?",
        "UPDATE GuestList16 SET txtBody = ?", "UPDATE OnlineOrdList17 SET r_701 = ?",
        "UPDATE OnlineOrdList17 SET FreedIP = ?", "UPDATE OnlineOrd SET OnlineOrdName = ?",
        "UPDATE Controls_QuestionNaire SET Title = ?", "UPDATE Controls_QuestionNaire_Detail SET qContent = ?",
        "UPDATE BoardLan SET SiteName = ?", "INSERT INTO UpdLog (LogId, UpdContent, UpdFileName) VALUES ('U1', ?, '')",
        "UPDATE UpdLog SET UpdFileName = ?"}) {
    db->Run(sql, {marker});
  }
  // The writers that list stored names: styles, tag templates, boards and their categories.
  db->Run("UPDATE ControlsClass SET ClassAttFun = ? WHERE ColtrolsType = 'NewsInfo' AND ColtrolsTypeSec = 'List'",
          {"item_FontStyle;item_PopContent(\"HTML\",\"\",\"\");item_SysContent;item_NewsInfoContent"});
  std::vector<std::string> pages = {
      "/manager/index.asp",         "/manager/boards.asp",         "/manager/board_edit.asp?BoardId=13",
      "/manager/content.asp",       "/manager/content.asp?BoardId=13", "/manager/categories.asp?BoardId=13",
      "/manager/content_edit.asp?BoardId=13&Id=3001", "/manager/guestbook.asp", "/manager/orders.asp",
      "/manager/order_view.asp?BoardId=17&FreedId=F1", "/manager/questionnaires.asp", "/manager/controlslist.asp",
      "/manager/controlsclass.asp?ControlsId=7", "/manager/selsitemod.asp", "/manager/settings.asp",
      "/manager/updates.asp"};
  // The editor of every kind of tag, each with its own rows.
  auto kinds = db->Execute("SELECT ColtrolsType, ColtrolsTypeSec FROM ControlsClass ORDER BY Id");
  for (; !kinds->EOF_(); kinds->MoveNext()) {
    pages.push_back("/manager/controlsclass.asp?ColtrolsType=" +
                    server::PercentEncode(text::ToCp936(kinds->Field(0).toText()), false) + "&ColtrolsTypeSec=" +
                    server::PercentEncode(text::ToCp936(kinds->Field(1).toText()), false));
  }
  ExpectShownEscaped(pages);
}

}  // namespace
}  // namespace zefra::testing
