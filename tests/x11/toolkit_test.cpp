// Tests of the toolkit's forms and timers under a real X server: event nesting, activation, timers.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "assets/embedded.h"
#include "platform/toolkit.h"
#include "platform/x11/display.h"
#include "tests/x11/x11_test_support.h"
#include "platform/user32.h"

namespace {

using x11test::kTwipsPerPixel;
using x11test::WaitUntil;

std::string Size(float w, float h) {
  char text[64];
  std::snprintf(text, sizeof text, "%gx%g", w, h);
  return text;
}

class ToolkitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(tk::StartToolkit()) << "these tests need $DISPLAY";
    ASSERT_EQ(tk::Screen::TwipsPerPixelX(), kTwipsPerPixel) << "run the X tests at 96 dpi";
    ASSERT_FALSE(tk::AnyFormLoaded()) << "an earlier test left a form loaded";
  }
};

// Load shrinks the form to nothing and then covers the screen, as the viewer's Load does.
class NestingForm : public tk::Form {
 public:
  NestingForm() : Form("NestingForm") { Move(150, 150, 4800, 3600); }
  ~NestingForm() override { Unload(); }

  void Form_Load() override {
    log.push_back("load begins");
    SetScaleMode(tk::ScaleMode::vbPixels);
    SetHeight(0);
    log.push_back("height set");
    SetWidth(0);
    log.push_back("width set");
    Move(0, 0, tk::Screen::Width(), tk::Screen::Height());
    log.push_back("moved");
    Move(15, 15, tk::Screen::Width(), tk::Screen::Height());  // the same size: no Resize
    log.push_back("load ends");
  }
  void Form_Resize() override { log.push_back("resize " + Size(ScaleWidth(), ScaleHeight())); }

  std::vector<std::string> log;
};

TEST_F(ToolkitTest, ResizeRunsInsideLoadWithTheNewScaleSize) {
  NestingForm form;
  form.Load();
  const std::string screen = Size(static_cast<float>(tk::Screen::PixelWidth()),
                                  static_cast<float>(tk::Screen::PixelHeight()));
  EXPECT_EQ(form.log, (std::vector<std::string>{"load begins", "resize 320x0", "height set",
                                                "resize 0x0", "width set", "resize " + screen,
                                                "moved", "load ends"}));
  EXPECT_EQ(tk::Screen::Width(), tk::Screen::PixelWidth() * kTwipsPerPixel);
  RECT client{};
  ASSERT_TRUE(GetClientRect(form.hWnd(), &client));
  EXPECT_EQ(Size(static_cast<float>(client.right), static_cast<float>(client.bottom)), screen);
  form.SetScaleMode(tk::ScaleMode::vbTwips);
  EXPECT_FLOAT_EQ(form.ScaleWidth(), tk::Screen::Width());
  EXPECT_FLOAT_EQ(form.ScaleHeight(), tk::Screen::Height());
  EXPECT_EQ(form.Left(), 15);
}

// Writes its life-cycle events, with its name, to a log shared by several forms.
class LoggingForm : public tk::Form {
 public:
  LoggingForm(std::string name, std::vector<std::string>* log)
      : Form(name), name_(std::move(name)), log_(log) {
    SetCaption("Pano " + name_);
    Move(0, 0, 3000, 2000);
  }
  ~LoggingForm() override { Unload(); }

  void Form_Activate() override { log_->push_back(name_ + " activate"); }
  void Form_Deactivate() override { log_->push_back(name_ + " deactivate"); }
  void Form_Unload(std::int16_t& cancel) override {
    log_->push_back(name_ + " unload");
    if (refuse_unloads > 0) {
      --refuse_unloads;
      cancel = tk::kTrue;
    }
  }
  void Form_Terminate() override { log_->push_back(name_ + " terminate"); }

  int refuse_unloads = 0;

 private:
  std::string name_;
  std::vector<std::string>* log_;
};

