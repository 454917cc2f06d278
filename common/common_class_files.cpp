// Text files of the site, posts to other web pages, and the installation of
// site template packages fetched from the template server.
#include <algorithm>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <optional>

#include "common/archive_service.h"
#include "common/common_class.h"
#include "host/core/error.h"
#include "host/data/sql_dialect.h"
#include "host/http_client.h"
#include "host/log.h"
#include "host/text.h"

namespace fs = std::filesystem;

namespace zefra {
namespace {

const CommonClassMembers kFileMembers([](DispatchBuilder<Common_Class>& b) {
  b.method("LoadFile", &Common_Class::LoadFile)
      .method("CreateFile", &Common_Class::CreateFile)
      .method("WriteFile", &Common_Class::WriteFile)
      .method("m_CreateFolder", &Common_Class::m_CreateFolder)
      .method("XMLHTTP", &Common_Class::XMLHTTP)
      .method("BytesToBstr", &Common_Class::BytesToBstr)
      .method("CreateSiteFile", &Common_Class::CreateSiteFile);
});

const char* const kLineBreak = "\r\n";
const char* const kRetryDownload = ",<a href='Default_Bak.asp'>点击这里</a>重新下载<BR>";
const char* const kSizeMismatch = "文件大小与服务器记录不符";
// A cached package is stale when the register's copy is newer by more than this...
constexpr std::int64_t kStaleAfterSeconds = 300;
// ...or when the sizes differ by at least this many bytes.
constexpr std::uintmax_t kStaleSizeDifference = 100000;

// ---- Template packages

// A package id becomes a file name here and on the FTP server: one plain name.
bool IsPackageId(std::string_view id) {
  for (char c : id) {
    if (c == '/' || c == '\\' || static_cast<unsigned char>(c) < 0x20) return false;
  }
  return true;
}

// A file's last change as a local date, the clock the register's dates are in.
Date LocalModifiedTime(const fs::path& path) {
  const auto system = std::chrono::file_clock::to_sys(fs::last_write_time(path));
  const std::time_t t = std::chrono::system_clock::to_time_t(
      std::chrono::time_point_cast<std::chrono::system_clock::duration>(system));
  std::tm local{};
  localtime_r(&t, &local);
  return Date::FromParts(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                         local.tm_sec);
}

// A package's row in the register of packages on the template server.
struct RegisteredPackage {
  Date updated;
  std::uintmax_t size;
};

std::optional<RegisteredPackage> FindRegisteredPackage(Common_Class& common, std::string_view id) {
  host::Recordset rs;
  rs.Open(common.CheckSQL("Select * from exSite Where exSiteId=" + host::QuoteSqlText(id)),
          common.SysConnection(), host::adOpenKeyset, host::adLockReadOnly);
  if (rs.EOF_()) return std::nullopt;
  RegisteredPackage package{rs.Field("updTime").toDate(),
                            static_cast<std::uintmax_t>(std::max<std::int64_t>(rs.Field("file_size").toInteger(), 0))};
  rs.Close();
  return package;
}

// Whether the register holds a newer (or, with `bySize`, a clearly different)
// copy of the cached package. Without a row the cache stands.
bool CachedPackageIsStale(Common_Class& common, std::string_view id, const fs::path& cached, bool bySize) {
  const auto registered = FindRegisteredPackage(common, id);
  if (!registered) return false;
  const std::int64_t newerBy = registered->updated.secondsSinceEpoch() - LocalModifiedTime(cached).secondsSinceEpoch();
  if (newerBy > kStaleAfterSeconds) return true;
  if (!bySize) return false;
  const std::uintmax_t size = fs::file_size(cached);
  return (size > registered->size ? size - registered->size : registered->size - size) >= kStaleSizeDifference;
}

}  // namespace

std::string Common_Class::LoadFile(const Variant& FilePath) {
  const std::string sitePath = FilePath.toText();
  const fs::path path = server().MapPath(sitePath);
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) return {};
  return text::FromCp936(text::ReadFileBytes(path, sitePath));
}

void Common_Class::CreateFile(const Variant& FilePath, const Variant& content) {
  const std::string sitePath = FilePath.toText();
  text::ReplaceFile(server().MapPath(sitePath), text::ToCp936(content.toText() + kLineBreak), sitePath);
}

void Common_Class::WriteFile(const Variant& FilePath, const Variant& content) {
  const std::string sitePath = FilePath.toText();
  const fs::path path = server().MapPath(sitePath);
  std::error_code ec;
  std::string bytes = fs::is_regular_file(path, ec) ? text::ReadFileBytes(path, sitePath) : std::string();
  bytes += text::ToCp936(content.toText() + kLineBreak);
  text::ReplaceFile(path, bytes, sitePath);
}

bool Common_Class::m_CreateFolder(const Variant& FolderPath) {
  const std::string sitePath = FolderPath.toText();
  const fs::path path = server().MapPath(sitePath);
  std::error_code ec;
  if (fs::is_directory(path, ec)) return false;
  fs::create_directory(path, ec);
  if (ec) throw Error("cannot create the folder " + sitePath + ": " + ec.message());
  return true;
}

