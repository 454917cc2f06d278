#pragma once
#include <string>
#include <string_view>

#include "host/connection.h"
#include "host/core/dispatch.h"
#include "host/host_objects.h"
#include "host/recordset.h"

namespace zefra {

// The utility class every component creates and pages use directly: messages
// and guards, site settings, statement checks, request reading, record helpers,
// tag markup, files and template packages. Method groups live in
// common_class_<group>.cpp, each adding its members to the dispatch table.
class Common_Class : public Dispatchable, protected host::HostBound {
 public:
  Common_Class() = default;
  const DispatchTable& dispatchTable() const override;

  // The site connection (a Variant holding a host::Connection), set by Main of the owner.
  Variant CreatConnection;
  host::ConnectionPtr connection() const;
  void setConnection(host::ConnectionPtr connection);
  // Opens a statement on the site connection, as every reader of this class does.
  host::RecordsetPtr OpenRecordset(std::string_view sql, int cursorType = host::adOpenKeyset,
                                   int lockType = host::adLockReadOnly) const;

  // ---- Messages, login guards, settings, statement check, version date
  [[noreturn]] void CommonErr(const Variant& ErrInfo, const Variant& ErrType);
  [[noreturn]] void CommonSuc(const Variant& SucInfo, const Variant& ToUrl);
  Variant IsLoginUser(const Variant& Url);
  Variant IsLoginManager(const Variant& Url);
  Variant ErrHelp(const Variant& n);
  Variant setCookie(Variant& obj, Variant& Val);
  Variant getCookie(Variant& obj);
  Variant CheckSQLString(const Variant& CheckStr);
  Variant CheckVer();

  // Typed forms for the engine's own callers.
  std::string CheckSQL(std::string_view statement);  // the statement, or ends the response
  Date SystemVersion();
  bool InBackOffice() const;

  // ---- Connections and record helpers

  // ---- Request filtering and validation

  // ---- Tag markup and parameter strings

  // ---- Files, HTTP and template packages

 private:
  static const DispatchTable& BuildTable();
};

// Each method-group file adds its members to the dispatch table through one
// of these, made at load time:
//   static const CommonClassMembers kRequestMembers([](DispatchBuilder<Common_Class>& b) { b.method(...); });
struct CommonClassMembers {
  using Adder = void (*)(DispatchBuilder<Common_Class>&);
  explicit CommonClassMembers(Adder adder);
};

}  // namespace zefra
