/*
 * Reads tags from Controls and their kinds from ControlsClass through the connection given at
 * construction, every query read-only and forward-only with its values bound. The single lookups,
 * FindByName and then FindKind on the tag's type pair, return plain structs. The list queries come
 * back as open recordsets for the caller to walk.
 */
#include "server/repository/control_repository.h"

#include "host/data/recordset.h"

namespace zefra::server {

// Only the first matching row is read, so when several tags share the name, the one returned
// depends on the database's row order.
std::optional<ControlRepository::Control> ControlRepository::FindByName(const std::string& name) const {
  host::Recordset rs;
  rs.Open("Select * from Controls Where ControlsName=?", connection_, host::adOpenForwardOnly, host::adLockReadOnly,
          {name});
  if (rs.EOF_()) return std::nullopt;
  // The column names are spelled as the schema stores them (ColtrolsType), so renaming them here
  // alone would make the field lookups fail.
  return Control{rs.Field("ParametersArry").toText(), rs.Field("ColtrolsType").toText(),
                 rs.Field("ColtrolsTypeSec").toText()};
}

std::optional<ControlRepository::Kind> ControlRepository::FindKind(const std::string& type,
                                                                   const std::string& subType) const {
  host::Recordset rs;
  rs.Open("Select * from ControlsClass Where ColtrolsType=? And ColtrolsTypeSec=?", connection_,
          host::adOpenForwardOnly, host::adLockReadOnly, {type, subType});
  if (rs.EOF_()) return std::nullopt;
  return Kind{rs.Field("ClassName").toText(), rs.Field("ClassFunction").toText()};
}

// Takes Variants so the caller's values are bound with their own type. The result is true when the
// query gives a first value, that is, when at least one row matches.
bool ControlRepository::KindExists(const Variant& type, const Variant& subType) const {
  return connection_
      ->QueryValue("SELECT 1 FROM ControlsClass WHERE ColtrolsType = ? AND ColtrolsTypeSec = ?", {type, subType})
      .has_value();
}

std::shared_ptr<host::Recordset> ControlRepository::ListForTemplate(const std::string& inUse) const {
  auto rs = std::make_shared<host::Recordset>();
  // The correlated subquery with LIMIT 1 keeps one row per tag even when several kinds share a
  // type pair, and COALESCE turns a missing kind into ''.
  rs->Open("SELECT c.ControlsId, c.ControlsName, c.ControlsMemo, c.ColtrolsType, c.ColtrolsTypeSec, c.useArea, "
           "COALESCE((SELECT k.ColtrolsTypeSecName FROM ControlsClass k WHERE k.ColtrolsType = c.ColtrolsType AND "
           "k.ColtrolsTypeSec = c.ColtrolsTypeSec LIMIT 1), '') AS KindName FROM Controls c "
           "WHERE c.useArea = '0' OR c.useArea = ? ORDER BY c.ControlsName",
           connection_, host::adOpenForwardOnly, host::adLockReadOnly, {inUse});
  return rs;
}

std::shared_ptr<host::Recordset> ControlRepository::Kinds() const {
  auto rs = std::make_shared<host::Recordset>();
  rs->Open("SELECT ColtrolsType, ColtrolsTypeSec, ColtrolsTypeSecName FROM ControlsClass ORDER BY ColtrolsType, Id",
           connection_, host::adOpenForwardOnly, host::adLockReadOnly);
  return rs;
}

// The useArea condition keeps a tag of another template from being opened by id. When nothing
// matches, the returned recordset is open but already at its end, not null.
std::shared_ptr<host::Recordset> ControlRepository::FindById(const std::string& id, const std::string& inUse) const {
  auto rs = std::make_shared<host::Recordset>();
  rs->Open("SELECT * FROM Controls WHERE ControlsId = ? AND (useArea = '0' OR useArea = ?)", connection_,
           host::adOpenForwardOnly, host::adLockReadOnly, {id, inUse});
  return rs;
}

}  // namespace zefra::server
