// Updates of the site engine's pages published on the template server:
// fetched, unpacked into "/Upd/" and recorded in the site's update log.
#include <filesystem>

#include "backoffice/manager.h"
#include "common/site_schema.h"
#include "host/data/recordset.h"
#include "host/data/sql_dialect.h"
#include "host/log.h"

namespace fs = std::filesystem;

namespace zefra {
namespace {

const ManagerMembers kUpdateMembers([](DispatchBuilder<Manager>& b) {
  b.method("UpdCheck", &Manager::UpdCheck).method("reUpdCheck", &Manager::reUpdCheck);
});

const char* const kRetryUpdate = ",<a href='UpdLog.asp'>点击这里</a>重新下载<BR>";
// Each check looks back this far before the previous one.
constexpr double kLookBackDays = 30;

// The time a site that never checked counts from.
Date FirstCheck() { return Date::FromParts(2007, 5, 10, 11, 11, 11); }

std::string ProgressScript(long long total, long long n) {
  return "<script language='javascript'>titleMsg.innerHTML='共发现&nbsp;<B>" + std::to_string(total) +
         "</B>&nbsp;个更新,请不要关闭或刷新浏览器<BR>正在下载第&nbsp;<B>" + std::to_string(n) +
         "</B>&nbsp;个更新所需的数据...'</script>";
}

}  // namespace

Variant Manager::UpdCheck() {
  auto settings = common_->OpenRecordset(common_->CheckSQL("Select * from SysInfo Where SID = '0'"),
                                         host::adOpenKeyset, host::adLockOptimistic);
  if (settings->EOF_()) {
    response().Write("网站配置数据丢失");
    response().End();
  }
  const Variant lastCheck = settings->Field("CreateTime");
  const Date since{(lastCheck.isBlank() ? FirstCheck() : lastCheck.toDate()).serial - kLookBackDays};

  host::Recordset updates;
  // Dates are compared as the database keeps them (ISO text), so that the order is the calendar's.
  updates.Open(common_->CheckSQL("Select * from UpdLog WhERE UpdTime > '" + FormatDateIso(since) +
                                 "' AND IsCanUpd = 1"),
               common_->SysConnection(), host::adOpenKeyset, host::adLockReadOnly);
  const std::int64_t total = updates.RecordCount();
  const std::string folder = server().MapPath("/Upd");
  std::int64_t n = 0;
  for (; !updates.EOF_(); updates.MoveNext()) {
    ++n;
    const std::string logId = updates.Field("LogId").toText();
    // The id names the package here and on the server.
    if (!IsModuleId(logId)) {
      host::Log(host::LogLevel::kWarning, "update '" + logId + "' skipped: its id is no id");
      continue;
    }
    auto fetched = common_->OpenRecordset(
        common_->CheckSQL("Select * from UpdLog Where LogId=" + host::QuoteSqlText(logId)), host::adOpenKeyset,
        host::adLockOptimistic);
    if (!fetched->EOF_()) continue;
    response().Write(ProgressScript(total, n));
    response().Flush();

    fs::create_directories(folder);
    const std::string package = (fs::path(folder) / (logId + ".zip")).string();
    common_->FetchFromTemplateServer(server().config().ftpUpdates, server().config().templateServerHost,
                                     logId + ".zip", package, kRetryUpdate);
    try {
      common_->UnpackArchive(package, folder);
    } catch (...) {
      std::error_code ec;
      fs::remove(package, ec);
      throw;
    }
    fs::remove(package);
    fetched->AddNew();
    for (const char* column : {"LogId", "UpdTime", "UpdContent", "UpdFileName"}) {
      fetched->SetField(column, updates.Field(column));
    }
    fetched->Update();
  }
  updates.Close();
  const Date now = Date::Now();
  settings->SetField("CreateTime", now);
  settings->Update();
  return now;
}

Variant Manager::reUpdCheck() { return {}; }

}  // namespace zefra
