#pragma once
#include <string>
#include <string_view>

#include "common/common_class_form.h"
#include "host/data/connection.h"
#include "host/core/dispatch.h"
#include "host/host_objects.h"
#include "host/data/recordset.h"

namespace zefra {

// The utility class every component creates and pages use directly: messages
// and guards, site settings, statement checks, request reading, record helpers,
// tag markup, files and template packages. Method groups live in
// common_class_<group>.cpp, each adding its members to the dispatch table.
//
// Threads and ownership: an instance serves the page that made it, on that
// page's thread. It holds the site connection by reference (CreatConnection);
// the page owns it and closes it. The central connection belongs to the
// calling thread (SysConnection). Id generators and the application values
// behind setCookie are shared process-wide and take their own locks.
//
// Another library's utility class (zefraBasic) is made with its own form and
// the host-object set its objects share on the thread.
class Common_Class : public Dispatchable, protected host::HostBound {
 public:
  Common_Class() = default;
  Common_Class(const CommonClassForm& form, std::shared_ptr<host::HostContext> threadSet);
  const DispatchTable& dispatchTable() const override;
  // Every member as the script host sees them.
  static const DispatchTable& Table();
  using host::HostBound::ReleaseHostObjects;

  // The site connection (a Variant holding a host::Connection), set by Main of the owner.
  Variant CreatConnection;
  host::ConnectionPtr connection() const;
  void setConnection(host::ConnectionPtr connection);
  // Opens a statement on the site connection, as every reader of this class
  // does; `values` are bound to its "?" marks.
  host::RecordsetPtr OpenRecordset(std::string_view sql, int cursorType = host::adOpenKeyset,
                                   int lockType = host::adLockReadOnly, host::BoundValues values = {}) const;

  // ---- Messages, login guards, settings, statement check, version date
  [[noreturn]] void CommonErr(const Variant& ErrInfo, const Variant& ErrType);
  [[noreturn]] void CommonSuc(const Variant& SucInfo, const Variant& ToUrl);
  // What CommonErr and CommonSuc show (the message page, or the back-office
  // frame), without ending the response.
  void ShowError(const Variant& ErrInfo, const Variant& ErrType);
  void ShowSuccess(const Variant& SucInfo, const Variant& ToUrl);
  Variant IsLoginUser(const Variant& Url);
  Variant IsLoginManager(const Variant& Url);
  Variant ErrHelp(const Variant& n);
  Variant setCookie(Variant& obj, Variant& Val);
  Variant getCookie(Variant& obj);
  Variant CheckSQLString(const Variant& CheckStr);
  Variant CheckVer();

  // Typed forms for the engine's own callers.
  // A site setting ("("SysInfo")("stat_IsOpen")", ...): setCookie and getCookie.
  // Stored in the application values under the application lock and mirrored
  // into the visitor's cookie of the same name.
  void SetSiteSetting(const std::string& key, const std::string& value);
  // The application's value, else the visitor's cookie when it has the form the server writes, else "".
  std::string SiteSetting(const std::string& key);
  std::string CheckSQL(std::string_view statement);  // the statement, or ends the response
  // An address built from request values, for a redirect or link: itself when,
  // with control characters removed, it starts with one "/" not followed by
  // "/" or a backslash (it stays on this site); anything else becomes "/".
  static std::string SiteRelativeAddress(std::string_view address);
  Date SystemVersion();
  bool InBackOffice() const;

  // ---- Connections and record helpers
  Variant CloseConnection(Variant& obj);
  Variant CreatSysConnection();
  Variant checkSysConnection(const Variant& s);
  Variant chkSysAuthoritys(const Variant& mBoardId);
  Variant CreatStrId();
  Variant CreatStrSortId();
  // A new CreatStrId for a row of `table` that its `idColumn` does not hold
  // yet. The generator's last value lives in this process only, and ids drawn
  // in a burst run ahead of the clock: after a restart the clock may give an
  // id again. When the table holds the id, the generator moves past the
  // table's highest id. Run it in the transaction that inserts the row.
  std::string NewRowId(const std::string& table, std::string_view idColumn);
  // sFileVal is spliced between quotes with its quotes doubled here, so pass it as it is;
  // with sFileValIsInt "TRUE" it must be a number.
  Variant GetDataVal(const Variant& Filename, const Variant& DataBaseName, const Variant& sFileName,
                     const Variant& sFileVal, const Variant& sFileValIsInt);
  Variant GetDataArry(const Variant& Filename, const Variant& DataBaseName, const Variant& sql_str);
  Variant MainFl(const Variant& Fieldstr, const Variant& DataBase, const Variant& ParentClassID,
                 const Variant& OrderBy);
  Variant SubFl(const Variant& Fieldstr, const Variant& DataBase, const Variant& ParentClassID, const Variant& FID,
                const Variant& StrDis, const Variant& OrderBy);

