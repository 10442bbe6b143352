// The toolkit's numeric reading, half-to-even rounding and the window handle after /P and /A.
#include "host/numeric_reading.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <limits>
#include <string>

#include "platform/runtime_error.h"

namespace {

struct NumberCase {
  std::string text;
  double value;
};

// Spaces, tabs and newlines are skipped anywhere, even after a sign ("- 5" is -5) and between
// digits ("1 23" is 123), but a carriage return ends the number. A second sign, a second period, a
// comma or a stray letter stops it. E, e and D start an exponent ("2D2" is 200), and an exponent
// with no digits is dropped ("1E+" is 1). The &H, &O and 0x prefixes read as 0.
TEST(ReadNumber, ReadsTheLeadingNumberAndStopsWhereItCannotGoOn) {
  const NumberCase cases[] = {
      {"", 0},          {"123", 123},      {"+7", 7},        {"-5", -5},         {"1 23", 123},
      {" \t\n42", 42},  {"1\t2\n3", 123},  {"- 5", -5},      {"12.5", 12.5},     {".5", 0.5},
      {"-.25", -0.25},  {"5.", 5},         {"1.2.3", 1.2},   {"12abc", 12},      {":123", 0},
      {"abc", 0},       {".", 0},          {"-", 0},         {"+-5", 0},         {"--5", 0},
      {"1,5", 1},       {"\r5", 0},        {"5\r6", 5},      {"1E3", 1000},      {"1e3", 1000},
      {"2D2", 200},     {"1.5E+2", 150},   {"25E-1", 2.5},   {"1 E 2", 100},     {"1E", 1},
      {"1E+", 1},       {"1Ex", 1},        {"&H10", 0},      {"&O7", 0},         {"0x10", 0},
      {"007", 7},       {"2147483647.5", 2147483647.5},
  };
  for (const NumberCase& c : cases) EXPECT_EQ(host::ReadNumber(c.text), c.value) << '"' << c.text << '"';
}

// Past the double range the value saturates: 1E999 and 400 nines, beyond about 1.8E308, give
// infinity with their sign, and 1E-999 underflows to 0.
TEST(ReadNumber, BeyondTheRangeOfADoubleGivesInfinityOrZero) {
  EXPECT_EQ(host::ReadNumber("1E999"), std::numeric_limits<double>::infinity());
  EXPECT_EQ(host::ReadNumber("-1E999"), -std::numeric_limits<double>::infinity());
  EXPECT_EQ(host::ReadNumber("1E-999"), 0.0);
  EXPECT_EQ(host::ReadNumber(std::string(400, '9')), std::numeric_limits<double>::infinity());
}

TEST(ReadNumber, PeriodIsTheDecimalMarkWhateverTheLocale) {
  // The name setlocale returns may be overwritten by the next call, so it is copied to restore the
  // locale later.
  const std::string before = std::setlocale(LC_NUMERIC, nullptr);
  bool comma = false;
  for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8", "ru_RU.UTF-8"}) {
    if (std::setlocale(LC_NUMERIC, name) != nullptr && std::localeconv()->decimal_point[0] == ',') {
      comma = true;
      break;
    }
  }
  // The locale goes back before GTEST_SKIP, which leaves the test at once.
  if (!comma) {
    std::setlocale(LC_NUMERIC, before.c_str());
    GTEST_SKIP() << "no locale with a decimal comma on this machine";
  }
  const double period = host::ReadNumber("12.5");
  const double comma_text = host::ReadNumber("12,5");
  // Restored right after the two reads so the checks and later tests run under the old locale;
  // "12,5" reading 12 shows the comma stops the number here too.
  std::setlocale(LC_NUMERIC, before.c_str());
  EXPECT_EQ(period, 12.5);
  EXPECT_EQ(comma_text, 12);
}

