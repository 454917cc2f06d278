/*
 * Defines the four ModuleTagKind constants (news, products, downloads, guestbook). Each pairs a
 * board kind from BoardKinds with the prefix of its tag methods and blocks, the columns read as
 * record name and body, two link sets (one for categories, one for fallback rows), and the SQL
 * fragments used for TOP and for a match-all WHERE. Products, downloads and guestbook share the
 * "ProsInfo" block prefix. Downloads also share the product name and body columns. The two
 * file-local link modules keep the news path "/NewsDetail_NewsId_" but pair it with the category
 * and record queries of products or guestbook.
 */
#include "render/module_tag_kind.h"

namespace zefra {
namespace {

// Product categories link in the rewritten form of news categories; the
// download tag's fallback rows do the same.
constexpr SiteLinks::Module kProductCategories{"/NewsDetail_NewsId_", BoardKinds::kProducts.links.categoryQuery,
                                               BoardKinds::kProducts.links.recordQuery};

// The guestbook category tag's siblings link in the rewritten form of news categories.
constexpr SiteLinks::Module kGuestbookFallbackCategories{
    "/NewsDetail_NewsId_", BoardKinds::kGuestbook.links.categoryQuery, BoardKinds::kGuestbook.links.recordQuery};

}  // namespace

// News takes both link sets straight from its own board, so categories and fallback rows link the
// same way. Its SQL fragments differ in letter case and spacing from the other three kinds; any
// code comparing or joining these texts sees them exactly as written here.
const ModuleTagKind ModuleTagKind::kNews{.board = BoardKinds::kNews,
                                         .noModuleText = "没有新闻文章类型的栏目",
                                         .methodPrefix = "c_NewsInfo",
                                         .blockPrefix = "NewsInfo",
                                         .nameColumn = "NewsTitle",
                                         .bodyColumn = "NewsContent",
                                         .categoryLinks = BoardKinds::kNews.links,
                                         .fallbackCategoryLinks = BoardKinds::kNews.links,
                                         .top = " TOP ",
                                         .whereAll = " Where 1 = 1 "};

// Both link sets point to kProductCategories. Product category links therefore use the news path
// with the products' category and record queries.
const ModuleTagKind ModuleTagKind::kProducts{.board = BoardKinds::kProducts,
                                             .noModuleText = "没有图文展示类型的栏目",
                                             .methodPrefix = "c_ProsInfo",
                                             .blockPrefix = "ProsInfo",
                                             .nameColumn = "ProName",
                                             .bodyColumn = "ProContent",
                                             .categoryLinks = kProductCategories,
                                             .fallbackCategoryLinks = kProductCategories,
                                             .top = " Top ",
                                             .whereAll = " Where 1=1 "};

// Download categories link in their own rewritten form, the fallback rows in the products' one.
const ModuleTagKind ModuleTagKind::kFiles{.board = BoardKinds::kFiles,
                                          .noModuleText = "没有文档下载类型的栏目",
                                          .methodPrefix = "c_FileInfo",
                                          .blockPrefix = "ProsInfo",
                                          .nameColumn = "ProName",
                                          .bodyColumn = "ProContent",
                                          .categoryLinks = BoardKinds::kFiles.links,
                                          .fallbackCategoryLinks = kProductCategories,
                                          .top = " Top ",
                                          .whereAll = " Where 1=1 "};

// The guestbook brace-initialises bodyColumn, leaving it with no column name. It sets three
// switches to false that the other kinds leave at their default values. Its fallback rows use the
// news path with guestbook queries, while its categories use the guestbook board's own links.
const ModuleTagKind ModuleTagKind::kGuestbook{.board = BoardKinds::kGuestbook,
                                              .noModuleText = "没有访客留言类型的栏目",
                                              .methodPrefix = "c_GuestInfo",
                                              .blockPrefix = "ProsInfo",
                                              .nameColumn = "txtTitle",
                                              .bodyColumn = {},
                                              .categoryLinks = BoardKinds::kGuestbook.links,
                                              .fallbackCategoryLinks = kGuestbookFallbackCategories,
                                              .top = " Top ",
                                              .whereAll = " Where 1=1 ",
                                              .sessionCategoryInConditions = false,
                                              .freeConditions = false,
                                              .categoryLinksFollowMode = false};

}  // namespace zefra
