// The windowing toolkit: forms, picture boxes, labels, timers, screen and application objects.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/picture.h"
#include "platform/runtime_error.h"
#include "platform/win32_types.h"

namespace tk {

enum class ScaleMode { vbTwips = 1, vbPixels = 3 };
enum class BorderStyle { vbBSNone = 0, vbFixedSingle = 1 };
enum class WindowState { vbNormal = 0, vbMinimized = 1, vbMaximized = 2 };

// Colours are 0x00BBGGRR; values with the high bit set name a system colour.
using Color = std::uint32_t;
constexpr Color kWindowBackground = 0x80000005u;
constexpr Color kButtonFace = 0x8000000Fu;
constexpr Color Rgb(int r, int g, int b) {
  return static_cast<Color>((r & 0xFF) | ((g & 0xFF) << 8) | ((b & 0xFF) << 16));
}

// Toolkit booleans: true is -1, false is 0.
constexpr std::int16_t kTrue = -1;
constexpr std::int16_t kFalse = 0;

class Form;
class Container;

// A control with a window of its own: a form or a picture box.
class WindowedControl {
 public:
  explicit WindowedControl(std::string name);
  virtual ~WindowedControl();
  WindowedControl(const WindowedControl&) = delete;
  WindowedControl& operator=(const WindowedControl&) = delete;

  const std::string& Name() const { return name_; }
  // The window handle; raises run-time error 91 before the window exists.
  HWND hWnd() const;
  // The device context of the window: a fresh one at each read.
  HDC hDC() const;
  bool HasWindow() const { return window_ != 0; }

  bool Visible() const { return visible_; }
  virtual void SetVisible(bool visible);

  Color BackColor() const { return back_color_; }
  void SetBackColor(Color c);

  // Window procedure currently in force (the toolkit's own one until a hook replaces it).
  PROCADDR Procedure() const { return procedure_; }
  void SetProcedure(PROCADDR p) { procedure_ = p; }

  // Geometry of the window in pixels, relative to its parent window.
  int PixelLeft() const { return px_left_; }
  int PixelTop() const { return px_top_; }
  int PixelWidth() const { return px_width_; }
  int PixelHeight() const { return px_height_; }

  // Events that the toolkit's own window procedure raises for this window.
  virtual void RaisePaint() {}
  virtual void RaiseKeyDown(std::int16_t keyCode, std::int16_t shift) { (void)keyCode, (void)shift; }
  virtual void RaiseMouseMove(std::int16_t button, std::int16_t shift, float x, float y) {
    (void)button, (void)shift, (void)x, (void)y;
  }
  virtual void RaiseClose() {}

  Form* OwnerForm();
  Container* Parent() const { return parent_; }

 protected:
  friend class Container;
  friend class Form;
  void SetPixelGeometry(int left, int top, int width, int height);
  bool HasNoArea() const { return px_width_ <= 0 || px_height_ <= 0; }
  void CreateWindowTree(std::uint32_t parentWindow);
  void DestroyWindowTree();
  void ForgetWindows();
  virtual void CreateOwnWindow(std::uint32_t parentWindow) = 0;
  virtual void AfterCreate() {}

  std::string name_;
  Container* parent_ = nullptr;
  std::uint32_t window_ = 0;
  bool visible_ = true;
  Color back_color_ = kWindowBackground;
  PROCADDR procedure_ = 0;
  int px_left_ = 0, px_top_ = 0, px_width_ = 0, px_height_ = 0;
};

class Label;
class Timer;

// A windowed control that holds other controls and has a coordinate scale.
class Container : public WindowedControl {
 public:
  using WindowedControl::WindowedControl;

  ScaleMode GetScaleMode() const { return scale_mode_; }
  void SetScaleMode(ScaleMode m) { scale_mode_ = m; }
  // Inner (client) size in the scale unit.
  float ScaleWidth() const;
  float ScaleHeight() const;
  // Client size in pixels.
  virtual int ClientPixelWidth() const { return px_width_; }
  virtual int ClientPixelHeight() const { return px_height_; }
  // Offset of the client area inside the window (a frame's width).
  virtual int ClientOffset() const { return 0; }

  // Conversions between the scale unit and pixels.
  double ToPixelsX(double v) const;
  double ToPixelsY(double v) const;
  double FromPixelsX(double px) const;
  double FromPixelsY(double px) const;

