// The screen-saver switch taken from the command line and the branch it selects.
#include "host/switch_reading.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using host::Branch;

// The cases show that argv[0] is dropped and the remaining arguments are joined with one blank
// each, nothing trimmed. An empty argument still adds its blank, so {"saver", "", "/s"} gives "
// /s". argv alone gives an empty text.
TEST(ArgumentText, JoinsTheArgumentsWithSingleBlanksAndTrimsNothing) {
  const struct {
    std::vector<const char*> argv;
    std::string text;
  } cases[] = {
      {{"saver"}, ""},
      {{"saver", "/s"}, "/s"},
      {{"saver", "/p", "456"}, "/p 456"},
      {{"saver", "/p", "1", "23"}, "/p 1 23"},
      {{"saver", " /s"}, " /s"},
      {{"saver", "", "/s"}, " /s"},
      {{"saver", "/c:123 "}, "/c:123 "},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(host::ArgumentText(static_cast<int>(c.argv.size()), c.argv.data()), c.text);
  }
}

// The cases show that the switch is the first two bytes of the text, upper-cased, with no
// trimming: " /s" gives " /" and "/\xc3\xa7" keeps the raw lead byte. A one-character text gives
// that character, and an empty text gives "/S", so it runs full screen.
TEST(Dispatch, ArgumentTextsSelectTheirBranch) {
  const struct {
    std::string text;
    std::string sw;
    Branch branch;
  } cases[] = {
      {"/s", "/S", Branch::FullScreen},   {"/S 123", "/S", Branch::FullScreen},
      {"/c:123", "/C", Branch::Settings}, {"/c", "/C", Branch::Settings},
      {"/p 456", "/P", Branch::Preview},  {"/a 789", "/A", Branch::Password},
      {"", "/S", Branch::FullScreen},     {" /s", " /", Branch::None},
      {"-s", "-S", Branch::None},         {"/", "/", Branch::None},
      {"/p", "/P", Branch::Preview},      {"/p:123", "/P", Branch::Preview},
      {"/Sxyz", "/S", Branch::FullScreen}, {"s", "S", Branch::None},
      {"/x", "/X", Branch::None},         {"\\s", "\\S", Branch::None},
      {"/\xc3\xa7", "/\xc3", Branch::None},
  };
  for (const auto& c : cases) {
    const std::string sw = host::SwitchOf(c.text);
    // The text is quoted in failure messages so that leading or trailing blanks show.
    EXPECT_EQ(sw, c.sw) << '"' << c.text << '"';
    EXPECT_EQ(host::Dispatch(sw), c.branch) << '"' << c.text << '"';
  }
}

TEST(Dispatch, ComparesTheWholeSwitchExactly) {
  // Only the two-character switches match: no prefix, no lower case, no trailing character.
  for (const char* sw : {"/", "/s", "/c", "/p", "/a", "/SS", "/C ", "S", ""}) {
    EXPECT_EQ(host::Dispatch(sw), Branch::None) << '"' << sw << '"';
  }
}

}  // namespace
