/*
 * Tests for the back office's backup, restore and template-server transfers, driven through
 * `Manager` calls on a `TestHost` page and through `SiteArchive` directly. Each `BackupTest`
 * copies a demo site built once per suite, so tests never see each other's changes. `Call` builds
 * a fresh page, applies `configure` and the form fields, and runs one `Manager` method. It keeps
 * the returned `Variant` in `result` and returns the response body plus any redirect. The tests
 * check the outcome against `SiteSnapshot` captures of files and tables, Info-ZIP listings of the
 * archives, and leftover staging entries.
 */
#include <gtest/gtest.h>
#include <zip.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>

#include "backoffice/manager.h"
#include "backoffice/site_archive.h"
#include "common/site_schema.h"
#include "host/data/recordset.h"
#include "host/text.h"
#include "tests/support/ftp_server.h"
#include "tests/support/run_command.h"
#include "tests/support/site_snapshot.h"
#include "tests/support/test_host.h"

namespace zefra {
namespace {

namespace fs = std::filesystem;
using testing::FtpServer;
using testing::RunCommand;
using testing::SiteSnapshot;
using testing::TempDir;
using testing::TestHost;

// Creates any missing parent folders first, so tests can write into folders the demo site lacks;
// an existing file is truncated.
void Write(const fs::path& file, const std::string& bytes) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << bytes;
}

// Reads the whole file as raw bytes, which `Write` output and archive contents are compared
// against.
std::string Read(const fs::path& file) { return text::ReadFileBytes(file.string()); }

// The entry names of a zip archive, as Info-ZIP lists them.
std::vector<std::string> Entries(const fs::path& archive) {
  // `-Z1` prints one bare entry name per line; a non-zero exit is reported but the lines read so
  // far are still returned.
  const auto listed = RunCommand({"unzip", "-Z1", archive.string()});
  EXPECT_EQ(listed.exitCode, 0) << listed.err;
  std::vector<std::string> names;
  // The output ends with a newline, so the last split piece is empty and is skipped along with any
  // other blank line.
  for (std::string_view line : text::SplitAt(listed.out, '\n')) {
    if (!line.empty()) names.emplace_back(line);
  }
  return names;
}

// A zip archive of the given entries (name, bytes), made with the engine's zip library.
void MakeZip(const fs::path& archive, const std::vector<std::pair<std::string, std::string>>& entries) {
  int error = 0;
  // `ZIP_TRUNCATE` discards any archive already at that path, so a test can rebuild `bad.zip` for
  // every case.
  zip_t* zip = zip_open(archive.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  ASSERT_NE(zip, nullptr);
  for (const auto& [name, bytes] : entries) {
    // With a free flag of 0 libzip only borrows `bytes`; the caller's vector must outlive
    // `zip_close` below, where the data is actually read and compressed.
    zip_source_t* source = zip_source_buffer(zip, bytes.data(), bytes.size(), 0);
    ASSERT_GE(zip_file_add(zip, name.c_str(), source, ZIP_FL_OVERWRITE), 0);
  }
  // Nothing reaches the disk until the close succeeds.
  ASSERT_EQ(zip_close(zip), 0);
}

// One demo site per test, copied from one made for the suite by `zefra init --demo`.
class BackupTest : public ::testing::Test {
 protected:
  // Building the demo site once per suite and copying it per test keeps each test isolated without
  // running the generator every time.
  static void SetUpTestSuite() {
    demo_ = new TempDir();
    testing::MakeDemoSite(demo_->path() / "site");
  }
  static void TearDownTestSuite() {
    delete demo_;
    demo_ = nullptr;
  }

  // `root` is built from `dir`, which is declared before it, so the fresh temporary folder exists
  // when the copy runs.
  BackupTest() {
    fs::copy(demo_->path() / "site", root, fs::copy_options::recursive);
    page = std::make_unique<TestHost>(root.string());
  }

  // Every call opens a new connection to the copied site's database; the caller owns it through
  // the shared pointer.
  host::ConnectionPtr Open() {
    auto db = std::make_shared<host::Connection>();
    db->Open((root / "database" / "site.db").string());
    return db;
  }

  // One Manager call on a fresh page with the form fields; the answer (body and redirect).
  std::string Call(const std::function<Variant(Manager&)>& call, const std::map<std::string, std::string>& form) {
    // One page at a time is bound to the thread: the old one goes first.
    page.reset();
    page = std::make_unique<TestHost>(root.string());
    page->setUrl("/manager/BakOrGet.asp");
    // `configure` runs before the form fields are added and before `Main`, so a test's settings
    // are in place when the manager reads them.
    configure(*page);
    for (const auto& [name, value] : form) page->request().addForm(name, value);
    Manager manager;
    Variant connection{ObjectPtr(Open())};
    manager.Main(connection);
    // `result` keeps whatever the call returns; if the page ends early it keeps its previous
    // value.
    page->run([&] { result = call(manager); });
    // A page that only redirects still yields a non-empty answer, because the redirect target is
    // appended to the body.
    return page->response().body() + page->response().redirect().value_or("");
  }
  std::string BakOrGet(const std::string& type, const std::string& file) {
    return Call([](Manager& m) { m.BakOrGet(); return Variant(); }, {{"sType", type}, {"BakFile", file}});
  }
  // Uses its own connection, so the change comes from a different connection than the one the
  // manager or a test holds.
  void Exec(const std::string& sql) { Open()->Execute(sql); }
  // The backups made before a restore.
  std::vector<std::string> KeptBeforeRestore() const {
    std::vector<std::string> names;
    // Only top-level names in `bak/` are scanned; the `before-restore-` prefix is how a
    // pre-restore backup is recognized.
    for (const auto& entry : fs::directory_iterator(root / "bak")) {
      const std::string name = entry.path().filename().string();
      if (name.starts_with("before-restore-")) names.push_back(name);
    }
    return names;
  }
  // True if a `.restore*` entry remains at the site root or any dot-named entry remains in `bak/`,
  // i.e. a restore or backup left temporary work behind.
  bool StageLeft() const {
    for (const auto& entry : fs::directory_iterator(root)) {
      if (entry.path().filename().string().starts_with(".restore")) return true;
    }
    for (const auto& entry : fs::directory_iterator(root / "bak")) {
      if (entry.path().filename().string().starts_with(".")) return true;
    }
    return false;
  }

  // Owned by the suite: created in `SetUpTestSuite`, deleted and nulled in `TearDownTestSuite`.
  static TempDir* demo_;
  TempDir dir;
  fs::path root = dir.path() / "site";
  std::unique_ptr<TestHost> page;
  // Defaults to doing nothing; tests replace it to change the page's config for the following
  // `Call`s.
  std::function<void(TestHost&)> configure = [](TestHost&) {};
  Variant result;
};

TempDir* BackupTest::demo_ = nullptr;

TEST_F(BackupTest, RestoringABackupGivesBackEveryFileAndRowWhileAnotherConnectionStaysOpen) {
  // A file whose name starts like the settings file must still be packed and restored like any
  // other.
  Write(root / "site.toml.note", "a file beside the settings");
  const SiteSnapshot before = SiteSnapshot::Take(root);
  // These floors make sure the snapshot comparisons below cover a real site and not an empty copy.
  ASSERT_GT(before.files.size(), 50u);
  ASSERT_GT(before.tables.at("NewsList").size(), 20u);

  EXPECT_NE(BakOrGet("BAK", "one.zip").find("系统备份成功"), std::string::npos);
  // Packing twice under one name replaces the first archive.
  EXPECT_NE(BakOrGet("BAK", "one.zip").find("系统备份成功"), std::string::npos);
  // Only the second archive is listed; the rules below must hold for the replacement too.
  const auto entries = Entries(root / "bak" / "one.zip");
  EXPECT_NE(std::find(entries.begin(), entries.end(), "database/site.db"), entries.end());
  for (const auto& name : entries) {
    EXPECT_FALSE(name.starts_with("bak/")) << name;
    EXPECT_NE(name, "site.toml");
    EXPECT_FALSE(name.ends_with("-wal") || name.ends_with("-shm")) << name;
  }
  EXPECT_FALSE(StageLeft());

  // The server's connection of another thread, open across the restore.
  host::ConnectionPtr server = Open();
  // This connection is opened before the site is changed and restored, and stays open throughout.
  ASSERT_EQ(server->QueryValue("Select Count(*) From NewsList")->toInteger(),
            static_cast<std::int64_t>(before.tables.at("NewsList").size()));
  // The settings file is changed after the backup to show that a restore leaves it alone.
  const std::string settings = Read(root / "site.toml") + "\n# changed after the backup\n";
  Write(root / "site.toml", settings);
  // `files` iterates in key order, so `rbegin` picks the path that sorts last; its bytes are kept
  // to compare after the restore.
  const auto [someFile, itsBytes] = *before.files.rbegin();
  Write(root / someFile, "changed");
  fs::remove(root / "include" / "MSClass.js");
  Write(root / "main" / "added.txt", "made after the backup");
  // Deleting 5 rows makes the restored count differ from the current one, so the count check on
  // `server` is meaningful.
  Exec("Delete From NewsList Where Id In (Select Id From NewsList Limit 5)");
  Exec("Update Board Set BoardName = 'renamed'");
  Exec("Insert Into SiteMod (ModId) Values ('9999')");
  Exec("Create Table Extra (x)");

  EXPECT_NE(BakOrGet("GET", "one.zip").find("系统恢复成功,建议关闭浏览器重新登录系统!"), std::string::npos)
      << page->response().body();
  // Not const: the two expected differences are edited out below before the whole-map comparison.
  SiteSnapshot after = SiteSnapshot::Take(root);
  // Files the archive lacks stay; the settings are this machine's and stay too.
  EXPECT_EQ(after.files["main/added.txt"], "made after the backup");
  EXPECT_EQ(after.files["site.toml"], settings);
  // Dropping the added file and putting back the backed-up settings leaves only what the archive
  // should have restored.
  after.files.erase("main/added.txt");
  after.files["site.toml"] = before.files.at("site.toml");
  EXPECT_TRUE(after.files == before.files);
  EXPECT_EQ(after.files[someFile], itsBytes);
  EXPECT_TRUE(after.tables == before.tables);
  // The connection opened before the restore reads the restored row count, not the 5-rows-short
  // one.
  EXPECT_EQ(server->QueryValue("Select Count(*) From NewsList")->toInteger(),
            static_cast<std::int64_t>(before.tables.at("NewsList").size()));
  EXPECT_TRUE(server->IntegrityOk());
  EXPECT_FALSE(StageLeft());

  // The site as it was before the restore is kept beside the backups: restoring it undoes the restore.
  const auto kept = KeptBeforeRestore();
  // Exactly one pre-restore archive is expected, although the site was backed up twice before.
  ASSERT_EQ(kept.size(), 1u);
  // Restoring the kept archive must bring back the post-backup edits, e.g. the `changed` file and
  // the `9999` row.
  SiteArchive(root).Restore(root / "bak" / kept[0], host::ArchiveSettings{});
  EXPECT_EQ(Read(root / someFile), "changed");
  EXPECT_EQ(Open()->QueryValue("Select Count(*) From SiteMod Where ModId = '9999'")->toInteger(), 1);
}

// The command line's restore as the back office's: a backup from before a
// logout holds the older login generation, which must not count again.
TEST_F(BackupTest, ARestoreNeverTakesALoginGenerationBack) {
  host::ConnectionPtr db = Open();
  // Each `NextLoginGeneration` raises the admin's generation by one: 1 here, then 2 and 3 after
  // the backup.
  ASSERT_EQ(NextLoginGeneration(*db, "admin"), 1);
  SiteArchive(root).Backup(root / "bak" / "before-logout.zip");
  ASSERT_EQ(NextLoginGeneration(*db, "admin"), 2);
  ASSERT_EQ(NextLoginGeneration(*db, "admin"), 3);
  // The backup holds 1 and the live database 3; the restore keeps 3.
  SiteArchive(root).Restore(root / "bak" / "before-logout.zip", host::ArchiveSettings{});
  EXPECT_EQ(LoginGeneration(*db, "admin"), 3);

  // A generation the restored database is ahead on stays the restored one.
  Exec("Delete From LoginGeneration");
  // With the live rows deleted, the archive's 1 is the higher value, and it is the one that stays.
  SiteArchive(root).Restore(root / "bak" / "before-logout.zip", host::ArchiveSettings{});
  EXPECT_EQ(LoginGeneration(*db, "admin"), 1);
}

TEST_F(BackupTest, ADamagedOrUnsafeArchiveLeavesTheSiteAsItWas) {
  ASSERT_NE(BakOrGet("BAK", "good.zip").find("系统备份成功"), std::string::npos);
  const std::string good = Read(root / "bak" / "good.zip");
  // A real 16-byte SQLite header, including its terminating NUL, followed by 4096 filler bytes, so
  // only the header looks like a database.
  const std::string garbageDb = std::string("SQLite format 3\0", 16) + std::string(4096, 'x');
  // A database that opens and reads, but whose index no longer matches its table.
  const fs::path unsound = dir.path() / "unsound.db";
  // With `writable_schema` on, the stored definition of index `i` is rewritten to cover column
  // `b`, while the index's contents still follow `a`.
  const auto made = RunCommand({"sqlite3", unsound.string(),
                                "CREATE TABLE t(a, b); CREATE INDEX i ON t(a); INSERT INTO t VALUES (1, 2), (3, 4);"
                                "PRAGMA writable_schema = ON;"
                                "UPDATE sqlite_master SET sql = 'CREATE INDEX i ON t(b)' WHERE name = 'i';"});
  ASSERT_EQ(made.exitCode, 0) << made.err;
  // Confirms the damaged file still opens and answers plain queries, so only an integrity check
  // can reject it.
  ASSERT_EQ(RunCommand({"sqlite3", unsound.string(), "SELECT COUNT(*) FROM t"}).out, "2\n");
  const std::string unsoundDb = Read(unsound);
  // Each case writes `bad.zip` its own way; every one must be refused with the site unchanged.
  struct Case {
    const char* what;
    std::function<void(const fs::path&)> make;
  } cases[] = {
      {"truncated", [&](const fs::path& a) { Write(a, good.substr(0, good.size() / 2)); }},
      {"cut at the end", [&](const fs::path& a) { Write(a, good.substr(0, good.size() - 10)); }},
      {"not a zip", [&](const fs::path& a) { Write(a, "not a zip archive"); }},
      {"damaged database",
       [&](const fs::path& a) { MakeZip(a, {{"index.html", "new"}, {"database/site.db", garbageDb}}); }},
      {"expanding a thousandfold (default limits)",
       [&](const fs::path& a) { MakeZip(a, {{"index.html", "new"}, {"main/big.txt", std::string(20 << 20, ' ')}}); }},
      {"database failing its integrity check",
       [&](const fs::path& a) { MakeZip(a, {{"index.html", "new"}, {"database/Site.DB", unsoundDb}}); }},
      {"no database at all",
       [&](const fs::path& a) { MakeZip(a, {{"index.html", "new"}, {"database/site.db", "plain text"}}); }},
      {"entry outside the site",
       [&](const fs::path& a) { MakeZip(a, {{"index.html", "new"}, {"../escape.txt", "out"}}); }},
  };
  const SiteSnapshot before = SiteSnapshot::Take(root);
  // `SCOPED_TRACE` names the case in any failure inside the loop.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case overwrites the previous case's `bad.zip`.
    c.make(root / "bak" / "bad.zip");
    const std::string answer = BakOrGet("GET", "bad.zip");
    EXPECT_NE(answer.find("系统恢复失败"), std::string::npos) << answer;
    // Besides the failure text, no success text may appear anywhere in the answer.
    EXPECT_EQ(answer.find("成功"), std::string::npos) << answer;
    EXPECT_TRUE(SiteSnapshot::Take(root) == before);
    EXPECT_FALSE(fs::exists(dir.path() / "escape.txt"));
    EXPECT_FALSE(StageLeft());
    EXPECT_TRUE(KeptBeforeRestore().empty());
  }
}

TEST_F(BackupTest, ArchivesExpandingBeyondTheSiteSettingsAreRefused) {
  // 3 << 20 is 3,145,728 bytes, between the 2 MiB and 4 MiB limits set below.
  std::string noise(3 << 20, '\0');
  std::uint32_t state = 12345;
  // Each byte is the top 8 bits of a linear congruential state, giving noise that barely
  // compresses, so the archive stays close to its unpacked size.
  for (char& c : noise) c = static_cast<char>((state = state * 1103515245u + 12345u) >> 24);
  MakeZip(root / "bak" / "big.zip", {{"index.html", "new"}, {"main/noise.bin", noise}});
  const SiteSnapshot before = SiteSnapshot::Take(root);
  // 2 << 20 is 2,097,152 bytes, below the entry's 3,145,728 unpacked bytes, so the restore is
  // refused.
  configure = [](TestHost& p) { p.config().archive.maxUnpackedBytes = 2 << 20; };
  EXPECT_NE(BakOrGet("GET", "big.zip").find("系统恢复失败"), std::string::npos);
  EXPECT_TRUE(SiteSnapshot::Take(root) == before);
  EXPECT_FALSE(StageLeft());

  // 4 << 20 is 4,194,304 bytes, which leaves room for the entry, so the same archive now restores
  // byte for byte.
  configure = [](TestHost& p) { p.config().archive.maxUnpackedBytes = 4 << 20; };
  EXPECT_NE(BakOrGet("GET", "big.zip").find("系统恢复成功"), std::string::npos);
  EXPECT_EQ(Read(root / "main" / "noise.bin"), noise);
}

// Names that are hidden or hold control characters never land in the site;
// names that differ from the site's in letter case replace the site's files.
TEST_F(BackupTest, RestoreLeavesOutHiddenAndControlNamesAndKeepsTheSiteSpelling) {
  // The site spells this file `Page.html`; the archive below spells it `MAIN/page.HTML`.
  Write(root / "main" / "Page.html", "old");
  // Five entries are hidden or hold a BEL or newline; the last two spell one new path in two
  // letter cases.
  MakeZip(root / "bak" / "names.zip", {{".hidden", "h"},
                                       {"main/.htaccess", "h"},
                                       {".git/config", "h"},
                                       {"main/bell\x07.txt", "b"},
                                       {"main/line\nbreak.txt", "b"},
                                       {"MAIN/page.HTML", "new"},
                                       {"fresh/One.txt", "1"},
                                       {"FRESH/one.TXT", "2"}});
  EXPECT_NE(BakOrGet("GET", "names.zip").find("系统恢复成功"), std::string::npos) << page->response().body();
  EXPECT_FALSE(fs::exists(root / ".hidden"));
  EXPECT_FALSE(fs::exists(root / "main" / ".htaccess"));
  EXPECT_FALSE(fs::exists(root / ".git"));
  EXPECT_FALSE(fs::exists(root / "main" / "bell\x07.txt"));
  EXPECT_FALSE(fs::exists(root / "main" / "line\nbreak.txt"));
  // The case-differing entry's content lands in the site's existing file under the site's
  // spelling.
  EXPECT_EQ(Read(root / "main" / "Page.html"), "new");
  EXPECT_FALSE(fs::exists(root / "main" / "page.HTML"));
  EXPECT_FALSE(fs::exists(root / "MAIN"));
  // Two spellings of a name the site lacks make one folder with one file.
  std::vector<std::string> fresh;
  // Paths are compared lowercased, so the check holds whichever of the two spellings was kept.
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    const std::string name = entry.path().lexically_relative(root).generic_string();
    if (StartsWithNoCase(name, "fresh")) fresh.push_back(ToLowerAscii(name));
  }
  EXPECT_EQ(fresh, (std::vector<std::string>{"fresh", "fresh/one.txt"}));
}

