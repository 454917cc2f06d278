#pragma once
#include <cstdint>
#include <string>

namespace zefra::host {

// Where the views and downloads that a page counts go. The web server counts
// them in memory and writes them in batches, apart from the content (see the
// server's CounterBatch); without one, a tag writes its count at once.
// Thread safety: as the implementation says; a page calls from its own thread.
class ViewCounter {
 public:
  // One counted view: `column` of the row of `table` whose `key` column is `id`.
  // Table and column names come from the engine, never from a request.
  struct View {
    std::string table;
    std::string column;
    std::string key;
    std::string id;
    bool operator==(const View&) const = default;
  };

  virtual ~ViewCounter() = default;
  virtual void Count(const View& view) = 0;
};

}  // namespace zefra::host
