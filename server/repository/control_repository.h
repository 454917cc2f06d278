#pragma once
#include <memory>
#include <optional>
#include <string>

#include "host/core/variant.h"
#include "host/data/connection.h"
#include "host/data/recordset.h"

namespace zefra::server {

// The site's tags (table Controls) and their kinds (ControlsClass): as the page runner
// finds them by name (the saved parameters of a tag and the class and method that render
// its kind) and as the back office lists them. Every value is bound.
//
// Threads: uses the connection it is given on the caller's thread, one thread at a time,
// as host/data requires (one connection per request thread).
class ControlRepository {
 public:
  struct Control {
    std::string parameters;  // ParametersArry as stored
    std::string type, subType;  // ColtrolsType, ColtrolsTypeSec
  };
  struct Kind {
    std::string className;  // ClassName as stored
    std::string method;     // ClassFunction
  };

  explicit ControlRepository(host::ConnectionPtr connection) : connection_(std::move(connection)) {}

  // The tag named `name` (ControlsName, without regard to letter case); nothing when there is none.
  std::optional<Control> FindByName(const std::string& name) const;
  // The kind `type` / `subType`; nothing when there is none.
  std::optional<Kind> FindKind(const std::string& type, const std::string& subType) const;
  bool KindExists(const Variant& type, const Variant& subType) const;

  // The tags of every template ("0") and of template `inUse`, by name: ControlsId, ControlsName,
  // ControlsMemo, ColtrolsType, ColtrolsTypeSec, useArea and KindName (the kind's name, or "").
  std::shared_ptr<host::Recordset> ListForTemplate(const std::string& inUse) const;
  // Every kind: ColtrolsType, ColtrolsTypeSec, ColtrolsTypeSecName, by type and storing.
  std::shared_ptr<host::Recordset> Kinds() const;
  // Every column of the tag `id` when it belongs to every template or to `inUse`; at its end otherwise.
  std::shared_ptr<host::Recordset> FindById(const std::string& id, const std::string& inUse) const;

 private:
  host::ConnectionPtr connection_;
};

}  // namespace zefra::server
