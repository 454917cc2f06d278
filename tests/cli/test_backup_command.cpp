/*
 * Runs the zefra program's backup and restore commands as separate processes on a demo site in a
 * temporary folder. It compares SiteSnapshot values taken before and after to prove what changed
 * and what did not. The first test backs up, damages the site, restores it, and checks both the
 * kept copy of the pre-restore site and the max_unpacked_bytes limit. The second runs bad
 * arguments and a damaged archive, each of which must fail with its exit code and message and
 * leave the site and bak/ untouched.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "host/text.h"
#include "tests/support/run_command.h"
#include "tests/support/site_snapshot.h"
#include "tests/support/test_host.h"

namespace fs = std::filesystem;
using zefra::testing::RunCommand;
using zefra::testing::SiteSnapshot;
using zefra::testing::ZefraProgram;

namespace zefra {
namespace {

// Checks the progress output of both commands, that the two archives are the same size and private
// to their owner, that a restore brings back the exact earlier site, and that an archive larger
// than the site's limit is refused.
TEST(BackupCommand, BacksUpAndRestoresTheDemoShowingProgress) {
  testing::TempDir dir;
  const fs::path root = dir.path() / "demo";
  testing::MakeDemoSite(root);
  // Taken before any command runs, so the restored site can be compared with this exact state.
  const SiteSnapshot before = SiteSnapshot::Take(root);

  auto backup = RunCommand({ZefraProgram(), "backup", root.string()});
  ASSERT_EQ(backup.exitCode, 0) << backup.out << backup.err;
  // Not a terminal: plain progress lines.
  EXPECT_NE(backup.out.find("copying the databases: "), std::string::npos) << backup.out;
  EXPECT_NE(backup.out.find("packing: 1/1\n"), std::string::npos) << backup.out;
  std::vector<fs::path> archives;
  // After one backup, bak/ must hold exactly one archive, and its name starts with "site-".
  for (const auto& entry : fs::directory_iterator(root / "bak")) archives.push_back(entry.path());
  ASSERT_EQ(archives.size(), 1u);
  EXPECT_TRUE(archives[0].filename().string().starts_with("site-")) << archives[0];
  EXPECT_NE(backup.out.find(" files packed into " + archives[0].string()), std::string::npos) << backup.out;

  const fs::path outside = dir.path() / "copy.zip";
  // A second backup to an outside path must give an archive of the same size, which is then the
  // one restored below.
  ASSERT_EQ(RunCommand({ZefraProgram(), "backup", root.string(), "--output", outside.string()}).exitCode, 0);
  EXPECT_EQ(fs::file_size(outside), fs::file_size(archives[0]));
  for (const auto& archive : {archives[0], outside}) {
    // Masking with perms::all drops the type and special bits, so both archives must be readable
    // and writable by their owner only.
    EXPECT_EQ(fs::status(archive).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write)
        << archive;
  }

  // Changes one file, removes main/ and empties NewsList, so the restore must bring back all
  // three. The connection is closed before the restore runs.
  std::ofstream(root / "include" / "MSClass.js", std::ios::binary) << "changed";
  fs::remove_all(root / "main");
  auto db = std::make_shared<host::Connection>();
  db->Open((root / "database" / "site.db").string());
  db->Run("Delete From NewsList");
  db->Close();

  auto restore = RunCommand({ZefraProgram(), "restore", root.string(), outside.string()});
  ASSERT_EQ(restore.exitCode, 0) << restore.out << restore.err;
  EXPECT_NE(restore.out.find("restoring: "), std::string::npos) << restore.out;
  EXPECT_NE(restore.out.find(" files restored into "), std::string::npos) << restore.out;
  // Equality with the first snapshot shows that the restore undid every change made above.
  EXPECT_TRUE(SiteSnapshot::Take(root) == before);
  // The site as it was before the restore is kept in bak/, and named.
  std::vector<fs::path> kept;
  for (const auto& entry : fs::directory_iterator(root / "bak")) {
    if (entry.path().filename().string().starts_with("before-restore-")) kept.push_back(entry.path());
  }
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_NE(restore.out.find("the site as it was is kept in " + kept[0].string()), std::string::npos) << restore.out;
  // unzip -Z1 lists one entry name per line, so "main/" is looked for at the start and after each
  // newline.
  const auto keptEntries = RunCommand({"unzip", "-Z1", kept[0].string()});
  EXPECT_EQ(keptEntries.exitCode, 0) << keptEntries.err;
  EXPECT_FALSE(keptEntries.out.starts_with("main/") || keptEntries.out.find("\nmain/") != std::string::npos)
      << "main/ was removed before the restore";
  EXPECT_NE(keptEntries.out.find("database/site.db"), std::string::npos);

  // The site's limit on what an archive may expand to holds.
  std::string settings = text::ReadFileBytes((root / "site.toml").string());
  // Rewrites the max_unpacked_bytes line from its start up to its newline, e.g. to
  // "max_unpacked_bytes = 100000", which the demo's archive goes over.
  const std::size_t limit = settings.find("max_unpacked_bytes = ");
  ASSERT_NE(limit, std::string::npos) << settings;
  settings.replace(limit, settings.find('\n', limit) - limit, "max_unpacked_bytes = 100000");
  std::ofstream(root / "site.toml", std::ios::binary | std::ios::trunc) << settings;
  // Taken after the settings change, so a refused restore must leave even the edited site.toml as
  // it is.
  const SiteSnapshot limited = SiteSnapshot::Take(root);
  auto refused = RunCommand({ZefraProgram(), "restore", root.string(), outside.string()});
  // A restore refused for its size ends with exit code 1, and stderr names the limit.
  EXPECT_EQ(refused.exitCode, 1) << refused.out << refused.err;
  EXPECT_NE(refused.err.find("expands to more than 100000 bytes"), std::string::npos) << refused.err;
  EXPECT_TRUE(SiteSnapshot::Take(root) == limited);
}

// Each case must exit with its code and print its message on stderr. Afterwards the site must
// match its snapshot and bak/ must be empty, so no failed command wrote a backup or a kept copy.
TEST(BackupCommand, RefusesBadInputWithAMessageAndLeavesTheSite) {
  testing::TempDir dir;
  const fs::path root = dir.path() / "demo";
  testing::MakeDemoSite(root);
  // Starts with a zip signature but is cut short, so it passes the path checks and fails only when
  // it is read.
  std::ofstream(dir.path() / "broken.zip", std::ios::binary) << "PK\x03\x04 cut short";
  const SiteSnapshot before = SiteSnapshot::Take(root);
  // One command line with the exit code and the stderr text it must give: 2 for bad arguments or
  // paths, 1 for the damaged archive.
  struct Case {
    std::vector<std::string> args;
    int exitCode;
    const char* message;
  } cases[] = {
      {{"backup", (dir.path() / "none").string()}, 2, "no site folder at "},
      {{"backup", root.string(), "--output", (root / "main" / "x.zip").string()}, 2, "outside the site folder"},
      {{"backup", root.string(), "--output", "x.txt"}, 2, "must name a .zip file"},
      {{"restore", root.string(), (dir.path() / "missing.zip").string()}, 2, "no archive at "},
      {{"restore", root.string(), (dir.path() / "broken.zip").string()}, 1, "zefra: "},
      {{"restore", root.string()}, 2, "archive is required"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> argv = {ZefraProgram()};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    const auto run = RunCommand(argv);
    // Names each case by its command and last argument, so a failure shows which case broke.
    SCOPED_TRACE(c.args[0] + " " + c.args.back());
    EXPECT_EQ(run.exitCode, c.exitCode) << run.out << run.err;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
  }
  EXPECT_TRUE(SiteSnapshot::Take(root) == before);
  EXPECT_TRUE(fs::is_empty(root / "bak"));

  // The restore help must say that a damaged archive leaves the site as it was.
  const auto help = RunCommand({ZefraProgram(), "restore", "--help"});
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_NE(help.out.find("damaged archive leaves the site as it was"), std::string::npos) << help.out;
}

}  // namespace
}  // namespace zefra
