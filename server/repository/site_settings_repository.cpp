/*
 * Reads and stores site-level settings: the site name through the schema helper, and the templates
 * and update log as open recordsets whose SQL fills in display defaults.
 */
#include "server/repository/site_settings_repository.h"

#include "common/site_schema.h"

namespace zefra::server {

std::string SiteSettingsRepository::SiteName() const { return SiteNameInUse(*connection_); }

std::shared_ptr<host::Recordset> SiteSettingsRepository::Templates() const {
  auto rs = std::make_shared<host::Recordset>();
  // LanFolder 'SysMod' picks each template's settings row. LIMIT 1 keeps one name when several
  // exist, and COALESCE turns a missing one into ''.
  rs->Open("SELECT m.ModId AS ModId, COALESCE((SELECT l.SiteName FROM BoardLan l WHERE l.ModId = m.ModId AND "
           "l.LanFolder = 'SysMod' ORDER BY l.ID LIMIT 1), '') AS SiteName FROM SiteMod m ORDER BY m.Id",
           connection_, host::adOpenForwardOnly, host::adLockReadOnly);
  return rs;
}

std::shared_ptr<host::Recordset> SiteSettingsRepository::Updates() const {
  auto rs = std::make_shared<host::Recordset>();
  // An IsUpd of 1 is shown as 已应用, and every other value as 已下载.
  rs->Open("SELECT LogId, UpdTime, UpdContent, UpdFileName, CASE WHEN IsUpd = 1 THEN '已应用' ELSE '已下载' END "
           "AS UpdState FROM UpdLog ORDER BY UpdTime DESC, Id DESC LIMIT 100",
           connection_, host::adOpenForwardOnly, host::adLockReadOnly);
  return rs;
}

void SiteSettingsRepository::StoreSiteName(const std::string& modId, const std::string& name) {
  auto& connection = *connection_;
  connection.Run("UPDATE BoardLan SET SiteName = ? WHERE ModId = ? AND LanFolder = 'SysMod'", {name, modId});
  // changes() reports the rows the UPDATE touched. Zero means the template has no SysMod row yet,
  // so one is inserted with the other settings left empty.
  if (connection.changes() == 0) {
    connection.Run(
        "INSERT INTO BoardLan (LanName, LanFolder, ModId, SiteName, SiteBoardId, PageTitle, SiteKeyWord, "
        "SiteContent) VALUES ('中文版', 'SysMod', ?, ?, '', '', '', '')",
        {modId, name});
  }
}

}  // namespace zefra::server
