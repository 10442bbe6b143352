// The screen-saver switch on the command line and the branch it selects.
#include "host/switch_reading.h"

namespace host {

// Joins argv[1] onward with one blank between them, so {"prog", "/p", "123"} gives "/p 123"; argc
// of 1 or less gives the empty text.
std::string ArgumentText(int argc, const char* const* argv) {
  std::string text;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) text.push_back(' ');
    text += argv[i];
  }
  return text;
}

// The empty text picks the full-screen switch; otherwise substr takes at most two characters, so
// "/p 123" gives "/P" and "/" stays "/".
std::string SwitchOf(std::string_view argumentText) {
  if (argumentText.empty()) return "/S";
  std::string sw(argumentText.substr(0, 2));
  for (char& c : sw) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return sw;
}

// Any text that matches none of the four exactly, a one-character switch included, gives None.
Branch Dispatch(std::string_view switchText) {
  if (switchText == "/C") return Branch::Settings;
  if (switchText == "/S") return Branch::FullScreen;
  if (switchText == "/P") return Branch::Preview;
  if (switchText == "/A") return Branch::Password;
  return Branch::None;
}

}  // namespace host
