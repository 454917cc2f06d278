#include "render/module_tag_kind.h"

namespace zefra {
namespace {

// Product categories link in the rewritten form of news categories; the
// download tag's fallback rows do the same.
const SiteLinks::Module kProductCategories{"/NewsDetail_NewsId_", "/Default.asp?ProBoardId=", "/ProsDetail.asp?ProId="};

}  // namespace

const ModuleTagKind ModuleTagKind::kNews{.boardType = "NewsInfo",
                                         .noModuleText = "没有新闻文章类型的栏目",
                                         .methodPrefix = "c_NewsInfo",
                                         .blockPrefix = "NewsInfo",
                                         .categoryTable = "ns_Board",
                                         .listTable = "NewsList",
                                         .categoryKey = "NewsBoardId",
                                         .recordKey = "NewsId",
                                         .nameColumn = "NewsTitle",
                                         .categoryLinks = SiteLinks::kNews,
                                         .fallbackCategoryLinks = SiteLinks::kNews,
                                         .recordLinks = SiteLinks::kNews,
                                         .top = " TOP ",
                                         .whereAll = " Where 1 = 1 "};

const ModuleTagKind ModuleTagKind::kProducts{.boardType = "ProsInfo",
                                             .noModuleText = "没有图文展示类型的栏目",
                                             .methodPrefix = "c_ProsInfo",
                                             .blockPrefix = "ProsInfo",
                                             .categoryTable = "ProBoard",
                                             .listTable = "ProList",
                                             .categoryKey = "ProBoardId",
                                             .recordKey = "ProId",
                                             .nameColumn = "ProName",
                                             .categoryLinks = kProductCategories,
                                             .fallbackCategoryLinks = kProductCategories,
                                             .recordLinks = SiteLinks::kProducts,
                                             .top = " Top ",
                                             .whereAll = " Where 1=1 "};

// Download categories link in their own rewritten form, the fallback rows in the products' one.
const ModuleTagKind ModuleTagKind::kFiles{.boardType = "FileInfo",
                                          .noModuleText = "没有文档下载类型的栏目",
                                          .methodPrefix = "c_FileInfo",
                                          .blockPrefix = "ProsInfo",
                                          .categoryTable = "FileBoard",
                                          .listTable = "FileList",
                                          .categoryKey = "ProBoardId",
                                          .recordKey = "ProId",
                                          .nameColumn = "ProName",
                                          .categoryLinks = SiteLinks::kFiles,
                                          .fallbackCategoryLinks = kProductCategories,
                                          .recordLinks = SiteLinks::kFiles,
                                          .top = " Top ",
                                          .whereAll = " Where 1=1 "};

}  // namespace zefra
