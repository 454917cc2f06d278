#pragma once
#include <memory>

#include "common/common_class.h"

namespace zefra::basic {

// The earlier utility class, "zefraBasic.Common_Class": the engine's
// Common_Class in its earlier form (older message pages and page bar, doubled
// apostrophes, failed HTTP requests answered as text, time-of-day sort keys,
// its own package account). It has no CreatConnection property: the readers
// take the site connection as their last argument. It has no m_CreateFolder,
// CheckVer, setCookie or getCookie.
//
// The objects of this library on one thread share one set of host objects:
// making one refills the set from the page; ReleaseHostObjects, which runs
// when one is destroyed and at the end of CommonErr, empties it for all of
// them until the next one is made.
class Common_Class : public Dispatchable {
 public:
  Common_Class();
  ~Common_Class() override;
  Common_Class(const Common_Class&) = delete;
  Common_Class& operator=(const Common_Class&) = delete;
  const DispatchTable& dispatchTable() const override;

  // The readers, on the given site connection.
  Variant GetDataVal(const Variant& Filename, const Variant& DataBaseName, const Variant& sFileName,
                     const Variant& sFileVal, const Variant& sFileValIsInt, const Variant& CreatConnection);
  Variant GetDataArry(const Variant& Filename, const Variant& DataBaseName, const Variant& sql_str,
                      const Variant& CreatConnection);
  Variant MainFl(const Variant& Fieldstr, const Variant& DataBase, const Variant& ParentClassID,
                 const Variant& OrderBy, const Variant& CreatConnection);
  Variant SubFl(const Variant& Fieldstr, const Variant& DataBase, const Variant& ParentClassID, const Variant& FID,
                const Variant& StrDis, const Variant& OrderBy, const Variant& CreatConnection);
  // Chinese labels always.
  Variant reCommonPagination(const Variant& TotalCount, const Variant& TotalPage, const Variant& ThisPage,
                             const Variant& SearchStr, const Variant& NewsInfoPageStyle);

  // Called by a page: they send the visitor on and leave the response open for
  // the page; CommonErr releases the host objects. A refusal inside one of the
  // class's own methods ends the response as well, so that the method stops.
  void CommonErr(const Variant& ErrInfo, const Variant& ErrType);
  void CommonSuc(const Variant& SucInfo, const Variant& ToUrl);

  // The designer login of the engine's own utility class, made by name.
  void DisDesignForm();
  void ReleaseHostObjects();

 private:
  static const DispatchTable& BuildTable();
  zefra::Common_Class& WithConnection(const Variant& connection);

  zefra::Common_Class common_;
};

}  // namespace zefra::basic
