/*
 * Registers Common_Class with the component registry, builds its dispatch table once, and gives
 * engine code typed access to the site connection kept in the CreatConnection variant.
 */
#include "common/common_class.h"

#include "host/core/error.h"

namespace zefra {

ZEFRA_COMPONENT(Common_Class, "zefraDll.Common_Class");

Common_Class::Common_Class(const CommonClassForm& form, std::shared_ptr<host::HostContext> threadSet)
    : HostBound(std::move(threadSet)), form_(form) {}

const DispatchTable& Common_Class::dispatchTable() const { return Table(); }

const DispatchTable& Common_Class::Table() {
  // The table is built on the first call and shared by every instance. Function-local static
  // initialization runs once even when several threads call at the same time.
  static const DispatchTable table = [] {
    DispatchBuilder<Common_Class> builder("Common_Class");
    builder.property("CreatConnection", &Common_Class::CreatConnection);
    CommonClassMembers::AddAll(builder);
    return builder.build();
  }();
  return table;
}

host::ConnectionPtr Common_Class::connection() const {
  // An empty variant, or one holding anything other than a host::Connection, gives a named error
  // here rather than a null pointer to each reader.
  auto connection = std::dynamic_pointer_cast<host::Connection>(CreatConnection.toObject());
  if (!connection) throw Error("no site connection: CreatConnection holds no open connection");
  return connection;
}

void Common_Class::setConnection(host::ConnectionPtr connection) { CreatConnection = Variant(ObjectPtr(connection)); }

host::RecordsetPtr Common_Class::OpenRecordset(std::string_view sql, int cursorType, int lockType,
                                               host::BoundValues values) const {
  auto rs = std::make_shared<host::Recordset>();
  rs->Open(sql, connection(), cursorType, lockType, std::move(values));
  return rs;
}

}  // namespace zefra
