#pragma once
#include <span>
#include <string_view>

namespace zefra {

// The address forms of one module's pages in the dynamic and rewritten link
// modes (the static mode uses BoardKinds::kStaticCategoryPrefix and
// kStaticRecordPrefix for every kind). S is the board id, B a category id,
// I a record id.
struct ModuleLinkForms {
  std::string_view rewrittenPrefix;  // mode "2": prefix + S + "_" + B or I + ".aspx"
  std::string_view categoryQuery;    // other modes: "/" + S + categoryQuery + B
  std::string_view recordQuery;      // other modes: "/" + S + recordQuery + I
};

// One kind of board (Board.BoardType) and everything that hangs off it: its
// module tables, the request keys and pages of its addresses, the page set
// it takes from the template. Empty fields mean the kind has no such thing.
struct BoardKind {
  std::string_view type;           // the type as the system writes it: "NewsInfo"
  std::string_view categoryTable;  // prefix of the category table (+ BoardId): "ns_Board"
  std::string_view recordTable;    // prefix of the record table (+ BoardId): "NewsList"
  std::string_view categoryKey;    // request key of a category: "NewsBoardId"
  std::string_view recordKey;      // request key of a record, and its id column: "NewsId"
  std::string_view detailPage;     // the record page in the board's folder: "NewsDetail.asp"
  ModuleLinkForms links;
  std::string_view pageSet;        // folder of the board's pages in a template language folder
};

// The table of board kinds: the one place that knows them. The schema, the
// link forms, the server's rewritten and static addresses and the board
// folders all read it. Board type names compare without regard to letter case.
// Constant data: any thread may read it.
class BoardKinds {
 public:
  static constexpr std::string_view kStaticCategoryPrefix = "b_";  // mode "3": "/" + S + "/b_" + B + ".shtml"
  static constexpr std::string_view kStaticRecordPrefix = "d_";    // mode "3": "/" + S + "/d_" + I + ".shtml"

  static constexpr BoardKind kNews{"NewsInfo",
                                   "ns_Board",
                                   "NewsList",
                                   "NewsBoardId",
                                   "NewsId",
                                   "NewsDetail.asp",
                                   {"/NewsDetail_NewsId_", "/Default.asp?NewsBoardId=", "/NewsDetail.asp?NewsId="},
                                   "NewsInfo"};
  static constexpr BoardKind kProducts{"ProsInfo",
                                       "ProBoard",
                                       "ProList",
                                       "ProBoardId",
                                       "ProId",
                                       "ProsDetail.asp",
                                       {"/ProsDetail_ProId_", "/Default.asp?ProBoardId=", "/ProsDetail.asp?ProId="},
                                       "ProsInfo"};
  static constexpr BoardKind kFiles{"FileInfo",
                                    "FileBoard",
                                    "FileList",
                                    "ProBoardId",
                                    "ProId",
                                    "FileDetail.asp",
                                    {"/FileDetail_ProId_", "/Default.asp?ProBoardId=", "/FileDetail.asp?ProId="},
                                    "FileInfo"};
  static constexpr BoardKind kGuestbook{
      "GuestInfo",
      "GuestBoard",
      "GuestList",
      "GuestBoardId",
      "GuestId",
      "GuestDetail.asp",
      {"/GuestDetail_GuestId_", "/Default.asp?GuestBoardId=", "/GuestDetail.asp?GuestId="},
      "GuestInfo"};
  static constexpr BoardKind kOrderForm{"OnlineOrd", {}, "OnlineOrdList", {}, {}, {}, {}, "OnlineOrd"};
  static constexpr BoardKind kPage{"PageFile", {}, {}, {}, {}, {}, {}, "PageFile"};
  static constexpr BoardKind kLink{"DiyUrl", {}, {}, {}, {}, {}, {}, {}};

  static std::span<const BoardKind* const> All();
  // The kind of a board type, matched without regard to letter case; null for an unknown type.
  static const BoardKind* Find(std::string_view type);
  // True when `type` names `kind`, without regard to letter case.
  static bool Is(std::string_view type, const BoardKind& kind);
};

}  // namespace zefra
