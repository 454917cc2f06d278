#include <gtest/gtest.h>

#include "host/text.h"
#include "server/http/request_decoding.h"

using namespace zefra::server;

TEST(RequestDecoding, QueryAndFormsAreCp936UnlessUtf8IsNamed) {
  const std::string cp936 = zefra::text::ToCp936("中文");
  std::string encoded;
  for (unsigned char c : cp936) {
    char buf[4];
    std::snprintf(buf, sizeof buf, "%%%02X", c);
    encoded += buf;
  }
  EXPECT_EQ(ParseUrlEncoded("a=" + encoded + "&b=x+y&c&=z", false),
            (Fields{{"a", "中文"}, {"b", "x y"}, {"c", ""}, {"", "z"}}));
  EXPECT_EQ(ParseUrlEncoded("a=%E4%B8%AD", true), (Fields{{"a", "中"}}));
  EXPECT_EQ(PercentDecode("%4g%41%", false), "%4gA%");
  EXPECT_TRUE(NamesUtf8("application/x-www-form-urlencoded; charset=UTF-8"));
  EXPECT_FALSE(NamesUtf8("application/x-www-form-urlencoded"));
}

TEST(RequestDecoding, MultipartFieldsAndFileNames) {
  const std::string body =
      "--XyZ\r\nContent-Disposition: form-data; name=\"title\"\r\n\r\n" + zefra::text::ToCp936("标题") +
      "\r\n--XyZ\r\nContent-Disposition: form-data; name=\"upload\"; filename=\"a.zip\"\r\n"
      "Content-Type: application/zip\r\n\r\nPK\x03\x04 bytes\r\n--XyZ\r\n"
      "Content-Disposition: form-data; name=\"note\"\r\n\r\nline1\r\nline2\r\n--XyZ--\r\n";
  EXPECT_EQ(BoundaryOf("multipart/form-data; boundary=XyZ"), "XyZ");
  EXPECT_EQ(BoundaryOf("multipart/form-data; boundary=\"XyZ\"; charset=x"), "XyZ");
  EXPECT_EQ(BoundaryOf("text/plain"), "");
  EXPECT_EQ(ParseMultipart(body, "XyZ", false),
            (Fields{{"title", "标题"}, {"upload", "a.zip"}, {"note", "line1\r\nline2"}}));
  EXPECT_TRUE(ParseMultipart("--XyZ\r\ngarbage", "XyZ", false).empty());
}

TEST(RequestDecoding, CookieHeaderPairs) {
  EXPECT_EQ(ParseCookieHeader("a=1; %28%22SysInfo%22%29=2;b=x%7Cy; broken; =no"),
            (Fields{{"a", "1"}, {"(\"SysInfo\")", "2"}, {"b", "x|y"}}));
  EXPECT_EQ(PercentEncode("(\"a\")", false), "%28%22a%22%29");
  EXPECT_EQ(PercentEncode("/a b?x=1", true), "/a%20b?x=1");
}

TEST(RequestDecoding, FieldsStopAtTheCap) {
  std::string many;
  for (int i = 0; i < 50; ++i) many += "a=" + std::to_string(i) + "&";
  EXPECT_EQ(ParseUrlEncoded(many, false, 3), (Fields{{"a", "0"}, {"a", "1"}, {"a", "2"}}));
  EXPECT_EQ(ParseUrlEncoded(many, false).size(), 50u);
  const std::string parts = "--B\r\nContent-Disposition: form-data; name=\"x\"\r\n\r\n1\r\n"
                            "--B\r\nContent-Disposition: form-data; name=\"y\"\r\n\r\n2\r\n--B--\r\n";
  EXPECT_EQ(ParseMultipart(parts, "B", false, 1), (Fields{{"x", "1"}}));
}

TEST(RequestDecoding, FilePartsKeepTheirBytesUpToTheCap) {
  const std::string bytes("\x89PNG\r\n\x1A\n\0\xFF", 10);
  const std::string body = "--B\r\nContent-Disposition: form-data; name=\"small\"; filename=\"" +
                           zefra::text::ToCp936("图.png") + "\"\r\n\r\n" + bytes +
                           "\r\n--B\r\nContent-Disposition: form-data; name=\"big\"; filename=\"b.zip\"\r\n\r\n" +
                           std::string(11, 'z') + "\r\n--B--\r\n";
  FileParts files;
  EXPECT_EQ(ParseMultipart(body, "B", false, SIZE_MAX, &files, 10), (Fields{{"small", "图.png"}, {"big", "b.zip"}}));
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(files[0].first, "small");
  EXPECT_EQ(files[0].second.fileName, "图.png");
  EXPECT_EQ(files[0].second.bytes, bytes) << "file bytes are never converted";
  EXPECT_FALSE(files[0].second.tooLarge);
  EXPECT_EQ(files[1].second.size, 11u);
  EXPECT_TRUE(files[1].second.tooLarge);
  EXPECT_TRUE(files[1].second.bytes.empty());
}
