#include "server/cache/catalogue_cache.h"

#include <mutex>

#include "common/common_class.h"
#include "host/data/recordset.h"
#include "host/data/sql_dialect.h"

namespace zefra::server {

std::shared_ptr<const CatalogueCache::Entry> CatalogueCache::Get(const std::string& name, std::uint64_t epoch,
                                                                 const host::ConnectionPtr& connection) {
  {
    std::shared_lock lock(mutex_);
    if (epoch == epoch_) {
      if (auto found = entries_.find(name); found != entries_.end()) return found->second;
    }
  }
  auto entry = Read(name, connection);
  std::unique_lock lock(mutex_);
  if (epoch > epoch_) {
    entries_.clear();
    epoch_ = epoch;
  }
  // Rows read for an older epoch than the one kept now are used once, not kept.
  if (epoch == epoch_) entries_.emplace(name, entry);
  return entry;
}

std::shared_ptr<const CatalogueCache::Entry> CatalogueCache::Read(const std::string& name,
                                                                  const host::ConnectionPtr& connection) {
  auto entry = std::make_shared<Entry>();
  Common_Class common;
  common.setConnection(connection);
  auto control = common.OpenRecordset("Select * from Controls Where ControlsName=" + host::QuoteSqlText(name));
  if (control->EOF_()) return entry;
  for (auto& [parameter, value] :
       Common_Class::ParseParametersArry(control->Field("ParametersArry").toText())) {
    entry->savedParameters.emplace_back(std::move(parameter), Variant(std::move(value)));
  }
  auto kind = common.OpenRecordset(
      "Select * from ControlsClass Where ColtrolsType=" + host::QuoteSqlText(control->Field("ColtrolsType").toText()) +
      " And ColtrolsTypeSec=" + host::QuoteSqlText(control->Field("ColtrolsTypeSec").toText()));
  if (kind->EOF_()) {
    entry->status = Entry::Status::kNoKind;
    return entry;
  }
  entry->status = Entry::Status::kFound;
  entry->className = kind->Field("ClassName").toText();
  entry->method = kind->Field("ClassFunction").toText();
  if (entry->className.find('.') == std::string::npos) entry->className = "zefraDll." + entry->className;
  return entry;
}

}  // namespace zefra::server
