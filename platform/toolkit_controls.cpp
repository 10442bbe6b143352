// Windowed controls, containers, picture boxes and timers of the toolkit.
#include <algorithm>
#include <cmath>

#include "platform/layout.h"
#include "platform/toolkit.h"
#include "platform/x11/display.h"
#include "platform/x11/picture_draw.h"
#include "platform/x11/toolkit_state.h"
#include "platform/x11/user32_procs.h"
#include "platform/x11/window_backend.h"

namespace tk {

namespace x = plat::x11;

// ---- WindowedControl ----

WindowedControl::WindowedControl(std::string name)
    : name_(std::move(name)), procedure_(plat::ToolkitProcedure()) {}

// Undoes the Register made in CreateWindowTree so the registry holds no pointer to a destroyed
// control; the X window itself is not destroyed here.
WindowedControl::~WindowedControl() {
  if (window_) x::Unregister(window_);
}

HWND WindowedControl::hWnd() const {
  // window_ is 0 before CreateWindowTree and after ForgetWindows, so any call in those states
  // raises error 91; callers that may run without a window must check first.
  if (!window_) throw RuntimeError(91, "Object variable not set: " + name_ + " has no window");
  return static_cast<HWND>(window_);
}

// The device context is the window id itself, so it throws in the same cases as hWnd.
HDC WindowedControl::hDC() const { return static_cast<HDC>(hWnd()); }

void WindowedControl::SetVisible(bool visible) {
  if (visible_ == visible) return;
  visible_ = visible;
  // Without a window only the flag is kept; CreateWindowTree maps the window later by reading
  // visible_.
  if (!window_) return;
  // A child without area stays unmapped even when visible; a top-level control has no parent and
  // is always mapped when shown.
  if (visible && !(parent_ && HasNoArea())) x::MapWindow(window_);
  else x::UnmapWindow(window_);
}

void WindowedControl::SetBackColor(Color c) {
  back_color_ = c;
  if (window_) {
    // The colour is stored even without a window, because CreateOwnWindow reads back_color_ when
    // it creates one; clearing lets the new background show at once.
    x::SetBackground(window_, x::PixelOf(c));
    x::ClearWindow(window_);
  }
}

Form* WindowedControl::OwnerForm() {
  WindowedControl* c = this;
  while (c->parent_) c = c->parent_;
  // Follows parent links up to the root; the result is null when the root is not a Form.
  return dynamic_cast<Form*>(c);
}

void WindowedControl::SetPixelGeometry(int left, int top, int width, int height) {
  // Read before the fields change, so that a change between empty and non-empty can be detected
  // below.
  bool was_empty = HasNoArea();
  px_left_ = left;
  px_top_ = top;
  px_width_ = width;
  px_height_ = height;
  if (!window_) return;
  x::PlaceWindow(window_, left, top, width, height);
  // X holds a window at one pixel at least; a child without area must show nothing at all, so it
  // stays unmapped while it has none.
  if (parent_ && visible_ && HasNoArea() != was_empty) {
    // Mapping changes only when emptiness flips: a width going from 0 to 10 maps the window, and
    // from 10 to 0 unmaps it.
    if (HasNoArea()) x::UnmapWindow(window_);
    else x::MapWindow(window_);
  }
}

void WindowedControl::CreateWindowTree(std::uint32_t parentWindow) {
  // A second call creates nothing, so a tree that already has windows is left as it is.
  if (window_) return;
  CreateOwnWindow(parentWindow);
  // Creation can fail and leave window_ at 0; the control is then not registered and its children
  // get no windows.
  if (!window_) return;
  x::Register(window_, this);
  if (auto* self = dynamic_cast<Container*>(this)) {
    // Create bottom-most first so that the topmost child ends on top of the stack.
    auto& kids = self->children_;
    for (auto it = kids.rbegin(); it != kids.rend(); ++it) (*it)->CreateWindowTree(window_);
  }
  // AfterCreate runs once the whole subtree exists.
  AfterCreate();
  // A top-level window is not mapped here; Form::Show maps it.
  if (visible_ && parent_ && !HasNoArea()) x::MapWindow(window_);
}

void WindowedControl::DestroyWindowTree() {
  // The server takes a window's children with it, but a child moved into another window
  // (SetParent) would outlive the form's window: the direct children go explicitly too.
  std::vector<std::uint32_t> windows;
  if (auto* self = dynamic_cast<Container*>(this))
    for (auto* child : self->children_)
      if (child->window_) windows.push_back(child->window_);
  if (window_) windows.push_back(window_);
  // The ids are copied first because ForgetWindows zeroes window_ across the whole subtree and
  // unregisters it before the windows are destroyed.
  ForgetWindows();
  for (std::uint32_t w : windows) x::DestroyToolkitWindow(w);
}

void WindowedControl::ForgetWindows() {
  if (auto* self = dynamic_cast<Container*>(this))
    for (auto* child : self->children_) child->ForgetWindows();
  if (window_) x::Unregister(window_);
  window_ = 0;
}

// ---- Container ----

float Container::ScaleWidth() const {
  // The client area in the container's own unit, such as twips.
  return static_cast<float>(FromPixelsX(ClientPixelWidth()));
}
float Container::ScaleHeight() const {
  return static_cast<float>(FromPixelsY(ClientPixelHeight()));
}

double Container::ToPixelsX(double v) const {
  // Every mode other than vbPixels counts as twips: 1500 twips at 15 twips per pixel give 100
  // pixels.
  return scale_mode_ == ScaleMode::vbPixels ? v : v / Screen::TwipsPerPixelX();
}
double Container::ToPixelsY(double v) const {
  return scale_mode_ == ScaleMode::vbPixels ? v : v / Screen::TwipsPerPixelY();
}
double Container::FromPixelsX(double px) const {
  return scale_mode_ == ScaleMode::vbPixels ? px : px * Screen::TwipsPerPixelX();
}
double Container::FromPixelsY(double px) const {
  return scale_mode_ == ScaleMode::vbPixels ? px : px * Screen::TwipsPerPixelY();
}

void Container::AddChild(WindowedControl* child) {
  // Only links the child; no window is made for it here.
  child->parent_ = this;
  children_.push_back(child);
}
void Container::AddLabel(Label* label) { labels_.push_back(label); }
void Container::AddTimer(Timer* timer) { timers_.push_back(timer); }

void Container::DrawLabels() {
  if (!window_) return;
  for (const Label* l : labels_) {
    // Hidden labels and labels with an empty caption draw nothing.
    if (!l->visible || l->caption.empty()) continue;
    // The label's position is in the container's unit and is shifted past the border: left 300
    // twips at 15 twips per pixel gives 20 pixels, plus 2 inside a single border, so 22.
    x::DrawLabelText(window_, *l, WholePixels(ToPixelsX(l->left)) + ClientOffset(),
                     WholePixels(ToPixelsY(l->top)) + ClientOffset());
  }
}

// ---- PictureBox ----

PictureBox::PictureBox(std::string name) : Container(std::move(name)) {
  // A picture box places its children in twips unless told otherwise.
  scale_mode_ = ScaleMode::vbTwips;
}

void PictureBox::SetBorderStyle(BorderStyle b) {
  border_ = b;
  if (window_) x::ClearWindow(window_);
}

void PictureBox::SetVisible(bool visible) {
  WindowedControl::SetVisible(visible);
  // Hiding frees the decoded pixels; DrawFrameAndPicture draws the picture again only once the box
  // is visible.
  if (!visible && picture_) picture_->ReleasePixels();
}

void PictureBox::SetPicture(std::optional<Picture> p) {
  picture_ = std::move(p);
  if (window_) x::ClearWindow(window_);
}

static double ParentToPixelsX(const Container* parent, double v) {
  // With no parent the values are already in pixels.
  return parent ? parent->ToPixelsX(v) : v;
}
static double ParentToPixelsY(const Container* parent, double v) {
  return parent ? parent->ToPixelsY(v) : v;
}

float PictureBox::Left() const { return static_cast<float>(left_); }
float PictureBox::Top() const { return static_cast<float>(top_); }
float PictureBox::Width() const { return static_cast<float>(width_); }
float PictureBox::Height() const { return static_cast<float>(height_); }
// Every single-property setter goes through Move, so the same check and placement apply.
void PictureBox::SetLeft(float v) { Move(v, Top(), Width(), Height()); }
void PictureBox::SetTop(float v) { Move(Left(), v, Width(), Height()); }
void PictureBox::SetWidth(float v) { Move(Left(), Top(), v, Height()); }
void PictureBox::SetHeight(float v) { Move(Left(), Top(), Width(), v); }

void PictureBox::Move(float left, float top, float width, float height) {
  // Negative sizes are refused with error 380 before any field changes.
  if (width < 0 || height < 0) throw RuntimeError(380, "Invalid property value");
  left_ = left;
  top_ = top;
  width_ = width;
  height_ = height;
  ApplyGeometry();
}

// Values are in the parent's unit and are placed past the parent's border: with the parent in
// twips at 15 twips per pixel and a single border, left 150 gives 10 + 2 = 12 pixels and width
// 1500 gives 100.
void PictureBox::ApplyGeometry() {
  int offset = parent_ ? parent_->ClientOffset() : 0;
  int l = WholePixels(ParentToPixelsX(parent_, left_)) + offset;
  int t = WholePixels(ParentToPixelsY(parent_, top_)) + offset;
  int w = WholePixels(ParentToPixelsX(parent_, width_));
  int h = WholePixels(ParentToPixelsY(parent_, height_));
  SetPixelGeometry(l, t, w, h);
}

void PictureBox::SetFocus() {
  // Only a visible box that has a window can take the focus.
  if (window_ && visible_) plat::FocusWithinProgram(window_);
}

// A single border takes 2 pixels on each side, so the client width is px_width_ − 4, clamped at 0;
// a 3-pixel box has no client area.
int PictureBox::ClientOffset() const { return border_ == BorderStyle::vbFixedSingle ? 2 : 0; }
int PictureBox::ClientPixelWidth() const { return std::max(0, px_width_ - 2 * ClientOffset()); }
int PictureBox::ClientPixelHeight() const {
  return std::max(0, px_height_ - 2 * ClientOffset());
}

void PictureBox::CreateOwnWindow(std::uint32_t parentWindow) {
  // Computes px_* from the parent's unit first, because the window is created at those pixels.
  ApplyGeometry();
  window_ = x::CreateToolkitWindow(parentWindow, px_left_, px_top_, px_width_, px_height_,
                                   x::PixelOf(back_color_), false);
}

void PictureBox::DrawFrameAndPicture() {
  if (!window_) return;
  // A hidden box's window is unmapped: an exposure still queued from before must not decode
  // its picture again.
  if (picture_ && visible_)
    x::DrawPicture(window_, *picture_, ClientOffset(), ClientOffset(), ClientPixelWidth(),
                   ClientPixelHeight());
  // Drawn after the picture, and the labels after both, so each sits on top of the one before.
  if (border_ == BorderStyle::vbFixedSingle) x::DrawSunkenFrame(window_, px_width_, px_height_);
  DrawLabels();
}

void PictureBox::RaisePaint() {
  // The toolkit's own drawing comes first, so whatever the OnPaint handler draws lands on top.
  DrawFrameAndPicture();
  if (OnPaint) OnPaint();
}

void PictureBox::RaiseKeyDown(std::int16_t keyCode, std::int16_t shift) {
  if (OnKeyDown) OnKeyDown(keyCode, shift);
}

void PictureBox::RaiseMouseMove(std::int16_t button, std::int16_t shift, float xPos, float yPos) {
  if (OnMouseMove) OnMouseMove(button, shift, xPos, yPos);
}

// ---- Timer ----
// The system timer that the programs were written for ticks 64 times a second (every
// 15.625 ms): a timer fires on the first tick at or after its interval has run, so an
// interval shorter than one tick (such as 1 ms) fires once per tick, 64 times a second.

namespace {
// 15625 µs is one tick, 1/64 s.
constexpr std::int64_t kGranuleUs = 15625;
// Fixed at the first call, so that every timer's ticks fall on the same grid.
std::int64_t Epoch() {
  static const std::int64_t epoch = x::NowMicros();
  return epoch;
}
std::int64_t AlignUp(std::int64_t t) {
  std::int64_t rel = t - Epoch();
  // Rounds up to the next tick boundary: rel 20000 gives k = 2 and so epoch + 31250, while exactly
  // 15625 stays where it is.
  std::int64_t k = (rel + kGranuleUs - 1) / kGranuleUs;
  return Epoch() + k * kGranuleUs;
}
}  // namespace

Timer::~Timer() {
  auto& all = x::State().timers;
  // Takes the timer out of the shared list so that list never points at a freed timer.
  all.erase(std::remove(all.begin(), all.end(), this), all.end());
}

void Timer::SetInterval(int ms) {
  // Negative values become 0, and an interval of 0 means the timer is never Armed.
  interval_ms_ = std::max(0, ms);
  if (running_) Rearm(x::NowMicros());
}

void Timer::SetEnabled(bool e) {
  if (enabled_ == e) return;
  enabled_ = e;
  // Enabling restarts the count from now; disabling keeps due_us_, but Armed turns false.
  if (e && running_) Rearm(x::NowMicros());
}

bool Timer::Armed() const { return running_ && enabled_ && interval_ms_ > 0; }

void Timer::SetRunning(bool running) {
  auto& all = x::State().timers;
  // The timer is added once only; stopping leaves it in the list with running_ false.
  if (running && std::find(all.begin(), all.end(), this) == all.end()) all.push_back(this);
  running_ = running;
  if (running) Rearm(x::NowMicros());
}

void Timer::Rearm(std::int64_t fromUs) {
  // Example: interval 100 ms starting from the epoch gives 100000 µs, rounded up to 7 ticks, so
  // 109375; 1 ms gives 15625.
  due_us_ = AlignUp(fromUs + static_cast<std::int64_t>(interval_ms_) * 1000);
}

void Timer::Fire(std::int64_t nowUs) {
  // Read before Rearm overwrites due_us_.
  std::int64_t fired_at = due_us_;
  // A late loop does not make the timer catch up with the ticks it missed.
  Rearm(std::max(fired_at, nowUs - static_cast<std::int64_t>(interval_ms_) * 1000));
  // The handler runs after the rearm, so a change to Interval or Enabled made inside it replaces
  // that rearm.
  if (OnTimer) OnTimer();
}

}  // namespace tk
