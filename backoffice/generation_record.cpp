/*
 * Tracks which static pages a change to the site's data should make again. ReadState reduces every
 * table to digests per row id, and StoreState and RecordedState save and reload such a snapshot.
 * Compare of a recorded snapshot against a new one gives Changes, holding the tables that differ,
 * the tables whose rows were added, removed or moved, and the single rows whose content changed.
 * StorePages and RecordedPages keep, per file, the template and the reads
 * (EncodeReads/DecodeReads) that the page was made with, and Affected checks those reads against a
 * Changes. Table names in a State are lower case, so the lower-case names listed here match them.
 */
#include "backoffice/generation_record.h"

#include <algorithm>
#include <charconv>

#include "common/site_schema.h"
#include "host/data/recordset.h"
#include "host/data/table_spec.h"
#include "host/text.h"

namespace zefra {
namespace {

// Tables that every page is made with, whatever its statements read: the settings (read once into the
// application's values), the template in use and its languages, the tag catalogue and the boards.
constexpr std::string_view kSiteWideTables[] = {"board",    "boardlan", "controls",      "controlsclass",
                                                "controlsmod", "controlsstyle", "sitemod", "sitesetting",
                                                "sysinfo"};

// Columns in kCountColumns stay out of both digests, so a row whose only change is such a column
// does not show as changed.
bool IsCountColumn(std::string_view name) {
  return std::any_of(std::begin(kCountColumns), std::end(kCountColumns),
                     [&](std::string_view count) { return EqualsNoCase(count, name); });
}

// Left out of the state: the record itself, and tables that change with no page showing it.
bool IsStateTable(std::string_view name) {
  return !EqualsNoCase(name, kGeneratedPagesTable) && !EqualsNoCase(name, kGeneratedRowsTable) &&
         !EqualsNoCase(name, host::kChangeStampsTable) && !EqualsNoCase(name, "LoginGeneration");
}

// A free text says what a row shows, not where: a text column that holds no id.
bool IsFreeText(const host::ColumnSpec& column) {
  return column.kind == host::ColumnKind::kText && !EndsWithNoCase(column.name, "id");
}

// Each part is the name, a NUL, one character from the value's type, the value's text and a NUL.
// The type character keeps a null apart from an empty text, and the NULs keep "ab" then "c" apart
// from "a" then "bc".
void AddPart(std::string& to, std::string_view name, const Variant& value) {
  to.append(name).push_back('\0');
  to.push_back(static_cast<char>('0' + static_cast<int>(value.type())));
  if (value.type() == Variant::Type::Text) {
    to.append(value.text());
  } else if (!value.isNull() && !value.isEmpty()) {
    to.append(value.toText());
  }
  to.push_back('\0');
}

}  // namespace

// Each row gets two digests: one over every column except Id and the count columns, and a
// placement digest over the columns that are not free text. Editing a title therefore changes only
// the first digest, while moving a row to another board changes both.
GenerationRecord::State GenerationRecord::ReadState(host::Connection& connection) {
  State state;
  for (const host::TableSpec& table : connection.driver().Tables()) {
    if (!IsStateTable(table.name)) continue;
    auto& rows = state[ToLowerAscii(table.name)];
    int idColumn = -1;
    // Per column, looked at once per table rather than once per row: its name, and where it counts.
    struct Part {
      int index;
      std::string name;
      bool placement;  // not free text: a change of it may move the row in lists
    };
    std::vector<Part> parts;
    auto rs = connection.Execute("SELECT * FROM " + connection.driver().QuoteName(table.name));
    for (int i = 0; i < rs->FieldCount(); ++i) {
      std::string name = rs->FieldName(i);
      // The Id column is found during the same pass and left out of the parts, because it is the
      // row's key.
      if (EqualsNoCase(name, "Id")) idColumn = i;
      if (i == idColumn || IsCountColumn(name)) continue;
      const auto spec = std::find_if(table.columns.begin(), table.columns.end(),
                                     [&](const host::ColumnSpec& c) { return EqualsNoCase(c.name, name); });
      // A column with no spec counts as placement, so a change to it is treated as possibly moving
      // the row.
      const bool placement = spec == table.columns.end() || !IsFreeText(*spec);
      parts.push_back({i, std::move(name), placement});
    }
    std::string whole;
    std::string row, placement;
    for (; !rs->EOF_(); rs->MoveNext()) {
      row.clear();
      placement.clear();
      for (const Part& part : parts) {
        const Variant& value = rs->Field(part.index);
        AddPart(row, part.name, value);
        if (part.placement) AddPart(placement, part.name, value);
      }
      // A table without an Id column is joined into one text. At key 0 both of its digests are
      // equal, so any edit in it changes the placement digest and Compare marks the whole table as
      // placed.
      if (idColumn < 0) {
        whole += row;
        continue;
      }
      // Rows are keyed by Id in a map, so they come out in id order, which Compare's walk relies
      // on; a duplicate Id keeps only its last row.
      rows[rs->Field(idColumn).toInteger()] = {text::ContentDigest(row), text::ContentDigest(placement)};
    }
    if (idColumn < 0) {
      const std::string digest = text::ContentDigest(whole);
      rows[0] = {digest, digest};
    }
  }
  return state;
}

GenerationRecord::State GenerationRecord::RecordedState(host::Connection& connection) {
  State state;
  auto rs = connection.Execute(std::string("SELECT TableName, RowId, RowDigest, PlacementDigest FROM ") +
                               kGeneratedRowsTable);
  for (; !rs->EOF_(); rs->MoveNext()) {
    // Names are lower-cased as in ReadState, so the recorded and new snapshots compare key for
    // key.
    state[ToLowerAscii(rs->Field(0).toText())][rs->Field(1).toInteger()] = {rs->Field(2).toText(),
                                                                            rs->Field(3).toText()};
  }
  return state;
}

void GenerationRecord::StoreState(host::Connection& connection, const State& state) {
  // Rows go in by the hundred: one statement each would make storing 10,000 rows a tenth of a run.
  constexpr std::size_t kRowsPerInsert = 100;
  // Builds an insert of rows tuples. For 250 rows the full statement for 100 runs twice, then one
  // built for 50.
  const auto insert = [](std::size_t rows) {
    std::string sql = std::string("INSERT INTO ") + kGeneratedRowsTable +
                      " (TableName, RowId, RowDigest, PlacementDigest) VALUES (?, ?, ?, ?)";
    for (std::size_t row = 1; row < rows; ++row) sql += ", (?, ?, ?, ?)";
    return sql;
  };
  const std::string full = insert(kRowsPerInsert);
  connection.RunInTransaction([&] {
    // The old snapshot is deleted and the new one written inside the same RunInTransaction.
    connection.Run(std::string("DELETE FROM ") + kGeneratedRowsTable);
    host::BoundValues values;
    const auto flush = [&] {
      if (values.empty()) return;
      const std::size_t rows = values.size() / 4;
      connection.Run(rows == kRowsPerInsert ? full : insert(rows), values);
      values.clear();
    };
    for (const auto& [table, rows] : state) {
      for (const auto& [id, digests] : rows) {
        values.insert(values.end(), {Variant(table), Variant(id), Variant(digests.row), Variant(digests.placement)});
        if (values.size() == kRowsPerInsert * 4) flush();
      }
    }
    flush();
  });
}

// With the record empty, Compare finds every non-empty table both changed and placed, so every
// known page is affected.
void GenerationRecord::ForgetState(host::Connection& connection) {
  connection.Execute(std::string("DELETE FROM ") + kGeneratedRowsTable);
}

// Recorded {1:(a,p), 2:(b,q)} against now {1:(a2,p), 2:(b,q)} gives tables {t} and rows {(t,1)}.
// If now also held id 3, the walk would reach the end of the old map first and mark t as placed.
GenerationRecord::Changes GenerationRecord::Compare(const State& recorded, const State& now) {
  Changes changes;
  static const std::map<std::int64_t, RowDigests> kNone;
  auto compare = [&](const std::string& table) {
    const auto before = recorded.find(table);
    const auto after = now.find(table);
    const auto& old = before == recorded.end() ? kNone : before->second;
    const auto& current = after == now.end() ? kNone : after->second;
    if (old == current) return;
    changes.tables.insert(table);
    auto o = old.begin();
    auto c = current.begin();
    while (o != old.end() || c != current.end()) {
      // A row removed, added or placed otherwise.
      if (o == old.end() || c == current.end() || o->first != c->first ||
          o->second.placement != c->second.placement) {
        changes.placed.insert(table);
        // After the first shift the walk stops, because a placed table already affects every page
        // that read any row of it.
        return;
      }
      if (o->second.row != c->second.row) changes.rows.emplace(table, o->first);
      ++o;
      ++c;
    }
  };
  for (const auto& [table, rows] : recorded) compare(table);
  // Tables present on both sides were already compared in the first loop; only the new ones are
  // left.
  for (const auto& [table, rows] : now) {
    if (!recorded.contains(table)) compare(table);
  }
  return changes;
}

void GenerationRecord::StorePages(host::Connection& connection, const std::vector<Page>& pages) {
  if (pages.empty()) return;
  // One statement a page, a page written before replaced in place.
  const std::string store = std::string("INSERT INTO ") + kGeneratedPagesTable +
                            " (FilePath, Target, PageTemplate, TemplateDigest, PageReads) VALUES (?, ?, ?, ?, ?)"
                            " ON CONFLICT (FilePath) DO UPDATE SET FilePath = excluded.FilePath, Target = excluded.Target,"
                            " PageTemplate = excluded.PageTemplate, TemplateDigest = excluded.TemplateDigest,"
                            " PageReads = excluded.PageReads";
  connection.RunInTransaction([&] {
    for (const Page& page : pages) {
      // A page of unknown origin is recorded without a template: any change makes it again.
      connection.Run(store, {Variant(page.filePath), Variant(page.target),
                             Variant(page.known ? page.pageTemplate : std::string()),
                             Variant(page.known ? page.templateDigest : std::string()),
                             Variant(page.known ? EncodeReads(page.reads) : std::string())});
    }
  });
}

void GenerationRecord::RemovePages(host::Connection& connection, const std::vector<std::string>& filePaths) {
  if (filePaths.empty()) return;
  const std::string remove = std::string("DELETE FROM ") + kGeneratedPagesTable + " WHERE FilePath = ?";
  connection.RunInTransaction([&] {
    // Drops the records of pages whose fetch failed, so that no record stands for a file that was
    // not made.
    for (const std::string& path : filePaths) connection.Execute(remove, {Variant(path)});
  });
}

std::vector<GenerationRecord::Page> GenerationRecord::RecordedPages(host::Connection& connection) {
  std::vector<Page> pages;
  auto rs = connection.Execute(std::string("SELECT FilePath, Target, PageTemplate, TemplateDigest, PageReads FROM ") +
                               kGeneratedPagesTable);
  for (; !rs->EOF_(); rs->MoveNext()) {
    Page page;
    page.filePath = rs->Field(0).toText();
    page.target = rs->Field(1).toText();
    page.pageTemplate = rs->Field(2).toText();
    page.templateDigest = rs->Field(3).toText();
    // Reads are only decoded for a known page; an unknown one keeps empty reads.
    page.known = !page.pageTemplate.empty();
    if (page.known) page.reads = DecodeReads(rs->Field(4).toText());
    pages.push_back(std::move(page));
  }
  return pages;
}

bool GenerationRecord::Affected(const Page& page, const Changes& changes) {
  // An unknown page is made again on any change. Otherwise a site-wide table, a table it read
  // whole, a placed table it read rows of, or one of those exact rows must have changed.
  if (!page.known) return changes.any();
  for (std::string_view table : kSiteWideTables) {
    if (changes.tables.contains(std::string(table))) return true;
  }
  for (const std::string& table : page.reads.wholeTables) {
    if (changes.tables.contains(table)) return true;
  }
  // A changed table alone is not enough for row reads: if page news:5 was read and only news:9
  // changed, with no placement change, the page is not affected.
  for (const auto& row : page.reads.rows) {
    if (changes.placed.contains(row.first) || changes.rows.contains(row)) return true;
  }
  return false;
}

// One line a table: "*name" for a table read whole, "name:id,id,..." for its rows.
std::string GenerationRecord::EncodeReads(const host::TableReads::Record& reads) {
  std::string text;
  for (const std::string& table : reads.wholeTables) text.append("*").append(table).push_back('\n');
  for (std::size_t i = 0; i < reads.rows.size(); ++i) {
    const auto& [table, id] = reads.rows[i];
    const bool first = i == 0 || reads.rows[i - 1].first != table;
    if (first) text.append(table).push_back(':');
    text.append(std::to_string(id));
    const bool last = i + 1 == reads.rows.size() || reads.rows[i + 1].first != table;
    text.push_back(last ? '\n' : ',');
  }
  return text;
}

host::TableReads::Record GenerationRecord::DecodeReads(std::string_view text) {
  host::TableReads::Record reads;
  while (!text.empty()) {
    // A last line without a newline is taken up to the end of the text, and empty lines are
    // skipped.
    const std::size_t end = std::min(text.find('\n'), text.size());
    std::string_view line = text.substr(0, end);
    text.remove_prefix(std::min(end + 1, text.size()));
    if (line.empty()) continue;
    if (line.front() == '*') {
      reads.wholeTables.emplace_back(line.substr(1));
      continue;
    }
    const std::size_t colon = line.find(':');
    // A line that cannot be read says the page read the table whole: it is made again with any change of it.
    if (colon == std::string_view::npos) {
      reads.wholeTables.emplace_back(line);
      continue;
    }
    const std::string table(line.substr(0, colon));
    for (std::string_view ids = line.substr(colon + 1); !ids.empty();) {
      const std::size_t comma = std::min(ids.find(','), ids.size());
      std::int64_t id = 0;
      const auto [ptr, error] = std::from_chars(ids.data(), ids.data() + comma, id);
      // An id that does not parse makes the table count as read whole: "news:5,x" gives the row
      // (news,5) and the whole table news.
      if (error != std::errc() || ptr != ids.data() + comma) {
        reads.wholeTables.push_back(table);
      } else {
        reads.rows.emplace_back(table, id);
      }
      ids.remove_prefix(std::min(comma + 1, ids.size()));
    }
  }
  return reads;
}

}  // namespace zefra
