#include "server/site/board_directory.h"

#include <mutex>

#include "common/common_class.h"
#include "host/data/recordset.h"

namespace zefra::server {

std::optional<BoardDirectory::Board> BoardDirectory::Find(std::string_view id, std::uint64_t epoch,
                                                          const host::ConnectionPtr& connection) {
  const auto snapshot = At(epoch, connection);
  const auto found = snapshot->byLowerId.find(ToLowerAscii(id));
  if (found == snapshot->byLowerId.end()) return std::nullopt;
  return found->second;
}

std::optional<std::string> BoardDirectory::Home(std::uint64_t epoch, const host::ConnectionPtr& connection) {
  return At(epoch, connection)->home;
}

std::shared_ptr<const BoardDirectory::Snapshot> BoardDirectory::At(std::uint64_t epoch,
                                                                   const host::ConnectionPtr& connection) {
  {
    std::shared_lock lock(mutex_);
    if (current_ && current_->epoch == epoch) return current_;
  }
  auto snapshot = Read(epoch, connection);
  std::unique_lock lock(mutex_);
  // A snapshot of an older epoch than the one kept is used once, not kept.
  if (!current_ || current_->epoch < epoch) current_ = snapshot;
  return snapshot;
}

std::shared_ptr<const BoardDirectory::Snapshot> BoardDirectory::Read(std::uint64_t epoch,
                                                                     const host::ConnectionPtr& connection) {
  auto snapshot = std::make_shared<Snapshot>();
  snapshot->epoch = epoch;
  Common_Class common;
  common.setConnection(connection);
  // In the order of storing, so that of two ids equal but for letter case the first stored is found.
  auto boards = common.OpenRecordset("Select BoardId, BoardType from Board Order By " +
                                     connection->driver().RowIdColumn("Board"));
  for (; !boards->EOF_(); boards->MoveNext()) {
    Board board{boards->Field("BoardId").toText(), boards->Field("BoardType").toText()};
    snapshot->byLowerId.try_emplace(ToLowerAscii(board.id), std::move(board));
  }
  auto home = common.OpenRecordset("Select BoardId from Board Where IsIndex=1 Order By ProRanked ,BoardId");
  if (!home->EOF_()) snapshot->home = home->Field("BoardId").toText();
  return snapshot;
}

}  // namespace zefra::server
