/*
 * Holds the fixed list of board kinds and finds a kind by its type name, ignoring letter case.
 */
#include "common/board_kinds.h"

#include <array>

#include "host/text.h"

namespace zefra {
namespace {

// This order is the order All returns and Find searches. The pointers name static constexpr
// members, so they stay valid for the whole run.
constexpr std::array<const BoardKind*, 7> kAll = {&BoardKinds::kNews,      &BoardKinds::kProducts,
                                                  &BoardKinds::kFiles,     &BoardKinds::kGuestbook,
                                                  &BoardKinds::kOrderForm, &BoardKinds::kPage,
                                                  &BoardKinds::kLink};

}  // namespace

std::span<const BoardKind* const> BoardKinds::All() { return kAll; }

const BoardKind* BoardKinds::Find(std::string_view type) {
  for (const BoardKind* kind : kAll) {
    if (EqualsNoCase(kind->type, type)) return kind;
  }
  return nullptr;
}

bool BoardKinds::Is(std::string_view type, const BoardKind& kind) { return EqualsNoCase(type, kind.type); }

}  // namespace zefra
