// Forms of the toolkit: placement in twips, Load, Show, Unload and the life-cycle events.
#include <algorithm>

#include "platform/layout.h"
#include "platform/toolkit.h"
#include "platform/x11/display.h"
#include "platform/x11/toolkit_state.h"
#include "platform/x11/user32_procs.h"
#include "platform/x11/window_backend.h"

namespace tk {

namespace x = plat::x11;

namespace {
void RequireDisplay() {
  // Load and CreateWindows check for the connection before any window is made.
  if (!x::HasDisplay()) throw RuntimeError(429, "Cannot open the X display: set DISPLAY to the X server to show windows on");
}

void SetTimersRunning(Container& c, bool running) {
  // Recurses into nested containers, so the timers of picture boxes start and stop together with
  // the form's.
  for (Timer* t : c.Timers()) t->SetRunning(running);
  for (WindowedControl* child : c.Children())
    if (auto* box = dynamic_cast<Container*>(child)) SetTimersRunning(*box, running);
}
}  // namespace

Form::Form(std::string name) : Container(std::move(name)) {
  // Each form joins the shared list when it is built; the default size of 4800×3600 twips is
  // 320×240 pixels at 15 twips per pixel.
  x::State().forms.push_back(this);
  width_tw_ = 4800;
  height_tw_ = 3600;
}

Form::~Form() {
  auto& forms = x::State().forms;
  forms.erase(std::remove(forms.begin(), forms.end(), this), forms.end());
  // Clears active_form so it never points at a freed form.
  if (x::State().active_form == this) x::State().active_form = nullptr;
}

void Form::SetCaption(const std::string& c) {
  caption_ = c;
  if (window_) x::SetTitle(window_, caption_);
}

float Form::Left() const { return static_cast<float>(left_tw_); }
float Form::Top() const { return static_cast<float>(top_tw_); }
float Form::Width() const { return static_cast<float>(width_tw_); }
float Form::Height() const { return static_cast<float>(height_tw_); }
void Form::SetLeft(float v) { Move(v, Top(), Width(), Height()); }
void Form::SetTop(float v) { Move(Left(), v, Width(), Height()); }
void Form::SetWidth(float v) { Move(Left(), Top(), v, Height()); }
void Form::SetHeight(float v) { Move(Left(), Top(), Width(), v); }

void Form::SetDesignClient(float left, float top, float width, float height) {
  // Sets the fields only: no pixel geometry, no window update and no Resize.
  left_tw_ = left;
  top_tw_ = top;
  width_tw_ = width;
  height_tw_ = height;
}

void Form::Move(float left, float top, float width, float height) {
  if (width < 0 || height < 0) throw RuntimeError(380, "Invalid property value");
  // Compared before the fields change; a pure move raises no Resize.
  bool resized = width != width_tw_ || height != height_tw_;
  left_tw_ = left;
  top_tw_ = top;
  width_tw_ = width;
  height_tw_ = height;
  ApplyGeometry(resized);
}

void Form::ApplyGeometry(bool raiseResize) {
  // Twips into pixels by the screen's resolution: 4800 / 15 = 320.
  int l = WholePixels(left_tw_ / Screen::TwipsPerPixelX());
  int t = WholePixels(top_tw_ / Screen::TwipsPerPixelY());
  int w = WholePixels(width_tw_ / Screen::TwipsPerPixelX());
  int h = WholePixels(height_tw_ / Screen::TwipsPerPixelY());
  SetPixelGeometry(l, t, w, h);
  if (window_) {
    // A bordered form without a maximize button keeps a fixed size.
    if (border_ != BorderStyle::vbBSNone && !max_button_) x::SetFixedSize(window_, w, h);
    x::SetPosition(window_, l, t);
  }
  // The toolkit raises Resize for every size change of a loaded form, also inside Load.
  if (raiseResize && loaded_) Form_Resize();
}

// The parent is ignored; a form is always top-level.
void Form::CreateOwnWindow(std::uint32_t) {
  ApplyGeometry(false);
  window_ = x::CreateToolkitWindow(0, px_left_, px_top_, px_width_, px_height_,
                                   x::PixelOf(back_color_), true);
  if (!window_) return;
  x::SetTitle(window_, caption_);
  x::SetFrameHints(window_, border_ == BorderStyle::vbBSNone, min_button_, max_button_);
  if (border_ != BorderStyle::vbBSNone && !max_button_) x::SetFixedSize(window_, px_width_, px_height_);
  x::SetPosition(window_, px_left_, px_top_);
  x::SetProgramIcon(window_);
  std::vector<std::string> states;
  // The taskbar and pager are skipped when either the form or the application hides them;
  // otherwise an empty list is sent.
  if (!show_in_taskbar_ || !x::State().task_visible) {
    states.push_back("_NET_WM_STATE_SKIP_TASKBAR");
    states.push_back("_NET_WM_STATE_SKIP_PAGER");
  }
  x::SetWmState(window_, states);
  x::ApplyCursor(window_);
}

void Form::CreateWindows() {
  RequireDisplay();
  // Makes windows only: loaded_ stays false, timers do not start and Form_Load is not raised.
  CreateWindowTree(0);
}

void Form::Load() {
  if (loaded_) return;
  RequireDisplay();
  CreateWindowTree(0);
  // Set before Form_Load, so a size change made inside Load raises Resize.
  loaded_ = true;
  // Reset so that Terminate can fire again after a later reload.
  terminated_ = false;
  SetTimersRunning(*this, true);
  Form_Load();
}

void Form::Show() {
  Load();
  // When window creation failed, window_ is 0 and Show stops here.
  if (!loaded_ || !window_) return;
  if (window_state_ == WindowState::vbMaximized) {
    x::AddWmState(window_, "_NET_WM_STATE_MAXIMIZED_VERT");
    x::AddWmState(window_, "_NET_WM_STATE_MAXIMIZED_HORZ");
    // Maximized without a border, a window covers the whole screen, panels too: for a window
    // manager that is its full-screen state.
    if (border_ == BorderStyle::vbBSNone) x::AddWmState(window_, "_NET_WM_STATE_FULLSCREEN");
    // Moves to the screen's origin and size, raising Resize if either changed.
    CoverScreen();
  } else if (start_centre_) {
    // Centred as a whole: under a window manager the form's position is its frame's.
    const x::FrameExtents frame = x::EstimateFrameExtents(window_);
    // The frame is in pixels and is turned into twips: width 4800 with a 2+2 pixel frame at 15
    // twips per pixel gives 4860.
    float fw = Width() + static_cast<float>(frame.left + frame.right) * Screen::TwipsPerPixelX();
    float fh = Height() + static_cast<float>(frame.top + frame.bottom) * Screen::TwipsPerPixelY();
    float l = (Screen::Width() - fw) / 2, t = (Screen::Height() - fh) / 2;
    left_tw_ = l;
    top_tw_ = t;
    // Position only, so no Resize is raised.
    ApplyGeometry(false);
  }
  visible_ = true;
  // OnMapped activates the form once, when the server reports the map.
  activate_on_map_ = true;
  x::MapWindow(window_);
  x::RaiseWindow(window_);
}

void Form::CoverScreen() {
  float sw = Screen::Width(), sh = Screen::Height();
  // Moves only on a difference, so a form that already covers the screen gets no extra Resize.
  if (Width() != sw || Height() != sh || Left() != 0 || Top() != 0) Move(0, 0, sw, sh);
}

void Form::FollowScreenSize() {
  if (loaded_ && window_ && window_state_ == WindowState::vbMaximized) CoverScreen();
}

// The form stays loaded and its timers keep running.
void Form::Hide() {
  visible_ = false;
  if (window_) x::UnmapWindow(window_);
}

void Form::Unload() {
  if (!loaded_) return;
  std::int16_t cancel = 0;
  Form_Unload(cancel);
  // A nonzero cancel from Form_Unload leaves the form loaded with its windows and timers.
  if (cancel) return;
  SetTimersRunning(*this, false);
  DestroyWindowTree();
  // Cleared so the next Load creates the windows again and raises Form_Load.
  loaded_ = false;
  if (x::State().active_form == this) x::State().active_form = nullptr;
}

// A close from the window manager goes through Unload, so Form_Unload can cancel it.
void Form::RaiseClose() { Unload(); }

void Form::RaisePaint() { DrawLabels(); }

void Form::OnExternalSize(int width, int height) {
  // The server's report of a size the form already has changes nothing.
  if (width == px_width_ && height == px_height_) return;
  px_width_ = width;
  px_height_ = height;
  // Twips are taken from the reported pixels, for example 640 pixels become 9600 twips, without
  // placing the window again.
  width_tw_ = width * Screen::TwipsPerPixelX();
  height_tw_ = height * Screen::TwipsPerPixelY();
  if (loaded_) Form_Resize();
}

void Form::OnMapped() {
  // Acts only on the first map after Show.
  if (!activate_on_map_) return;
  activate_on_map_ = false;
  plat::ActivateForm(window_);
}

void Form::RaiseTerminate() {
  // Terminate fires at most once until the next Load.
  if (terminated_) return;
  terminated_ = true;
  Form_Terminate();
}

}  // namespace tk
