// Connections (site and central), access rights, id generators and record helpers.
#include <algorithm>
#include <cstdint>
#include <limits>
#include <mutex>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "common/common_class.h"
#include "host/core/error.h"
#include "host/data/sql_dialect.h"
#include "host/log.h"

namespace zefra {
namespace {

// Ids count seconds from a local time eight hours ahead of UTC; sort keys from
// the opening of the 2008 Olympics.
const Date kIdOrigin = Date::FromParts(1970, 1, 1, 8, 0, 0);
const Date kSortIdOrigin = Date::FromParts(2008, 8, 8, 8, 8, 8);

constexpr std::size_t kMaxCentralConnectionsPerThread = 4;

// The clock and the last value of each generator. Two calls in one second must
// not give the same id, so a value never repeats or goes back in this process.
// Time-of-day sort keys add a draw of 0 to 99 instead (and may repeat).
struct IdSequence {
  std::mutex mutex;
  std::function<Date()> clock = &Date::Now;
  std::int64_t lastId = std::numeric_limits<std::int64_t>::min();
  std::int64_t lastSortId = std::numeric_limits<std::int64_t>::min();
  std::mt19937 generator{std::random_device{}()};
  std::function<int()> draw;  // replaces the generator when set
};

IdSequence& Ids() {
  static IdSequence sequence;
  return sequence;
}

std::int64_t NextId(std::int64_t IdSequence::*last, Date origin) {
  auto& ids = Ids();
  std::lock_guard lock(ids.mutex);
  const std::int64_t seconds = ids.clock().secondsSinceEpoch() - origin.secondsSinceEpoch();
  ids.*last = std::max(seconds, ids.*last + 1);
  return ids.*last;
}

// The hour, minute and second of the clock and a draw of 0 to 99, each in
// decimal without leading zeros, joined: 09:05:07 with 42 gives "95742".
std::string TimeOfDaySortKey() {
  auto& ids = Ids();
  std::lock_guard lock(ids.mutex);
  const Date::Parts now = ids.clock().parts();
  const int draw = ids.draw ? ids.draw() : std::uniform_int_distribution<int>(0, 99)(ids.generator);
  return std::to_string(now.hour) + std::to_string(now.minute) + std::to_string(now.second) + std::to_string(draw);
}

// The next value of the generator will be above `taken`.
void MovePast(std::int64_t IdSequence::*last, std::int64_t taken) {
  auto& ids = Ids();
  std::lock_guard lock(ids.mutex);
  ids.*last = std::max(ids.*last, taken);
}

// The first column of the first row of a checked statement, or `none`.
Variant FirstValue(Common_Class& common, const std::string& statement, Variant none) {
  auto rs = common.OpenRecordset(common.CheckSQL(statement));
  Variant value = rs->EOF_() ? std::move(none) : rs->Field(0);
  rs->Close();
  return value;
}

// Builds the options of a select list from a self-referencing category table,
// depth first. A parent link back to a category on the current path would
// recurse without end: it ends the whole walk, keeping the options so far.
class CategoryWalk {
 public:
  CategoryWalk(Common_Class& common, const Variant& fields, const Variant& table, const Variant& parentColumn,
               const Variant& orderBy)
      : common_(common),
        select_("SELECT " + fields.toText() + " FROM " + table.toText() + " WHERE " + parentColumn.toText() + " = "),
        orderBy_(orderBy.toText()) {}

  std::string Roots() {
    auto rs = common_.connection()->Execute(select_ + "'0'" + orderBy_);
    while (!stopped_ && !rs->EOF_()) {
      AppendOption(*rs, "");
      Descend(rs->Field(0).toText(), "|-");
      rs->MoveNext();
    }
    rs->Close();
    return out_;
  }

  std::string Children(const std::string& parentId, const std::string& prefix) {
    Descend(parentId, prefix);
    return out_;
  }

