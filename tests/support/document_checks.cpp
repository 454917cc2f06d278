/*
 * Helpers that check documents the server produces, using outside tools. Each of them writes the
 * document into a temporary folder that exists only during the call, then either parses it
 * in-process with a regex or runs xmllint or Python's feedparser on the file and reports what the
 * tool says.
 */
#include "tests/support/document_checks.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>

#include "tests/support/run_command.h"
#include "tests/support/test_host.h"

namespace fs = std::filesystem;

namespace zefra::testing {
namespace {

// `bytes` in the file `name` of `dir`.
std::string Saved(const TempDir& dir, const std::string& name, const std::string& bytes) {
  // The file stays only as long as `dir`, so callers must use the path before their TempDir goes
  // away.
  const fs::path file = dir.path() / name;
  std::ofstream(file, std::ios::binary) << bytes;
  return file.string();
}

}  // namespace

std::vector<std::string> XmlElements(const std::string& xml, const std::string& element) {
  // Matches the element with or without attributes after a space, only when its content has no
  // '<'; elements with child elements or CDATA are not found.
  const std::regex pattern("<" + element + "(?: [^>]*)?>([^<]*)</" + element + ">");
  std::vector<std::string> found;
  for (std::sregex_iterator it(xml.begin(), xml.end(), pattern), end; it != end; ++it) {
    std::string text = (*it)[1];
    // Searching again from at + 1 skips the '&' just written, so "&amp;amp;" becomes "&amp;", not
    // "&".
    for (std::size_t at = text.find("&amp;"); at != std::string::npos; at = text.find("&amp;", at + 1)) {
      text.replace(at, 5, "&");
    }
    found.push_back(text);
  }
  return found;
}

std::string SchemaErrors(const std::string& xml, const std::string& xsd) {
  const TempDir dir;
  const std::string schema = std::string(ZEFRA_SOURCE_DIR) + "/tests/fixtures/sitemaps/" + xsd;
  auto run = RunCommand({"xmllint", "--noout", "--schema", schema, Saved(dir, "checked.xml", xml)});
  // Exit status 0 means valid and gives an empty string; otherwise the status and xmllint's error
  // output.
  return run.exitCode == 0 ? std::string() : "xmllint " + std::to_string(run.exitCode) + ": " + run.err;
}

std::string FeedReading(const std::string& xml) {
  const TempDir dir;
  const char* script =
      "import feedparser, sys\n"
      "d = feedparser.parse(sys.argv[1])\n"
      "print('bozo=%d entries=%d' % (1 if d.bozo else 0, len(d.entries)))\n"
      "for e in d.entries:\n"
      "    assert e.title and e.link and e.id == e.link and e.published_parsed, e\n"
      "    print(e.link)\n";
  // Debian's Python, whose modules python3-feedparser installs.
  auto run = RunCommand({"/usr/bin/python3", "-c", script, Saved(dir, "feed.xml", xml)});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  return run.out;
}

}  // namespace zefra::testing