  // The central connection of the calling thread, opened on first use and kept
  // for the thread's later requests (not in the session: two requests of one
  // visitor may run at once on two threads, and a connection serves one thread
  // at a time). Ends the response when it cannot be opened.
  host::ConnectionPtr SysConnection();
  // The central database's connection string, from the site settings.
  static std::string CentralConnectionString(const host::SiteConfig& config);
  // Replaces the local clock the id generators read (tests); the new clock starts a fresh sequence.
  static void SetIdClock(std::function<Date()> clock);
  // Replaces the draw of 0 to 99 in time-of-day sort keys (tests).
  static void SetSortKeyDraw(std::function<int()> draw);

  // ---- Request filtering and validation
  Variant FromRequest(const Variant& CheckStr);
  Variant SafeRequest(const Variant& CheckStr);
  Variant IntRequest(const Variant& CheckStr);
  Variant CodeToHTML(const Variant& str);
  Variant CheckUserNameExt(const Variant& CheckStr);
  Variant CheckPassWord(const Variant& CheckStr);
  Variant IsValidEmail(const Variant& email);
  Variant CLen(const Variant& HzStr);
  Variant CheckStrinAsc(const Variant& str);
  Variant URLEncoding(const Variant& vstrIn);
  Variant RegExpCommon(const Variant& patrn, const Variant& strng);

  // Every occurrence of `from` replaced by `to`, left to right.
  static std::string ReplaceText(std::string text, std::string_view from, std::string_view to);
  // How URLEncoding writes a double-byte character of CP936 code `code`: "%B0%A1" for 0xB0A1.
  static std::string PercentCode(unsigned code);

  // ---- Tag markup and parameter strings
  Variant GetControlsVals(const Variant& content);
  Variant GetBoardVals(const Variant& content);
  Variant ExeParametersArry(const Variant& TmpstrGetControlsValsss_P, const Variant& className);
  void JsExParametersArry(const Variant& ParametersArry);
  Variant ReplaceImagesPath(const Variant& content, const Variant& ModId);
  void DisDesignForm();

  // The tag markups ({<zzjz ...>...</zzjz>}) and the page-content tags ({#页面内容...#})
  // of a template, left to right, each one line.
  static std::vector<std::string_view> FindControls(std::string_view content);
  static std::vector<std::string_view> FindBoardPlaceholders(std::string_view content);
  // One parameter item: spaces trimmed, double quotes dropped, split at the first "=".
  // Nothing when no "=" is left.
  static std::optional<std::pair<std::string, std::string>> ParseParameterItem(std::string_view item);
  // The (name, value) pairs of a parameter string, in order. Items end with a double
  // quote and a blank, so a value keeps its blanks; text without "=" is skipped.
  static std::vector<std::pair<std::string, std::string>> ParseParametersArry(std::string_view parameters);

  // ---- Files, HTTP and template packages
  // Site paths, mapped through the host; text on disk is CP936, in memory UTF-8.
  std::string LoadFile(const Variant& FilePath);  // empty text when there is no such file
  void CreateFile(const Variant& FilePath, const Variant& content);  // content and a line break
  void WriteFile(const Variant& FilePath, const Variant& content);   // adds content and a line break
  bool m_CreateFolder(const Variant& FolderPath);  // false when it is there already
  // Posts the form-encoded text (sent as CP936) and decodes the answer as GB2312; errors are raised.
  std::string XMLHTTP(const Variant& Url, const Variant& str);
  // Raw bytes held as text, decoded in the named character set (GB2312/GBK/CP936 or UTF-8).
  std::string BytesToBstr(const Variant& strBody, const Variant& strCharset);
  // Installs the site template package `siteType` into the site root, from the physical
  // cache folder or, when that copy is missing or stale, from the FTP server `modServer`.
  void CreateSiteFile(const Variant& modServer, const Variant& siteType, const Variant& CacheFolder);
  // Fetches `remote` from an FTP account of the template server `modServer` into the
  // physical path `local` (replacing it); false, with the reason in `error`, when it failed.
  bool DownloadFromTemplateServer(const host::FtpAccount& account, const std::string& modServer,
                                  const std::string& remote, const std::string& local, std::string& error);
  // DownloadFromTemplateServer; on failure writes "Err:", the reason and `failureTail`,
  // and ends the response.
  void FetchFromTemplateServer(const host::FtpAccount& account, const std::string& modServer,
                               const std::string& remote, const std::string& local, std::string_view failureTail);
  // Unpacks the zip archive `package` into the physical folder `folder` (no trailing "/");
  // zefra::Error when the archive cannot be unpacked.
  void UnpackArchive(const std::string& package, const std::string& folder);

  // ---- Pagination bar
  // The page bar of a paged list as HTML; writes nothing. Style "2" gives a row of boxes,
  // any other a table with totals; language "2" gives English labels, any other Chinese.
  Variant reCommonPagination(const Variant& TotalCount, const Variant& TotalPage, const Variant& ThisPage,
                             const Variant& SearchStr, const Variant& NewsInfoPageStyle,
                             const Variant& NewsInfoPageLanguage);

 private:
  CommonClassForm form_;
};

// Each method-group file adds its members to the dispatch table through one of these:
//   static const CommonClassMembers kRequestMembers([](DispatchBuilder<Common_Class>& b) { b.method(...); });
using CommonClassMembers = MemberGroup<Common_Class>;

}  // namespace zefra
