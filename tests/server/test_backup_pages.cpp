// Restoring the site from the back office's backups page over HTTP: the backup of the site made first, the
// page that says what happened, and backups sent from the owner's computer.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "host/text.h"
#include "tests/server/served_site.h"
#include "tests/support/run_command.h"

namespace zefra {
namespace {

using testing::HttpGet;
using testing::HttpPost;
using testing::HttpProbeAnswer;
using testing::kMultipartType;
using testing::Multipart;
using testing::PageText;
using testing::RunCommand;
namespace fs = std::filesystem;

// This fixture runs on a logged-in served site. Its helpers post back-office forms, read the site
// database and list the backups kept under bak/.
class BackupPagesTest : public testing::LoggedInSite {
 protected:
  // What a restore gives back: the boards' names.
  std::string Boards() {
    // The subquery orders by BoardId, so the joined names compare equal across restores.
    return Value("SELECT group_concat(BoardName, ',') FROM (SELECT * FROM Board ORDER BY BoardId)");
  }
  // Every board gets the same name, so a DISTINCT result of "changed" alone shows that no restore
  // happened.
  void RenameBoards() { site.connection()->Execute("UPDATE Board SET BoardName = 'changed'"); }

  // The names in bak/ starting with `prefix`.
  std::vector<std::string> Backups(const std::string& prefix) {
    std::vector<std::string> names;
    // Directory order is unspecified, so callers only count the names or take the only one.
    for (const auto& entry : fs::directory_iterator(site.root() / "bak")) {
      const std::string name = entry.path().filename().string();
      if (name.starts_with(prefix)) names.push_back(name);
    }
    return names;
  }

  // A backup of the site as it is now, made by the back office; its bytes.
  std::string MadeBackup(const std::string& name) {
    // The test fails unless the page reports the backup as made. The bytes returned are the
    // archive as written to bak/.
    EXPECT_NE(PageText(Post("/manager/BakOrGet", {{"sType", "BAK"}, {"BakFile", name}})).find("系统备份成功"),
              std::string::npos);
    return text::ReadFileBytes((site.root() / "bak" / name).string());
  }

