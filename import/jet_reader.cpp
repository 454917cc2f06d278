/*
 * Reads a Jet 4 or ACE database through libmdb. The constructor checks the file's signature, opens
 * the file and records the columns and properties of every user table. ReadRows later finds the
 * table again in the handle's catalogue and walks its rows. Each row is decoded from its own bytes
 * rather than from libmdb's bound values: fixed-size values in place, text through DecodeJetText,
 * and memo and OLE values from long-value pages after the rest of the row. The open MdbHandle
 * lives in Handle and is closed when the reader goes.
 */
#include "import/jet_reader.h"

// The libmdb 1.0 header opens extern "C" around its own glib include, so glib
// must come first.
#include <glib.h>
#include <mdbtools.h>

#include <algorithm>
#include <array>
#include <optional>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "host/core/error.h"
#include "host/text.h"

namespace zefra::import {

// Holds the libmdb handle behind the header's forward declaration. It closes only a handle that
// was opened, so a constructor that throws before mdb_open leaves nothing to close.
struct JetReader::Handle {
  MdbHandle* mdb = nullptr;
  ~Handle() {
    if (mdb != nullptr) mdb_close(mdb);
  }
};

namespace {

// Lets a unique_ptr free each definition from mdb_read_table on every path, throwing ones
// included.
struct TableDefDeleter {
  void operator()(MdbTableDef* table) const { mdb_free_tabledef(table); }
};
using TableDefPtr = std::unique_ptr<MdbTableDef, TableDefDeleter>;

// A libmdb type not listed stops the read with an error that names the table and the column.
JetType TypeOf(int mdbType, const std::string& table, const std::string& column) {
  switch (mdbType) {
    case MDB_BOOL: return JetType::kBoolean;
    case MDB_BYTE: return JetType::kByte;
    case MDB_INT: return JetType::kInteger;
    case MDB_LONGINT: return JetType::kLong;
    case MDB_MONEY: return JetType::kCurrency;
    case MDB_FLOAT: return JetType::kSingle;
    case MDB_DOUBLE: return JetType::kDouble;
    case MDB_DATETIME: return JetType::kDate;
    case MDB_BINARY: return JetType::kBinary;
    case MDB_TEXT: return JetType::kText;
    case MDB_OLE: return JetType::kOle;
    case MDB_MEMO: return JetType::kMemo;
    case MDB_REPID: return JetType::kGuid;
    case MDB_NUMERIC: return JetType::kNumeric;
    default:
      throw Error("table \"" + table + "\" column \"" + column + "\": unsupported Jet column type " +
                  std::to_string(mdbType));
  }
}

// Reads a little-endian 32-bit word; the last byte is widened before its shift, so bit 31 is not
// shifted into a signed int. The bytes 01 02 03 04 give 0x04030201.
std::uint32_t Le32(const unsigned char* p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

// Uses memcpy, so p need not be aligned for T; the bytes are taken in host order.
template <class T>
T Load(const unsigned char* p) {
  T value;
  std::memcpy(&value, p, sizeof value);
  return value;
}

// Memo and OLE values live outside the row ("long values"): inline after the
// 12-byte header, on one page, or on a chain of pages each naming the next.
std::string ReadLongValue(MdbHandle* mdb, const unsigned char* field, std::size_t fieldSize) {
  // An empty field gives empty text. A field shorter than the header cannot hold the length word
  // and the page reference.
  if (fieldSize == 0) return {};
  if (fieldSize < MDB_MEMO_OVERHEAD) throw Error("long value header cut short");
  // The low 30 bits give the value's length. The top bit marks data stored inline after the
  // header, and the next bit marks a value on one page. For the word 0x80000005, the value is the
  // five bytes after the header.
  const std::uint32_t word = Le32(field);
  const std::uint32_t length = word & 0x3fffffffu;
  std::string out;
  if (word & 0x80000000u) {
    if (fieldSize - MDB_MEMO_OVERHEAD < length) throw Error("inline long value cut short");
    out.assign(reinterpret_cast<const char*>(field) + MDB_MEMO_OVERHEAD, length);
    return out;
  }
  const bool singlePage = (word & 0x40000000u) != 0;
  // The page-and-row reference of the first record, handed to mdb_find_pg_row as it stands.
  std::uint32_t pageRow = Le32(field + 4);
  // A chain cannot have more links than the file has pages of the value's size.
  for (int links = 0; out.size() < length; ++links) {
    // A zero reference before the full length is read means the chain ended early.
    if (pageRow == 0 || links > 1'000'000) throw Error("long value chain broken");
    void* buffer = nullptr;
    int offset = 0;
    std::size_t size = 0;
    if (mdb_find_pg_row(mdb, static_cast<int>(pageRow), &buffer, &offset, &size) != 0) {
      throw Error("long value page missing");
    }
    const auto* data = static_cast<const unsigned char*>(buffer) + offset;
    // A single-page record is all data; min keeps bytes past the length out.
    if (singlePage) {
      out.append(reinterpret_cast<const char*>(data), std::min<std::size_t>(size, length));
      break;
    }
    if (size < 4) throw Error("long value page cut short");
    // Each chained record begins with the reference to the next one. The rest is data, clipped to
    // what is still missing.
    pageRow = Le32(data);
    out.append(reinterpret_cast<const char*>(data) + 4, std::min<std::size_t>(size - 4, length - out.size()));
  }
  if (out.size() != length) throw Error("long value cut short");
  return out;
}

// The first three groups are stored little-endian and the last eight bytes in order. The 38
// characters plus the terminator fill the 39-byte buffer.
std::string GuidText(const unsigned char* p) {
  char text[39];
  std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", Le32(p),
                p[4] | (p[5] << 8), p[6] | (p[7] << 8), p[8], p[9], p[10], p[11], p[12], p[13], p[14], p[15]);
  return text;
}

// need throws before any read past the field's bytes.
Variant FixedValue(JetType type, const unsigned char* p, std::size_t size) {
  const auto need = [&](std::size_t n) {
    if (size < n) throw Error("value cut short");
  };
  switch (type) {
    case JetType::kByte: need(1); return Variant(static_cast<int>(p[0]));
    case JetType::kInteger: need(2); return Variant(static_cast<int>(Load<std::int16_t>(p)));
    case JetType::kLong: need(4); return Variant(static_cast<long long>(Load<std::int32_t>(p)));
    // Currency is a 64-bit count of ten-thousandths: a stored 12345 gives 1.2345.
    case JetType::kCurrency: need(8); return Variant(static_cast<double>(Load<std::int64_t>(p)) / 10000.0);
    case JetType::kSingle: need(4); return Variant(static_cast<double>(Load<float>(p)));
    case JetType::kDouble: need(8); return Variant(Load<double>(p));
    // The stored number is the host's own date serial, sign rules included.
    case JetType::kDate: need(8); return Variant(Date{Load<double>(p)});
    case JetType::kGuid: need(16); return Variant(GuidText(p));
    default: throw Error("not a fixed-size type");
  }
}

}  // namespace

// A value outside the enum falls through the switch to "unknown".
std::string_view JetTypeName(JetType type) {
  switch (type) {
    case JetType::kBoolean: return "boolean";
    case JetType::kByte: return "byte";
    case JetType::kInteger: return "integer";
    case JetType::kLong: return "long";
    case JetType::kCurrency: return "currency";
    case JetType::kSingle: return "float";
    case JetType::kDouble: return "double";
    case JetType::kDate: return "datetime";
    case JetType::kBinary: return "binary";
    case JetType::kText: return "text";
    case JetType::kOle: return "ole";
    case JetType::kMemo: return "memo";
    case JetType::kGuid: return "repid";
    case JetType::kNumeric: return "numeric";
  }
  return "unknown";
}

std::string DecodeJetText(std::string_view stored) {
  const auto* p = reinterpret_cast<const unsigned char*>(stored.data());
  const std::size_t n = stored.size();
  std::vector<char16_t> units;
  units.reserve(n);
  // With FF FE 41 00 42 30, the byte 41 gives U+0041, the zero switches to two-byte units, and 42
  // 30 gives U+3042.
  if (n >= 2 && p[0] == 0xff && p[1] == 0xfe) {
    // Compressed: single bytes stand for U+0000-U+00FF; a zero byte switches
    // between single bytes and full UTF-16LE units.
    bool compressed = true;
    for (std::size_t i = 2; i < n;) {
      if (p[i] == 0) {
        compressed = !compressed;
        ++i;
      } else if (compressed) {
        units.push_back(p[i++]);
      } else if (i + 1 < n) {
        units.push_back(static_cast<char16_t>(p[i] | (p[i + 1] << 8)));
        i += 2;
      } else {
        // A two-byte unit cut off at the end stops decoding, and its lone byte is dropped.
        break;
      }
    }
  } else {
    // Plain UTF-16LE; an odd trailing byte is ignored.
    for (std::size_t i = 0; i + 1 < n; i += 2) units.push_back(static_cast<char16_t>(p[i] | (p[i + 1] << 8)));
  }
  std::string out;
  out.reserve(units.size());
  for (std::size_t i = 0; i < units.size(); ++i) {
    const char16_t u = units[i];
    // A high half followed by a low half joins into one code point: D83D DE00 gives 0x10000 +
    // (0x3D << 10) + 0x200 = U+1F600.
    if (u >= 0xd800 && u <= 0xdbff && i + 1 < units.size() && units[i + 1] >= 0xdc00 && units[i + 1] <= 0xdfff) {
      text::AppendUtf8(out, 0x10000 + ((u - 0xd800) << 10) + (units[i + 1] - 0xdc00));
      ++i;
    } else if (u >= 0xd800 && u <= 0xdfff) {
      text::AppendUtf8(out, 0xfffd);
    } else {
      text::AppendUtf8(out, u);
    }
  }
  return out;
}

// handle_ is built first, so a throw after mdb_open still closes the handle through the member's
// destructor.
JetReader::JetReader(const std::string& path) : path_(path), handle_(std::make_unique<Handle>()) {
  if (!std::filesystem::is_regular_file(path)) throw Error(path + ": no such database file");
  // libmdb opens any file; the signature tells a database from something else.
  std::array<char, 21> head{};
  // A file shorter than 21 bytes leaves the rest of head zeroed, which fails the signature test.
  std::ifstream(path, std::ios::binary).read(head.data(), head.size());
  const std::string_view signature(head.data() + 4, 15);
  if (signature != "Standard Jet DB" && signature != "Standard ACE DB") throw Error(path + ": not a Jet database");
  // Byte 20 is compared with libmdb's Jet 3 version code, so Jet 3 files are refused before libmdb
  // opens them.
  if (head[20] == MDB_VER_JET3) throw Error(path + ": a Jet 3 database; only Jet 4 and later are read");
  handle_->mdb = mdb_open(path.c_str(), MDB_NOFLAGS);
  if (handle_->mdb == nullptr) throw Error(path + ": not a Jet database");
  MdbHandle* mdb = handle_->mdb;
  GPtrArray* catalog = mdb_read_catalog(mdb, MDB_TABLE);
  if (catalog == nullptr) throw Error(path + ": the table catalogue cannot be read");
  for (guint i = 0; i < catalog->len; ++i) {
    auto* entry = static_cast<MdbCatalogEntry*>(g_ptr_array_index(catalog, i));
    // Entries that are not user tables are skipped.
    if (entry->object_type != MDB_TABLE || !mdb_is_user_table(entry)) continue;
    JetTable table{entry->object_name, {}, 0};
    TableDefPtr def(mdb_read_table(entry));
    if (!def) throw Error(path + ": table \"" + table.name + "\" cannot be read");
    if (mdb_read_columns(def.get()) == nullptr) throw Error(path + ": columns of table \"" + table.name + "\" cannot be read");
    for (guint c = 0; c < def->num_cols; ++c) {
      auto* col = static_cast<MdbColumn*>(g_ptr_array_index(def->columns, c));
      JetColumn column;
      column.name = col->name;
      column.type = TypeOf(col->col_type, table.name, column.name);
      column.size = col->col_size;
      column.autoNumber = col->is_long_auto != 0;
      if (const char* description = mdb_col_get_prop(col, "Description")) column.description = description;
      table.columns.push_back(std::move(column));
    }
    table.rowCount = def->num_rows;
    tables_.push_back(std::move(table));
  }
}

// Defined here, where Handle is complete, so unique_ptr<Handle> can delete it.
JetReader::~JetReader() = default;

void JetReader::ReadRows(const JetTable& table,
                         const std::function<void(std::int64_t, const std::vector<JetValue>&)>& onRow) const {
  MdbHandle* mdb = handle_->mdb;
  // Every error message names the file, the table and the row, counted from 1.
  const auto fail = [&](std::int64_t row, const std::string& what) {
    throw Error(path_ + ": table \"" + table.name + "\" row " + std::to_string(row + 1) + ": " + what);
  };
  TableDefPtr def;
  // The table is looked up again by exact, case-sensitive name.
  GPtrArray* catalog = mdb->catalog;
  for (guint i = 0; catalog != nullptr && i < catalog->len && !def; ++i) {
    auto* entry = static_cast<MdbCatalogEntry*>(g_ptr_array_index(catalog, i));
    if (entry->object_type == MDB_TABLE && table.name == entry->object_name) def.reset(mdb_read_table(entry));
  }
  // The column count must still match what the constructor recorded, since values are indexed by
  // the columns of table.
  if (!def || mdb_read_columns(def.get()) == nullptr || def->num_cols != table.columns.size()) {
    throw Error(path_ + ": table \"" + table.name + "\" cannot be read");
  }
  mdb_rewind_table(def.get());
  // mdb_crack_row fills one field per column, up to MDB_MAX_COLS.
  std::array<MdbField, MDB_MAX_COLS> fields{};
  // Reused for every row: onRow gets a reference whose contents the next row overwrites.
  std::vector<JetValue> values(table.columns.size());
  std::vector<std::string> longHeaders(table.columns.size());
  std::vector<bool> isLong(table.columns.size());
  for (std::int64_t row = 0; mdb_fetch_row(def.get()); ++row) {
    // Bound values lose NULL against empty text, cut memos and decode text as
    // UCS-2, so the row is cracked again and every value read from its bytes.
    int start = 0;
    std::size_t length = 0;
    // The row just fetched is cur_row - 1; its start and length locate its bytes.
    if (mdb_find_row(mdb, static_cast<int>(def->cur_row) - 1, &start, &length) != 0) fail(row, "row not found");
    if (mdb_crack_row(def.get(), start, length, fields.data()) < static_cast<int>(table.columns.size())) {
      fail(row, "row cannot be decoded");
    }
    // Declared outside the try so the catch can name the column that failed.
    std::size_t c = 0;
    try {
      for (c = 0; c < table.columns.size(); ++c) {
        const JetType type = table.columns[c].type;
        const MdbField& field = fields[c];
        const auto* bytes = static_cast<const unsigned char*>(field.value);
        // A negative size is taken as zero.
        const auto size = static_cast<std::size_t>(std::max(field.siz, 0));
        JetValue& out = values[c];
        out.binary = type == JetType::kBinary || type == JetType::kOle;
        isLong[c] = false;
        if (type == JetType::kBoolean) {
          // A yes/no column keeps its value in the row's null flags.
          out.value = Variant(field.is_null == 0);
        } else if (field.is_null) {
          // Booleans are handled first, so only other types can come out null.
          out.value = Variant::Null();
        } else if (type == JetType::kText) {
          out.value = Variant(DecodeJetText({reinterpret_cast<const char*>(bytes), size}));
        } else if (type == JetType::kBinary) {
          out.value = Variant(std::string(reinterpret_cast<const char*>(bytes), size));
        } else if (type == JetType::kMemo || type == JetType::kOle) {
          // Read after the other values: reading long values loads other pages.
          isLong[c] = true;
          // The header bytes are copied so they are still there after the long-value reads load
          // other pages.
          longHeaders[c].assign(reinterpret_cast<const char*>(bytes), size);
        } else if (type == JetType::kNumeric) {
          auto* col = static_cast<MdbColumn*>(g_ptr_array_index(def->columns, c));
          // The text from libmdb is freed with g_free. A null result, or text that ParseNumber
          // rejects, is an error.
          std::unique_ptr<char, decltype(&g_free)> text(mdb_numeric_to_string(mdb, field.start, col->col_scale,
                                                                              col->col_prec), &g_free);
          const auto number = text ? ParseNumber(text.get()) : std::nullopt;
          if (!number) throw Error("decimal value unreadable");
          out.value = Variant(*number);
        } else {
          out.value = FixedValue(type, bytes, size);
        }
      }
      for (c = 0; c < table.columns.size(); ++c) {
        if (!isLong[c]) continue;
        // Long values are decoded last: memo as Jet text, OLE as raw bytes.
        std::string data = ReadLongValue(mdb, reinterpret_cast<const unsigned char*>(longHeaders[c].data()),
                                         longHeaders[c].size());
        values[c].value = table.columns[c].type == JetType::kMemo ? Variant(DecodeJetText(data)) : Variant(std::move(data));
      }
    } catch (const Error& e) {
      fail(row, "column \"" + table.columns[c].name + "\": " + e.what());
    }
    onRow(row, values);
  }
}

}  // namespace zefra::import
