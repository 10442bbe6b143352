// The name of the display-wide single-instance selection, made from the caption.
#include "platform/single_instance.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(SingleInstanceSelectionName, UpperCaseWithEveryOtherCharacterAsUnderscore) {
  const struct {
    std::string caption;
    std::string name;
  } cases[] = {
      {"Orvanta Ekran Koruyucusu", "_ORVANTA_EKRAN_KORUYUCUSU"},
      {"az AZ 09", "_AZ_AZ_09"},
      {"a-b.c/d", "_A_B_C_D"},
      {"\xC3\x96nizleme", "___NIZLEME"},  // each byte of a non-ASCII letter
      {"", "_"},
  };
  for (const auto& c : cases) EXPECT_EQ(SingleInstanceSelectionName(c.caption), c.name) << c.caption;
}

}  // namespace
