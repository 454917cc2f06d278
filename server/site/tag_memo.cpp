/*
 * Keeps rendered tag outputs by tag key for one generation run. Store resolves an output's tables
 * to change-watch ids before taking the lock. Find returns the first output, in stored order, that
 * the asking page may reuse. Wanted weighs how many outputs a key holds against how often they
 * were reused.
 */
#include "server/site/tag_memo.h"

#include <mutex>

#include "host/host_objects.h"

namespace zefra::server {

std::shared_ptr<const TagMemo::Output> TagMemo::Find(const std::string& key, std::uint64_t applicationSets) const {
  std::shared_lock lock(mutex_);
  const auto found = outputs_.find(key);
  if (found == outputs_.end()) return nullptr;
  for (const auto& output : found->second.kept) {
    // Skipped: an output made under another application set count, or one with any of its tables
    // written after its epoch.
    if (output->applicationSets != applicationSets || changes_.ChangedAt(output->tableIds) > output->epoch) continue;
    if (!host::RequestReads::StillHold(output->asked)) continue;
    found->second.reused.fetch_add(1, std::memory_order_relaxed);
    return output;
  }
  return nullptr;
}

bool TagMemo::Wanted(const std::string& key) const {
  std::shared_lock lock(mutex_);
  const auto found = outputs_.find(key);
  if (found == outputs_.end()) return true;
  const auto& outputs = found->second;
  const std::size_t kept = outputs.kept.size();
  // With 8 kept and none reused, the key is no longer wanted; once any was reused it stays wanted
  // up to 64.
  return kept < kOutputsPerKey && (kept < kUnusedOutputs || outputs.reused.load(std::memory_order_relaxed) > 0);
}

void TagMemo::Store(const std::string& key, Output output) {
  // Besides what the tag read, as for a kept page: the catalogue that chose it and the boards.
  auto tables = output.tables;
  tables.insert(tables.end(), {"board", "controls", "controlsclass"});
  output.tableIds = changes_.IdsOf(tables);
  auto kept = std::make_shared<const Output>(std::move(output));
  std::unique_lock lock(mutex_);
  auto& outputs = outputs_[key];
  // A key already holding 64 outputs drops the new one; Store itself does not ask Wanted.
  if (outputs.kept.size() < kOutputsPerKey) outputs.kept.push_back(std::move(kept));
}

}  // namespace zefra::server