  // Children, picture boxes in stacking order (topmost first); labels drawn on this container.
  void AddChild(WindowedControl* child);
  void AddLabel(Label* label);
  void AddTimer(Timer* timer);
  const std::vector<WindowedControl*>& Children() const { return children_; }
  const std::vector<Label*>& Labels() const { return labels_; }
  const std::vector<Timer*>& Timers() const { return timers_; }

  void DrawLabels();

 protected:
  friend class WindowedControl;
  ScaleMode scale_mode_ = ScaleMode::vbTwips;
  std::vector<WindowedControl*> children_;
  std::vector<Label*> labels_;
  std::vector<Timer*> timers_;
};

// A picture box: a child window that can show a picture and raises Paint, KeyDown, MouseMove.
class PictureBox : public Container {
 public:
  explicit PictureBox(std::string name);

  BorderStyle GetBorderStyle() const { return border_; }
  void SetBorderStyle(BorderStyle b);
  // Hiding the box lets its picture's decoded pixels go; the next show decodes them again.
  void SetVisible(bool visible) override;
  void SetPicture(std::optional<Picture> p);
  const std::optional<Picture>& GetPicture() const { return picture_; }

  // Placement in the container's scale unit; the outer size, frame included.
  float Left() const;
  float Top() const;
  float Width() const;
  float Height() const;
  void SetLeft(float v);
  void SetTop(float v);
  void SetWidth(float v);
  void SetHeight(float v);
  void Move(float left, float top, float width, float height);

  // Gives this box the keyboard focus when the program holds the focus.
  void SetFocus();

  int ClientPixelWidth() const override;
  int ClientPixelHeight() const override;
  int ClientOffset() const override;

  std::function<void()> OnPaint;
  std::function<void(std::int16_t& keyCode, std::int16_t& shift)> OnKeyDown;
  std::function<void(std::int16_t button, std::int16_t shift, float x, float y)> OnMouseMove;

  void RaisePaint() override;
  void RaiseKeyDown(std::int16_t keyCode, std::int16_t shift) override;
  void RaiseMouseMove(std::int16_t button, std::int16_t shift, float x, float y) override;

 protected:
  void CreateOwnWindow(std::uint32_t parentWindow) override;
  void ApplyGeometry();
  void DrawFrameAndPicture();

  BorderStyle border_ = BorderStyle::vbFixedSingle;
  std::optional<Picture> picture_;
  // Placement in the container's unit, kept as set (it may be negative or fractional).
  double left_ = 0, top_ = 0, width_ = 100, height_ = 100;
};

// A windowless label drawn on its container.
class Label {
 public:
  explicit Label(std::string name) : name_(std::move(name)) {}
  std::string caption;
  Color fore_color = Rgb(0, 0, 0);
  bool transparent = true;
  std::string font_family = "DejaVu Sans";
  double font_points = 8.25;
  bool bold = false;
  bool italic = false;
  double left = 0, top = 0;  // container units
  bool visible = true;
  const std::string& Name() const { return name_; }

 private:
  std::string name_;
};

// A timer of a form: ticks while enabled and while its form is loaded.
class Timer {
 public:
  explicit Timer(std::string name) : name_(std::move(name)) {}
  ~Timer();
  Timer(const Timer&) = delete;
  Timer& operator=(const Timer&) = delete;

  int Interval() const { return interval_ms_; }
  void SetInterval(int ms);
  bool Enabled() const { return enabled_; }
  void SetEnabled(bool e);
  std::function<void()> OnTimer;
  const std::string& Name() const { return name_; }

  // Used by the message loop.
  bool Armed() const;
  std::int64_t DueMicros() const { return due_us_; }
  void Fire(std::int64_t nowUs);
  void SetRunning(bool running);

 private:
  // Sets the next tick one interval after `fromUs`, on the system timer's granule.
  void Rearm(std::int64_t fromUs);
  std::string name_;
  int interval_ms_ = 0;
  bool enabled_ = true;
  bool running_ = false;  // the owning form is loaded
  std::int64_t due_us_ = 0;
};

// A form: a top-level window with the events of its life-cycle.
class Form : public Container {
 public:
  explicit Form(std::string name);
  ~Form() override;