TEST_F(ToolkitTest, ShowActivatesAndAnotherFormOfTheProgramDeactivates) {
  std::vector<std::string> log;
  LoggingForm a("A", &log), b("B", &log);
  a.Show();
  ASSERT_TRUE(WaitUntil([&] { return !log.empty(); }));
  EXPECT_EQ(log, std::vector<std::string>{"A activate"});
  EXPECT_EQ(GetActiveWindow(), a.hWnd());

  b.Show();
  ASSERT_TRUE(WaitUntil([&] { return log.size() >= 3; }));
  EXPECT_EQ(log, (std::vector<std::string>{"A activate", "A deactivate", "B activate"}));
  EXPECT_EQ(GetActiveWindow(), b.hWnd());
  // Nothing more follows from the switch.
  EXPECT_FALSE(WaitUntil([&] { return log.size() > 3; }, 200));
}

TEST_F(ToolkitTest, UnloadCanBeCancelledAndKeepsTheWindow) {
  std::vector<std::string> log;
  LoggingForm form("F", &log);
  form.refuse_unloads = 1;
  form.Load();
  const HWND window = form.hWnd();
  form.Unload();
  EXPECT_TRUE(form.Loaded());
  EXPECT_NE(IsWindow(window), 0);
  form.Unload();
  EXPECT_FALSE(form.Loaded());
  EXPECT_EQ(IsWindow(window), 0);
  EXPECT_EQ(log, (std::vector<std::string>{"F unload", "F unload"}));
}

