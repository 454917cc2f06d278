#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "common/md5.h"
#include "host/component_registry.h"
#include "tests/support/run_command.h"

using namespace zefra;
using zefra::testing::RunCommand;
using zefra::testing::ZefraProgram;
using namespace std::string_literals;

namespace {

// The digest md5sum gives for the CP936 bytes of a UTF-8 text.
std::string PeerDigest(const std::string& text) {
  auto r = RunCommand({"sh", "-c", "printf '%s' \"$1\" | iconv -f UTF-8 -t CP936 | md5sum", "sh", text});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  return r.out.substr(0, 32);
}

std::string CallMd5(Variant& message) {
  Md5 md5;
  std::vector<Variant> args{message};
  Variant result = md5.call("md5", std::span<Variant>(args));
  EXPECT_EQ(args[0].toText(), message.toText());
  return result.toText();
}

}  // namespace

TEST(Md5, Rfc1321TestSuite) {
  const std::pair<const char*, const char*> suite[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (const auto& [text, digest] : suite) {
    Variant message(text);
    EXPECT_EQ(CallMd5(message), digest) << '"' << text << '"';
  }
  Variant empty;
  EXPECT_EQ(CallMd5(empty), "d41d8cd98f00b204e9800998ecf8427e");
}

// Padding is where hand-written digests go wrong: lengths around the 56- and 64-byte marks.
TEST(Md5, AgreesWithMd5sumAcrossBlockBoundaries) {
  for (std::size_t length : {55u, 56u, 57u, 63u, 64u, 65u, 119u, 120u, 128u, 1000u}) {
    std::string text;
    for (std::size_t i = 0; i < length; ++i) text += static_cast<char>('a' + i % 26);
    EXPECT_EQ(Md5::HexDigest(text), PeerDigest(text)) << length;
  }
}

TEST(Md5, ChineseTextIsDigestedAsItsCp936Bytes) {
  for (const char* text : {"中文", "密码Ab1中文，！", "设计师登录：测试ｘ"}) {
    Variant message(text);
    const std::string digest = CallMd5(message);
    EXPECT_EQ(digest, PeerDigest(text)) << text;
    EXPECT_NE(digest, Md5::HexDigestOfBytes(text)) << "digest of the UTF-8 bytes";
  }
}

// Characters that are not double-byte in CP936 give the low byte of each UTF-16 unit.
TEST(Md5, OtherCharactersGiveTheLowByteOfTheirUtf16Units) {
  const std::pair<const char*, std::string> cases[] = {
      {"ÿ", "\xFF"},                      // U+00FF, not in CP936
      {"한", "\x5C"},                     // U+D55C: its low byte is a backslash
      {"€", "\xAC"},                      // U+20AC, one byte (0x80) in CP936 but not double-byte
      {"\xF0\x9F\x98\x80", "\x3D\x00"s},  // U+1F600 = D83D DE00
      {"a中", "a\xD6\xD0"},
  };
  for (const auto& [text, bytes] : cases) {
    EXPECT_EQ(Md5::MessageBytes(text), bytes) << text;
    EXPECT_EQ(Md5::HexDigest(text), Md5::HexDigestOfBytes(bytes)) << text;
  }
}

TEST(Md5, IsCreatedByNameAndCalledFromTheCommandLine) {
  auto md5 = host::CreateObject("ZEFRADLL.md5");
  ASSERT_TRUE(md5);
  EXPECT_EQ(md5->call("Md5", {"abc"}).toText(), "900150983cd24fb0d6963f7d28e17f72");

  auto r = RunCommand({ZefraProgram(), "call", "zefraDll.Md5", "Md5", "中文"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  auto out = nlohmann::json::parse(r.out);
  EXPECT_EQ(out["result"], PeerDigest("中文"));
  EXPECT_EQ(out["args"], nlohmann::json::array({"中文"}));
}
