/*
 * Checks the table of board kinds. Find maps a type name to its kind regardless of letter case,
 * and returns null for unknown, empty or space-padded names. Every kind listed by All must be
 * found again by its own type. A kind with a detail page must carry the tables, keys and
 * leading-slash link prefix those pages use.
 */
#include <gtest/gtest.h>

#include "common/board_kinds.h"

namespace zefra {
namespace {

TEST(BoardKinds, TypesMatchWithoutRegardToLetterCase) {
  struct Case {
    const char* type;
    const BoardKind* kind;
  } cases[] = {
      {"NewsInfo", &BoardKinds::kNews},       {"newsinfo", &BoardKinds::kNews},
      {"PROSINFO", &BoardKinds::kProducts},   {"fileInfo", &BoardKinds::kFiles},
      {"GuestInfo", &BoardKinds::kGuestbook}, {"onlineord", &BoardKinds::kOrderForm},
      {"pagefile", &BoardKinds::kPage},       {"DiyUrl", &BoardKinds::kLink},
      {"Adv", nullptr},                       {"", nullptr},
      {"NewsInfo ", nullptr},
  };
  // The type is quoted in the message so an empty or trailing-space name is visible.
  for (const auto& c : cases) EXPECT_EQ(BoardKinds::Find(c.type), c.kind) << '"' << c.type << '"';
  EXPECT_TRUE(BoardKinds::Is("GUESTINFO", BoardKinds::kGuestbook));
  EXPECT_FALSE(BoardKinds::Is("GuestInfo", BoardKinds::kNews));
}

// Every kind is listed once, and a kind with record pages has the tables and keys they need.
TEST(BoardKinds, ModuleKindsAreComplete) {
  ASSERT_EQ(BoardKinds::All().size(), 7u);
  for (const BoardKind* kind : BoardKinds::All()) {
    EXPECT_EQ(BoardKinds::Find(kind->type), kind);
    // Kinds without a detail page have no record pages, so their tables and keys are not checked.
    if (kind->detailPage.empty()) continue;
    EXPECT_FALSE(kind->categoryTable.empty()) << kind->type;
    EXPECT_FALSE(kind->recordTable.empty()) << kind->type;
    EXPECT_FALSE(kind->categoryKey.empty()) << kind->type;
    EXPECT_FALSE(kind->recordKey.empty()) << kind->type;
    EXPECT_EQ(kind->links.rewrittenPrefix.front(), '/') << kind->type;
  }
}

}  // namespace
}  // namespace zefra
