// The page's head: title, description, canonical address, Open Graph and feed.
#include "common/board_kinds.h"
#include "common/site_schema.h"
#include "host/data/database_error.h"
#include "host/data/recordset.h"
#include "host/html_text.h"
#include "host/log.h"
#include "host/site_config.h"
#include "render/site_links.h"
#include "render/web_function.h"

namespace zefra {
namespace {

const WebFunctionMembers kMetaMembers([](DispatchBuilder<WebFunction>& b) {
  b.method("c_PageMeta", &WebFunction::c_PageMeta);
});

// What the head of a record's page shows of it.
struct MetaColumns {
  const BoardKind& kind;
  const char* title;
  const char* summary;  // empty: the site's description stands for it
  const char* photo;    // empty: no picture
  const char* ogType;   // empty: no Open Graph properties
};

const MetaColumns kMetaColumns[] = {
    {BoardKinds::kNews, "NewsTitle", "NewsMemo", "NewsPhoto", "article"},
    {BoardKinds::kProducts, "ProName", "ProMemo", "ProPhoto", "product"},
    {BoardKinds::kFiles, "ProName", "", "", ""},
};

std::string Tag(std::string_view open, std::string_view value, std::string_view close = "\">") {
  return std::string(open) + host::HtmlAttributeText(value) + std::string(close);
}

}  // namespace

Variant WebFunction::c_PageMeta() {
  auto& connection = *common().connection();
  const std::string siteName = SiteNameInUse(connection);
  const std::string publicAddress = server().config().publicAddress;
  std::string title = siteName;
  std::string canonical = "/";
  std::string description, image;
  const char* ogType = "";
  std::string feed, feedTitle;

  const std::string boardId = SiteBoardId.toText();
  auto board = IsModuleId(boardId) ? connection.Execute(
                                         "SELECT BoardName, BoardType, BoardContent, IsIndex FROM Board "
                                         "WHERE BoardId = ?",
                                         {boardId})
                                   : nullptr;
  if (board && !board->EOF_()) {
    const std::string name = board->Field("BoardName").toText();
    const std::string type = board->Field("BoardType").toText();
    const bool isIndex = board->Field("IsIndex").toInteger() == 1;
    if (!isIndex) title = siteName.empty() ? name : name + " - " + siteName;
    if (!BoardKinds::Is(type, BoardKinds::kLink)) {
      canonical = SiteLinks::BoardLink(LinkMode(), {boardId, type, board->Field("BoardContent").toText(), isIndex});
    }
    // The board's feed is named as the board's page is.
    if (BoardKinds::Is(type, BoardKinds::kNews)) {
      feed = "/rss.xml?BoardId=" + boardId;
      feedTitle = title;
    }
    for (const auto& columns : kMetaColumns) {
      if (!BoardKinds::Is(type, columns.kind)) continue;
      // Only the record the address names: the session's last one belongs to another page.
      const std::string recordId = request().Item(columns.kind.recordKey);
      if (!IsModuleId(recordId)) break;
      host::RecordsetPtr record;
      try {
        // Id is read too: the page then depends on this row alone, not on the whole table (TableReads).
        std::string read = std::string("SELECT Id, ") + columns.title;
        if (*columns.summary) read += std::string(", ") + columns.summary;
        if (*columns.photo) read += std::string(", ") + columns.photo;
        record = connection.Execute(read + " FROM " + std::string(columns.kind.recordTable) + boardId + " WHERE " +
                                        std::string(columns.kind.recordKey) + " = ?",
                                    {recordId});
      } catch (const host::DatabaseError& e) {
        // A board without its record table (one left half made) has no record to name: the page says the board.
        // Asked of the statement rather than beforehand, which cost every page a look at the schema.
        if (e.kind() != host::DatabaseError::Kind::kMissingObject) throw;
        host::Log(host::LogLevel::kWarning, "page head of board " + boardId + ": " + e.what());
        break;
      }
      if (record->EOF_()) break;
      title = record->Field(columns.title).toText() + " - " + title;
      if (*columns.summary) description = record->Field(columns.summary).toText();
      if (*columns.photo) image = record->Field(columns.photo).toText();
      ogType = columns.ogType;
      canonical = SiteLinks::RecordLink(LinkMode(), columns.kind.links, boardId, recordId);
      break;
    }
  }
  if (description.empty()) description = SiteDescriptionInUse(connection);
  // Site paths become absolute once the site has a public address; else they stay relative to the page.
  const auto absolute = [&](const std::string& path) { return path.starts_with('/') ? publicAddress + path : path; };

  std::string head = Tag("<title>", title, "</title>\n");
  if (!description.empty()) head += Tag("<meta name=\"description\" content=\"", description, "\">\n");
  head += Tag("<link rel=\"canonical\" href=\"", absolute(canonical), "\">\n");
  if (*ogType) {
    head += Tag("<meta property=\"og:type\" content=\"", ogType, "\">\n");
    head += Tag("<meta property=\"og:title\" content=\"", title, "\">\n");
    if (!description.empty()) head += Tag("<meta property=\"og:description\" content=\"", description, "\">\n");
    if (!publicAddress.empty()) head += Tag("<meta property=\"og:url\" content=\"", absolute(canonical), "\">\n");
    if (!image.empty()) head += Tag("<meta property=\"og:image\" content=\"", absolute(image), "\">\n");
    if (!siteName.empty()) head += Tag("<meta property=\"og:site_name\" content=\"", siteName, "\">\n");
  }
  if (!feed.empty()) {
    head += Tag("<link rel=\"alternate\" type=\"application/rss+xml\" title=\"", feedTitle, "\" href=\"");
    head += host::HtmlAttributeText(absolute(feed)) + "\">\n";
  }
  return head;
}

}  // namespace zefra
