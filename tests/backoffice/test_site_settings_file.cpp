#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <string>

#include "backoffice/site_settings_file.h"
#include "host/text.h"
#include "tests/support/test_host.h"

namespace zefra {
namespace {

// The first setting of the file as "name=value"; nothing when the file does not load.
std::optional<std::string> FirstSetting(const std::string& path) {
  auto file = SiteSettingsFile::Load(path);
  if (!file) return std::nullopt;
  const pugi::xml_node first = file->root().first_child();
  return first.name() + std::string("=") + first.attribute("value").value();
}

TEST(SiteSettingsFile, ASavedFileLoadsAgainWithEveryCharacter) {
  struct Case {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"CP936 text", text::ToCp936("<?xml version=\"1.0\" encoding=\"GBK\"?><data><exSiteId value=\"中文\"/></data>")},
      // Bytes that are no CP936 read as U+FFFD, which CP936 cannot write.
      {"a name CP936 cannot write",
       "<?xml version=\"1.0\" encoding=\"GBK\"?><data><exSiteId\xfd\xff value=\"\xd6\xd0\"/></data>"},
      // Read as UTF-8 (no declaration at the start), saved with the declaration first.
      {"text before the declaration", "\xb7\xb7<?xml version=\"1.0\" encoding=\"GB2312\"?><data><exSiteId value=\"c\xff\"/></data>"},
      {"a damaged declaration", "<?xml ve\xff\xffrsion=\"1.0\" encoding\xff=\"GBK\"?><data><exSiteId value=\"\xd6\xd0\"/></data>"},
      // Read as CP936 for the instruction at the start, which is no declaration;
      // the declaration after it names no encoding.
      {"an instruction like a declaration",
       "<?xmler v=\"0\" encoding=\"GB2312\"?><?xml ?><data><exSiteId value=\"\xd6\xd0\"/></data>"},
      // "?>" read from a reference in the declaration, which ends at the first "?>".
      {"a declaration value holding its own end",
       "<?xml version=\"1.0\" a=\"?&gt;\"?><data><exSiteId value=\"c\"/></data>"},
  };
  for (const auto& c : cases) {
    testing::TempDir dir;
    const std::string path = (dir.path() / "site.xml").string();
    std::ofstream(path, std::ios::binary) << c.bytes;
    const auto before = FirstSetting(path);
    ASSERT_TRUE(before) << c.what;
    SiteSettingsFile::Load(path)->Save(path);
    EXPECT_EQ(FirstSetting(path), before) << c.what;
  }
}

// What is saved is what the next save writes again: a site.xml does not
// change each time the back office saves it.
TEST(SiteSettingsFile, SavingWhatWasSavedGivesTheSameBytes) {
  const char* const cases[] = {
      "<?xml version=\"1.0\" encoding=\"GB2312\"?><data><exSiteId value=\"code\"/></data>",
      "<data><exSiteId value=\"code\"/></data>",
      // The writer's own declaration was followed by a line break, the one read back not.
      "<![CDATA[6]]><data>x</data>",
  };
  for (const char* bytes : cases) {
    testing::TempDir dir;
    const std::string first = (dir.path() / "first.xml").string();
    const std::string second = (dir.path() / "second.xml").string();
    std::ofstream(first, std::ios::binary) << bytes;
    SiteSettingsFile::Load(first)->Save(first);
    SiteSettingsFile::Load(first)->Save(second);
    EXPECT_EQ(text::ReadFileBytes(first), text::ReadFileBytes(second)) << bytes;
  }
}

}  // namespace
}  // namespace zefra