// A backup packs links as links: what a link names (site.toml above all)
// never goes in under the link's name, and a link leading out is left out.
TEST_F(BackupTest, BackupsNeverFollowLinksAndAreReadableByTheOwnerOnly) {
  const std::string settings = Read(root / "site.toml");
  TempDir elsewhere;
  Write(elsewhere.path() / "private.txt", "outside the site");
  // Relative links into the settings file from three places, plus absolute links to an outside
  // file and folder, and a link to a folder inside the site.
  fs::create_symlink("../site.toml", root / "main" / "notes.txt");
  fs::create_symlink("../site.toml", root / "database" / "keys");
  fs::create_symlink("site.toml", root / "settings.txt");
  fs::create_symlink(elsewhere.path() / "private.txt", root / "main" / "private.txt");
  fs::create_symlink(elsewhere.path(), root / "outside");
  fs::create_symlink("main", root / "alias");

  EXPECT_NE(BakOrGet("BAK", "links.zip").find("系统备份成功"), std::string::npos);
  const fs::path archive = root / "bak" / "links.zip";
  // Only the owner's read and write bits may be set on the backup (mode 0600).
  EXPECT_EQ(fs::status(archive).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);

  TempDir out;
  // Info-ZIP recreates stored links as links, so link entries can be told apart from regular
  // files.
  const auto unzipped = RunCommand({"unzip", "-q", archive.string(), "-d", out.path().string()});
  ASSERT_EQ(unzipped.exitCode, 0) << unzipped.err;
  for (const auto& entry : fs::recursive_directory_iterator(out.path())) {
    // Only regular files that are not links are read; none may hold the settings text or the
    // outside file's text.
    if (entry.is_symlink() || !entry.is_regular_file()) continue;
    const std::string bytes = Read(entry.path());
    EXPECT_TRUE(bytes != settings && bytes != "outside the site") << entry.path() << " holds what a link names";
  }
  EXPECT_EQ(fs::read_symlink(out.path() / "main" / "notes.txt"), "../site.toml");
  EXPECT_EQ(fs::read_symlink(out.path() / "database" / "keys"), "../site.toml");
  EXPECT_EQ(fs::read_symlink(out.path() / "alias"), "main");
  // `symlink_status` does not follow the link, so this checks that no entry at all exists, not
  // just that no target exists.
  EXPECT_FALSE(fs::exists(fs::symlink_status(out.path() / "main" / "private.txt")));
  EXPECT_FALSE(fs::exists(fs::symlink_status(out.path() / "outside")));

  // site.toml under a second name (a hard link) fails the backup.
  fs::create_hard_link(root / "site.toml", root / "main" / "copy.txt");
  // The hard link makes `main/copy.txt` the same file as `site.toml`; the backup must fail and
  // leave no partial archive.
  const std::string refused = BakOrGet("BAK", "hard.zip");
  EXPECT_NE(refused.find("系统备份失败"), std::string::npos) << refused;
  EXPECT_FALSE(fs::exists(root / "bak" / "hard.zip"));
  fs::remove(root / "main" / "copy.txt");

  // The archive restores, its links with it.
  fs::remove(root / "main" / "notes.txt");
  // `notes.txt` is removed so the restore has to recreate the link from the archive.
  EXPECT_NE(BakOrGet("GET", "links.zip").find("系统恢复成功"), std::string::npos) << page->response().body();
  EXPECT_EQ(fs::read_symlink(root / "main" / "notes.txt"), "../site.toml");
  // Restoring `database/keys` and `settings.txt` as links must not write anything into
  // `site.toml`.
  EXPECT_EQ(Read(root / "site.toml"), settings);
}

