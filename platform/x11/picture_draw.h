// Drawing of pictures, frames and labels into the toolkit's windows.
#pragma once

#include <X11/Xlib.h>

#include "platform/picture.h"
#include "platform/toolkit.h"

namespace plat::x11 {

// Draws the picture with its top-left corner at (x, y), cut off outside a clipW x clipH area.
void DrawPicture(Window w, const tk::Picture& picture, int x, int y, int clipW, int clipH);
// The picture box's standard single frame: a sunken edge two pixels wide inside the window.
void DrawSunkenFrame(Window w, int width, int height);
// One label's caption with its top-left corner at (x, y).
void DrawLabelText(Window w, const tk::Label& label, int x, int y);

}  // namespace plat::x11
