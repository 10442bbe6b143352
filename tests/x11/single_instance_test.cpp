// The single-instance claim under a real X server: tested and set as one step, held by a window.
// gtest first: Xlib's macros (None, Bool, Status...) would clash with its names.
#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <string>

#include "platform/single_instance.h"
#include "platform/toolkit.h"

namespace {

// A caption of its own, so that no other test's or program's claim can meet these.
constexpr const char* kCaption = "single instance test";

class ClaimForm : public tk::Form {
 public:
  ClaimForm() : Form("ClaimForm") { SetCaption(kCaption); }
  ~ClaimForm() override { Unload(); }
  void Form_Load() override { ++loads; }
  int loads = 0;
};

class SingleInstanceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(tk::StartToolkit()) << "these tests need $DISPLAY";
    ASSERT_FALSE(tk::AnyFormLoaded()) << "an earlier test left a form loaded";
    other_ = XOpenDisplay(nullptr);
    ASSERT_NE(other_, nullptr);
    claim_ = XInternAtom(other_, SingleInstanceSelectionName(kCaption).c_str(), False);
  }
  void TearDown() override {
    if (other_) XCloseDisplay(other_);
  }

  Window Owner() {
    XSync(other_, False);
    return XGetSelectionOwner(other_, claim_);
  }

  Display* other_ = nullptr;  // another client: it sees what the server holds, and can hold the claim
  Atom claim_ = 0;
};

TEST_F(SingleInstanceTest, FormWindowsMadeBeforeLoadCarryTheClaimUntilTheFormUnloads) {
  ClaimForm first, second;
  first.CreateWindows();
  second.CreateWindows();
  ASSERT_TRUE(first.HasWindow());
  EXPECT_FALSE(first.Loaded());
  EXPECT_EQ(first.loads, 0);
  XWindowAttributes attrs{};
  ASSERT_TRUE(XGetWindowAttributes(other_, static_cast<Window>(first.hWnd()), &attrs));
  EXPECT_EQ(attrs.map_state, IsUnmapped);
  ASSERT_EQ(Owner(), static_cast<Window>(None));

  EXPECT_TRUE(ClaimSingleInstance(first.hWnd(), kCaption)) << "a free claim";
  EXPECT_EQ(Owner(), static_cast<Window>(first.hWnd()));
  EXPECT_TRUE(ClaimSingleInstance(first.hWnd(), kCaption)) << "a claim the window holds already";
  EXPECT_FALSE(ClaimSingleInstance(second.hWnd(), kCaption)) << "a claim another window holds";
  EXPECT_EQ(Owner(), static_cast<Window>(first.hWnd()));

  // Loading uses the windows made before; the claim stays.
  const HWND made = first.hWnd();
  first.Load();
  EXPECT_EQ(first.hWnd(), made);
  EXPECT_EQ(first.loads, 1);
  EXPECT_EQ(Owner(), static_cast<Window>(made));

  first.Unload();
  EXPECT_EQ(Owner(), static_cast<Window>(None)) << "the claim goes with the window";
  EXPECT_TRUE(ClaimSingleInstance(second.hWnd(), kCaption));
  EXPECT_EQ(Owner(), static_cast<Window>(second.hWnd()));
  second.Load();  // so that its unloading takes its windows
}

TEST_F(SingleInstanceTest, AnotherClientsWindowHoldingTheClaimStopsIt) {
  const Window holder = XCreateSimpleWindow(other_, DefaultRootWindow(other_), 0, 0, 1, 1, 0, 0, 0);
  XSetSelectionOwner(other_, claim_, holder, CurrentTime);
  ASSERT_EQ(Owner(), holder);

  ClaimForm form;
  form.CreateWindows();
  EXPECT_FALSE(ClaimSingleInstance(form.hWnd(), kCaption));
  EXPECT_EQ(Owner(), holder);

  XDestroyWindow(other_, holder);
  EXPECT_EQ(Owner(), static_cast<Window>(None));
  EXPECT_TRUE(ClaimSingleInstance(form.hWnd(), kCaption));
  EXPECT_EQ(Owner(), static_cast<Window>(form.hWnd()));
  form.Load();
}

}  // namespace
