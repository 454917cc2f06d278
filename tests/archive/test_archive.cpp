// The archive library as the engine uses it: created by name through the
// component registry (which loads libtarn.so), driven by property and method
// names, and checked against Info-ZIP zip/unzip as real peers.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zip.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "host/component_registry.h"
#include "host/core/error.h"
#include "host/text.h"
#include "tests/support/test_host.h"

namespace fs = std::filesystem;
using zefra::ObjectPtr;
using zefra::Variant;

namespace {

constexpr std::time_t kBaseTime = 1262304001;  // odd seconds: DOS dates alone would lose them

// Each helper makes a new server, and packers and unpackers are read from its properties;
// EachReadOfTheServerGivesAFreshObject shows that every read is a separate object, so no two tests
// or calls share settings.
ObjectPtr NewServer() { return zefra::host::CreateObject("tarn.zipsvr"); }
ObjectPtr NewPacker() { return NewServer()->get("ZipCom").toObject(); }
ObjectPtr NewUnpacker() { return NewServer()->get("UnZipCom").toObject(); }

// Parent folders are created first, so nested sample paths such as deep/a/b/c.txt need no setup of
// their own; an existing file is truncated and rewritten.
void WriteFile(const fs::path& path, const std::string& content) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << content;
}

// If the file cannot be opened, the stream yields no characters and the result is an empty string
// rather than an error.
std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Access and modification times are both set, in whole seconds. AT_SYMLINK_NOFOLLOW stamps a link
// itself rather than its target.
void SetMtime(const fs::path& path, std::time_t mtime) {
  const struct timespec times[2] = {{mtime, 0}, {mtime, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

// lstat reports a link's own date, which matches how SetMtime stamps links. If lstat fails, `st`
// stays zeroed and 0 is returned.
std::time_t Mtime(const fs::path& path) {
  struct stat st {};
  ::lstat(path.c_str(), &st);
  return st.st_mtime;
}

// Wraps the path in single quotes for the shell, so that temporary paths and Chinese names pass as
// one word. An embedded quote closes the quoting, is escaped, then reopens: it's becomes
// 'it'\''s'.
std::string Quote(const fs::path& path) {
  std::string out = "'";
  for (char c : path.string()) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

int Shell(const std::string& command) {
  // The C.UTF-8 locale makes zip and unzip treat names as UTF-8 bytes. Output is discarded, so
  // tests check only the exit status.
  int status = std::system(("LC_ALL=C.UTF-8 " + command + " >/dev/null 2>&1").c_str());
  // A child that did not exit normally, for example one killed by a signal, gives -1, which no
  // test accepts as success.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Relative path -> content; folders end with "/", links read "-> target".
std::map<std::string, std::string> Tree(const fs::path& root) {
  // Keys use generic_string, so separators are always "/" and maps built from different roots
  // compare equal. The directory iterator does not descend into linked folders by default.
  std::map<std::string, std::string> tree;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    std::string name = entry.path().lexically_relative(root).generic_string();
    // Links are tested before is_directory because is_directory follows a link; a link to a folder
    // is recorded once, as its target text.
    if (entry.is_symlink()) {
      tree[name] = "-> " + fs::read_symlink(entry.path()).string();
    } else if (entry.is_directory()) {
      tree[name + "/"] = "";
    } else {
      tree[name] = ReadFile(entry.path());
    }
  }
  return tree;
}

// Lists the entry names through libzip, independently of the library under test.
std::set<std::string> EntryNames(const fs::path& archivePath) {
  int code = 0;
  zip_t* archive = zip_open(archivePath.c_str(), ZIP_RDONLY, &code);
  // A missing or unreadable archive gives an empty set, so a case expecting no entries passes
  // whether the archive is empty or was never written.
  if (!archive) return {};
  std::set<std::string> names;
  for (zip_int64_t i = 0; i < zip_get_num_entries(archive, 0); ++i) {
    names.insert(zip_get_name(archive, static_cast<zip_uint64_t>(i), 0));
  }
  zip_discard(archive);
  return names;
}

struct CraftedEntry {
  std::string name;  // stored as given: raw bytes, no UTF-8 flag unless valid UTF-8
  std::string content;
  bool link = false;
};

// Archives no honest tool makes, written entry by entry through libzip.
void Craft(const fs::path& archivePath, const std::vector<CraftedEntry>& entries) {
  int code = 0;
  // ZIP_TRUNCATE starts from an empty archive even if the file exists.
  zip_t* archive = zip_open(archivePath.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
  ASSERT_NE(archive, nullptr);
  for (const auto& e : entries) {
    // The buffer is not owned by libzip and is read at zip_close, so `entries` must outlive the
    // loop; it does, since it is held by the caller for the whole call.
    zip_source_t* source = zip_source_buffer(archive, e.content.data(), e.content.size(), 0);
    zip_int64_t index = zip_file_add(archive, e.name.c_str(), source, ZIP_FL_ENC_GUESS);
    ASSERT_GE(index, 0) << e.name;
    if (e.link) {
      // Unzippers take the Unix file type from the high 16 bits of the external attributes.
      // S_IFLNK there turns the entry's content into the link target.
      zip_file_set_external_attributes(archive, static_cast<zip_uint64_t>(index), 0, ZIP_OPSYS_UNIX,
                                       static_cast<zip_uint32_t>(S_IFLNK | 0777) << 16);
    }
  }
  // A failed ASSERT inside this helper returns only from Craft; the calling test continues and
  // fails on its own later checks.
  ASSERT_EQ(zip_close(archive), 0);
}

class ArchiveTest : public ::testing::Test {
 protected:
  // Only builds a path under this test's own temporary folder; nothing is created until a helper
  // writes there.
  fs::path dir(const std::string& name) const { return tmp_.path() / name; }

  // A site-like folder: text, binary, hidden and extension-less files,
  // nested and empty folders, Chinese names; every file with its own date.
  fs::path makeSampleTree(const std::string& name = "src") {
    fs::path root = dir(name);
    // The fixed seed makes the 150000 bytes identical on every run; random bytes barely compress,
    // unlike the repeated letters of site.css.
    std::mt19937 random(7);
    std::string binary(150000, '\0');
    for (auto& c : binary) c = static_cast<char>(random());
    std::vector<std::pair<std::string, std::string>> files = {
        {"index.html", "<html><body>home</body></html>\n"},
        {"images/logo.gif", binary},
        {"css/site.css", std::string(20000, 'a') + "body{}\n"},
        {"deep/a/b/c.txt", "deep\n"},
        {"中文目录/文件名.txt", "中文内容\n"},
        {".htaccess", "deny\n"},
        {"README", "no extension\n"},
    };
    // mtime is advanced before each use, so index.html gets kBaseTime+1001 and README, the seventh
    // file, gets kBaseTime+7007. Dates therefore alternate between even and odd seconds.
    std::time_t mtime = kBaseTime;
    for (const auto& [file, content] : files) {
      WriteFile(root / file, content);
      SetMtime(root / file, mtime += 1001);
    }
    // The empty folder holds no file, so it appears in Tree only as "empty/" and is not counted in
    // the "Files Compressed: 7" lines.
    fs::create_directories(root / "empty");
    SetMtime(root / "empty", kBaseTime + 77);
    return root;
  }

  // Only regular files are compared; tests that care about a folder's date check "empty"
  // separately.
  static void expectSameDates(const fs::path& from, const fs::path& to) {
    for (const auto& entry : fs::recursive_directory_iterator(from)) {
      if (!entry.is_regular_file()) continue;
      fs::path relative = entry.path().lexically_relative(from);
      EXPECT_EQ(Mtime(to / relative), Mtime(entry.path())) << relative;
    }
  }

  // Settings are applied after FileName and before any AddFiles call, and one Process packs all
  // the patterns. Reading MSG empties it, so the returned text covers this call only.
  std::string pack(const fs::path& archivePath, const std::vector<std::string>& patterns,
                   const std::map<std::string, Variant>& settings = {}) {
    ObjectPtr packer = NewPacker();
    packer->put("FileName", archivePath.string());
    for (const auto& [name, value] : settings) packer->put(name, value);
    for (const auto& pattern : patterns) packer->call("AddFiles", {Variant(pattern)});
    packer->call("Process", {});
    return packer->get("MSG").toText();
  }

  // Force2CreateObjDir is on so that targets such as new/nested/target are created;
  // MissingTargetFolderIsReportedOnlyInTheMessages sets it back per case.
  ObjectPtr unpacker(const fs::path& archivePath, const fs::path& target) {
    ObjectPtr u = NewUnpacker();
    u->put("FileName", archivePath.string());
    u->put("ObjDir", target.string());
    u->put("Force2CreateObjDir", true);
    return u;
  }

  zefra::testing::TempDir tmp_;
};

// --- The objects, their settings and their messages ---

TEST_F(ArchiveTest, EveryClassIsCreatedByNameWithoutRegardToCase) {
  // The list mixes case and includes the packer and unpacker classes as well as the server. An
  // unknown class name throws rather than returning null.
  for (const char* id : {"tarn.zipsvr", "TARN.ZipSvr", "tarn.comZip", "tarn.COMUNZIP"}) {
    EXPECT_NE(zefra::host::CreateObject(id), nullptr) << id;
  }
  EXPECT_THROW(zefra::host::CreateObject("tarn.nothing"), zefra::Error);
}

TEST_F(ArchiveTest, NewObjectsHaveTheDefaultSettings) {
  struct Case {
    ObjectPtr object;
    std::map<std::string, Variant> defaults;
  };
  std::vector<Case> cases = {
      {NewPacker(),
       {{"FileName", ""}, {"Password", ""}, {"OverWriteExist", true}, {"RecurseDirs", true}, {"MSG", ""}}},
      {NewUnpacker(),
       {{"FileName", ""},
        {"Password", ""},
        {"ObjDir", ""},
        {"OverWriteExist", true},
        {"wildcard", "*.*"},
        {"RecurseDirs", true},
        {"Force2CreateObjDir", false},
        {"MSG", ""}}},
  };
  for (auto& c : cases) {
    for (const auto& [name, expected] : c.defaults) {
      Variant value = c.object->get(name);
      // The type is checked besides loose equality, so a default of true is not satisfied by the
      // number 1 or the text "True".
      EXPECT_EQ(value.type(), expected.type()) << name;
      EXPECT_TRUE(value.looseEquals(expected)) << name << " = " << value.toText();
    }
    // MSG can be read but not written, and an unknown property name throws on read.
    EXPECT_THROW(c.object->put("MSG", "x"), zefra::Error);
    EXPECT_THROW(c.object->get("NoSuchProperty"), zefra::Error);
  }
}

TEST_F(ArchiveTest, BooleanSettingsTakeAnyNonZeroValueAsTrue) {
  ObjectPtr u = NewUnpacker();
  for (const auto& [written, expected] : std::vector<std::pair<Variant, bool>>{
           {Variant(0), false}, {Variant(-1), true}, {Variant(5), true}, {Variant("False"), false}, {Variant(true), true}}) {
    // The name is written in lower case and read in mixed case, so property names match regardless
    // of case.
    u->put("force2createobjdir", written);
    Variant read = u->get("Force2CreateObjDir");
    // Whatever was written, the value reads back as a Boolean. The text "False" counts as false,
    // and every non-zero number, -1 included, counts as true.
    EXPECT_EQ(read.type(), Variant::Type::Boolean);
    EXPECT_EQ(read.toBool(), expected) << written.toText();
  }
}

TEST_F(ArchiveTest, EachReadOfTheServerGivesAFreshObject) {
  ObjectPtr server = NewServer();
  ObjectPtr first = server->get("ZipCom").toObject();
  ObjectPtr second = server->get("ZipCom").toObject();
  ASSERT_NE(first, second);
  first->put("FileName", "a.zip");
  EXPECT_EQ(second->get("FileName").toText(), "");
  EXPECT_NE(server->get("UnZipCom").toObject(), server->get("UnZipCom").toObject());
  // The server's object properties are read-only.
  EXPECT_THROW(server->put("ZipCom", Variant()), zefra::Error);
}

TEST_F(ArchiveTest, PackerResetsAfterProcessAndKeepsMessagesUntilRead) {
  fs::path src = makeSampleTree();
  ObjectPtr packer = NewPacker();
  for (const char* name : {"one.zip", "two.zip"}) {
    packer->put("FileName", dir(name).string());
    packer->put("OverWriteExist", false);
    packer->put("RecurseDirs", false);
    packer->call("AddFiles", {Variant((src / "index.html").string())});
    packer->call("Process", {});
    // Process resets FileName to empty and both switches to true, so each archive needs its
    // settings written again.
    EXPECT_EQ(packer->get("FileName").toText(), "");
    EXPECT_TRUE(packer->get("OverWriteExist").toBool());
    EXPECT_TRUE(packer->get("RecurseDirs").toBool());
  }
  // For each run the message gives the full path of every packed file, then a count line, each
  // ending in CRLF.
  std::string line = (src / "index.html").string() + "\r\nFiles Compressed: 1\r\n";
  // Messages from both runs accumulate until MSG is read; the read then empties it.
  EXPECT_EQ(packer->get("MSG").toText(), line + line);
  EXPECT_EQ(packer->get("MSG").toText(), "");
  // The pattern list was emptied too: a third run packs nothing.
  packer->put("FileName", dir("three.zip").string());
  packer->call("Process", {});
  EXPECT_EQ(packer->get("MSG").toText(), "Files Compressed: 0\r\n");
}

// --- Real peers: Info-ZIP unzip reads what we pack, we read what zip packs ---

TEST_F(ArchiveTest, PackedFolderPassesUnzipTestAndUnpacksIdentically) {
  fs::path src = makeSampleTree();
  fs::path archivePath = dir("site.zip");
  // A backslash before the pattern is accepted as a separator. "*.*" also matches README and
  // .htaccess, which have no extension after the dot, so all 7 files are packed.
  std::string msg = pack(archivePath, {src.string() + "\\*.*"});
  EXPECT_TRUE(msg.ends_with("Files Compressed: 7\r\n")) << msg;
  EXPECT_NE(msg.find((src / "中文目录" / "文件名.txt").string() + "\r\n"), std::string::npos) << msg;

  // unzip -t checks every entry's CRC and structure; the extraction below then checks names,
  // contents, folders and dates.
  EXPECT_EQ(Shell("unzip -t " + Quote(archivePath)), 0);
  fs::path out = dir("out");
  ASSERT_EQ(Shell("unzip -q " + Quote(archivePath) + " -d " + Quote(out)), 0);
  // Comparing trees covers folder entries too, so the empty folder must survive the round trip.
  EXPECT_EQ(Tree(out), Tree(src));
  expectSameDates(src, out);
  EXPECT_EQ(Mtime(out / "empty"), Mtime(src / "empty"));
}

TEST_F(ArchiveTest, InfoZipArchiveUnpacksIdentically) {
  fs::path src = makeSampleTree();
  fs::path archivePath = dir("peer.zip");
  // Zipping from inside src with "." stores names relative to the sample root.
  ASSERT_EQ(Shell("cd " + Quote(src) + " && zip -r -q " + Quote(archivePath) + " ."), 0);

  fs::path target = dir("new/nested/target");
  ObjectPtr u = unpacker(archivePath, target);
  u->call("Process", {});
  std::string msg = u->get("MSG").toText();
  EXPECT_TRUE(msg.ends_with("Files Extracted: 7\r\n")) << msg;
  EXPECT_NE(msg.find((target / "中文目录" / "文件名.txt").string() + "\r\n"), std::string::npos) << msg;
  EXPECT_EQ(Tree(target), Tree(src));
  expectSameDates(src, target);
  EXPECT_EQ(Mtime(target / "empty"), Mtime(src / "empty"));
  EXPECT_EQ(u->get("FileName").toText(), archivePath.string());  // an unpacker keeps its settings
}

TEST_F(ArchiveTest, CompressesWithDeflate) {
  fs::path src = makeSampleTree();
  fs::path archivePath = dir("site.zip");
  // Only css/site.css matches, and it is stored under its bare name, as the zip_stat lookup below
  // relies on.
  pack(archivePath, {(src / "css" / "*.css").string()});
  int code = 0;
  zip_t* archive = zip_open(archivePath.c_str(), ZIP_RDONLY, &code);
  ASSERT_NE(archive, nullptr);
  zip_stat_t st;
  ASSERT_EQ(zip_stat(archive, "site.css", 0, &st), 0);
  EXPECT_EQ(st.comp_method, ZIP_CM_DEFLATE);
  // The file is 20000 repeated letters, so deflate must bring it well under a tenth of its size; a
  // stored entry would fail this check.
  EXPECT_LT(st.comp_size, st.size / 10);
  zip_discard(archive);
}

TEST_F(ArchiveTest, NamesWithoutTheUtf8FlagAreReadAsCp936UnlessValidUtf8) {
  const std::string chinese = "文件.txt";
  // The first name is converted to CP936 bytes, which are not valid UTF-8 and so carry no UTF-8
  // flag; the second is valid UTF-8. Both must unpack to the same UTF-8 file name.
  Craft(dir("gbk.zip"), {{zefra::text::ToCp936("目录/" + chinese), "gbk"}, {"utf8/" + chinese, "utf8"}});
  fs::path target = dir("out");
  ObjectPtr u = unpacker(dir("gbk.zip"), target);
  u->call("Process", {});
  EXPECT_EQ(ReadFile(target / "目录" / chinese), "gbk");
  EXPECT_EQ(ReadFile(target / "utf8" / chinese), "utf8");
}

TEST_F(ArchiveTest, PasswordProtectsTheEntries) {
  fs::path src = makeSampleTree();
  fs::path archivePath = dir("secret.zip");
  pack(archivePath, {(src / "*.html").string()}, {{"Password", "s3cret"}});
  for (const char* password : {"", "wrong"}) {
    ObjectPtr u = unpacker(archivePath, dir(std::string("out-") + password));
    u->put("Password", password);
    // An empty or wrong password must throw, and the next line checks that no partial file was
    // left behind.
    EXPECT_THROW(u->call("Process", {}), zefra::Error) << password;
    EXPECT_FALSE(fs::exists(dir(std::string("out-") + password) / "index.html"));
  }
  ObjectPtr u = unpacker(archivePath, dir("out"));
  u->put("Password", "s3cret");
  u->call("Process", {});
  EXPECT_EQ(ReadFile(dir("out") / "index.html"), ReadFile(src / "index.html"));
}

// --- Packing: patterns, sub-folders, adding to an archive ---

TEST_F(ArchiveTest, PatternsChooseTheFilesAndTheStoredFolderNames) {
  fs::path src = makeSampleTree();
  struct Case {
    std::string pattern;
    bool recurse;
    std::set<std::string> entries;
  };
  // Case by case: without recursion only top-level files are taken; *.TXT matches .txt regardless
  // of case and keeps relative folders; a folder named without a trailing separator is stored
  // under its own name; with a trailing backslash its contents are stored relative to it; a single
  // file keeps only its bare name; a missing folder or an empty pattern packs nothing.
  std::vector<Case> cases = {
      {src.string() + "/*.*", false, {".htaccess", "README", "index.html"}},
      {src.string() + "/*.TXT", true, {"deep/a/b/c.txt", "中文目录/文件名.txt"}},
      {(src / "deep").string(), true, {"deep/a/b/c.txt"}},
      {(src / "deep").string() + "\\", true, {"a/b/c.txt"}},
      {(src / "deep" / "a" / "b" / "c.txt").string(), true, {"c.txt"}},
      {(src / "missing" / "*.*").string(), true, {}},
      {"", true, {}},
  };
  int n = 0;
  for (const auto& c : cases) {
    // Each case gets its own archive, so entries from earlier cases cannot show up.
    fs::path archivePath = dir("case" + std::to_string(n++) + ".zip");
    pack(archivePath, {c.pattern}, {{"RecurseDirs", c.recurse}});
    EXPECT_EQ(EntryNames(archivePath), c.entries) << c.pattern;
  }
}

TEST_F(ArchiveTest, OverWriteExistReplacesOrAddsToTheArchive) {
  fs::path src = makeSampleTree();
  for (bool overwrite : {true, false}) {
    fs::path archivePath = dir(overwrite ? "replace.zip" : "add.zip");
    pack(archivePath, {(src / "*.html").string()});
    // The archive already holds index.html. With OverWriteExist true it is replaced by README and
    // site.css; with false the new entries are added beside it.
    pack(archivePath, {(src / "README").string(), (src / "css" / "*.*").string()}, {{"OverWriteExist", overwrite}});
    std::set<std::string> expected = {"README", "site.css"};
    if (!overwrite) expected.insert("index.html");
    EXPECT_EQ(EntryNames(archivePath), expected) << overwrite;
  }
  // An entry packed again replaces the old one rather than doubling it.
  fs::path archivePath = dir("add.zip");
  WriteFile(src / "css" / "site.css", "changed");
  // add.zip already holds site.css, so repacking must replace that entry in place: still three
  // names, a consistent archive, and the changed content on extraction.
  pack(archivePath, {(src / "css" / "*.*").string()}, {{"OverWriteExist", false}});
  EXPECT_EQ(EntryNames(archivePath).size(), 3u);
  EXPECT_EQ(Shell("unzip -t " + Quote(archivePath)), 0);
  ObjectPtr u = unpacker(archivePath, dir("out"));
  u->call("Process", {});
  EXPECT_EQ(ReadFile(dir("out") / "site.css"), "changed");
}

TEST_F(ArchiveTest, ArchiveInsideThePackedFolderLeavesItselfOut) {
  fs::path src = makeSampleTree();
  fs::path archivePath = src / "backup.zip";
  // The middle run adds to an archive that already sits in the packed folder, so both the replace
  // path and the add path must skip the archive itself.
  for (bool overwrite : {true, false, true}) {
    std::string msg = pack(archivePath, {src.string() + "/*.*"}, {{"OverWriteExist", overwrite}});
    // The count stays at 7 on every run, so backup.zip is neither stored nor counted.
    EXPECT_TRUE(msg.ends_with("Files Compressed: 7\r\n")) << msg;
    std::set<std::string> names = EntryNames(archivePath);
    EXPECT_EQ(names.count("backup.zip"), 0u);
    EXPECT_EQ(names.count("index.html"), 1u);
  }
}

TEST_F(ArchiveTest, ArchiveThatCannotBeDeletedIsLeftAloneAndNothingIsPacked) {
  fs::path src = makeSampleTree();
  fs::path blocked = dir("blocked.zip");
  // blocked.zip is a non-empty folder, so nothing can replace it. An empty path cannot be used
  // either; both give only the generic error line.
  WriteFile(blocked / "keep.txt", "kept");
  for (const fs::path& archivePath : {blocked, fs::path()}) {
    std::string msg = pack(archivePath, {src.string() + "/*.*"});
    EXPECT_EQ(msg, "Err occur while processing...\r\n") << archivePath;
  }
  // The folder standing where the archive would go is left untouched.
  EXPECT_EQ(ReadFile(blocked / "keep.txt"), "kept");
}

// --- Unpacking: options and the target folder ---

TEST_F(ArchiveTest, UnpackOptionsChooseWhatIsWritten) {
  fs::path src = makeSampleTree();
  fs::path archivePath = dir("site.zip");
  pack(archivePath, {src.string() + "/*.*"});
  struct Case {
    std::string setting;
    Variant value;
    std::map<std::string, std::string> expected;  // relative path -> content, "" for folders
    std::string closing;
  };
  std::vector<Case> cases = {
      {"wildcard", "*.txt", {{"deep/a/b/c.txt", "deep\n"}, {"中文目录/文件名.txt", "中文内容\n"}}, "Files Extracted: 2"},
      {"wildcard", "deep/*", {{"deep/a/b/c.txt", "deep\n"}}, "Files Extracted: 1"},
      {"RecurseDirs", false, {{"c.txt", "deep\n"}, {"README", "no extension\n"}, {"logo.gif", ""}}, "Files Extracted: 7"},
      {"OverWriteExist", false, {{"index.html", "mine"}, {"README", "no extension\n"}}, "Files Extracted: 6"},
  };
  int n = 0;
  for (const auto& c : cases) {
    fs::path target = dir("out" + std::to_string(n++));
    // Every target starts with index.html reading "mine". The RecurseDirs case shows the default
    // replaces it; the wildcard cases show that a file not matched is left alone.
    WriteFile(target / "index.html", "mine");
    ObjectPtr u = unpacker(archivePath, target);
    u->put(c.setting, c.value);
    u->call("Process", {});
    EXPECT_TRUE(u->get("MSG").toText().ends_with(c.closing + "\r\n")) << c.setting;
    auto tree = Tree(target);
    for (const auto& [path, content] : c.expected) {
      ASSERT_TRUE(tree.count(path)) << c.setting << ": " << path;
      if (!content.empty()) {
        EXPECT_EQ(tree[path], content) << c.setting << ": " << path;
      }
    }
    if (c.setting == "RecurseDirs") {
      EXPECT_FALSE(fs::exists(target / "deep"));
      EXPECT_EQ(tree["index.html"], ReadFile(src / "index.html"));
    }
    if (c.setting == "wildcard") {
      EXPECT_EQ(tree.count("README"), 0u);
      EXPECT_EQ(tree["index.html"], "mine");
    }
  }
}

TEST_F(ArchiveTest, MissingTargetFolderIsReportedOnlyInTheMessages) {
  fs::path src = makeSampleTree();
  fs::path archivePath = dir("site.zip");
  pack(archivePath, {src.string() + "/*.*"});
  WriteFile(dir("plainfile"), "x");
  struct Case {
    fs::path objDir;
    bool force;
    std::string msg;
  };
  // Without forcing, both a missing folder and an empty path give "Extract dir not defined". With
  // forcing, a parent that is a plain file makes creation fail. None of these throws; the only
  // report is MSG.
  std::vector<Case> cases = {
      {dir("missing"), false, "Extract dir not defined\r\n"},
      {fs::path(), false, "Extract dir not defined\r\n"},
      {dir("plainfile") / "sub", true, "Err occurs while Forcing to creat inexisted dir!\r\n"},
  };
  for (const auto& c : cases) {
    ObjectPtr u = unpacker(archivePath, c.objDir);
    u->put("Force2CreateObjDir", c.force);
    EXPECT_NO_THROW(u->call("Process", {}));
    EXPECT_EQ(u->get("MSG").toText(), c.msg) << c.objDir;
    EXPECT_EQ(u->get("MSG").toText(), "");
  }
  // Without forcing, a missing folder is not created as a side effect.
  EXPECT_FALSE(fs::exists(dir("missing")));
}

// --- Bad input: entries leaving the folder, damaged archives ---

TEST_F(ArchiveTest, EntriesLeavingTheTargetFolderAreRefused) {
  fs::path outside = dir("outside");
  fs::create_directories(outside);
  WriteFile(outside / "victim.txt", "untouched");
  fs::path target = dir("target");
  fs::create_directories(target);
  // Links already on disk test that extraction does not write through them: one points to the
  // outside folder, the other to a file there.
  fs::create_symlink(outside, target / "planted");                      // a link already on disk
  fs::create_symlink(outside / "victim.txt", target / "index.html");  // a file link already on disk
  // The entries cover parent steps, backslashes, an absolute path and a drive letter; two links
  // leaving the folder, with files meant to go through them; a plain entry replacing an on-disk
  // link; and a link that stays inside.
  Craft(dir("evil.zip"), {
                             {"../evil.txt", "x"},
                             {"sub/../../evil.txt", "x"},
                             {"..\\evil.txt", "x"},
                             {(outside / "abs.txt").string(), "x"},
                             {"C:/evil.txt", "x"},
                             {"escape", outside.string(), true},
                             {"up", "../outside", true},
                             {"escape/pwn.txt", "x"},
                             {"planted/pwn.txt", "x"},
                             {"index.html", "replaced"},
                             {"inside", "sub", true},
                             {"sub/good.txt", "good"},
                         });
  ObjectPtr u = unpacker(dir("evil.zip"), target);
  u->call("Process", {});
  std::string msg = u->get("MSG").toText();
  // Four entries are written: escape/pwn.txt, index.html, inside and sub/good.txt.
  EXPECT_TRUE(msg.ends_with("Files Extracted: 4\r\n")) << msg;
  // The trailing "\r" ends the message line, so "escape\r" cannot match the line for
  // escape/pwn.txt. The backslash and absolute-path entries are checked only by what stays absent
  // below.
  for (const char* refused : {"../evil.txt", "sub/../../evil.txt", "C:/evil.txt", "escape\r", "up\r", "planted/pwn.txt"}) {
    EXPECT_NE(msg.find("Refused entry outside the target folder: " + std::string(refused)), std::string::npos)
        << refused << "\n" << msg;
  }
  EXPECT_EQ(Tree(outside), (std::map<std::string, std::string>{{"victim.txt", "untouched"}}));
  EXPECT_FALSE(fs::exists(dir("evil.txt")));
  // index.html is written as a new regular file in place of the link, so victim.txt keeps its
  // content.
  EXPECT_FALSE(fs::is_symlink(target / "index.html"));
  EXPECT_EQ(ReadFile(target / "index.html"), "replaced");
  EXPECT_EQ(ReadFile(target / "escape" / "pwn.txt"), "x");  // a real folder: the link was refused
  // A link that resolves inside the target is kept, and files under its target stay reachable
  // through it.
  EXPECT_EQ(fs::read_symlink(target / "inside"), "sub");
  EXPECT_EQ(ReadFile(target / "inside" / "good.txt"), "good");
}

TEST_F(ArchiveTest, EntriesLeavingTheTargetFolderAreRefusedWhenUnpackingWithoutFolders) {
  fs::path target = dir("flat");
  fs::create_directories(target);
  Craft(dir("evil.zip"), {
                             {"../evil.txt", "x"},
                             {"sub/../../evil2.txt", "x"},
                             {"..\\evil3.txt", "x"},
                             {"deep/good.txt", "good"},
                         });
  ObjectPtr u = unpacker(dir("evil.zip"), target);
  // Even with folders dropped, an entry whose path leaves the target is refused rather than
  // flattened to its last part.
  u->put("RecurseDirs", false);
  u->call("Process", {});
  const std::string msg = u->get("MSG").toText();
  for (const char* refused : {"../evil.txt", "sub/../../evil2.txt"}) {
    EXPECT_NE(msg.find("Refused entry outside the target folder: " + std::string(refused)), std::string::npos)
        << refused << "\n" << msg;
  }
  EXPECT_TRUE(msg.ends_with("Files Extracted: 1\r\n")) << msg;
  // Only good.txt lands in the target, without its folder. The backslash entry is required only to
  // be absent: it is neither listed nor extracted.
  EXPECT_EQ(Tree(target), (std::map<std::string, std::string>{{"good.txt", "good"}}));
  EXPECT_FALSE(fs::exists(dir("evil.txt")));
}

TEST_F(ArchiveTest, InfoZipLinksUnpackOnlyWhenTheyStayInside) {
  fs::path src = dir("src");
  WriteFile(src / "real" / "page.html", "page");
  fs::create_symlink("real/page.html", src / "alias.html");
  fs::create_symlink("../../etc", src / "escape");
  fs::path archivePath = dir("links.zip");
  // "zip -y" stores the links as links rather than as the files they point to.
  ASSERT_EQ(Shell("cd " + Quote(src) + " && zip -r -y -q " + Quote(archivePath) + " ."), 0);
  fs::path target = dir("out");
  ObjectPtr u = unpacker(archivePath, target);
  u->call("Process", {});
  EXPECT_NE(u->get("MSG").toText().find("Refused entry outside the target folder: escape"), std::string::npos);
  EXPECT_EQ(fs::read_symlink(target / "alias.html"), "real/page.html");
  // symlink_status is used so that a dangling link would still count as present; plain exists
  // would follow it and could miss one.
  EXPECT_FALSE(fs::exists(fs::symlink_status(target / "escape")));
}

TEST_F(ArchiveTest, DamagedArchivesFailWithTheEngineMessageAndLeaveNoPartialFile) {
  fs::path src = dir("src");
  std::mt19937 random(3);
  std::string big;
  // 400000 lines of random numbers make a large deflated entry, so the flipped bytes at the
  // midpoint fall inside compressed data rather than in headers.
  for (int i = 0; i < 400000; ++i) big += "line " + std::to_string(random() % 1000) + "\n";
  WriteFile(src / "big.txt", big);
  fs::path good = dir("good.zip");
  pack(good, {(src / "*.*").string()});
  std::string bytes = ReadFile(good);

  std::string corrupt = bytes;
  // The corrupt copy inverts 64 bytes in the middle. The truncated copy loses the archive's
  // trailing directory. The garbage file and the absent file are not archives at all.
  for (std::size_t i = bytes.size() / 2; i < bytes.size() / 2 + 64; ++i) corrupt[i] = static_cast<char>(~corrupt[i]);
  WriteFile(dir("corrupt.zip"), corrupt);
  WriteFile(dir("truncated.zip"), bytes.substr(0, bytes.size() / 2));
  WriteFile(dir("garbage.zip"), "this is not an archive");

  for (const char* name : {"corrupt.zip", "truncated.zip", "garbage.zip", "absent.zip"}) {
    fs::path target = dir(std::string("out-") + name);
    fs::create_directories(target);
    ObjectPtr u = unpacker(dir(name), target);
    try {
      u->call("Process", {});
      ADD_FAILURE() << name << " unpacked";
    } catch (const zefra::Error& e) {
      EXPECT_FALSE(std::string(e.what()).empty()) << name;
    }
    // Failure must leave the pre-created target empty and FileName as it was set.
    EXPECT_TRUE(fs::is_empty(target)) << name;
    EXPECT_EQ(u->get("FileName").toText(), dir(name).string());
  }
}

// A link goes in as a link, as "zip -y" packs it, whatever it points to; one
// leading out of what is packed is left out, so that no unpacker refuses the archive.
TEST_F(ArchiveTest, LinksArePackedAsLinksThatInfoZipRestores) {
  fs::path src = dir("src");
  WriteFile(src / "real" / "page.html", "page");
  WriteFile(dir("secret.txt"), "secret");
  fs::create_symlink("real/page.html", src / "alias.html");
  fs::create_symlink("real", src / "folder");
  // up.txt leads out by a relative path and absolute.txt by an absolute one; both are left out
  // with a message. The folder link is stored as a link and not followed, so real/page.html
  // appears once.
  fs::create_symlink("../secret.txt", src / "up.txt");
  fs::create_symlink(dir("secret.txt"), src / "absolute.txt");
  fs::path archivePath = dir("links.zip");
  const std::string messages = pack(archivePath, {(src / "*.*").string()});
  EXPECT_NE(messages.find("Link leading out left out: " + (src / "up.txt").string()), std::string::npos) << messages;
  EXPECT_NE(messages.find("Link leading out left out: " + (src / "absolute.txt").string()), std::string::npos);
  EXPECT_EQ(EntryNames(archivePath), (std::set<std::string>{"alias.html", "folder", "real/page.html"}));
  // A link named by the pattern itself is packed as a link too.
  fs::path single = dir("single.zip");
  // A pattern naming the link directly must also store the link and not its target.
  pack(single, {(src / "alias.html").string()});
  EXPECT_EQ(EntryNames(single), std::set<std::string>{"alias.html"});

  fs::path target = dir("out");
  ASSERT_EQ(Shell("unzip -q " + Quote(archivePath) + " -d " + Quote(target)), 0);
  EXPECT_EQ(fs::read_symlink(target / "alias.html"), "real/page.html");
  EXPECT_EQ(fs::read_symlink(target / "folder"), "real");
  EXPECT_EQ(ReadFile(target / "real" / "page.html"), "page");
}

// What an archive expands to is counted as it is written: beyond the limits
// the run stops, the entry being written leaves nothing behind.
TEST_F(ArchiveTest, UnpackingStopsAtItsLimits) {
  // Each entry is 700 KiB, 716800 bytes, so all three total 2150400 bytes, yet they compress to
  // under 20000 bytes.
  const std::string thick(700 * 1024, 'x');
  Craft(dir("bomb.zip"), {{"a.txt", thick}, {"b.txt", thick}, {"c.txt", thick}});
  ASSERT_LT(fs::file_size(dir("bomb.zip")), 20000u);
  struct Case {
    const char* what;
    long long maxBytes;
    long long maxRatio;
    const char* message;  // nothing: unpacks whole
    std::set<std::string> written;
  } cases[] = {
      {"no limits", 0, 0, nullptr, {"a.txt", "b.txt", "c.txt"}},
      {"total", 1 << 20, 0, "the archive expands to more than 1048576 bytes", {"a.txt"}},
      {"ratio, past the first megabyte", 0, 100, "the archive expands to more than 100 times its size", {"a.txt"}},
      {"both within", 3 << 20, 1000, nullptr, {"a.txt", "b.txt", "c.txt"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::path target = dir(std::string("out-") + c.what);
    ObjectPtr u = unpacker(dir("bomb.zip"), target);
    u->put("MaxUnpackedBytes", c.maxBytes);
    u->put("MaxUnpackedRatio", c.maxRatio);
    if (c.message) {
      try {
        u->call("Process", {});
        ADD_FAILURE() << "unpacked whole";
      } catch (const zefra::Error& e) {
        EXPECT_EQ(std::string(e.what()), c.message);
      }
    } else {
      u->call("Process", {});
    }
    std::set<std::string> written;
    // Every file that remains must hold the full content, so an entry cut off by a limit must have
    // been removed, not left partly written.
    for (const auto& entry : fs::directory_iterator(target)) {
      written.insert(entry.path().filename().string());
      EXPECT_EQ(ReadFile(entry.path()), thick) << entry.path();
    }
    EXPECT_EQ(written, c.written);
  }
}

}  // namespace
