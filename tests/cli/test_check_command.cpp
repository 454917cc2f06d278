#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "host/data/connection.h"
#include "host/site_config.h"
#include "tests/support/postgres_server.h"
#include "tests/support/run_command.h"
#include "tests/support/site_snapshot.h"
#include "tests/support/test_host.h"

namespace fs = std::filesystem;
using zefra::testing::RunCommand;
using zefra::testing::ZefraProgram;

namespace zefra {
namespace {

void Write(const fs::path& file, const std::string& text) { std::ofstream(file, std::ios::binary) << text; }

// Rewrites the line of site.toml that starts with `key` (removing it when `line` is empty).
void ReplaceSetting(const fs::path& site, const std::string& key, const std::string& line) {
  std::ifstream in(site / "site.toml");
  std::string text;
  for (std::string current; std::getline(in, current);) {
    if (current.rfind(key, 0) == 0) {
      if (!line.empty()) text += line + "\n";
    } else {
      text += current + "\n";
    }
  }
  in.close();
  Write(site / "site.toml", text);
}

// Every page but the first (the schema) overwritten: the tables' pages are garbage.
void CorruptPages(const fs::path& database) {
  const auto size = fs::file_size(database);
  std::fstream file(database, std::ios::in | std::ios::out | std::ios::binary);
  file.seekp(4096);
  file << std::string(size - 4096, 'Z');
}

struct Damage {
  const char* name;
  std::function<void(const fs::path&)> apply;
  std::vector<std::string> expected;  // pieces of the report
};

class CheckedSites : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new testing::TempDir;
    testing::MakeDemoSite(dir_->path() / "demo");
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  // A fresh copy of the demo site.
  static fs::path Copy(const std::string& name) {
    const fs::path target = dir_->path() / name;
    fs::copy(dir_->path() / "demo", target, fs::copy_options::recursive);
    return target;
  }

