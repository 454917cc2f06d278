/*
 * Answers a download request for a shown record of a files board: an outside http(s) address is
 * counted and redirected to, and a local one is served from disk only when it lies in the upload
 * folder. Serve checks the record, then the site path, then the mapped physical path, counting the
 * download only once a redirect or file is chosen.
 */
#include "server/site/site_downloads.h"

#include <filesystem>
#include <system_error>

#include "host/core/error.h"
#include "host/log.h"
#include "host/text.h"
#include "server/back_office/manager_upload.h"
#include "server/http/content_types.h"
#include "server/repository/content_repository.h"
#include "server/site/content_board.h"

namespace fs = std::filesystem;

namespace zefra::server {
namespace {

bool IsOutsideAddress(std::string_view address) {
  return StartsWithNoCase(address, "http://") || StartsWithNoCase(address, "https://");
}

// What the visitor's browser saves the file as: the record's name with the stored file's
// type, or the stored name when the record has none.
std::string SavedName(const std::string& title, const fs::path& stored) {
  // A title "Manual" with a stored "/up/a1.pdf" gives "Manual.pdf".
  if (title.empty()) return stored.filename().string();
  return title + stored.extension().string();
}

}  // namespace

bool SiteDownloads::Serve(SitePage& page) {
  auto& request = *page.context.request;
  const std::string boardId = request.QueryString("oBoardId");
  const std::string recordId = request.QueryString("ProId");
  if (recordId.empty()) return false;
  const host::ConnectionPtr connection = connection_();
  const auto board = ContentBoard::Find(connection, boardId);
  // Only a files board has records whose file column is served.
  if (!board || board->kind->board.type != BoardKinds::kFiles.type) return false;

  ContentRepository records(connection, *board);
  std::string address, title;
  {
    // The record set lives only in this block and is closed before the file checks.
    const auto rs = records.Find(recordId);
    // A hidden record is not on the site: neither is its file.
    if (rs->EOF_() || rs->Field("IsDisplay").toInteger() != 0) return false;
    address = rs->Field(board->kind->fileColumn).toText();
    title = rs->Field(board->kind->titleColumn).toText();
  }
  if (address.empty()) return false;

  if (IsOutsideAddress(address)) {
    page.context.views->Count(records.DownloadCounter(recordId));
    page.context.response->Redirect(address);
    return true;
  }
  const auto sitePath = SitePaths::NormalisePath(address);
  // A case-insensitive prefix test on the site path alone; the mapped paths are compared again
  // below.
  if (!sitePath || !StartsWithNoCase(*sitePath, ManagerUpload::kFolder)) {
    host::Log(host::LogLevel::kWarning, "download " + boardId + "/" + recordId + " refused: " + address +
                                            " is not in the upload folder");
    page.Refuse(403, "Forbidden\n");
    return true;
  }
  std::string physical, folder;
  try {
    physical = page.context.server->MapPath(*sitePath);
    folder = page.context.server->MapPath(ManagerUpload::kFolder);
  } catch (const Error& e) {
    host::Log(host::LogLevel::kWarning, "download " + boardId + "/" + recordId + " refused: " + e.what());
    page.Refuse(403, "Forbidden\n");
    return true;
  }
  std::error_code ec;
  if (!fs::is_regular_file(physical, ec)) {
    host::Log(host::LogLevel::kWarning, "download " + boardId + "/" + recordId + ": " + address + " is missing");
    // A missing file is left unanswered here (false) rather than refused.
    return false;
  }
  // Compares the physical paths, which the site path's prefix does not settle on its own.
  if (!paths_.IsWithin(physical, folder)) {
    host::Log(host::LogLevel::kWarning, "download " + boardId + "/" + recordId + " refused: " + address +
                                            " leads out of the upload folder");
    page.Refuse(403, "Forbidden\n");
    return true;
  }
  // Counted only after every check, so refused or missing downloads add nothing.
  page.context.views->Count(records.DownloadCounter(recordId));
  page.file = physical;
  page.contentType = ContentTypeOf(physical);
  page.downloadName = SavedName(title, physical);
  return true;
}

}  // namespace zefra::server