// Halves go to the even neighbour: 12.5 to 12 and 13.5 to 14. At the bottom of the range,
// -2147483648.5 and -2147483647.5 both round to -2147483648, which is still in range.
TEST(RoundToInt32, HalvesGoToTheEvenNeighbour) {
  const struct {
    double value;
    std::int32_t rounded;
  } cases[] = {
      {0.5, 0},   {1.5, 2},   {2.5, 2},   {3.5, 4},     {-0.5, 0},  {-1.5, -2}, {-2.5, -2},
      {12.5, 12}, {13.5, 14}, {12.49, 12}, {12.51, 13}, {-0.0, 0},  {1e-300, 0},
      {2147483647.0, 2147483647},         {2147483646.5, 2147483646},
      {-2147483648.0, -2147483647 - 1},   {-2147483648.5, -2147483647 - 1},
      {-2147483647.5, -2147483647 - 1},
  };
  for (const auto& c : cases) {
    const std::optional<std::int32_t> r = host::RoundToInt32(c.value);
    ASSERT_TRUE(r.has_value()) << c.value;
    EXPECT_EQ(*r, c.rounded) << c.value;
  }
}

// 2147483647.5 rounds to the even 2147483648 and -2147483648.51 to -2147483649, both outside
// int32, so like the infinities and NaN they give no value.
TEST(RoundToInt32, OutsideTheSignedRangeIsNothing) {
  const double cases[] = {2147483647.5, 2147483648.0, -2147483648.51, -2147483649.5, 99999999999.0,
                          1e300, std::numeric_limits<double>::infinity(),
                          -std::numeric_limits<double>::infinity(), std::nan("")};
  for (double v : cases) EXPECT_FALSE(host::RoundToInt32(v).has_value()) << v;
}

// The same rule into int16: 6.5 gives 6 and -32768.5 the even -32768, while 32767.5 rounds to
// 32768 and gives no value.
TEST(RoundToInt16, TwipsFactorsRoundHalfToEvenAndReportOverflow) {
  EXPECT_EQ(host::RoundToInt16(7.5f), 8);
  EXPECT_EQ(host::RoundToInt16(6.5f), 6);
  EXPECT_EQ(host::RoundToInt16(15.0f), 15);
  EXPECT_EQ(host::RoundToInt16(14.99f), 15);
  EXPECT_EQ(host::RoundToInt16(32767.4f), 32767);
  EXPECT_EQ(host::RoundToInt16(-32768.5f), -32768);
  EXPECT_FALSE(host::RoundToInt16(32767.5f).has_value());
  EXPECT_FALSE(host::RoundToInt16(-32769.0f).has_value());
}

// Both readers must agree on each row. The number after the switch is read like ReadNumber's input
// and rounded half to even, so 12.5 gives 12 and 13.5 gives 14. A colon stops it at once, and
// "xx5" giving 5 shows the two leading characters are not checked.
TEST(ReadHandle, TheRestAfterTheSwitchRoundsToAHandle) {
  const struct {
    std::string text;
    std::int32_t handle;
  } cases[] = {
      {"/p 456", 456},   {"/a 789", 789},    {"/p", 0},          {"/", 0},           {"", 0},
      {"/p:123", 0},     {"/p123", 123},     {"/p 1 23", 123},   {"/p 12.5", 12},    {"/p 13.5", 14},
      {"/p -5", -5},     {"/p +5", 5},       {"/p\t7\n8", 78},   {"/p 12abc", 12},   {"/p .5", 0},
      {"/p 1.5", 2},     {"/p 2.5", 2},      {"/p 2147483647", 2147483647},
      {"/p -2147483648.5", -2147483647 - 1}, {"/p1E3", 1000},    {"xx5", 5},         {"/P 0", 0},
  };
  for (const auto& c : cases) {
    const host::HandleReading r = host::TryReadHandle(c.text);
    EXPECT_TRUE(r.ok) << '"' << c.text << '"';
    EXPECT_EQ(r.handle, c.handle) << '"' << c.text << '"';
    EXPECT_EQ(host::ReadHandle(c.text), c.handle) << '"' << c.text << '"';
  }
}

// Rounding comes before the range check, so 2147483647.5 overflows like 2147483648; ReadHandle
// throws error 6 with the text Overflow.
TEST(ReadHandle, ANumberOutsideTheSignedRangeIsAnOverflow) {
  for (const char* text : {"/p 99999999999", "/p 2147483648", "/p 2147483647.5", "/a -2147483649", "/p 1E10"}) {
    EXPECT_FALSE(host::TryReadHandle(text).ok) << text;
    try {
      host::ReadHandle(text);
      ADD_FAILURE() << "no failure for " << text;
    } catch (const tk::RuntimeError& e) {
      EXPECT_EQ(e.number, 6) << text;
      EXPECT_STREQ(e.what(), "Overflow");
    }
  }
}

}  // namespace