TEST_F(BackupTest, ABackupIntoTheSiteOutsideBakThrowsAndWritesNothing) {
  const SiteSnapshot before = SiteSnapshot::Take(root);
  // Includes a path that reaches `main` through `bak/..` and one under a folder that does not
  // exist yet.
  for (const fs::path& place : {root / "x.zip", root / "main" / "x.zip", root / "database" / "x.zip",
                                root / "bak" / ".." / "main" / "x.zip", root / "new" / "x.zip"}) {
    SCOPED_TRACE(place.string());
    EXPECT_THROW(SiteArchive(root).Backup(place), Error);
  }
  // Each refused call writes nothing, not even the missing `new` folder or a file in `bak/`.
  EXPECT_TRUE(SiteSnapshot::Take(root) == before);
  EXPECT_FALSE(fs::exists(root / "new"));
  EXPECT_TRUE(fs::is_empty(root / "bak"));
}

TEST_F(BackupTest, BakFileMustBeABareZipName) {
  Write(dir.path() / "outside.zip", "keep");
  const SiteSnapshot before = SiteSnapshot::Take(root);
  for (const char* type : {"BAK", "GET", "DEL"}) {
    // Covers empty and extension-only names, both separator styles, absolute paths, a wrong
    // extension, a hidden name and a trailing newline.
    for (const char* name : {"", ".zip", "../outside.zip", "..\\outside.zip", "sub/x.zip", "/tmp/x.zip", "x.txt",
                             ".hidden.zip", "x.zip\n"}) {
      SCOPED_TRACE(std::string(type) + " '" + name + "'");
      const std::string answer = BakOrGet(type, name);
      EXPECT_NE(answer.find("备份文件名有误"), std::string::npos) << answer;
      // The response is ended after the error answer, so the call stops there.
      EXPECT_TRUE(page->response().ended());
    }
  }
  EXPECT_EQ(Read(dir.path() / "outside.zip"), "keep");
  EXPECT_TRUE(SiteSnapshot::Take(root) == before);
  EXPECT_TRUE(fs::is_empty(root / "bak"));

  // Deleting: a missing backup still reports success; another type does nothing at all.
  EXPECT_NE(BakOrGet("DEL", "missing.zip").find("备份删除成功!"), std::string::npos);
  // `old.zip` is the only file in `bak/`, used for both of the next two calls.
  Write(root / "bak" / "old.zip", "old");
  // An unknown type gives an empty answer, and the following delete shows the file was still
  // there.
  EXPECT_EQ(BakOrGet("OTHER", "old.zip"), "");
  EXPECT_NE(BakOrGet("DEL", "old.zip").find("备份删除成功!"), std::string::npos);
  EXPECT_FALSE(fs::exists(root / "bak" / "old.zip"));
  // A restore of a missing archive gets its own answer rather than the bad-name one.
  EXPECT_NE(BakOrGet("GET", "missing.zip").find("备份文件不存在"), std::string::npos);
}

