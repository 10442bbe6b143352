// Closing the full-screen window ends the viewer through its way out, with a clean exit status.
#include "tests/e2e/harness.h"


namespace e2e {
namespace {

using namespace std::chrono_literals;

constexpr const char* kCaption = "Orvanta Ekran Koruyucusu";

TEST(ViewerExit, ClosingTheWindowUnloadsTheFormAndEndsTheRun) {
  XSession x;
  ASSERT_TRUE(x.Connected());
  DriveFolder drive;
  ASSERT_FALSE(drive.path.empty());

  Process saver;
  ASSERT_TRUE(saver.StartSaver({"/s"}, drive.Env()));
  unsigned long window = x.WaitForWindow(kCaption, 30s, true);
  ASSERT_NE(window, 0u) << saver.Describe();
  ASSERT_TRUE(x.MovePointer(960, 540));
  ASSERT_TRUE(x.WaitUntil([&] { return static_cast<bool>(x.CursorIsInvisible()); }, 10s,
                          "the cursor to be hidden over the viewer"));

  ASSERT_TRUE(x.SendDeleteWindow(window));
  std::optional<int> status = saver.WaitExit(10s);
  ASSERT_TRUE(status.has_value()) << "the viewer did not end after its window was closed";
  EXPECT_EQ(*status, 0) << saver.Describe();
  EXPECT_EQ(x.FindTopLevelByTitle(kCaption), 0u);
}

}  // namespace
}  // namespace e2e
