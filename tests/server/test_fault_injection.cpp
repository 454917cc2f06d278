// The site's disk full or read-only under a running server: visitors get a
// clear message, what was stored stays, and no half-written file is left.
// The site lives on a small tmpfs mounted for the test (skipped where this
// process may not mount).
#include <gtest/gtest.h>
#include <sys/mount.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "backoffice/site_archive.h"
#include "backoffice/site_settings_file.h"
#include "host/core/error.h"
#include "host/data/connection.h"
#include "host/data/recordset.h"
#include "host/text.h"
#include "tests/server/served_site.h"
#include "tests/support/http_probe.h"
#include "tests/support/site_snapshot.h"
#include "tests/support/test_host.h"

namespace fs = std::filesystem;
using namespace zefra;
using zefra::testing::FormBody;
using zefra::testing::HttpGet;
using zefra::testing::HttpPost;
using zefra::testing::HttpProbeAnswer;
using zefra::testing::SiteSnapshot;

namespace {

// A tmpfs of `megabytes` on a temporary folder, unmounted when destroyed.
class SmallDisk {
 public:
  explicit SmallDisk(int megabytes) {
    const std::string options = "size=" + std::to_string(megabytes) + "m";
    if (::mount("tmpfs", dir_.path().c_str(), "tmpfs", 0, options.c_str()) == 0) {
      mounted_ = true;
    } else {
      error_ = std::strerror(errno);
    }
  }
  ~SmallDisk() {
    if (mounted_) ::umount2(dir_.path().c_str(), MNT_DETACH);
  }
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;

  bool mounted() const { return mounted_; }
  const std::string& error() const { return error_; }
  const fs::path& path() const { return dir_.path(); }

  // Writes a filler file until the disk refuses more.
  void Fill() {
    std::ofstream filler(dir_.path() / "filler", std::ios::binary);
    const std::string block(64 * 1024, 'f');
    while (filler.write(block.data(), static_cast<std::streamsize>(block.size()))) filler.flush();
  }
  void Unfill() { fs::remove(dir_.path() / "filler"); }

  bool SetReadOnly(bool readOnly) {
    const unsigned long flags = MS_REMOUNT | (readOnly ? MS_RDONLY : 0);
    return ::mount(nullptr, dir_.path().c_str(), nullptr, flags, nullptr) == 0;
  }

 private:
  zefra::testing::TempDir dir_;
  bool mounted_ = false;
  std::string error_;
};

#define SKIP_UNLESS_MOUNTED(disk) \
  if (!(disk).mounted()) GTEST_SKIP() << "cannot mount a tmpfs here (" << (disk).error() << "): fault cases skipped"

// The demo site on a small disk, served.
class FaultInjection : public ::testing::Test {
 protected:
  void Start() { served_ = std::make_unique<zefra::testing::PlainServedSite>(root_); }
  void Stop() {
    served_->Stop();
    served_.reset();
  }

  // A guestbook message with the code of a fresh picture.
  HttpProbeAnswer PostMessage(const std::string& title) {
    return HttpPost(served_->port(), "/16/?sType=POST",
                    FormBody({{"withBoard", "16"}, {"GuestBoardId", "601"}, {"pGuestId", "0"}, {"txtName", "访客"},
                              {"txtTitle", title}, {"txtBody", "留言内容"},
                              {"TextBoxRegisterCode", zefra::testing::PlainServedSite::kCode}}),
                    {"Content-Type: application/x-www-form-urlencoded", served_->VisitorWithCode()});
  }
  HttpProbeAnswer PostOrder(const std::string& name) {
    return HttpPost(served_->port(), "/17/",
                    FormBody({{"sType", "ov_frm_ord_post"},
                              {"oBoardId", "17"},
                              {"r_701", name},
                              {"r_702", "0571-1234567"},
                              {"r_703", "2"}}),
                    {"Content-Type: application/x-www-form-urlencoded"});
  }

  std::int64_t Count(const std::string& sql) {
    auto db = host::Connection::Create((root_ / "database" / "site.db").string());
    return db->Execute(sql)->Field(0).toInteger();
  }

  // Files of the site whose names mark them as written halfway (temporary names, journals).
  std::vector<std::string> HalfWrittenFiles() {
    std::vector<std::string> found;
    for (const auto& entry : fs::recursive_directory_iterator(root_)) {
      const std::string name = entry.path().filename().string();
      if (name.starts_with(".") || name.ends_with("-journal") || name.find(".tmp") != std::string::npos) {
        found.push_back(entry.path().lexically_relative(root_).string());
      }
    }
    return found;
  }

