/*
 * Runs the back office's UpdCheck against a throwaway central database and a local FTP server that
 * holds zipped update packages. The fixture builds the central schema, points the page's
 * configuration at both, and sets the site's last-check time. Publish adds central UpdLog rows
 * with matching zips, and Check runs a fresh Manager bound to the site connection. Each test then
 * reads the response body, the returned value, the site's UpdLog and SysInfo rows, and the files
 * unpacked under the site's Upd folder.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "backoffice/manager.h"
#include "common/site_schema.h"
#include "host/data/recordset.h"
#include "host/text.h"
#include "tests/support/ftp_server.h"
#include "tests/support/run_command.h"
#include "tests/support/test_host.h"

namespace zefra {
namespace {

namespace fs = std::filesystem;
using testing::FtpServer;
using testing::TempDir;
using testing::TempSite;
using testing::TestHost;

std::string Read(const fs::path& file) { return text::ReadFileBytes(file.string()); }

// Builds the progress script that UpdCheck writes before it fetches update n of total. The tests
// compare whole copies of it, so its wording must match the output byte for byte.
std::string Progress(int total, int n) {
  return "<script language='javascript'>titleMsg.innerHTML='共发现&nbsp;<B>" + std::to_string(total) +
         "</B>&nbsp;个更新,请不要关闭或刷新浏览器<BR>正在下载第&nbsp;<B>" + std::to_string(n) +
         "</B>&nbsp;个更新所需的数据...'</script>";
}

const Date kLastCheck = Date::FromParts(2024, 3, 1, 9, 0, 0);

// A site whose last update check was kLastCheck, the central update log, and
// the update packages on the template server's update account.
class UpdateCheckTest : public ::testing::Test {
 protected:
  // The FTP server serves the packages folder and logs in with the credentials that the default
  // site configuration uses for updates, so UpdCheck needs no extra account setup. packages is
  // declared before ftp, so it exists when ftp is built from it.
  UpdateCheckTest()
      : ftp(packages.path(), host::SiteConfig().ftpUpdates.user, host::SiteConfig().ftpUpdates.password) {
    central = host::Connection::Create((centralDir.path() / "central.db").string());
    CreateCentralSchema(*central);
    Configure(page);
    // Sets the time the site last checked. The first test shows that updates dated 29 days before
    // it are still fetched and updates dated 31 days before it are not.
    site.connection()->Run("Update SysInfo Set CreateTime = ? Where SId = '0'", {kLastCheck});
  }

  // A published update dated `daysAfterLastCheck` days after the last check, and its package on the server.
  void Publish(const std::string& logId, double daysAfterLastCheck, bool offered = true, bool withPackage = true) {
    // UpdTime is the last check plus a day count in serial units, so -29 gives a time 29 days
    // earlier. IsCanUpd 0 marks an update that is not offered.
    central->Run("Insert Into UpdLog (LogId, UpdTime, UpdContent, UpdFileName, IsCanUpd) Values (?, ?, ?, ?, ?)",
                 {logId, Date{kLastCheck.serial + daysAfterLastCheck}, "content " + logId, logId + ".asp",
                  offered ? 1 : 0});
    // Without a package the central row still exists, but downloading it fails, which the failure
    // test relies on.
    if (!withPackage) return;
    TempDir files;
    fs::create_directories(files.path() / "pages");
    std::ofstream(files.path() / "pages" / (logId + ".asp"), std::ios::binary) << "page of " << logId;
    // Zips the folder's contents rather than the folder itself, with -X to leave out extra file
    // attributes. Unpacking therefore gives pages/<id>.asp directly under the site's Upd folder.
    const auto zipped = testing::RunCommand(
        {"zip", "-q", "-r", "-X", (packages.path() / (logId + ".zip")).string(), "."}, files.path().string());
    ASSERT_EQ(zipped.exitCode, 0) << zipped.err;
  }

  void Configure(TestHost& on) const {
    // Each TestHost carries its own config, so every fresh page must be pointed at the central
    // database and the FTP address before Check runs.
    on.config().centralDatabasePath = (centralDir.path() / "central.db").string();
    on.config().templateServerHost = ftp.address();
  }

  // Runs UpdCheck on a fresh Manager of the page `on`; true when it ended the response.
  bool Check(TestHost& on) {
    // A new Manager per call keeps state from an earlier check out of the next one. Main hands it
    // the site connection before UpdCheck runs.
    Manager manager;
    Variant connection(ObjectPtr(site.connection()));
    manager.Main(connection);
    // run reports whether the response was ended, and result keeps UpdCheck's return value for the
    // assertions.
    return on.run([&] { result = manager.UpdCheck(); });
  }
  bool Check() { return Check(page); }

  std::string Value(const std::string& sql) {
    return site.connection()->QueryValue(sql).value_or(Variant("<none>")).toText();
  }

  TempDir packages;
  TempDir centralDir;
  FtpServer ftp;
  host::ConnectionPtr central;
  TempSite site;
  TestHost page{site.root().string()};
  Variant result;
};

TEST_F(UpdateCheckTest, FetchesThePublishedUpdatesTheSiteLacksAndReportsEach) {
  Publish("u1", -29);  // still within the 30 days looked back
  Publish("u2", 2);
  Publish("u3", 5);
  Publish("old", -31);
  // This update is inside the window but not offered, so it is neither counted nor fetched.
  Publish("hidden", 3, false);
  // The site already has u2 with its own content. u2 still counts toward the total of 3, but only
  // u1 and u3 are fetched, so progress appears for numbers 1 and 3, and u2 keeps "mine".
  site.connection()->Run("Insert Into UpdLog (LogId, UpdTime, UpdContent, UpdFileName) Values ('u2', ?, 'mine', 'x')",
                         {kLastCheck});

  const Date before = Date::Now();
  EXPECT_FALSE(Check());
  EXPECT_EQ(page.response().body(), Progress(3, 1) + Progress(3, 3));
  // A successful check returns the new check time and also stores it in SysInfo as the next
  // starting point.
  ASSERT_EQ(result.type(), Variant::Type::Date);
  EXPECT_GE(result.toDate().secondsSinceEpoch(), before.secondsSinceEpoch());
  EXPECT_EQ(Value("Select CreateTime From SysInfo Where SId = '0'"), FormatDateHost(result.toDate()));

  EXPECT_EQ(Value("Select Group_Concat(LogId || ':' || UpdContent || ':' || UpdFileName, ' ') From "
                  "(Select * From UpdLog Order By LogId)"),
            "u1:content u1:u1.asp u2:mine:x u3:content u3:u3.asp");
  EXPECT_EQ(Value("Select UpdTime From UpdLog Where LogId = 'u3'"),
            FormatDateHost(Date{kLastCheck.serial + 5}));
  const fs::path updates = site.root() / "Upd";
  EXPECT_EQ(Read(updates / "pages" / "u1.asp"), "page of u1");
  EXPECT_EQ(Read(updates / "pages" / "u3.asp"), "page of u3");
  EXPECT_FALSE(fs::exists(updates / "pages" / "u2.asp"));
  // Packages are deleted once they are unpacked.
  EXPECT_FALSE(fs::exists(updates / "u1.zip"));
  EXPECT_FALSE(fs::exists(updates / "u3.zip"));

  // Everything fetched: a second check writes nothing and still moves the time.
  TestHost again{site.root().string()};
  Configure(again);
  EXPECT_FALSE(Check(again));
  EXPECT_EQ(again.response().body(), "");
  // Still three rows, so the second check neither added nor duplicated anything.
  EXPECT_EQ(Value("Select Count(*) From UpdLog"), "3");
}

TEST_F(UpdateCheckTest, AFailedDownloadKeepsWhatWasFetchedAndTheTimeOfTheLastCheck) {
  Publish("u1", 1);
  // u2 has a central row but no package, so its download fails after u1 has been fetched.
  Publish("u2", 2, true, false);
  // A failed download ends the response with an error text and a link to download again.
  EXPECT_TRUE(Check());
  EXPECT_EQ(page.response().body().substr(0, Progress(2, 1).size() + Progress(2, 2).size()),
            Progress(2, 1) + Progress(2, 2));
  EXPECT_TRUE(page.response().body().ends_with(",<a href='UpdLog.asp'>点击这里</a>重新下载<BR>"))
      << page.response().body();
  EXPECT_NE(page.response().body().find("Err:"), std::string::npos);
  EXPECT_EQ(Value("Select Group_Concat(LogId) From UpdLog"), "u1");
  // The last-check time stays unchanged, so the next check looks at u2 again, while the fetched u1
  // is kept.
  EXPECT_EQ(Value("Select CreateTime From SysInfo Where SId = '0'"), FormatDateHost(kLastCheck));
  EXPECT_FALSE(fs::exists(site.root() / "Upd" / "u2.zip"));
}

TEST_F(UpdateCheckTest, ASiteThatNeverCheckedLooksBackFromMay2007AndAMissingSettingsRowStopsAll) {
  // With no recorded check, UpdCheck falls back to a fixed starting time. The two rows lie one
  // second before and one second after it, so only "late" qualifies.
  site.connection()->Run("Update SysInfo Set CreateTime = Null");
  const Date first = Date::FromParts(2007, 4, 10, 11, 11, 11);
  central->Run("Insert Into UpdLog (LogId, UpdTime, IsCanUpd) Values ('early', ?, 1), ('late', ?, 1)",
               {Date{first.serial - 1.0 / 86400}, Date{first.serial + 1.0 / 86400}});
  EXPECT_TRUE(Check());
  // Only "late" is newer: its package is missing, so the check stops there.
  EXPECT_TRUE(page.response().body().starts_with(Progress(1, 1))) << page.response().body();

  // Without the SysInfo row the check ends at once with the missing-configuration message and
  // fetches nothing.
  site.connection()->Run("Delete From SysInfo");
  TestHost again{site.root().string()};
  Configure(again);
  EXPECT_TRUE(Check(again));
  EXPECT_EQ(again.response().body(), "网站配置数据丢失");
}

TEST_F(UpdateCheckTest, ReUpdCheckDoesNothing) {
  Manager manager;
  // reUpdCheck returns an empty value and writes nothing to the page.
  EXPECT_TRUE(manager.call("reUpdCheck", {}).isEmpty());
  EXPECT_EQ(page.response().body(), "");
}

}  // namespace
}  // namespace zefra
