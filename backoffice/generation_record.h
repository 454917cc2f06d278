#pragma once
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "host/data/connection.h"
#include "host/data/table_reads.h"

namespace zefra {

// What static generation wrote, and what each page was made from, kept in the
// site database (tables GeneratedPages and GeneratedRows) so that a later run
// makes again only the pages whose content or template changed.
//
// A page records its page template (site path and the digest of its text)
// and what its statements read (host::TableReads): the rows it stepped on,
// by table and Id, and the tables it read whole. The rows of the site's
// tables are recorded as two digests each: of the whole row and of its
// placement (every column but the free texts: ids, flags, order, dates),
// leaving out the view and download counts. Between two states:
//   - a row whose texts changed changes the pages that read that row;
//   - a row added, removed or placed otherwise (shown or hidden, moved to
//     another category, reordered) changes every page that read its table,
//     since a list or a neighbour link may now hold it;
//   - a change of a table read whole changes every page that read it;
//   - a change of the site's settings, tag catalogue or boards changes every page.
// A page whose origin is unknown (fetched over HTTP) changes with any change.
//
// Table names in the record are only ever used as names of tables the
// database has (checked against its list), quoted by its driver.
// Threads: static functions on the caller's connection, one thread at a time.
class GenerationRecord {
 public:
  // A page saved by generation.
  struct Page {
    std::string filePath;  // the file's site path
    std::string target;    // the address it was made from
    bool known = false;    // what it was made from is known
    std::string pageTemplate;
    std::string templateDigest;
    host::TableReads::Record reads;
  };

  // Each table (lower case) with the digests of its rows by Id; a table without
  // an Id column is one row, Id 0.
  struct RowDigests {
    std::string row;
    std::string placement;
    bool operator==(const RowDigests&) const = default;
  };
  using State = std::map<std::string, std::map<std::int64_t, RowDigests>>;

  // What changed between two states.
  struct Changes {
    std::set<std::string> tables;                         // any change
    std::set<std::string> placed;                         // a row added, removed or placed otherwise
    std::set<std::pair<std::string, std::int64_t>> rows;  // rows whose texts changed
    bool any() const { return !tables.empty(); }
  };

  // The rows of every table of the site database as they stand (but the record's own and the change stamps).
  static State ReadState(host::Connection& connection);
  // The state recorded by StoreState; empty when none was.
  static State RecordedState(host::Connection& connection);
  // Replaces the recorded state; in its own transaction.
  static void StoreState(host::Connection& connection, const State& state);
  // Forgets the recorded state: the next run that makes only what changed makes every page.
  static void ForgetState(host::Connection& connection);
  static Changes Compare(const State& recorded, const State& now);

  // Adds or replaces the record of each page, in one transaction.
  static void StorePages(host::Connection& connection, const std::vector<Page>& pages);
  static void RemovePages(host::Connection& connection, const std::vector<std::string>& filePaths);
  static std::vector<Page> RecordedPages(host::Connection& connection);
  // Whether `page` may show something that `changes` changed.
  static bool Affected(const Page& page, const Changes& changes);

  // The text a page's reads are recorded as, and back.
  static std::string EncodeReads(const host::TableReads::Record& reads);
  static host::TableReads::Record DecodeReads(std::string_view text);
};

}  // namespace zefra