  SmallDisk disk_{48};
  fs::path root_ = disk_.path() / "demo";
  std::unique_ptr<zefra::testing::PlainServedSite> served_;
};

// The answer a visitor gets when a request could not be served: the error
// page (with the form's message) or the plain server error, never the page
// as if nothing happened, never a driver message.
void ExpectClearFailure(const HttpProbeAnswer& answer, const std::string& where) {
  const std::string body = text::FromCp936(answer.body);
  EXPECT_TRUE(answer.status == 500 || answer.status == 302) << where << ": " << answer.status;
  if (answer.status == 302) {
    EXPECT_NE(answer.header("location").find("/Err.asp?"), std::string::npos) << where;
  }
  const std::string lower = ToLowerAscii(body);
  for (const char* inside : {"sqlite", "database or disk is full", "readonly", "read-only", "/tmp/"}) {
    EXPECT_EQ(lower.find(inside), std::string::npos) << where << " shows \"" << inside << "\": " << body;
  }
}

}  // namespace

TEST_F(FaultInjection, ADiskFullKeepsWhatWasStoredAndTellsTheVisitor) {
  SKIP_UNLESS_MOUNTED(disk_);
  zefra::testing::MakeDemoSite(root_);
  Start();
  const std::int64_t messages = Count("SELECT COUNT(*) FROM GuestList16");
  const std::int64_t orders = Count("SELECT COUNT(*) FROM OnlineOrdList17");
  ASSERT_EQ(PostMessage("第一条留言").status, 302);
  ASSERT_EQ(Count("SELECT COUNT(*) FROM GuestList16"), messages + 1);

  disk_.Fill();
  // Large enough that the write-ahead log must grow to take it.
  const std::string big(512 * 1024, 'x');
  for (int i = 0; i < 3; ++i) {
    ExpectClearFailure(PostMessage("留言 " + big), "message on a full disk");
    ExpectClearFailure(PostOrder("订单 " + big), "order on a full disk");
  }
  EXPECT_EQ(HttpGet(served_->port(), "/13/").status, 200) << "pages still read on a full disk";
  Stop();
  disk_.Unfill();

  EXPECT_EQ(Count("SELECT COUNT(*) FROM GuestList16"), messages + 1);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM OnlineOrdList17"), orders);
  auto db = host::Connection::Create((root_ / "database" / "site.db").string());
  EXPECT_TRUE(db->IntegrityOk());
  EXPECT_EQ(HalfWrittenFiles(), std::vector<std::string>());
}

TEST_F(FaultInjection, SettingsAndBackupsOnAFullDiskLeaveTheOldFileAndNoPart) {
  SKIP_UNLESS_MOUNTED(disk_);
  zefra::testing::MakeDemoSite(root_);
  const fs::path settings = root_ / "site.xml";
  SiteSettingsFile::Initial().Save(settings.string());
  const std::string before = text::ReadFileBytes(settings.string());

  disk_.Fill();
  auto changed = SiteSettingsFile::Initial();
  changed.root().append_child("Padding").text().set(std::string(256 * 1024, 'p').c_str());
  EXPECT_THROW(changed.Save(settings.string()), Error);
  EXPECT_EQ(text::ReadFileBytes(settings.string()), before);

  EXPECT_THROW(SiteArchive(root_).Backup(root_ / "bak" / "full.zip"), Error);
  EXPECT_FALSE(fs::exists(root_ / "bak" / "full.zip"));
  disk_.Unfill();
  EXPECT_EQ(HalfWrittenFiles(), std::vector<std::string>());
}

// SQLite cannot open a database in write-ahead-log mode on a read-only disk,
// so every page needs it and none can run: each request gets the plain
// server error, and the site stays as it was.
TEST_F(FaultInjection, AReadOnlySiteAnswersEveryRequestWithAPlainErrorAndChangesNothing) {
  SKIP_UNLESS_MOUNTED(disk_);
  zefra::testing::MakeDemoSite(root_);
  const SiteSnapshot before = SiteSnapshot::Take(root_);
  ASSERT_TRUE(disk_.SetReadOnly(true));
  Start();

  for (const char* page : {"/", "/13/", "/13/NewsDetail.asp?NewsId=3001", "/16/"}) {
    ExpectClearFailure(HttpGet(served_->port(), page), page);
  }
  ExpectClearFailure(PostMessage("只读站点的留言"), "message on a read-only site");
  ExpectClearFailure(PostOrder("只读站点的订单"), "order on a read-only site");
  Stop();
  ASSERT_TRUE(disk_.SetReadOnly(false));
  EXPECT_TRUE(SiteSnapshot::Take(root_) == before);
}
