/*
 * Makes the earlier utility class "zefraBasic.Common_Class" by wrapping one engine Common_Class.
 * The wrapped object is built with the earlier-form settings and the thread's shared host objects.
 * Its dispatch table reuses the engine's entries for the shared member names, each aimed at the
 * wrapped object. It then adds the readers, which store their last argument as the wrapped
 * object's connection before delegating, along with a few adapted members. Host objects are
 * released through the wrapped object, both on destruction and after CommonErr.
 */
#include "basic/basic_common_class.h"

#include <array>
#include <string_view>

#include "host/component_registry.h"
#include "host/core/error.h"

namespace zefra::basic {
namespace {

// Registers this class with the component registry under the library's name, so pages can create
// it by that name.
ZEFRA_COMPONENT(Common_Class, "zefraBasic.Common_Class");

// Every instance's wrapped object is built with these settings; they pick the earlier behaviour
// described in the class comment.
const CommonClassForm kEarlierForm{
    .frameMessages = false,
    .noRightAddress = "../User/NoRight.asp?NoRightInfo=",
    .releaseHostObjectsAfterError = true,
    .apostrophe = "''",
    .safeRequestEndsOnApostrophe = true,
    .intRequestRefusal = "参数有误",
    .failedRequestAnswer = "连接服务器超时,请重试",
    .sortKey = CommonClassForm::SortKey::kTimeOfDayAndDraw,
    .spacedPageTotals = false,
    .pageActionInTemplate = true,
    .staleBySize = false,
    .refreshIntoSiteRoot = true,
    .packageAccount = &host::SiteConfig::ftpSiteUploadsBasic,
};

// The members that behave as the engine's (in the earlier form) and take the same arguments.
constexpr std::array<std::string_view, 32> kSharedMembers = {
    "CreateSiteFile", "CloseConnection", "CreatSysConnection", "checkSysConnection", "chkSysAuthoritys",
    "CreatStrId", "CreatStrSortId", "CodeToHTML", "SafeRequest", "FromRequest", "IntRequest", "IsLoginUser",
    "IsLoginManager", "URLEncoding", "XMLHTTP", "BytesToBstr", "GetControlsVals", "GetBoardVals", "RegExpCommon",
    "CheckUserNameExt", "CheckPassWord", "IsValidEmail", "CheckSQLString", "CLen", "CheckStrinAsc",
    "ReplaceImagesPath", "ExeParametersArry", "JsExParametersArry", "ErrHelp", "LoadFile", "CreateFile", "WriteFile",
};

// The host objects the library's objects share on this thread.
std::shared_ptr<host::HostContext> ThreadHostObjects() {
  // Made once per thread and handed out as shared ownership, so every instance on a thread holds
  // the same HostContext, and a release by any one empties it for all.
  thread_local const auto set = std::make_shared<host::HostContext>();
  return set;
}

}  // namespace

Common_Class::Common_Class() : common_(kEarlierForm, ThreadHostObjects()) {}

// Runs the shared release, so destroying one instance also clears the host objects the other
// instances on this thread are using.
Common_Class::~Common_Class() { ReleaseHostObjects(); }

const DispatchTable& Common_Class::dispatchTable() const { return BuildTable(); }

const DispatchTable& Common_Class::BuildTable() {
  // Built once, on the first call from any instance; if it throws, the next call tries to build it
  // again.
  static const DispatchTable table = [] {
    DispatchBuilder<Common_Class> builder("Common_Class");
    for (std::string_view name : kSharedMembers) {
      const DispatchTable::Member* shared = zefra::Common_Class::Table().find(name);
      // A name in kSharedMembers that the engine's table lacks, or that has no call, makes
      // building the table fail instead of failing later during a page call.
      if (!shared || !shared->call) throw Error("the utility class has no method " + std::string(name));
      // The engine's own call runs on the wrapped object with the page's arguments unchanged, so
      // these members keep the engine's signatures.
      builder.method(shared->name, [call = shared->call](Common_Class& self, std::span<Variant> args) {
        return call(self.common_, args);
      });
    }
    builder.method("GetDataVal", &Common_Class::GetDataVal)
        .method("GetDataArry", &Common_Class::GetDataArry)
        .method("MainFl", &Common_Class::MainFl)
        .method("SubFl", &Common_Class::SubFl)
        .method("reCommonPagination", &Common_Class::reCommonPagination)
        .method("CommonErr", &Common_Class::CommonErr)
        .method("CommonSuc", &Common_Class::CommonSuc)
        .method("DisDesignForm", &Common_Class::DisDesignForm)
        .method("ReleaseHostObjects", &Common_Class::ReleaseHostObjects);
    return builder.build();
  }();
  return table;
}

// The connection stays assigned after the call, so later shared-member calls on this instance also
// use it.
zefra::Common_Class& Common_Class::WithConnection(const Variant& connection) {
  common_.CreatConnection = connection;
  return common_;
}

Variant Common_Class::GetDataVal(const Variant& Filename, const Variant& DataBaseName, const Variant& sFileName,
                                 const Variant& sFileVal, const Variant& sFileValIsInt,
                                 const Variant& CreatConnection) {
  return WithConnection(CreatConnection).GetDataVal(Filename, DataBaseName, sFileName, sFileVal, sFileValIsInt);
}

Variant Common_Class::GetDataArry(const Variant& Filename, const Variant& DataBaseName, const Variant& sql_str,
                                  const Variant& CreatConnection) {
  return WithConnection(CreatConnection).GetDataArry(Filename, DataBaseName, sql_str);
}

Variant Common_Class::MainFl(const Variant& Fieldstr, const Variant& DataBase, const Variant& ParentClassID,
                             const Variant& OrderBy, const Variant& CreatConnection) {
  return WithConnection(CreatConnection).MainFl(Fieldstr, DataBase, ParentClassID, OrderBy);
}

Variant Common_Class::SubFl(const Variant& Fieldstr, const Variant& DataBase, const Variant& ParentClassID,
                            const Variant& FID, const Variant& StrDis, const Variant& OrderBy,
                            const Variant& CreatConnection) {
  return WithConnection(CreatConnection).SubFl(Fieldstr, DataBase, ParentClassID, FID, StrDis, OrderBy);
}

Variant Common_Class::reCommonPagination(const Variant& TotalCount, const Variant& TotalPage,
                                         const Variant& ThisPage, const Variant& SearchStr,
                                         const Variant& NewsInfoPageStyle) {
  // The engine's version takes one more argument, passed here as an empty Variant.
  return common_.reCommonPagination(TotalCount, TotalPage, ThisPage, SearchStr, NewsInfoPageStyle, Variant());
}

void Common_Class::CommonErr(const Variant& ErrInfo, const Variant& ErrType) {
  common_.ShowError(ErrInfo, ErrType);
  // Releases only after the message is shown, because the page still needs the host objects to
  // send it.
  ReleaseHostObjects();
}

void Common_Class::CommonSuc(const Variant& SucInfo, const Variant& ToUrl) { common_.ShowSuccess(SucInfo, ToUrl); }

// Each call creates a fresh engine object by name rather than using the wrapped one.
void Common_Class::DisDesignForm() { host::CreateObject("zefraDll.Common_Class")->call("DisDesignForm", {}); }

void Common_Class::ReleaseHostObjects() { common_.ReleaseHostObjects(); }

}  // namespace zefra::basic
