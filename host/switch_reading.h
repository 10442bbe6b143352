// The screen-saver switch on the command line and the branch it selects.
#pragma once

#include <string>
#include <string_view>

namespace host {

// The argument text: what follows the program's path on the command line, less the one blank
// between them. The process receives its arguments already split, so they are joined again with
// single blanks; runs of blanks between arguments are therefore lost, and nothing else is trimmed
// (an empty argument still gives its blank). No arguments give the empty text.
std::string ArgumentText(int argc, const char* const* argv);

// The first two characters of the argument text (the whole text when shorter), upper-cased;
// the empty text gives "/S". Upper-casing is ASCII only, byte by byte: the switches that mean
// anything are ASCII, and a text starting with anything else selects nothing either way.
std::string SwitchOf(std::string_view argumentText);

enum class Branch { Settings, FullScreen, Preview, Password, None };

// Compares the switch with "/C", "/S", "/P" and "/A", in that order, character for character.
Branch Dispatch(std::string_view switchText);

}  // namespace host