  // Properties.
  const std::string& Caption() const { return caption_; }
  void SetCaption(const std::string& c);
  BorderStyle GetBorderStyle() const { return border_; }
  void SetBorderStyle(BorderStyle b) { border_ = b; }
  WindowState GetWindowState() const { return window_state_; }
  void SetWindowState(WindowState s) { window_state_ = s; }
  bool ShowInTaskbar() const { return show_in_taskbar_; }
  void SetShowInTaskbar(bool v) { show_in_taskbar_ = v; }
  void SetMaxButton(bool v) { max_button_ = v; }
  void SetMinButton(bool v) { min_button_ = v; }
  void SetKeyPreview(bool v) { key_preview_ = v; }
  void SetAutoRedraw(bool v) { auto_redraw_ = v; }
  // Centre of the screen when first shown.
  void SetStartUpCentre(bool v) { start_centre_ = v; }

  // Outer placement in twips.
  float Left() const;
  float Top() const;
  float Width() const;
  float Height() const;
  void SetLeft(float twips);
  void SetTop(float twips);
  void SetWidth(float twips);
  void SetHeight(float twips);
  void Move(float left, float top, float width, float height);
  // Design size of the client area in twips (used before Load changes it).
  void SetDesignClient(float left, float top, float width, float height);

  bool Loaded() const { return loaded_; }
  // Creates the form's windows, unmapped, without loading it; Load then uses them.
  void CreateWindows();
  // The toolkit's Load statement: creates the windows and raises Load; the form stays hidden.
  void Load();
  // Loads when needed, then shows the form modeless.
  void Show();
  void Hide();
  // The toolkit's Unload statement: raises Unload (which may cancel) and destroys the windows.
  void Unload();

  // Events; a form class overrides those it handles.
  virtual void Form_Load() {}
  virtual void Form_Resize() {}
  virtual void Form_Activate() {}
  virtual void Form_Deactivate() {}
  virtual void Form_Unload(std::int16_t& cancel) { (void)cancel; }
  virtual void Form_Terminate() {}

  void RaiseClose() override;
  void RaisePaint() override;
  // Called by the toolkit when the window changes size from outside (a window manager).
  void OnExternalSize(int width, int height);
  // Called by the toolkit when the screen's size changed and no window manager follows it: a
  // maximized form is laid out over the new screen as when it was shown.
  void FollowScreenSize();
  void OnMapped();
  void RaiseActivate() { Form_Activate(); }
  void RaiseDeactivate() { Form_Deactivate(); }
  void RaiseTerminate();

 protected:
  void CreateOwnWindow(std::uint32_t parentWindow) override;
  void ApplyGeometry(bool raiseResize);
  // Moves a maximized form over the whole screen, when it does not already cover it.
  void CoverScreen();

 private:
  std::string caption_;
  BorderStyle border_ = BorderStyle::vbFixedSingle;
  WindowState window_state_ = WindowState::vbNormal;
  bool show_in_taskbar_ = true;
  bool max_button_ = true, min_button_ = true;
  bool key_preview_ = false, auto_redraw_ = false;
  bool start_centre_ = false;
  bool loaded_ = false;
  bool activate_on_map_ = false;
  bool terminated_ = false;
  double left_tw_ = 0, top_tw_ = 0, width_tw_ = 0, height_tw_ = 0;
};

// The screen object.
struct Screen {
  static float Width();   // twips
  static float Height();  // twips
  static float TwipsPerPixelX();
  static float TwipsPerPixelY();
  static int PixelWidth();
  static int PixelHeight();
};

// The application object.
struct App {
  static std::string Title();
  static void SetTitle(const std::string& title);
  static bool TaskVisible();
  static void SetTaskVisible(bool visible);
  static std::string Path();     // folder of the program file
  static std::string EXEName();  // program file name without its extension
};

// Message box; buttons: 0 = OK only, +16 critical icon. Returns the button pressed (1 = OK).
int MsgBox(const std::string& prompt, int buttons = 0, const std::string& title = "");

// Opens the display once; false when there is none.
bool StartToolkit();
// Runs the message loop until no form is loaded, then raises Terminate on the forms.
void RunMessageLoop();
// Handles the events already queued and the timers that are due, then returns.
void DoEvents();
// Ends the process at once: no further event of any form runs.
[[noreturn]] void End(int status = 0);
// True while any form is loaded.
bool AnyFormLoaded();

}  // namespace tk
