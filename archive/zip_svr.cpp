/*
 * Builds the dispatch table once behind a function-local static. ZipCom and UnZipCom have only
 * getters, and each read makes a new shared object, so no settings or MSG lines pass between
 * callers.
 */
#include "archive/zip_svr.h"

#include <memory>

#include "archive/com_un_zip.h"
#include "archive/com_zip.h"

namespace tarn {

const zefra::DispatchTable& ZipSvr::dispatchTable() const {
  static const zefra::DispatchTable table = BuildTable();
  return table;
}

zefra::DispatchTable ZipSvr::BuildTable() {
  return zefra::DispatchBuilder<ZipSvr>("ZipSvr")
      .property("ZipCom", [](ZipSvr&) { return zefra::Variant(zefra::ObjectPtr(std::make_shared<comZip>())); })
      .property("UnZipCom", [](ZipSvr&) { return zefra::Variant(zefra::ObjectPtr(std::make_shared<comUnZip>())); })
      .build();
}

}  // namespace tarn
