/*
 * Runs the zefra sites and check commands against a set of three copies of the demo site, built
 * once per suite. One copy has its own hosts, its own cookie secret and a recorded last request;
 * one claims a host of the first; one has a site.toml that does not parse. Tests read the text or
 * JSON listing and the check report. Some tests change the set for a while and restore it before a
 * later test reads it. Unreadable or missing inputs must give exit status 2, with a message on
 * standard error only.
 */
#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "server/sites/site_activity.h"
#include "tests/support/run_command.h"
#include "tests/support/site_snapshot.h"
#include "tests/support/test_host.h"

namespace fs = std::filesystem;
using zefra::testing::CommandResult;
using zefra::testing::RunCommand;
using zefra::testing::ZefraProgram;

namespace zefra {
namespace {

// Binary mode writes the text byte for byte with no line-ending changes. The stream is a
// temporary, so it is closed at the end of the statement.
void Write(const fs::path& file, const std::string& text) { std::ofstream(file, std::ios::binary) << text; }

// Sets a key of a site's site.toml (on the line `zefra init` wrote): "hosts", "cookie_secret".
void SetSetting(const fs::path& site, const std::string& key, const std::string& value) {
  // Replaces the whole of each line starting with the key and " = ", and keeps every other line.
  // Each line is written back ending in \n, including a last line that had none. A key with no
  // such line is left unchanged.
  std::ifstream in(site / "site.toml");
  std::string text;
  for (std::string line; std::getline(in, line);) {
    text += (line.starts_with(key + " = ") ? key + " = " + value : line) + "\n";
  }
  // The input is closed before the same file is rewritten.
  in.close();
  Write(site / "site.toml", text);
}

void SetHosts(const fs::path& site, const std::string& hosts) { SetSetting(site, "hosts", hosts); }

// Formats seconds since the epoch in the machine's local zone, the same way the sites listing
// shows its last-request times.
std::string LocalTime(std::int64_t seconds) {
  const std::time_t time = static_cast<std::time_t>(seconds);
  std::tm local{};
  localtime_r(&time, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  return text;
}

bool Has(const CommandResult& result, const std::string& piece) {
  return result.out.find(piece) != std::string::npos;
}

// A set of three demo sites: "good" (good.test, www.good.test), "twin" (twin.test and good.test,
// which "good" has) and "broken" (a site.toml that does not parse); good was asked for at kAsked.
// "good" has a cookie secret of its own; "twin" has the demo site's (outside the set).
class SiteSetCommands : public ::testing::Test {
 protected:
  // A fixed instant, so the listing's last-request column can be matched exactly.
  static constexpr std::int64_t kAsked = 1765000000;

  static void SetUpTestSuite() {
    dir_ = new testing::TempDir;
    demo_ = dir_->path() / "demo";
    testing::MakeDemoSite(demo_);
    set_ = dir_->path() / "sites";
    fs::create_directories(set_);
    // Each site starts as a full copy of the demo site and then gets its own differences.
    for (const char* name : {"good", "twin", "broken"}) {
      fs::copy(demo_, set_ / name, fs::copy_options::recursive);
    }
    SetHosts(set_ / "good", R"(["good.test", "www.good.test"])");
    // Sixty-four letters a, in single quotes as a TOML literal string, so good no longer shares
    // the demo's secret.
    SetSetting(set_ / "good", "cookie_secret", "'" + std::string(64, 'a') + "'");
    // GOOD.test is in upper case, so the duplicate-host check must ignore letter case to see the
    // clash with good.test.
    SetHosts(set_ / "twin", R"(["twin.test", "GOOD.test"])");
    Write(set_ / "broken" / "site.toml", "[site\nhosts = 1\n");
    fs::permissions(set_ / "broken" / "site.toml", fs::perms::owner_read | fs::perms::owner_write,
                    fs::perm_options::replace);
    // Records a request for good at kAsked in the set's activity file. Only good then has a last
    // request, and the others show never.
    server::SiteActivity::Save(server::SiteActivity::FileOf(set_.string(), false),
                               {{(set_ / "good").string(), kAsked}});
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }

  static testing::TempDir* dir_;
  static fs::path demo_;
  static fs::path set_;
};

testing::TempDir* SiteSetCommands::dir_ = nullptr;
fs::path SiteSetCommands::demo_;
fs::path SiteSetCommands::set_;

// One line a site in name order, with its hosts, size and last request; the broken site says why
// under its line; the host claimed twice is named with both sites.
TEST_F(SiteSetCommands, SitesListsEachSiteWithItsProblemsAndTheHostClaimedTwice) {
  const auto result = RunCommand({ZefraProgram(), "sites", set_.string()});
  ASSERT_EQ(result.exitCode, 0) << result.out << result.err;
  std::vector<std::string> lines;
  std::istringstream in(result.out);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  // Seven lines: a header, broken with its problem line, good, twin, the set's host conflict, and
  // the count. broken sorts first by name.
  ASSERT_EQ(lines.size(), 7u) << result.out;
  EXPECT_TRUE(lines[0].starts_with("SITE ")) << lines[0];
  EXPECT_TRUE(lines[1].starts_with("broken ")) << lines[1];
  EXPECT_NE(lines[1].find(" never "), std::string::npos) << lines[1];
  // The broken site's hosts column is a dash because none could be read.
  EXPECT_TRUE(lines[1].ends_with(" -")) << lines[1];
  EXPECT_TRUE(lines[2].starts_with("  problem: ")) << lines[2];
  EXPECT_NE(lines[2].find("broken/site.toml:1"), std::string::npos) << lines[2];
  EXPECT_TRUE(lines[3].starts_with("good ")) << lines[3];
  // good's line shows its size in KB, its last request in local time, and then its hosts joined by
  // ", ".
  EXPECT_NE(lines[3].find(" KB  " + LocalTime(kAsked) + "  good.test, www.good.test"), std::string::npos) << lines[3];
  EXPECT_TRUE(lines[4].starts_with("twin ")) << lines[4];
  EXPECT_NE(lines[4].find(" never "), std::string::npos) << lines[4];
  // The listing shows GOOD.test in lower case.
  EXPECT_TRUE(lines[4].ends_with("twin.test, good.test")) << lines[4];
  // The conflict names good before twin, each by its full path.
  EXPECT_EQ(lines[5], "problem: good.test is claimed by both " + (set_ / "good").string() + " and " +
                          (set_ / "twin").string());
  EXPECT_EQ(lines[6], "3 sites in " + set_.string());
}

// The same as JSON; a file linked twice within a site counts once in its size on disk.
TEST_F(SiteSetCommands, SitesJsonHoldsTheSameAndSizesCountFilesOnce) {
  // Runs the JSON listing. A nonzero status is recorded, but parsing still goes ahead.
  const auto listing = [] {
    const auto result = RunCommand({ZefraProgram(), "sites", set_.string(), "--json"});
    EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
    return nlohmann::json::parse(result.out);
  };
  const auto before = listing();
  EXPECT_EQ(before["set"], set_.string());
  ASSERT_EQ(before["sites"].size(), 3u) << before.dump(1);
  // Sites come in name order, as in the text listing: broken, good, twin.
  const auto& broken = before["sites"][0];
  EXPECT_EQ(broken["name"], "broken");
  // A site that does not parse gets an empty hosts array, not null.
  EXPECT_EQ(broken["hosts"], nlohmann::json::array());
  EXPECT_NE(broken["problem"].get<std::string>().find("site.toml:1"), std::string::npos);
  const auto& good = before["sites"][1];
  EXPECT_EQ(good["path"], (set_ / "good").string());
  EXPECT_EQ(good["hosts"], nlohmann::json({"good.test", "www.good.test"}));
  EXPECT_EQ(good["last_request"], kAsked);
  EXPECT_TRUE(good["problem"].is_null());
  EXPECT_TRUE(before["sites"][2]["last_request"].is_null());
  // No secret is shared inside the set: good has its own, and twin is the only member left with
  // the demo's.
  EXPECT_EQ(before["shared_secrets"], nlohmann::json::array());
  EXPECT_EQ(before["host_conflicts"],
            nlohmann::json({"good.test is claimed by both " + (set_ / "good").string() + " and " +
                            (set_ / "twin").string()}));

  // Adds a 1 MiB file and a hard link to it. Counted once, good grows by at least 1 MiB. Counted
  // twice, it would grow by 2 MiB, above the 1 MiB plus 128 KiB bound that leaves room for block
  // rounding.
  const fs::path big = set_ / "good" / "html" / "big.bin";
  Write(big, std::string(1 << 20, 'x'));
  fs::create_hard_link(big, set_ / "good" / "html" / "big-again.bin");
  const auto after = listing();
  // Both names are removed before the checks, so a failed expectation cannot leave the set changed
  // for later tests.
  fs::remove(big);
  fs::remove(set_ / "good" / "html" / "big-again.bin");
  const auto grown = after["sites"][1]["size_bytes"].get<std::int64_t>() - good["size_bytes"].get<std::int64_t>();
  EXPECT_GE(grown, 1 << 20);
  EXPECT_LT(grown, (1 << 20) + (1 << 17));
  // twin's size must not move when only good changed.
  EXPECT_EQ(after["sites"][2]["size_bytes"], before["sites"][2]["size_bytes"]);
}

// Every site is checked under its name; the set's problems follow; any problem fails the check.
TEST_F(SiteSetCommands, CheckSitesReportsEachSiteAndTheSetsOwnProblems) {
  // --sites checks every site in the folder.
  const auto result = RunCommand({ZefraProgram(), "check", "--sites", set_.string()});
  // Status 1, because broken and the host clash are problems.
  EXPECT_EQ(result.exitCode, 1) << result.out << result.err;
  // Each piece is searched for anywhere in the output, so only the text within a piece is checked,
  // not the order between pieces.
  for (const std::string& piece : {
           "broken: 1 problem in " + (set_ / "broken").string() + "\n  problem: site.toml cannot be read: ",
           std::string("\n    mend: correct site.toml"),
           std::string("\ngood: ok\n"),
           std::string("\ntwin: ok\n"),
           "\nproblem: good.test is claimed by both " + (set_ / "good").string() + " and " + (set_ / "twin").string() +
               "\n  mend: keep each host name in the site.hosts of one site only",
           "\n1 site of 3 with problems, 1 problem of the set, in " + set_.string() + "\n",
       }) {
    EXPECT_TRUE(Has(result, piece)) << "no \"" << piece << "\" in\n" << result.out;
  }
}

// A list of sound sites with their own host names and secrets passes; a site without host names, a
// folder the list names that is not there, a site sharing another's cookie secret, and a set with
// no sites fail.
TEST_F(SiteSetCommands, CheckSiteListPassesSoundSitesAndNamesWhatIsMissing) {
  const fs::path list = dir_->path() / "sites.list";
  // The list holds a comment line and a blank line, which must be skipped. sites/good is a
  // relative path read against the list's folder; twin is given as an absolute path.
  Write(list, "# the shops\nsites/good\n\n" + (set_ / "twin").string() + "\n");
  // Drops good.test from twin for this run only, so both sites are sound; the next call after the
  // run restores it.
  SetHosts(set_ / "twin", R"(["twin.test"])");
  const auto sound = RunCommand({ZefraProgram(), "check", "--site-list", list.string()});
  SetHosts(set_ / "twin", R"(["twin.test", "GOOD.test"])");
  EXPECT_EQ(sound.exitCode, 0) << sound.out << sound.err;
  EXPECT_TRUE(Has(sound, "good: ok\ntwin: ok\nok: 2 sites of " + list.string() + "\n")) << sound.out;

  // The list now names the demo site, which has no host names; a folder that does not exist; and
  // twin with good.test back, which still shares the demo's cookie secret.
  Write(list, "sites/good\ndemo\ngone\nsites/twin\n");
  const auto wanting = RunCommand({ZefraProgram(), "check", "--site-list", list.string()});
  EXPECT_EQ(wanting.exitCode, 1) << wanting.out << wanting.err;
  EXPECT_TRUE(Has(wanting, "demo: 1 problem in " + demo_.string() +
                               "\n  problem: site.hosts in site.toml names no host name"))
      << wanting.out;
  EXPECT_TRUE(Has(wanting, "gone: 1 problem in " + (dir_->path() / "gone").string() + "\n  problem: the site folder " +
                               (dir_->path() / "gone").string() + " is missing\n    mend: make the site there"))
      << wanting.out;
  // The check says the server skips the later site. The sites listing below words the same problem
  // as not serving the site.
  EXPECT_TRUE(Has(wanting, "\nproblem: " + (set_ / "twin").string() + " shares its cookie secret with " +
                               demo_.string() + ": the server does not serve the later site"))
      << wanting.out;
  EXPECT_TRUE(Has(wanting, "\n2 sites of 4 with problems, 2 problems of the set, in " + list.string() + "\n"))
      << wanting.out;
  const auto listed = RunCommand({ZefraProgram(), "sites", "--site-list", list.string()});
  EXPECT_EQ(listed.exitCode, 0) << listed.out << listed.err;
  EXPECT_TRUE(Has(listed, "\nproblem: " + (set_ / "twin").string() + " shares its cookie secret with " +
                              demo_.string() + ": the server does not serve the site\n"))
      << listed.out;
  EXPECT_TRUE(Has(listed, "\n4 sites in " + list.string() + "\n")) << listed.out;

  // A folder with no sites fails the check with status 1, not the bad-input status 2.
  const fs::path empty = dir_->path() / "empty";
  fs::create_directories(empty);
  const auto none = RunCommand({ZefraProgram(), "check", "--sites", empty.string()});
  EXPECT_EQ(none.exitCode, 1) << none.out << none.err;
  EXPECT_TRUE(Has(none, "problem: no sites in " + empty.string())) << none.out;
}

// A set that cannot be read, or none named, is bad input (status 2) with one line saying so.
TEST_F(SiteSetCommands, ASetThatCannotBeReadIsBadInput) {
  const std::string missing = (dir_->path() / "missing").string();
  // Each case pairs the arguments with a piece of standard error. A missing folder's message ends
  // in ": " followed by the system's reason, so only the text up to that point is matched. The
  // last case gives a folder both as an argument and with --sites, and only the word excludes is
  // checked.
  const struct {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"sites", missing}, "zefra: cannot read the sites folder " + missing + ": "},
      {{"sites", "--json", "--site-list", missing}, "zefra: cannot read the site list " + missing + "\n"},
      {{"sites"}, "zefra: name the folder of the sites"},
      {{"check", "--sites", missing}, "zefra: cannot read the sites folder " + missing + ": "},
      {{"check", "--site-list", missing}, "zefra: cannot read the site list " + missing + "\n"},
      {{"check", set_.string(), "--sites", set_.string()}, "excludes"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> argv = {ZefraProgram()};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    const auto result = RunCommand(argv);
    // The failure message names the command and its last argument, so a failing case can be told
    // apart.
    EXPECT_EQ(result.exitCode, 2) << c.args[0] << " " << c.args.back() << "\n" << result.out << result.err;
    EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
    EXPECT_EQ(result.out, "") << result.out;
  }
}

}  // namespace
}  // namespace zefra
