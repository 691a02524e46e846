// Drawing on a window's pixels: the device-context stand-in of the plug-in.
// Primitives follow the pixel rules of the classic GDI calls they replace
// (one-pixel lines leave out their end point, shapes fill up to but not
// including their right and bottom edges, wide pens have round ends) and are
// drawn without antialiasing.
#pragma once

#include "platform/window/window.h"

#include <cstdint>
#include <string>

typedef struct _cairo_surface cairo_surface_t;

namespace nuvex_win {

enum class PenStyle { solid, dash, dot, dashdot };

struct Pen {
  uint32_t rgb = 0;  // 0xRRGGBB
  int width = 0;     // 0 and 1: one pixel
  PenStyle style = PenStyle::solid;
};

// One drawing call's hold on the window's pixels.  Everything drawn through
// it is put on the screen by target_end, limited to the rectangle touched.
struct Target {
  nvxw_hwnd hwnd = 0;
  const nvxw_canvas* canvas = nullptr;
  cairo_surface_t* surface = nullptr;
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // touched rectangle, x1/y1 exclusive
  bool touched = false;
};

// False when the window is gone: the call then draws nothing.
// With `overwrite` the caller replaces every pixel of the canvas (a clear).
bool target_begin(Target& t, nvxw_hwnd hwnd, bool overwrite = false);
void target_end(Target& t);
void canvas_unload();

void fill_rect(Target& t, int x, int y, int width, int height, uint32_t rgb);
void set_pixel(Target& t, int x, int y, uint32_t rgb);
void draw_line(Target& t, int x1, int y1, int x2, int y2, const Pen& pen);
// The ellipse inside the box left..right-1, top..bottom-1; fill may be null
// (outline only), pen may be null (no outline).
void draw_ellipse(Target& t, int left, int top, int right, int bottom, const Pen* pen, const uint32_t* fill);
void draw_round_rect(Target& t, int left, int top, int right, int bottom, int corner, const Pen& pen, uint32_t fill);

enum class TextMode {
  cells,   // the fixed-pitch face, each character filling one cell
  height,  // the fixed-pitch face at a character height
  em       // a named face at an em size
};

struct TextStyle {
  TextMode mode = TextMode::cells;
  std::string face;  // for TextMode::em
  int cell_w = 0, cell_h = 0;
  double size = 0;   // height or em size in pixels
  double width = 0;  // TextMode::height: average character width, 0 automatic
  bool bold = false, italic = false, underline = false;
  double angle = 0;  // tenths of a degree, counter-clockwise
  uint32_t fg = 0, bg = 0;
  bool opaque = true;
};

// Draws a line of text with its top-left corner at (x, y).  `text` is 8-bit:
// UTF-8 when it is valid UTF-8, otherwise code page 437 when `oem`, else
// Latin-1.  Returns false when nothing could be drawn.
bool draw_text(Target& t, int x, int y, const std::string& text, bool oem, const TextStyle& style);
// Code page 437 byte to Unicode.
char32_t cp437(unsigned char c);
// Code page 437 text as UTF-8, every byte taken as its code page 437
// character (for text that must not be guessed as UTF-8).
std::string cp437_to_utf8(const std::string& text);

}  // namespace nuvex_win
