#include "server/site/board_directory.h"

#include <mutex>

#include "host/text.h"
#include "server/repository/board_repository.h"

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
  const BoardRepository boards(connection);
  // In the order of storing, so that of two ids equal but for letter case the first stored is found.
  for (BoardRepository::Board& stored : boards.InStoredOrder()) {
    Board board{std::move(stored.id), std::move(stored.type)};
    snapshot->byLowerId.try_emplace(ToLowerAscii(board.id), std::move(board));
  }
  snapshot->home = boards.Home();
  return snapshot;
}

}  // namespace zefra::server