// ---- The template server's FTP accounts

TEST_F(BackupTest, UploadSendsTheSiteAndRegistersItUnderTheIdOfSiteXml) {
  TempDir received;
  // The FTP server accepts the default config's upload account, so only a changed password is
  // refused later.
  const host::FtpAccount account = host::SiteConfig().ftpSiteUploads;
  FtpServer ftp(received.path(), account.user, account.password);
  TempDir central;
  const std::string centralPath = (central.path() / "central.db").string();
  auto centralDb = host::Connection::Create(centralPath);
  CreateCentralSchema(*centralDb);
  // Captured by reference, so every `Call` sees the test's server address and central database
  // path.
  configure = [&](TestHost& p) {
    p.config().templateServerHost = ftp.address();
    p.config().centralDatabasePath = centralPath;
  };
  // The request carries its own `exSiteId`, yet the register row is read back as `id` below.
  auto upload = [&](const std::string& userName, const std::string& price) {
    return Call([](Manager& m) { return m.upLoadSite(); },
                {{"exSiteId", "chosen-by-the-request"}, {"userName", userName}, {"exSiteName", "样板站"},
                 {"hyId", "7"}, {"exPrice", price}});
  };
  auto value = [&](const std::string& sql) { return centralDb->QueryValue(sql).value_or(Variant("<none>")).toText(); };

  // The file is stored in CP936 under a GB2312 declaration; the checks decode it and expect the
  // declaration kept.
  Write(root / "site.xml", text::ToCp936("<?xml version=\"1.0\" encoding=\"GB2312\"?><data><exSiteId value=\"code\"/></data>"));
  EXPECT_EQ(upload("张三", "12"), "");
  EXPECT_EQ(result.toText(), "TRUE");
  // The register's only row gives the id, which must be a valid module id and names the uploaded
  // archive.
  const std::string id = value("Select exSiteId From exSite");
  ASSERT_TRUE(IsModuleId(id)) << id;
  const std::string xml = text::FromCp936(Read(root / "site.xml"));
  EXPECT_NE(xml.find("<upSiteId exSiteId=\"" + id + "\" userName=\"张三\" exSiteName=\"样板站\" hyId=\"7\" exPrice=\"12\" />"),
            std::string::npos)
      << xml;
  EXPECT_NE(xml.find("encoding=\"GB2312\""), std::string::npos);
  // The uploaded package follows the backup rules: it holds the database and leaves out `bak/` and
  // `site.toml`.
  const auto entries = Entries(received.path() / (id + ".zip"));
  EXPECT_NE(std::find(entries.begin(), entries.end(), "database/site.db"), entries.end());
  for (const auto& name : entries) EXPECT_TRUE(!name.starts_with("bak/") && name != "site.toml") << name;
  EXPECT_TRUE(fs::is_empty(root / "bak"));

  // A second upload keeps the id: the same register row, the same element.
  EXPECT_EQ(upload("李四", "8.7"), "");
  // The second upload updates the one register row instead of adding another.
  EXPECT_EQ(result.toText(), "TRUE");
  EXPECT_EQ(value("Select Count(*) From exSite"), "1");
  // The concatenated columns show the new user, `isPass` 0, the price 8.7 stored as 8, and `hyId`
  // 7.
  EXPECT_EQ(value("Select userName || '|' || isPass || '|' || exPrice || '|' || hyId From exSite Where exSiteId = '" +
                  id + "'"),
            "李四|0|8|7");
  const std::string again = text::FromCp936(Read(root / "site.xml"));
  // `find` equals `rfind` only when `site.xml` holds a single `upSiteId` element.
  EXPECT_EQ(again.find("<upSiteId"), again.rfind("<upSiteId")) << again;
  EXPECT_NE(again.find("userName=\"李四\""), std::string::npos) << again;

  // Refused by the server: the failure is the answer, and nothing more changes.
  configure = [&](TestHost& p) {
    p.config().templateServerHost = ftp.address();
    p.config().centralDatabasePath = centralPath;
    p.config().ftpSiteUploads.password = "wrong";
  };
  // The answer is empty even on failure; the failure text arrives as the returned `result`.
  EXPECT_EQ(upload("王五", "1"), "");
  EXPECT_EQ(result.toText(), "上传失败,请重试!");
  EXPECT_EQ(text::FromCp936(Read(root / "site.xml")), again);
  EXPECT_TRUE(fs::is_empty(root / "bak"));
}

