#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <shared_mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "host/data/table_reads.h"
#include "host/request_reads.h"
#include "server/cache/change_watch.h"

namespace zefra::server {

// The output of the tags that static generation rendered, kept for the other
// pages of the same run: navigation, friend links, the category tree and the
// site name render the same on every page, or on every page of a board. An
// output is keyed by the tag (its kind, name, parameters and board) and is
// reused on a page whose request and session give the values the tag asked
// for when it ran (host::RequestReads), while none of the tables it read has
// changed and no application value was stored. A page that reuses one
// records what the tag read (host::TableReads) as if the tag had run there,
// so that generating only what changed still knows what the page shows.
// Lives for one generation run (GenerationPages::ForOneRun), never longer.
// Thread safety: any thread may call; the page threads of a run share it.
class TagMemo {
 public:
  struct Output {
    std::string text;
    std::vector<host::RequestReads::Read> asked;
    std::vector<std::string> tables;  // host::TableReads::Tables of the render
    host::TableReads::Record record;  // and its Rows
    std::vector<ChangeWatch::TableId> tableIds;
    std::uint64_t epoch = 0;            // of the database when the tag rendered
    std::uint64_t applicationSets = 0;  // the application's set count then
  };

  explicit TagMemo(ChangeWatch& changes) : changes_(changes) {}

  // An output of the tag `key` that the page bound to this thread may reuse; null when there is none.
  std::shared_ptr<const Output> Find(const std::string& key, std::uint64_t applicationSets) const;
  // Whether outputs of `key` are worth keeping: not once they proved to differ on every page (an article's
  // text), which would only fill the memo.
  bool Wanted(const std::string& key) const;
  void Store(const std::string& key, Output output);

 private:
  // Kept outputs of a key that no page reused yet, past which the key is not kept.
  static constexpr std::size_t kUnusedOutputs = 8;
  // Outputs kept of any one key (a tag that reads the record id on the few pages where it is given).
  static constexpr std::size_t kOutputsPerKey = 64;

  struct Outputs {
    std::vector<std::shared_ptr<const Output>> kept;
    mutable std::atomic<std::size_t> reused{0};  // lookups that found one (counted under the shared lock)
  };

  ChangeWatch& changes_;
  mutable std::shared_mutex mutex_;
  std::unordered_map<std::string, Outputs> outputs_;
};

}  // namespace zefra::server