 private:
  void Descend(const std::string& parentId, const std::string& prefix) {
    path_.push_back(Trim(parentId));
    auto rs = common_.OpenRecordset(select_ + host::QuoteSqlText(parentId) + orderBy_);
    while (!stopped_ && !rs->EOF_()) {
      const std::string id = Trim(rs->Field(0).toText());
      if (std::find(path_.begin(), path_.end(), id) != path_.end()) {
        stopped_ = true;
        break;
      }
      AppendOption(*rs, prefix);
      Descend(id, "| " + prefix);
      rs->MoveNext();
    }
    rs->Close();
    path_.pop_back();
  }

  void AppendOption(host::Recordset& rs, std::string_view prefix) {
    out_ += "<option value=\"" + Trim(rs.Field(0).toText()) + "\">";
    out_ += prefix;
    out_ += Trim(rs.Field(1).toText()) + "</option>";
  }

  Common_Class& common_;
  const std::string select_;
  const std::string orderBy_;
  std::vector<std::string> path_;
  std::string out_;
  bool stopped_ = false;
};

const CommonClassMembers kRecordMembers([](DispatchBuilder<Common_Class>& b) {
  b.method("CloseConnection", &Common_Class::CloseConnection)
      .method("CreatSysConnection", &Common_Class::CreatSysConnection)
      .method("checkSysConnection", &Common_Class::checkSysConnection)
      .method("chkSysAuthoritys", &Common_Class::chkSysAuthoritys)
      .method("CreatStrId", &Common_Class::CreatStrId)
      .method("CreatStrSortId", &Common_Class::CreatStrSortId)
      .method("GetDataVal", &Common_Class::GetDataVal)
      .method("GetDataArry", &Common_Class::GetDataArry)
      .method("MainFl", &Common_Class::MainFl)
      .method("SubFl", &Common_Class::SubFl);
});

}  // namespace

Variant Common_Class::CloseConnection(Variant& obj) {
  auto object = obj.toObject();
  if (!object) throw Error("CloseConnection: object required");
  object->call("Close", {});
  obj = Variant(ObjectPtr());
  return {};
}

std::string Common_Class::CentralConnectionString(const host::SiteConfig& config) {
  const std::string source =
      config.centralDatabaseDriver == "sqlite" ? config.centralDatabaseFile() : config.templateServerHost;
  return "provider=sqloledb;data source=" + source + ";User ID=" + config.centralDatabaseUser +
         ";pwd=" + config.centralDatabasePassword + ";Initial Catalog=" + config.centralDatabaseCatalog;
}

host::ConnectionPtr Common_Class::SysConnection() {
  const std::string connectionString = CentralConnectionString(server().config());
  // One per thread and central database; a thread that has seen more databases
  // than a site has (tests make many) starts afresh.
  thread_local std::unordered_map<std::string, host::ConnectionPtr> kept;
  if (auto found = kept.find(connectionString); found != kept.end() && found->second->isOpen()) {
    return found->second;
  }
  auto central = std::make_shared<host::Connection>();
  try {
    central->Open(connectionString);
  } catch (const Error& error) {
    host::Log(host::LogLevel::kError, std::string("central database not opened: ") + error.what());
    response().Write("连接服务器失败");
    response().End();
  }
  if (kept.size() >= kMaxCentralConnectionsPerThread) kept.clear();
  kept[connectionString] = central;
  return central;
}

Variant Common_Class::CreatSysConnection() { return Variant(ObjectPtr(SysConnection())); }

// Host errors are not raised from here: a failed open answers "ERR", a failed read empty text.
Variant Common_Class::checkSysConnection(const Variant& s) {
  auto central = SysConnection();
  auto rs = std::make_shared<host::Recordset>();
  try {
    rs->Open(CheckSQL("Select * from modSysInfo Where SId='0'"), central, host::adOpenKeyset, host::adLockReadOnly);
  } catch (const std::exception& error) {
    host::Log(host::LogLevel::kWarning, std::string("template server settings not read: ") + error.what());
    return "ERR";
  }
  if (s.toText() != "ModDomain") return std::string();
  try {
    return rs->EOF_() ? Variant(std::string()) : rs->Field("ModDomain");
  } catch (const std::exception& error) {
    host::Log(host::LogLevel::kWarning, std::string("template server domain not read: ") + error.what());
    return std::string();
  }
}

Variant Common_Class::chkSysAuthoritys(const Variant& mBoardId) {
  if (request().Cookie("Manager") != "admin" && request().CookieKey("Authoritys", mBoardId.toText()) != "YES") {
    CommonErr("没有权限或您已设置禁止COOKIES", 0);
  }
  return {};
}

void Common_Class::SetIdClock(std::function<Date()> clock) {
  auto& ids = Ids();
  std::lock_guard lock(ids.mutex);
  ids.clock = std::move(clock);
  ids.lastId = ids.lastSortId = std::numeric_limits<std::int64_t>::min();
}

Variant Common_Class::CreatStrId() { return NextId(&IdSequence::lastId, kIdOrigin); }

void Common_Class::SetSortKeyDraw(std::function<int()> draw) {
  auto& ids = Ids();
  std::lock_guard lock(ids.mutex);
  ids.draw = std::move(draw);
}

Variant Common_Class::CreatStrSortId() {
  if (form_.sortKey == CommonClassForm::SortKey::kTimeOfDayAndDraw) return TimeOfDaySortKey();
  return NextId(&IdSequence::lastSortId, kSortIdOrigin);
}

std::string Common_Class::NewRowId(const std::string& table, std::string_view idColumn) {
  const std::string column(idColumn);
  const std::string id = CreatStrId().toText();
  auto& db = *connection();
  if (!db.QueryValue("SELECT 1 FROM " + table + " WHERE " + column + " = ?", {id})) return id;
  // Only a clash reads the whole column: the generator is then past every id of the table.
  const auto highest = db.QueryValue("SELECT MAX(CAST(" + column + " AS INTEGER)) FROM " + table);
  if (highest && highest->isNumber()) MovePast(&IdSequence::lastId, highest->toInteger());
  host::Log(host::LogLevel::kInfo, "ids of " + table + " lay ahead of the clock; the id generator moved past them");
  return CreatStrId().toText();
}

Variant Common_Class::GetDataVal(const Variant& Filename, const Variant& DataBaseName, const Variant& sFileName,
                                 const Variant& sFileVal, const Variant& sFileValIsInt) {
  std::string statement =
      "Select " + Filename.toText() + " from " + DataBaseName.toText() + " Where " + sFileName.toText() + " = ";
  const std::string value = sFileVal.toText();
  if (sFileValIsInt.toText() == "TRUE") {
    if (!ParseNumber(value)) throw Error("GetDataVal: '" + value + "' is not a number");
    statement += value;
  } else {
    statement += host::QuoteSqlText(value);
  }
  return FirstValue(*this, statement, "0");
}

Variant Common_Class::GetDataArry(const Variant& Filename, const Variant& DataBaseName, const Variant& sql_str) {
  return FirstValue(*this,
                    "Select " + Filename.toText() + " from " + DataBaseName.toText() + " WHERE " + sql_str.toText(),
                    std::string());
}

Variant Common_Class::MainFl(const Variant& Fieldstr, const Variant& DataBase, const Variant& ParentClassID,
                             const Variant& OrderBy) {
  return CategoryWalk(*this, Fieldstr, DataBase, ParentClassID, OrderBy).Roots();
}

Variant Common_Class::SubFl(const Variant& Fieldstr, const Variant& DataBase, const Variant& ParentClassID,
                            const Variant& FID, const Variant& StrDis, const Variant& OrderBy) {
  return CategoryWalk(*this, Fieldstr, DataBase, ParentClassID, OrderBy).Children(FID.toText(), StrDis.toText());
}

}  // namespace zefra