  HttpProbeAnswer Upload(const std::string& fileName, const std::string& bytes, bool withToken = true) {
    FormFields fields;
    // Leaving the token out lets a test see the upload refused with 403.
    if (withToken) fields.emplace_back("ManagerToken", token);
    return HttpPost(port, "/manager/backup_upload.asp", Multipart(fields, fileName, bytes, "BakUpload"),
                    {cookie, kMultipartType});
  }
};

TEST_F(BackupPagesTest, ARestoreKeepsTheSiteAsItWasFirstAndSaysWhatItDid) {
  const std::string boards = Boards();
  MadeBackup("one.zip");
  RenameBoards();

  // The restore first backs up the site as it is, under a before-restore- name, and the page then
  // names that file.
  auto restored = Post("/manager/backup_restore.asp", {{"BakFile", "one.zip"}});
  const std::string page = PageText(restored);
  EXPECT_EQ(restored.status, 200) << page;
  EXPECT_EQ(Boards(), boards);
  const auto before = Backups("before-restore-");
  ASSERT_EQ(before.size(), 1u);
  EXPECT_NE(page.find("已从备份 one.zip 恢复网站"), std::string::npos) << page;
  EXPECT_NE(page.find("恢复前的网站已备份为 " + before[0]), std::string::npos) << page;
  EXPECT_NE(page.find("<a href=\"/manager/index.asp\">返回后台首页</a>"), std::string::npos) << page;
  // The page must not contain this phrase; it offers the link back to the back-office home
  // instead.
  EXPECT_EQ(page.find("关闭浏览器"), std::string::npos) << page;
  EXPECT_NE(PageText(HttpGet(port, "/manager/BakOrGet.asp", {cookie})).find(">" + before[0] + "</a>"),
            std::string::npos);

  // The backup made first undoes the restore; that restore keeps its own.
  ASSERT_EQ(Post("/manager/backup_restore.asp", {{"BakFile", before[0]}}).status, 200);
  // The renamed boards are back, so that backup held the site as it was just before the first
  // restore.
  EXPECT_EQ(Value("SELECT group_concat(DISTINCT BoardName) FROM Board"), "changed");
  EXPECT_EQ(Backups("before-restore-").size(), 2u);

  // The back-office operation makes it too, and keeps its own message.
  const std::string answer = PageText(Post("/manager/BakOrGet", {{"sType", "GET"}, {"BakFile", "one.zip"}}));
  EXPECT_NE(answer.find("系统恢复成功"), std::string::npos) << answer;
  // There are now three before-restore backups, one for each restore, whichever way it was asked
  // for.
  EXPECT_EQ(Backups("before-restore-").size(), 3u);
  EXPECT_EQ(Boards(), boards);
}

TEST_F(BackupPagesTest, WithoutTheBackupOfTheSiteNothingIsRestored) {
  MadeBackup("one.zip");
  RenameBoards();
  // A backup never takes site.toml in under another name: this one fails.
  fs::create_hard_link(site.root() / "site.toml", site.root() / "settings-copy.txt");

  // Without that first backup nothing is restored. The page answers 500, and the BakOrGet
  // operation shows its own message once its redirect is followed.
  auto refused = Post("/manager/backup_restore.asp", {{"BakFile", "one.zip"}});
  EXPECT_EQ(refused.status, 500);
  EXPECT_NE(PageText(refused).find("恢复前备份网站现有内容失败，没有恢复"), std::string::npos) << PageText(refused);
  const std::string answer = Followed(Post("/manager/BakOrGet", {{"sType", "GET"}, {"BakFile", "one.zip"}}));
  EXPECT_NE(answer.find("恢复前备份网站失败,没有恢复"), std::string::npos) << answer;
  EXPECT_EQ(Value("SELECT group_concat(DISTINCT BoardName) FROM Board"), "changed");
  EXPECT_TRUE(Backups("before-restore-").empty());

  // A name that leads out of bak/ gets 400, and a name that does not exist gets 404.
  const std::vector<std::pair<std::string, int>> unknown = {{"../site.toml", 400}, {"none.zip", 404}};
  for (const auto& [name, status] : unknown) {
    EXPECT_EQ(Post("/manager/backup_restore.asp", {{"BakFile", name}}).status, status) << name;
  }
  // With the last argument false the restore gets 403, and the boards stay renamed.
  EXPECT_EQ(Post("/manager/backup_restore.asp", {{"BakFile", "one.zip"}}, false).status, 403);
  EXPECT_EQ(Value("SELECT group_concat(DISTINCT BoardName) FROM Board"), "changed");
}

TEST_F(BackupPagesTest, AnUploadedBackupLandsUnderAServerNameAndIsRestored) {
  const std::string boards = Boards();
  const std::string bytes = MadeBackup("mine.zip");
  fs::remove(site.root() / "bak" / "mine.zip");
  RenameBoards();

  // The sent name mixes Windows and relative path pieces. The file is still kept under a
  // server-made uploaded- name inside bak/, readable and writable by the owner only, and nothing
  // named after it appears at the site root.
  auto restored = Upload("..\\..\\C:\\我的备份\\../site.toml.zip", bytes);
  const std::string page = PageText(restored);
  EXPECT_EQ(restored.status, 200) << page;
  EXPECT_EQ(Boards(), boards);
  const auto uploaded = Backups("uploaded-");
  ASSERT_EQ(uploaded.size(), 1u);
  EXPECT_EQ(text::ReadFileBytes((site.root() / "bak" / uploaded[0]).string()), bytes);
  EXPECT_EQ(fs::status(site.root() / "bak" / uploaded[0]).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_NE(page.find("已从备份 " + uploaded[0] + " 恢复网站"), std::string::npos) << page;
  // As with a restore from the page, exactly one before-restore backup is made.
  EXPECT_EQ(Backups("before-restore-").size(), 1u);
  EXPECT_FALSE(fs::exists(site.root() / "site.toml.zip"));
}

TEST_F(BackupPagesTest, AnUploadThatIsNoBackupOfASiteIsRefusedAndTheSiteStaysAsItWas) {
  const std::string backup = MadeBackup("whole.zip");
  fs::remove(site.root() / "bak" / "whole.zip");
  // The work files go in the site root's parent, outside the site.
  const fs::path work = site.root().parent_path();
  // Real archives: pictures packed by Info-ZIP, an entry leading out written by Python's zipfile.
  fs::create_directories(work / "pictures");
  text::ReplaceFile((work / "pictures" / "a.txt").string(), "not a site");
  ASSERT_EQ(RunCommand({"zip", "-qr", (work / "pictures.zip").string(), "pictures"}, work.string()).exitCode, 0);
  // escape.zip holds the real database, so the entry leading out of the site is its only fault.
  ASSERT_EQ(RunCommand({"/usr/bin/python3", "-c",
                        "import sys, zipfile\n"
                        "with zipfile.ZipFile(sys.argv[1], 'w') as z:\n"
                        "    z.writestr('database/site.db', open(sys.argv[2], 'rb').read())\n"
                        "    z.writestr('../escape.txt', 'out')\n",
                        (work / "escape.zip").string(), (site.root() / "database" / "site.db").string()})
                .exitCode,
            0);
  // This database starts with the SQLite header but the rest is filler, so its archive holds a
  // database that is damaged.
  ASSERT_EQ(RunCommand({"/usr/bin/python3", "-c",
                        "import sys, zipfile\n"
                        "with zipfile.ZipFile(sys.argv[1], 'w') as z:\n"
                        "    z.writestr('database/site.db', b'SQLite format 3\\x00' + b'x' * 4096)\n",
                        (work / "damaged.zip").string()})
                .exitCode,
            0);
  const auto read = [&](const char* name) { return text::ReadFileBytes((work / name).string()); };
  // The cases are: no file, a wrong extension, a .zip that is not a zip, a zip of other files, a
  // backup cut in half, an escaping entry, and a damaged database.
  const struct Case {
    std::string name, bytes, reason;
  } cases[] = {
      {"", "", "请选择要上传的备份文件"},
      {"notes.txt", "plain words", "只能上传 .zip 格式"},
      {"fake.zip", "plain words", "只能上传 .zip 格式"},
      {"pictures.zip", read("pictures.zip"), "不是网站的备份"},
      {"cut.zip", backup.substr(0, backup.size() / 2), "不是完整可读的 zip 压缩包"},
      {"escape.zip", read("escape.zip"), "路径指向网站目录之外"},
      {"damaged.zip", read("damaged.zip"), "数据库已损坏"},
  };
  RenameBoards();
  // The boards were renamed first, so any case that did restore would show in the final check.
  for (const Case& c : cases) {
    auto answer = Upload(c.name, c.bytes);
    EXPECT_EQ(answer.status, 400) << c.name;
    EXPECT_NE(PageText(answer).find("没有恢复："), std::string::npos) << PageText(answer);
    EXPECT_NE(PageText(answer).find(c.reason), std::string::npos) << c.name << ": " << PageText(answer);
  }
  // Without the token even a whole, valid backup gets 403.
  EXPECT_EQ(Upload("whole.zip", backup, false).status, 403);
  EXPECT_EQ(Value("SELECT group_concat(DISTINCT BoardName) FROM Board"), "changed");
  EXPECT_TRUE(Backups("uploaded-").empty());
  // The site is backed up only for an archive that will be restored.
  EXPECT_TRUE(Backups("before-restore-").empty());
  // The escaping entry was written neither beside the site root nor inside it.
  EXPECT_FALSE(fs::exists(site.root().parent_path() / "escape.txt"));
  EXPECT_FALSE(fs::exists(site.root() / "escape.txt"));

  // Larger than the upload cap of the settings: refused whole.
  Restart([&](host::SiteConfig& config) { config.server.maxUploadBytes = backup.size() - 1; });
  // The cap is one byte below the backup's size. After the restart the test logs in and fetches a
  // token again before uploading.
  cookie = testing::LoggedIn(port);
  token = testing::FormToken(port, cookie);
  auto tooLarge = Upload("whole.zip", backup);
  EXPECT_EQ(tooLarge.status, 400);
  EXPECT_NE(PageText(tooLarge).find("备份文件不能大于"), std::string::npos) << PageText(tooLarge);
  EXPECT_EQ(Value("SELECT group_concat(DISTINCT BoardName) FROM Board"), "changed");
}

}  // namespace
}  // namespace zefra