TEST_F(BackupTest, BorderPicturePackagesAreFetchedUnpackedAndDeleted) {
  TempDir served;
  MakeZip(served.path() / "border.zip", {{"b1.gif", "one"}, {"corner/b2.gif", "two"}});
  const host::FtpAccount account = host::SiteConfig().ftpBorderImages;
  FtpServer ftp(served.path(), account.user, account.password);
  configure = [&](TestHost& p) { p.config().templateServerHost = ftp.address(); };
  const fs::path package = root / "images" / "border.zip";
  const fs::path folder = root / "images" / "border";

  // `DownZipDel` fetches `border.zip` into `package`, unpacks it into `folder` with its
  // subfolders, and removes the package.
  Call([&](Manager& m) { return m.DownZipDel("border.zip", package.string(), folder.string()); }, {});
  EXPECT_EQ(result.toBool(), true);
  EXPECT_EQ(Read(folder / "b1.gif"), "one");
  EXPECT_EQ(Read(folder / "corner" / "b2.gif"), "two");
  EXPECT_FALSE(fs::exists(package));

  // Clearing `result` shows that the failing call below never returns a value.
  result = Variant();
  EXPECT_EQ(Call([&](Manager& m) { return m.DownZipDel("missing.zip", package.string(), (folder / "x").string()); }, {}),
            "文件:下载失败");
  EXPECT_TRUE(page->response().ended());
  EXPECT_TRUE(result.isEmpty());
  // The failed download creates neither the target folder nor the package file.
  EXPECT_FALSE(fs::exists(folder / "x"));
  EXPECT_FALSE(fs::exists(package));

  // autoZipUN unpacks over what is there; an archive it cannot read fails the call.
  MakeZip(dir.path() / "more.zip", {{"b1.gif", "replaced"}});
  // The first unpack left `b1.gif` in place; this archive's copy replaces it.
  Call([&](Manager& m) { m.autoZipUN(folder.string(), (dir.path() / "more.zip").string()); return Variant(); }, {});
  EXPECT_EQ(Read(folder / "b1.gif"), "replaced");
  Write(dir.path() / "broken.zip", "not a zip");
  // Called without a page, directly on a new `Manager`; an unreadable archive throws `Error`
  // instead of answering.
  Manager manager;
  EXPECT_THROW(manager.autoZipUN(folder.string(), (dir.path() / "broken.zip").string()), Error);
}

}  // namespace
}  // namespace zefra
