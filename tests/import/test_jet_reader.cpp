/*
 * Checks the Jet reader against fixture files: the table and column catalogue with types,
 * autonumber flags and descriptions, and typed values with null kept apart from empty. It also
 * covers long binary values read whole, compressed and full UTF-16 text, and refusal of unreadable
 * files with messages that name the file or table. The helpers find a table by name, gather rows
 * through ReadRows's callback, and convert dates and bytes. This lets the last test compare every
 * value with the JSON dump of an independent Node reader.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>

#include <unistd.h>

#include "host/core/error.h"
#include "host/text.h"
#include "import/jet_reader.h"
#include "tests/support/run_command.h"

namespace fs = std::filesystem;
using zefra::Date;
using zefra::Variant;
using zefra::import::DecodeJetText;
using zefra::import::JetReader;
using zefra::import::JetTable;
using zefra::import::JetValue;

namespace {

// Fixtures are found through the source directory given by ZEFRA_SOURCE_DIR, so the tests do not
// depend on the working folder.
std::string Fixture(const std::string& name) { return std::string(ZEFRA_SOURCE_DIR) + "/tests/fixtures/jet/" + name; }

// A missing table throws, which fails the calling test and names the table it sought.
const JetTable& TableNamed(const JetReader& reader, const std::string& name) {
  for (const auto& table : reader.tables()) {
    if (table.name == name) return table;
  }
  throw std::runtime_error("no table " + name);
}

// The row index passed to the callback is dropped, and rows keep the order in which ReadRows
// delivers them.
std::vector<std::vector<JetValue>> Rows(const JetReader& reader, const JetTable& table) {
  std::vector<std::vector<JetValue>> rows;
  reader.ReadRows(table, [&](std::int64_t, const std::vector<JetValue>& values) { rows.push_back(values); });
  return rows;
}

// Milliseconds since 1970 UTC of a Jet date serial. Before 1899-12-30 the
// serial's sign covers the day only: -1.25 is 1899-12-29 06:00.
double SerialToMs(double serial) {
  // Day 25569 maps to 0 ms, so whole days shift to 1970 and the fraction adds the time: 25569.5
  // gives 43200000. The fraction's absolute value makes -1.25 give day -1 plus six hours, not
  // minus six.
  const double day = std::trunc(serial);
  return (day - 25569.0) * 86400000.0 + std::fabs(serial - day) * 86400000.0;
}

// Each byte becomes two lowercase digits with the high half first, the form in which the dump's
// hex field is compared.
std::string Hex(const std::string& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char b : bytes) {
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

TEST(JetReaderTest, ColumnsCarryTypesAutonumberAndDescriptions) {
  JetReader reader(Fixture("descriptions-jet4.mdb"));
  std::vector<std::string> names;
  for (const auto& table : reader.tables()) names.push_back(table.name);
  // The expected order is the file's own, including names with spaces, a hyphen and non-ASCII
  // letters.
  EXPECT_EQ(names, (std::vector<std::string>{"Colors", "Colors Table Two", "Colors-Table Others", "Dictionary", "Users",
                                             "Colors 1°à"}));
  const auto& users = TableNamed(reader, "Users");
  struct Expected {
    const char* name;
    const char* type;
    const char* description;
  };
  const Expected expected[] = {{"UserID", "long", "User ID (auto)"},      {"UserName 1°", "text", "Name and Surname"},
                               {"UserSex", "text", "Male, Female"},       {"UserBirthday", "datetime", "Date"},
                               {"UserTelephone", "text", "String"},       {"UserValue 2à", "long", "Value"},
                               {"UserCategory 3ò", "text", "A, B or C"}};
  ASSERT_EQ(users.columns.size(), std::size(expected));
  for (std::size_t i = 0; i < users.columns.size(); ++i) {
    SCOPED_TRACE(expected[i].name);
    EXPECT_EQ(users.columns[i].name, expected[i].name);
    EXPECT_EQ(zefra::import::JetTypeName(users.columns[i].type), expected[i].type);
    EXPECT_EQ(users.columns[i].description, expected[i].description);
    // Only the first column, UserID, is autonumber.
    EXPECT_EQ(users.columns[i].autoNumber, i == 0);
  }
  // A column with no description reads as empty text.
  EXPECT_EQ(TableNamed(reader, "Dictionary").columns[0].description, "");
}

TEST(JetReaderTest, ReadsTypedValuesNullApartFromEmptyAndLongValuesWhole) {
  JetReader reader(Fixture("types-jet4.mdb"));
  const auto rows = Rows(reader, TableNamed(reader, "Table1"));
  ASSERT_EQ(rows.size(), 2u);
  const auto& first = rows[0];
  EXPECT_EQ(first[0].value.toInteger(), 1);
  EXPECT_EQ(first[1].value.toText(), "the quick");
  EXPECT_DOUBLE_EQ(first[3].value.toDouble(), 6.23);
  ASSERT_EQ(first[4].value.type(), Variant::Type::Date);
  EXPECT_EQ(first[4].value.toDate(), Date::FromParts(2015, 6, 24));
  EXPECT_EQ(first[5].value.type(), Variant::Type::Boolean);
  EXPECT_TRUE(first[5].value.toBool());
  EXPECT_EQ(first[7].value.toText(), "<div><strong>fox</strong> jumped</div>");
  // The OLE object spans a chain of pages; a bound read would stop at the bind size.
  EXPECT_TRUE(first[9].binary);
  // All 121036 bytes must come back. The expected prefix is built with an explicit length because
  // it holds a zero byte, which would end a plain literal.
  EXPECT_EQ(first[9].value.toText().size(), 121036u);
  EXPECT_EQ(first[9].value.toText().substr(0, 4), std::string("\x15\x1c\x2e\x00", 4));

  const auto& second = rows[1];
  EXPECT_EQ(second[1].value.toText(), "普林斯顿大学");
  EXPECT_FALSE(second[5].value.toBool());
  // Row two has a null date, a null HTML value and a null OLE value, while its memo is set.
  EXPECT_TRUE(second[4].value.isNull());
  EXPECT_EQ(second[6].value.type(), Variant::Type::Text);  // an empty memo
  EXPECT_EQ(second[6].value.toText(), "");
  EXPECT_TRUE(second[7].value.isNull());
  EXPECT_TRUE(second[9].value.isNull());
}

TEST(JetReaderTest, ReadsCompressedUnicodeText) {
  JetReader reader(Fixture("unicode-jet4.mdb"));
  const auto rows = Rows(reader, TableNamed(reader, "Table"));
  ASSERT_EQ(rows.size(), 8u);
  EXPECT_EQ(rows[2][1].value.toText(), "Мир");
  // Polytonic Greek, with the oxia forms U+1F79 and U+1F7B as stored.
  EXPECT_EQ(rows[3][1].value.toText(), "ϰαὶ τ\u1f79τ' ἐγὼ Κ\u1f7bϰλωπα");
  EXPECT_EQ(rows[4][1].value.toText(), "漢字仮名交じり文");
  std::string all;
  // Row 7 holds every code point from 1 to 255, built here as UTF-8 to compare with the decoded
  // text.
  for (char32_t c = 1; c <= 255; ++c) zefra::text::AppendUtf8(all, c);
  EXPECT_EQ(rows[7][1].value.toText(), all);
}

TEST(JetReaderTest, DecodesStoredTextForms) {
  struct Case {
    const char* what;
    std::string stored;
    std::string text;
  };
  // Stored forms contain zero bytes, so each is built with its length. An odd last byte is
  // dropped, and a lone high half is replaced while the x after it still decodes.
  const Case cases[] = {
      {"UTF-16LE", std::string("A\0\xe9\0", 4), "Aé"},
      {"compressed, switching to full units and back", std::string("\xff\xfe" "ab\0\x2d\x4e\0c", 9), "ab中c"},
      {"a pair beyond the basic plane", std::string("\x3d\xd8\x00\xde", 4), "\xf0\x9f\x98\x80"},
      {"a lone high half", std::string("\x3d\xd8x\0", 4), "\xef\xbf\xbdx"},
      {"an odd trailing byte", std::string("x\0y", 3), "x"},
      {"empty", std::string(), ""},
  };
  for (const auto& c : cases) EXPECT_EQ(DecodeJetText(c.stored), c.text) << c.what;
}

TEST(JetReaderTest, RefusesWhatIsNoReadableJetFile) {
  // The folder name includes the process id, so separate test processes do not share files; it is
  // removed at the end.
  const fs::path folder = fs::temp_directory_path() / ("jet-reader-" + std::to_string(::getpid()));
  fs::create_directories(folder);
  std::ifstream whole(Fixture("types-jet4.mdb"), std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(whole)), {});
  struct Case {
    const char* file;
    std::string content;
    const char* message;
  };
  // Plain text and an empty file fail as no Jet database. The first 4096 bytes of a real file pass
  // that check but leave the catalogue unreadable. Each message must contain the path, a colon and
  // the reason.
  const Case cases[] = {
      {"text.mdb", "hello, no database", "not a Jet database"},
      {"empty.mdb", "", "not a Jet database"},
      {"cut.mdb", bytes.substr(0, 4096), "the table catalogue cannot be read"},
  };
  for (const auto& c : cases) {
    const std::string path = (folder / c.file).string();
    std::ofstream(path, std::ios::binary) << c.content;
    try {
      JetReader reader(path);
      ADD_FAILURE() << c.file << " opened";
    } catch (const zefra::Error& e) {
      EXPECT_NE(std::string(e.what()).find(path + ": " + c.message), std::string::npos) << e.what();
    }
  }
  // A missing file also throws Error.
  EXPECT_THROW(JetReader((folder / "missing.mdb").string()), zefra::Error);
  // A file cut inside a table's data: the error names the table.
  const std::string cut = (folder / "cut-data.mdb").string();
  // A file cut to 200000 bytes still opens, so the failure has to come from reading rows, and its
  // message must name a table.
  std::ofstream(cut, std::ios::binary) << bytes.substr(0, 200000);
  try {
    JetReader reader(cut);
    for (const auto& table : reader.tables()) Rows(reader, table);
    ADD_FAILURE() << "a cut file read whole";
  } catch (const zefra::Error& e) {
    EXPECT_NE(std::string(e.what()).find("table \""), std::string::npos) << e.what();
  }
  fs::remove_all(folder);
}

// Every value of every fixture equals the one the independent reader gives.
TEST(JetReaderTest, AgreesWithMdbReaderOnEveryFixture) {
  const std::string script = std::string(ZEFRA_SOURCE_DIR) + "/tests/import/node/dump.js";
  // Without the installed Node package the test is skipped, not failed.
  if (!fs::exists(std::string(ZEFRA_SOURCE_DIR) + "/tests/import/node/node_modules/mdb-reader")) {
    GTEST_SKIP() << "mdb-reader is not installed: run scripts/deps";
  }
  for (const char* file : {"descriptions-jet4.mdb", "unicode-jet4.mdb", "types-jet4.mdb"}) {
    SCOPED_TRACE(file);
    const auto result = zefra::testing::RunCommand({"node", script, Fixture(file)});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const auto peer = nlohmann::json::parse(result.out);
    JetReader reader(Fixture(file));
    // Tables are matched by name, so their order may differ, but the counts must agree.
    ASSERT_EQ(peer["tables"].size(), reader.tables().size());
    for (const auto& expected : peer["tables"]) {
      const auto& table = TableNamed(reader, expected["name"].get<std::string>());
      SCOPED_TRACE(table.name);
      ASSERT_EQ(expected["columns"].size(), table.columns.size());
      for (std::size_t c = 0; c < table.columns.size(); ++c) {
        EXPECT_EQ(table.columns[c].name, expected["columns"][c]["name"]);
        EXPECT_EQ(zefra::import::JetTypeName(table.columns[c].type), expected["columns"][c]["type"]);
      }
      const auto rows = Rows(reader, table);
      ASSERT_EQ(rows.size(), expected["rows"].size());
      for (std::size_t r = 0; r < rows.size(); ++r) {
        for (std::size_t c = 0; c < table.columns.size(); ++c) {
          SCOPED_TRACE("row " + std::to_string(r) + " column " + table.columns[c].name);
          const auto& want = expected["rows"][r][c];
          const JetValue& got = rows[r][c];
          // The JSON kind of each expected value picks the check. Numbers must agree within a
          // relative 1e-9, or an absolute 1e-9 below magnitude 1. Dates are compared as
          // milliseconds within 1. Any other object is binary and is compared in hex.
          if (want.is_null()) {
            EXPECT_TRUE(got.value.isNull());
          } else if (want.is_boolean()) {
            EXPECT_EQ(got.value.type(), Variant::Type::Boolean);
            EXPECT_EQ(got.value.toBool(), want.get<bool>());
          } else if (want.is_number()) {
            EXPECT_NEAR(got.value.toDouble(), want.get<double>(), 1e-9 * std::max(1.0, std::fabs(want.get<double>())));
          } else if (want.is_string()) {
            EXPECT_EQ(got.value.type(), Variant::Type::Text);
            EXPECT_EQ(got.value.toText(), want.get<std::string>());
          } else if (want.contains("date")) {
            ASSERT_EQ(got.value.type(), Variant::Type::Date);
            EXPECT_NEAR(SerialToMs(got.value.toDate().serial), want["date"].get<double>(), 1.0);
          } else {
            EXPECT_TRUE(got.binary);
            EXPECT_EQ(Hex(got.value.toText()), want["hex"].get<std::string>());
          }
        }
      }
    }
  }
}

}  // namespace
