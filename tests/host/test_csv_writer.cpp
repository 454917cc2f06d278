/*
 * Checks CsvWriter's static Cell escaping against a table of input and expected cells. It also
 * checks that a writer instance starts with the UTF-8 byte order mark and ends every row with
 * CRLF.
 */
#include <gtest/gtest.h>

#include "host/csv_writer.h"

using zefra::host::CsvWriter;

// A comma, quote, CR or LF forces quoting, and inner quotes are doubled. A leading =, +, -, @, tab
// or CR gets an apostrophe. So "\rx" gets both marks. Only the first character is guarded, which
// is why "a=b" and " =1" stay as they are.
TEST(CsvWriter, QuotesWhatMustBeQuotedAndGuardsFormulas) {
  struct Case {
    const char* value;
    const char* cell;
  } cases[] = {
      {"", ""},
      {"张三", "张三"},
      {"0571-1234567", "0571-1234567"},
      {"a,b", "\"a,b\""},
      {"say \"hi\"", "\"say \"\"hi\"\"\""},
      {"\"", "\"\"\"\""},
      {"line\r\nnext", "\"line\r\nnext\""},
      {"line\nnext", "\"line\nnext\""},
      {"a\rb", "\"a\rb\""},
      {"=1+2", "'=1+2"},
      {"+86 139", "'+86 139"},
      {"-5", "'-5"},
      {"@SUM(A1)", "'@SUM(A1)"},
      {"\tx", "'\tx"},
      {"\rx", "\"'\rx\""},
      {"=HYPERLINK(\"http://x\",\"y\")", "\"'=HYPERLINK(\"\"http://x\"\",\"\"y\"\")\""},
      {"a=b", "a=b"},
      {" =1", " =1"},
  };
  for (const Case& c : cases) EXPECT_EQ(CsvWriter::Cell(c.value), c.cell) << c.value;
}

TEST(CsvWriter, StartsWithTheByteOrderMarkAndEndsEachRowWithCrLf) {
  CsvWriter csv;
  EXPECT_EQ(csv.text(), "\xEF\xBB\xBF");
  csv.AddRow({"姓名", "备注"});
  csv.AddRow({"李四", "要两台,\n尽快"});
  // An empty row still ends with CRLF, which gives the final blank line.
  csv.AddRow({});
  EXPECT_EQ(csv.text(), "\xEF\xBB\xBF姓名,备注\r\n李四,\"要两台,\n尽快\"\r\n\r\n");
}