// Any client may destroy the program's windows: the form that held one, its own or a control's,
// then goes as a close would take it, once, and with the last form gone the loop ends and Terminate
// runs.
TEST_F(ToolkitTest, WindowOfAFormThatAnotherClientDestroysUnloadsTheFormAndTheLoopEnds) {
  const struct {
    const char* what;
    std::function<HWND(tk::Form&, tk::PictureBox&, tk::PictureBox&)> pick;
  } cases[] = {
      {"the form's own window", [](tk::Form& f, tk::PictureBox&, tk::PictureBox&) { return f.hWnd(); }},
      {"a picture box", [](tk::Form&, tk::PictureBox& b, tk::PictureBox&) { return b.hWnd(); }},
      {"a hidden picture box inside it", [](tk::Form&, tk::PictureBox&, tk::PictureBox& inner) { return inner.hWnd(); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> log;
    tk::PictureBox box("Box"), inner("Inner");  // they outlive the form, which unloads as it goes
    LoggingForm form("F", &log);
    inner.SetVisible(false);
    box.AddChild(&inner);
    form.AddChild(&box);
    form.Show();
    ASSERT_TRUE(WaitUntil([&] { return !log.empty(); }));

    Display* other = XOpenDisplay(nullptr);
    ASSERT_NE(other, nullptr);
    XDestroyWindow(other, static_cast<Window>(c.pick(form, box, inner)));
    XCloseDisplay(other);  // flushes the request
    ASSERT_TRUE(WaitUntil([&] { return !form.Loaded(); }));
    tk::RunMessageLoop();  // returns at once: no form is loaded any more
    EXPECT_EQ(log, (std::vector<std::string>{"F activate", "F unload", "F terminate"}));
  }
}

// A picture box placed in another program's window goes when that window goes: the form that lent
// it watches for that itself, so the form stays loaded.
TEST_F(ToolkitTest, PictureBoxLentToAWindowThatAnotherClientDestroysLeavesTheFormLoaded) {
  std::vector<std::string> log;
  tk::PictureBox box("Box");  // it outlives the form, which unloads as it goes
  LoggingForm form("F", &log);
  form.AddChild(&box);
  form.Show();
  ASSERT_TRUE(WaitUntil([&] { return !log.empty(); }));

  Display* other = XOpenDisplay(nullptr);
  ASSERT_NE(other, nullptr);
  const Window holder = XCreateSimpleWindow(other, DefaultRootWindow(other), 10, 10, 50, 50, 0, 0, 0);
  XSync(other, False);
  ASSERT_NE(SetParent(box.hWnd(), static_cast<HWND>(holder)), 0);
  XDestroyWindow(other, holder);
  XCloseDisplay(other);
  // The program forgets a window of its own once the news of its end has come.
  ASSERT_TRUE(WaitUntil([&] { return GetWindowThreadProcessId(box.hWnd(), nullptr) == 0; }));
  EXPECT_TRUE(form.Loaded());
  EXPECT_EQ(log, (std::vector<std::string>{"F activate"}));
}

// What a form lets the window manager do and draw follows its border and its buttons.
TEST_F(ToolkitTest, FrameHintsFollowTheBorderStyleAndTheButtons) {
  // _MOTIF_WM_HINTS flags: 1 functions, 2 decorations. Functions: 4 move, 8 minimize,
  // 16 maximize, 32 close (2 resize never). Decorations: 2 border, 8 title, 16 menu,
  // 32 minimize, 64 maximize (4 resize handles never).
  const struct {
    const char* what;
    tk::BorderStyle border;
    bool buttons;
    std::vector<long> hints;  // flags, functions, decorations
  } cases[] = {
      {"no border", tk::BorderStyle::vbBSNone, false, {2, 0, 0}},
      {"fixed single without buttons", tk::BorderStyle::vbFixedSingle, false, {3, 4 | 32, 2 | 8 | 16}},
      {"fixed single with both buttons", tk::BorderStyle::vbFixedSingle, true,
       {3, 4 | 8 | 16 | 32, 2 | 8 | 16 | 32 | 64}},
  };
  Display* other = XOpenDisplay(nullptr);
  ASSERT_NE(other, nullptr);
  const Atom motif = XInternAtom(other, "_MOTIF_WM_HINTS", False);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    tk::Form form("Framed");
    form.SetBorderStyle(c.border);
    form.SetMaxButton(c.buttons);
    form.SetMinButton(c.buttons);
    form.Load();
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    ASSERT_EQ(XGetWindowProperty(other, static_cast<Window>(form.hWnd()), motif, 0, 5, False,
                                 motif, &type, &format, &count, &after, &data),
              Success);
    ASSERT_NE(data, nullptr);
    const long* longs = reinterpret_cast<const long*>(data);
    EXPECT_EQ(format, 32);
    ASSERT_EQ(count, 5u);
    EXPECT_EQ(std::vector<long>(longs, longs + 3), c.hints);
    XFree(data);
    form.Unload();
  }
  XCloseDisplay(other);
}

// Timers of every kind on one form; the stopper unloads the form after a second.
class TimerForm : public tk::Form {
 public:
  TimerForm() : Form("TimerForm") {
    const struct {
      tk::Timer* timer;
      int interval;
      bool enabled;
    } setup[] = {{&one_ms, 1, true},  {&twenty_ms, 20, true}, {&five_s, 5000, true},
                 {&disabled, 1, false}, {&zero, 0, true},     {&stopper, 1000, true}};
    for (const auto& s : setup) {
      s.timer->SetInterval(s.interval);
      s.timer->SetEnabled(s.enabled);
      AddTimer(s.timer);
      s.timer->OnTimer = [this, t = s.timer] { ++ticks[t->Name()]; };
    }
    stopper.OnTimer = [this] {
      ++ticks["stopper"];
      Unload();
    };
  }
  ~TimerForm() override { Unload(); }
  void Form_Terminate() override { ++terminations; }

  tk::Timer one_ms{"1 ms"}, twenty_ms{"20 ms"}, five_s{"5000 ms"}, disabled{"disabled"},
      zero{"interval 0"}, stopper{"stopper"};
  std::map<std::string, int> ticks;
  int terminations = 0;
};

TEST_F(ToolkitTest, TimersTickAtTheSixtyFourPerSecondGranularity) {
  TimerForm form;
  form.Load();
  tk::RunMessageLoop();  // returns once the stopper has unloaded the last form
  EXPECT_FALSE(form.Loaded());
  EXPECT_EQ(form.terminations, 1);

  const auto after_loop = form.ticks;
  auto ticks = form.ticks;  // operator[] reads 0 for a timer that never ticked
  EXPECT_EQ(ticks["stopper"], 1);
  // A second holds 64 ticks of the system timer: a 1 ms timer fires on each, a 20 ms one on
  // every second (31.25 ms), a 5 s one on none. The bands are wide: this is behaviour, not timing.
  EXPECT_GE(ticks["1 ms"], 40);
  EXPECT_LE(ticks["1 ms"], 70);
  EXPECT_GE(ticks["20 ms"], 20);
  EXPECT_LE(ticks["20 ms"], 40);
  EXPECT_EQ(ticks["5000 ms"], 0);
  EXPECT_EQ(ticks["disabled"], 0);
  EXPECT_EQ(ticks["interval 0"], 0);

  // The timers stopped with their form.
  EXPECT_FALSE(WaitUntil([&] { return form.ticks != after_loop; }, 100));
}

// Two frameless picture boxes holding the same notice picture, the second one hidden.
class PictureForm : public tk::Form {
 public:
  tk::PictureBox shown{"Shown"}, hidden{"Hidden"};
  PictureForm() : Form("PictureForm") {
    SetBorderStyle(tk::BorderStyle::vbBSNone);
    SetScaleMode(tk::ScaleMode::vbPixels);
    Move(0, 0, 700 * kTwipsPerPixel, 300 * kTwipsPerPixel);
    for (tk::PictureBox* box : {&shown, &hidden}) {
      box->SetBorderStyle(tk::BorderStyle::vbBSNone);
      box->SetPicture(tk::Picture::FromJpeg(assets::NoticeLow()));
      AddChild(box);
    }
    hidden.SetVisible(false);
  }
  ~PictureForm() override { Unload(); }
  void Form_Load() override {
    shown.Move(10, 10, 610, 80);
    hidden.Move(10, 100, 610, 80);
  }
};

// Pixels of the box's window that differ from the picture; -1 when the window cannot be read.
long PixelsUnlikeThePicture(const tk::PictureBox& box) {
  const auto image = tk::DecodeJpeg(box.GetPicture()->Jpeg());
  if (!image) return -1;
  Display* d = plat::x11::Dpy();
  XSync(d, False);
  XImage* shot = XGetImage(d, static_cast<Window>(box.hWnd()), 0, 0, static_cast<unsigned>(image->width),
                           static_cast<unsigned>(image->height), AllPlanes, ZPixmap);
  if (!shot) return -1;
  long differing = 0;
  for (int y = 0; y < image->height; ++y)
    for (int x = 0; x < image->width; ++x) {
      const std::uint8_t* p = &image->rgb[(static_cast<std::size_t>(y) * image->width + x) * 3];
      const unsigned long rgb = (static_cast<unsigned long>(p[0]) << 16) | (p[1] << 8) | p[2];
      differing += (XGetPixel(shot, x, y) & 0xFFFFFF) != rgb;
    }
  XDestroyImage(shot);
  return differing;
}

TEST_F(ToolkitTest, PictureBoxesDecodeWhenDrawnAndLetThePixelsGoWhenHidden) {
  PictureForm form;
  form.Load();
  EXPECT_FALSE(form.shown.GetPicture()->HoldsPixels()) << "loading a form decodes none of its pictures";
  form.Show();
  ASSERT_TRUE(WaitUntil([&] { return form.shown.GetPicture()->HoldsPixels(); })) << "drawn on its first exposure";
  EXPECT_EQ(PixelsUnlikeThePicture(form.shown), 0);
  EXPECT_FALSE(form.hidden.GetPicture()->HoldsPixels()) << "a hidden box draws nothing";

  form.shown.SetVisible(false);
  EXPECT_FALSE(form.shown.GetPicture()->HoldsPixels()) << "hiding lets the decoded pixels go";
  form.shown.SetVisible(true);
  ASSERT_TRUE(WaitUntil([&] { return form.shown.GetPicture()->HoldsPixels(); })) << "decoded again when shown";
  EXPECT_EQ(PixelsUnlikeThePicture(form.shown), 0) << "the same pixels as at the first show";
}

}  // namespace
