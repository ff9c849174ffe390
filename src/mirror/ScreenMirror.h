// The screen mirror: the screen context, the capture picture, and one tick's copy and draw.
#pragma once

#include <string>

#include "platform/graphics.h"

extern platform::HDC ScreenDC;
extern platform::TBitmap* CaptureBitmap;

// Takes the screen context and a 24-bit picture of width_arg x height_arg, each parsed with
// the integer text parse (defaults 600 and 200) and passed on unchecked.
void SetUpCapture(const std::string& width_arg, const std::string& height_arg);

// Copies the screen rectangle at (0,0) into the picture and stretches it over the canvas.
void CaptureTick(platform::TCanvas* target);

// Frees the picture and gives the screen context back; safe when never set up.
void ReleaseCapture();