std::string Common_Class::XMLHTTP(const Variant& Url, const Variant& str) {
  host::HttpClient::Answer answer;
  try {
    answer = host::HttpClient::Post(Url.toText(), text::ToCp936(str.toText()),
                                    {"CONTENT-TYPE: application/x-www-form-urlencoded", "Cache-Control: no-cache"});
  } catch (const Error& error) {
    if (form_.failedRequestAnswer.empty()) throw;
    host::Log(host::LogLevel::kWarning, std::string("XMLHTTP request failed: ") + error.what());
    return std::string(form_.failedRequestAnswer);
  }
  return BytesToBstr(answer.body, "GB2312");
}

std::string Common_Class::BytesToBstr(const Variant& strBody, const Variant& strCharset) {
  const std::string charset = ToLowerAscii(Trim(strCharset.toText()));
  const std::string bytes = strBody.toText();
  if (charset == "gb2312" || charset == "gbk" || charset == "cp936" || charset == "x-gbk" ||
      charset == "windows-936") {
    return text::FromCp936(bytes);
  }
  if (charset == "utf-8" || charset == "utf8") {
    std::string_view body(bytes);
    if (body.starts_with("\xEF\xBB\xBF")) body.remove_prefix(3);  // the stream drops the byte-order mark
    return text::SanitizeUtf8(body);
  }
  throw Error("unknown character set '" + strCharset.toText() + "'");
}

bool Common_Class::DownloadFromTemplateServer(const host::FtpAccount& account, const std::string& modServer,
                                              const std::string& remote, const std::string& local,
                                              std::string& error) {
  ObjectPtr ftp = server().CreateObject("NIBLACK.ASPFTP");
  ftp->put("sServerName", modServer);
  ftp->put("sUserID", account.user);
  ftp->put("sPassword", account.password);
  ftp->put("bOverWrite", true);
  ftp->put("lTransferType", 1);
  // bGetFile lands the file under a temporary name and renames it once complete,
  // so a broken download never passes for a fresh copy.
  if (ftp->call("bGetFile", {remote, local}).toBool()) return true;
  error = ftp->get("sError").toText();
  host::Log(host::LogLevel::kWarning, "template server: " + remote + " not fetched: " + error);
  return false;
}

void Common_Class::FetchFromTemplateServer(const host::FtpAccount& account, const std::string& modServer,
                                           const std::string& remote, const std::string& local,
                                           std::string_view failureTail) {
  std::string error;
  if (DownloadFromTemplateServer(account, modServer, remote, local, error)) return;
  response().Write("Err:" + host::Server::HTMLEncode(error) + std::string(failureTail));
  response().End();
}

// Files of the archive replace the folder's files of the same name; the
// archive service refuses entries that would land outside the folder.
void Common_Class::UnpackArchive(const std::string& package, const std::string& folder) {
  for (const auto& entry : ArchiveService::Unpack(package, folder, server().config().archive).refused) {
    host::Log(host::LogLevel::kWarning, "archive " + package + ": entry '" + entry + "' left out: outside " + folder);
  }
}

void Common_Class::CreateSiteFile(const Variant& modServer, const Variant& siteType, const Variant& CacheFolder) {
  const std::string id = siteType.toText();
  if (!IsPackageId(id)) CommonErr("非法字符", 0);
  const std::string packageName = id + ".zip";
  std::string root = server().MapPath("/");
  while (root.size() > 1 && root.back() == '/') root.pop_back();

  // Without the cache folder the package is fetched straight into the site root.
  const fs::path cacheFolder(CacheFolder.toText());
  const fs::path staged = fs::path(root) / packageName;
  std::error_code ec;
  const bool cacheUsable = fs::is_directory(cacheFolder, ec);
  fs::path package = staged;
  if (cacheUsable) package = text::FindNoCase(cacheFolder, packageName).value_or(cacheFolder / packageName);
  bool download = !cacheUsable || !fs::exists(package, ec);
  if (!download && CachedPackageIsStale(*this, id, package, form_.staleBySize)) {
    download = true;
    if (form_.refreshIntoSiteRoot) package = staged;
  }
  if (download) {
    // Fetched beside its destination, which it replaces only once its size is the registered one.
    const std::string fetched = text::TemporaryPathBeside(package.string(), "download");
    FetchFromTemplateServer(server().config().*form_.packageAccount, modServer.toText(), packageName, fetched,
                            kRetryDownload);
    const auto registered = FindRegisteredPackage(*this, id);
    if (registered && registered->size > 0 && fs::file_size(fetched) != registered->size) {
      fs::remove(fetched, ec);
      host::Log(host::LogLevel::kWarning, "template package " + packageName + " refused: its size differs from the "
                                          "register's " + std::to_string(registered->size) + " bytes");
      response().Write("Err:" + std::string(kSizeMismatch) + kRetryDownload);
      response().End();
    }
    fs::rename(fetched, package);
  }

  if (!fs::equivalent(package, staged, ec)) fs::copy_file(package, staged, fs::copy_options::overwrite_existing);
  UnpackArchive(staged.string(), root);
  fs::remove(staged);
  m_CreateFolder("/html");
}

}  // namespace zefra
