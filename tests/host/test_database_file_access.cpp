// Inside a process that holds (or may hold) a connection, a database file is
// opened by the driver only: closing any other descriptor of it drops the
// locks the process's connections hold, and SQLite then deletes the WAL under
// them. This scans the sources outside the data layer for the ways a file is
// read, written or copied, in every source file that deals with database
// paths, and for code that tells a database by reading its header.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "host/text.h"

namespace zefra {
namespace {

namespace fs = std::filesystem;

// Where a source file names a database: a "*.db" name, the database folder,
// the configured database paths.
const std::regex kNamesDatabases(R"(\.db\b|"database"|kDatabases|siteDatabasePath|centralDatabaseFile)");
// Opening, reading, writing or copying a file by other means than the driver.
const std::regex kRawFileAccess(
    R"(std::[io]?fstream|\bfopen\(|::open\(|\bfs::copy\(|copy_file\(|ReadFileBytes\(|ReplaceFile\()");
// Reading a file's first bytes to tell an SQLite database.
const std::regex kReadsDatabaseHeader(R"(SQLite format 3)");

// Files that name database paths and copy files, reviewed: what each copies is never a database.
struct Reviewed {
  const char* file;
  const char* call;
  const char* why;
};
const Reviewed kReviewed[] = {
    {"host/site_config.cpp", "std::ofstream", "writes site.toml only"},
    {"backoffice/manager_tags.cpp", "fs::copy(", "copies a tag package, refused when it holds database/"},
    {"backoffice/site_archive.cpp", "fs::copy(", "copies what in database/ is no *.db (the driver copies those)"},
    {"backoffice/site_archive.cpp", "copy_file(", "as above"},
    {"cli/import_command.cpp", "copy_file(", "copies the old site's served files, which never include database/"},
    {"server/back_office/manager_site_pages.cpp", "ReplaceFile(", "writes an uploaded backup archive into bak/"},
};

bool IsReviewed(const std::string& file, const std::string& line) {
  for (const auto& reviewed : kReviewed) {
    if (file == reviewed.file && line.find(reviewed.call) != std::string::npos) return true;
  }
  return false;
}

struct Finding {
  std::string file;
  std::size_t line;
  std::string text;
};

std::vector<Finding> Scan() {
  const fs::path source(ZEFRA_SOURCE_DIR);
  std::vector<Finding> findings;
  for (const char* top : {"host", "common", "template", "render", "backoffice", "archive", "basic", "server", "cli",
                          "import"}) {
    for (const auto& entry : fs::recursive_directory_iterator(source / top)) {
      const std::string file = entry.path().lexically_relative(source).generic_string();
      const std::string extension = entry.path().extension().string();
      if (file.starts_with("host/data/") || (extension != ".cpp" && extension != ".h")) continue;
      const std::string code = text::ReadFileBytes(entry.path().string());
      const bool namesDatabases = std::regex_search(code, kNamesDatabases);
      std::size_t number = 0;
      for (std::string_view view : text::SplitAt(code, '\n')) {
        ++number;
        const std::string line(view);
        const bool raw = namesDatabases && std::regex_search(line, kRawFileAccess) && !IsReviewed(file, line);
        if (raw || std::regex_search(line, kReadsDatabaseHeader)) findings.push_back({file, number, line});
      }
    }
  }
  return findings;
}

TEST(DatabaseFileAccess, NoCodeOutsideTheDataLayerOpensADatabaseFileWithoutTheDriver) {
  const auto findings = Scan();
  for (const auto& finding : findings) {
    ADD_FAILURE() << finding.file << ":" << finding.line << ": " << finding.text
                  << "\n  a file that deals with database paths opens or copies a file by other means than the "
                     "driver; if it never touches a database, add it to kReviewed with the reason";
  }
  for (const auto& reviewed : kReviewed) {
    EXPECT_TRUE(fs::exists(fs::path(ZEFRA_SOURCE_DIR) / reviewed.file)) << reviewed.file << " is reviewed but gone";
  }
}

}  // namespace
}  // namespace zefra