 private:
  static testing::TempDir* dir_;
};

testing::TempDir* CheckedSites::dir_ = nullptr;

TEST_F(CheckedSites, ASoundSiteIsOk) {
  const auto result = RunCommand({ZefraProgram(), "check", Copy("sound").string()});
  EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
  EXPECT_NE(result.out.find("ok: "), std::string::npos) << result.out;
  EXPECT_EQ(result.out.find("problem"), std::string::npos) << result.out;
}

TEST_F(CheckedSites, EachKindOfDamageIsNamedWithItsMend) {
  const std::vector<Damage> damages = {
      {"malformed settings", [](const fs::path& s) { Write(s / "site.toml", "[security\ncookie_secret = 1\n"); },
       {"site.toml cannot be read: ", "site.toml:1", "mend: correct site.toml"}},
      {"no settings", [](const fs::path& s) { fs::remove(s / "site.toml"); },
       {"site.toml is missing", "mend: restore site.toml"}},
      {"short cookie secret", [](const fs::path& s) { ReplaceSetting(s, "cookie_secret", "cookie_secret = 'ab'"); },
       {"security.cookie_secret in site.toml is missing or too short", "openssl rand -hex 32"}},
      {"no password hash", [](const fs::path& s) { ReplaceSetting(s, "admin_password_hash", ""); },
       {"security.admin_password_hash in site.toml is missing"}},
      {"no site database", [](const fs::path& s) { fs::remove(s / "database" / "site.db"); },
       {"database/site.db is missing", "mend: restore the site from a backup: zefra restore"}},
      {"damaged pages", [](const fs::path& s) { CorruptPages(s / "database" / "site.db"); },
       {"problem: database/site.db ", "mend: restore the site from a backup"}},
      {"not a database", [](const fs::path& s) { Write(s / "database" / "site.db", std::string(8192, 'x')); },
       {"database/site.db cannot be read: "}},
      {"damaged central database", [](const fs::path& s) { CorruptPages(s / "database" / "central.db"); },
       {"problem: database/central.db ", "mend: restore database/central.db from a backup"}},
      {"template in use removed", [](const fs::path& s) { fs::remove_all(s / "main" / "1001"); },
       {"the template in use, main/1001/, is missing"}},
      {"board folders removed",
       [](const fs::path& s) {
         fs::remove_all(s / "13");
         fs::remove_all(s / "main" / "1001" / "Page" / "14");
       },
       {"board folders are missing: ", "13/", "main/1001/Page/14/", "RECREATE"}},
      {"site folder read-only",
       [](const fs::path& s) { fs::permissions(s, fs::perms::owner_write, fs::perm_options::remove); },
       {"the site folder is not writable by ", "chmod u+w"}},
      {"database read-only",
       [](const fs::path& s) {
         fs::permissions(s / "database" / "site.db", fs::perms::owner_write, fs::perm_options::remove);
       },
       {"database/site.db is not writable by "}},
      {"settings readable by all",
       [](const fs::path& s) { fs::permissions(s / "site.toml", fs::perms::others_read, fs::perm_options::add); },
       {"site.toml is readable by every user", "chmod 600 "}},
  };
  int index = 0;
  for (const auto& damage : damages) {
    const fs::path site = Copy("damaged" + std::to_string(index++));
    damage.apply(site);
    const auto result = RunCommand({ZefraProgram(), "check", site.string()});
    EXPECT_EQ(result.exitCode, 1) << damage.name << "\n" << result.out << result.err;
    for (const auto& piece : damage.expected) {
      EXPECT_NE(result.out.find(piece), std::string::npos) << damage.name << ": no \"" << piece << "\" in\n"
                                                           << result.out;
    }
    // One problem, with its mend, for one kind of damage.
    const std::regex problem("problem: ");
    const auto problems =
        std::distance(std::sregex_iterator(result.out.begin(), result.out.end(), problem), std::sregex_iterator());
    EXPECT_EQ(problems, 1) << damage.name << "\n" << result.out;
    EXPECT_NE(result.out.find("\n  mend: "), std::string::npos) << damage.name;
    fs::permissions(site, fs::perms::owner_all, fs::perm_options::add);
  }
}

// A copy of the demo site whose database is a new PostgreSQL database (its
// site.db set aside), the database changed by `damage` (statements run there).
struct ServerDamage {
  const char* name;
  std::string damage;
  std::vector<std::string> expected;  // pieces of the report; none for a sound site
  std::string role;                   // the role site.toml names instead of the owner, with a password
};

TEST_F(CheckedSites, ASiteOnPostgresqlIsCheckedOnItsServer) {
  if (!testing::PostgresServer::Shared()) GTEST_SKIP() << testing::PostgresServer::whyMissing();
  const std::vector<ServerDamage> damages = {
      {"sound", "", {}, ""},
      {"unreachable", "", {"the site database cannot be reached: ", "mend: start the PostgreSQL server"}, "nobody"},
      {"no citext",
       "DROP EXTENSION citext CASCADE",
       {"the citext extension is missing", "CREATE EXTENSION citext"},
       ""},
      {"a column dropped",
       "ALTER TABLE newslist13 DROP COLUMN newstitle",
       {"lacks tables or columns the engine needs: NewsList13.NewsTitle\n", "zefra db copy DIR --to"},
       ""},
      {"a spelling lost",
       "COMMENT ON COLUMN newslist13.newstitle IS NULL",
       {"lack their spelling as a comment", "NewsList13.NewsTitle",
        "COMMENT ON COLUMN \"newslist13\".\"newstitle\" IS 'NewsTitle';"},
       ""},
      {"a role that may only read",
       "CREATE ROLE reader LOGIN; GRANT SELECT ON ALL TABLES IN SCHEMA public TO reader",
       {"the role reader may not write the tables ", "GRANT SELECT, INSERT, UPDATE, DELETE ON ALL TABLES IN SCHEMA"},
       "reader"},
  };
  int index = 0;
  for (const auto& damage : damages) {
    const fs::path site = Copy("server" + std::to_string(index++));
    const std::string address = testing::PostgresServer::Shared()->NewDatabase();
    const auto copied = RunCommand({ZefraProgram(), "db", "copy", site.string(), "--to", address, "--switch"});
    ASSERT_EQ(copied.exitCode, 0) << copied.out << copied.err;
    fs::rename(site / "database" / "site.db", site / "database" / "site.db.aside");
    if (!damage.damage.empty()) {
      host::Connection db;
      db.Open(address);
      db.ExecuteScript(damage.damage);
    }
    if (!damage.role.empty()) {
      // postgresql://zefra@/name?host=...: the role and a password in its place; a port nobody serves when unreachable.
      std::string url = "postgresql://" + damage.role + ":secret-pw" + address.substr(address.find('@'));
      if (damage.role == "nobody") url = url.substr(0, url.find("&port=")) + "&port=1";
      auto config = host::SiteConfig::Load(site.string());
      config.databaseUrl = url;
      config.Save();
    }
    const auto result = RunCommand({ZefraProgram(), "check", site.string()});
    EXPECT_EQ(result.exitCode, damage.expected.empty() ? 0 : 1) << damage.name << "\n" << result.out << result.err;
    if (damage.expected.empty()) {
      EXPECT_NE(result.out.find("ok: "), std::string::npos) << result.out;
    }
    for (const auto& piece : damage.expected) {
      EXPECT_NE(result.out.find(piece), std::string::npos) << damage.name << ": no \"" << piece << "\" in\n"
                                                           << result.out;
    }
    EXPECT_EQ(result.out.find("secret-pw"), std::string::npos) << result.out;
    EXPECT_EQ(result.out.find("database/site.db"), std::string::npos) << damage.name << "\n" << result.out;
  }
}

TEST(CheckCommand, BadInputAndHelp) {
  const auto missing = RunCommand({ZefraProgram(), "check", "/nonexistent/zefra-site"});
  EXPECT_EQ(missing.exitCode, 2);
  EXPECT_NE(missing.err.find("no site folder at /nonexistent/zefra-site"), std::string::npos) << missing.err;
  const auto help = RunCommand({ZefraProgram(), "check", "--help"});
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_NE(help.out.find("Check a site folder"), std::string::npos) << help.out;
}

}  // namespace
}  // namespace zefra
