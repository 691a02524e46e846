// Drawing primitives on the window's pixels (cairo image surface over the
// window layer's canvas, antialiasing off).
#include "plugins/nuvex_win/canvas.h"
#include "support/cp437.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace nuvex_win {
namespace {

// The surface wrapping the canvas, kept while the canvas stays the same.
cairo_surface_t* g_surface = nullptr;
// Serial of the canvas that g_surface wraps. target_begin compares it with the current canvas: the
// surface borrows the canvas's pixels, so it must not outlive a change of canvas.
unsigned long g_surface_serial = 0;

// Destroys the cairo wrapper but not the pixels, which cairo doesn't own. Without a surface it
// merely clears the two variables.
void drop_surface() {
  if (g_surface) cairo_surface_destroy(g_surface);
  g_surface = nullptr;
  g_surface_serial = 0;
}

// Grows the target's changed box, which target_end presents; it draws nothing. Edges are rounded
// outwards and clipped, with the right and bottom exclusive: 2.3 to 5.1 covers pixels 2 to 5 and
// is stored as 2 and 6.
void touch(Target& t, double x0, double y0, double x1, double y1) {
  int ix0 = int(std::floor(x0)), iy0 = int(std::floor(y0));
  int ix1 = int(std::ceil(x1)), iy1 = int(std::ceil(y1));
  ix0 = std::max(ix0, 0);
  iy0 = std::max(iy0, 0);
  ix1 = std::min(ix1, t.canvas->width);
  iy1 = std::min(iy1, t.canvas->height);
  // A box wholly off the canvas leaves the target untouched, so it causes no present.
  if (ix0 >= ix1 || iy0 >= iy1) return;
  if (!t.touched) {
    t.x0 = ix0;
    t.y0 = iy0;
    t.x1 = ix1;
    t.y1 = iy1;
    t.touched = true;
    return;
  }
  t.x0 = std::min(t.x0, ix0);
  t.y0 = std::min(t.y0, iy0);
  t.x1 = std::max(t.x1, ix1);
  t.y1 = std::max(t.y1, iy1);
}

// The stride is in bytes, so the offset is added to a char pointer before going back to pixels.
inline uint32_t* row(Target& t, int y) {
  return reinterpret_cast<uint32_t*>(reinterpret_cast<char*>(t.canvas->pixels) + size_t(y) * size_t(t.canvas->stride));
}

// Writes past cairo, dropping points off the canvas. The caller has to flush the surface before
// and call touch after.
inline void plot(Target& t, int x, int y, uint32_t argb) {
  if (x < 0 || y < 0 || x >= t.canvas->width || y >= t.canvas->height) return;
  row(t, y)[x] = argb;
}

// A fresh context starts with no transform, path or dash from earlier drawing. Pair it with done,
// which destroys it.
cairo_t* context(Target& t) {
  cairo_surface_flush(t.surface);
  cairo_t* cr = cairo_create(t.surface);
  cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
  return cr;
}

// The flush completes cairo's pending drawing, so that later direct pixel writes land on top of
// it.
void done(Target& t, cairo_t* cr) {
  cairo_destroy(cr);
  cairo_surface_flush(t.surface);
}

// Splits 0xRRGGBB into fractions: 0xFF8000 gives 1.0, about 0.5 and 0. The top byte is ignored and
// the colour is opaque.
void source(cairo_t* cr, uint32_t rgb) {
  cairo_set_source_rgb(cr, ((rgb >> 16) & 0xFF) / 255.0, ((rgb >> 8) & 0xFF) / 255.0, (rgb & 0xFF) / 255.0);
}

// Dash patterns of one-pixel pens, in pixels along the line: on, off, ...
const int kDash[] = {18, 6};
const int kDot[] = {3, 3};
const int kDashDot[] = {9, 6, 3, 6};

// Null steps mean a solid line. The period must equal the sum of the steps, as 9 + 6 + 3 + 6 = 24
// for kDashDot, or pattern_on loses its place.
struct Pattern {
  const int* steps = nullptr;
  int count = 0;
  int period = 0;
};

// Counts and periods are written by hand, so change them together with the arrays above.
Pattern pattern(PenStyle s) {
  switch (s) {
    case PenStyle::dash: return {kDash, 2, 24};
    case PenStyle::dot: return {kDot, 2, 6};
    case PenStyle::dashdot: return {kDashDot, 4, 24};
    default: return {};
  }
}

// Walks the steps from the start of the period; even entries are on, odd ones off. Dash at step
// 20: 20 is past the 18 on, leaving 2, which lies within the 6 off. Step 24 wraps to 0 and is on
// again.
bool pattern_on(const Pattern& p, long step) {
  if (!p.steps) return true;
  long pos = step % p.period;
  for (int i = 0; i < p.count; ++i) {
    if (pos < p.steps[i]) return (i % 2) == 0;
    pos -= p.steps[i];
  }
  return true;
}

void set_dash(cairo_t* cr, PenStyle s, double width) {
  Pattern p = pattern(s);
  if (!p.steps) {
    cairo_set_dash(cr, nullptr, 0, 0);
    return;
  }
  // Four entries fit the longest pattern; a longer one needs a bigger array. Steps grow with the
  // pen, so a dash at width 3 is 54 on and 18 off.
  double d[4];
  for (int i = 0; i < p.count; ++i) d[i] = p.steps[i] * width;
  cairo_set_dash(cr, d, p.count, 0);
}

// Strokes the current path with a pen and marks what it covers.
void stroke_with(Target& t, cairo_t* cr, const Pen& pen) {
  double w = std::max(pen.width, 1);
  cairo_set_line_width(cr, w);
  set_dash(cr, pen.style, w);
  source(cr, pen.rgb);
  double x0, y0, x1, y1;
  // Measured before the stroke, because cairo_stroke clears the path. The pixel of margin added
  // below allows for rounding at the edges.
  cairo_stroke_extents(cr, &x0, &y0, &x1, &y1);
  touch(t, x0 - 1, y0 - 1, x1 + 1, y1 + 1);
  cairo_stroke(cr);
}

// Marks the path's extents before filling, since cairo_fill clears the path; preserve keeps it for
// a following stroke.
void fill_with(Target& t, cairo_t* cr, uint32_t rgb, bool preserve) {
  source(cr, rgb);
  double x0, y0, x1, y1;
  cairo_fill_extents(cr, &x0, &y0, &x1, &y1);
  touch(t, x0 - 1, y0 - 1, x1 + 1, y1 + 1);
  if (preserve)
    cairo_fill_preserve(cr);
  else
    cairo_fill(cr);
}

// Builds a unit circle under a scale, then restores the matrix so a later stroke has an even pen
// width. Both radii must be above zero, as cairo rejects a zero scale.
void ellipse_path(cairo_t* cr, double cx, double cy, double rx, double ry) {
  cairo_new_path(cr);
  cairo_save(cr);
  cairo_translate(cr, cx, cy);
  cairo_scale(cr, rx, ry);
  cairo_arc(cr, 0, 0, 1, 0, 2 * M_PI);
  cairo_restore(cr);
}

void round_rect_path(cairo_t* cr, double l, double t, double r, double b, double rad) {
  // Keeps opposite corners from overlapping: a 10 by 4 box with radius 5 gets radius 2.
  rad = std::min({rad, (r - l) / 2, (b - t) / 2});
  cairo_new_path(cr);
  if (rad <= 0) {
    cairo_rectangle(cr, l, t, r - l, b - t);
    return;
  }
  // Runs clockwise from the top right corner; cairo joins one arc to the next with a straight
  // edge.
  cairo_arc(cr, r - rad, t + rad, rad, -M_PI / 2, 0);
  cairo_arc(cr, r - rad, b - rad, rad, 0, M_PI / 2);
  cairo_arc(cr, l + rad, b - rad, rad, M_PI / 2, M_PI);
  cairo_arc(cr, l + rad, t + rad, rad, M_PI, 3 * M_PI / 2);
  cairo_close_path(cr);
}

const uint16_t* const kCp437High = kCp437Unicode + 0x80;

bool valid_utf8(const std::string& s, bool& any_high) {
  any_high = false;
  size_t i = 0;
  while (i < s.size()) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      ++i;
      continue;
    }
    any_high = true;
    size_t len = (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
    // Refuses stray continuation bytes, the overlong leads 0xC0 and 0xC1, and sequences cut off by
    // the end. A lone 0xE9 asks for three bytes and fails, which sends to_utf8 to its single-byte
    // reading.
    if (!len || c < 0xC2 || i + len > s.size()) return false;
    for (size_t k = 1; k < len; ++k)
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    i += len;
  }
  return true;
}

// Picks the length by range and spreads the bits over the bytes, six per continuation byte: U+2588
// becomes E2 96 88.
void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += char(cp);
  } else if (cp < 0x800) {
    out += char(0xC0 | (cp >> 6));
    out += char(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += char(0xE0 | (cp >> 12));
    out += char(0x80 | ((cp >> 6) & 0x3F));
    out += char(0x80 | (cp & 0x3F));
  } else {
    out += char(0xF0 | (cp >> 18));
    out += char(0x80 | ((cp >> 12) & 0x3F));
    out += char(0x80 | ((cp >> 6) & 0x3F));
    out += char(0x80 | (cp & 0x3F));
  }
}

// The text as UTF-8 for cairo, and its number of characters.
std::string to_utf8(const std::string& text, bool oem, size_t& chars) {
  bool high = false;
  chars = 0;
  // Text that is valid UTF-8 passes unchanged whatever oem says. Continuation bytes are skipped in
  // the count, so it gives characters and not bytes.
  if (valid_utf8(text, high)) {
    for (unsigned char c : text)
      if ((c & 0xC0) != 0x80) ++chars;
    return text;
  }
  std::string out;
  out.reserve(text.size() * 2);
  for (unsigned char c : text) {
    // Here a byte is a character: 0xE9 is looked up in the code page table with oem set, and is
    // U+00E9 without it.
    append_utf8(out, c < 0x80 ? char32_t(c) : oem ? kCp437High[c - 0x80] : char32_t(c));
    ++chars;
  }
  return out;
}

}  // namespace

char32_t cp437(unsigned char c) { return c < 0x80 ? char32_t(c) : kCp437High[c - 0x80]; }

// Unlike to_utf8, this converts every byte through the table even if the text is already UTF-8.
// Table entries are 16 bits wide, so three bytes per character suffice.
std::string cp437_to_utf8(const std::string& text) {
  std::string out;
  out.reserve(text.size() * 3);
  for (unsigned char c : text) append_utf8(out, cp437(c));
  return out;
}

// Call before drawing and finish with target_end. On failure it returns false with the canvas
// still null, so the drawing functions must not be used, though target_end then does nothing.
bool target_begin(Target& t, nvxw_hwnd hwnd, bool overwrite) {
  t = Target{};
  t.hwnd = hwnd;
  const nvxw_canvas* c = overwrite ? nvxw_get_canvas_to_overwrite(hwnd) : nvxw_get_canvas(hwnd);
  if (!c) return false;
  if (!g_surface || g_surface_serial != c->serial) {
    drop_surface();
    cairo_surface_t* s = cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(c->pixels),
                                                             CAIRO_FORMAT_ARGB32, c->width, c->height, c->stride);
    // Cairo reports failure through an error surface, not a null pointer. It is discarded here so
    // that the cache holds working surfaces only.
    if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
      cairo_surface_destroy(s);
      return false;
    }
    g_surface = s;
    g_surface_serial = c->serial;
  }
  t.canvas = c;
  t.surface = g_surface;
  return true;
}

void target_end(Target& t) {
  if (!t.canvas) return;
  if (t.touched) {
    // Tells cairo that pixels may have been written behind its back, before the same box is shown
    // in the window.
    cairo_surface_mark_dirty_rectangle(t.surface, t.x0, t.y0, t.x1 - t.x0, t.y1 - t.y0);
    nvxw_present(t.hwnd, t.x0, t.y0, t.x1 - t.x0, t.y1 - t.y0);
  }
  t.canvas = nullptr;
}

void canvas_unload() { drop_surface(); }

// Clips the box and writes rows directly: x -3 with width 5 fills columns 0 and 1. An empty or
// fully outside box returns before the flush.
void fill_rect(Target& t, int x, int y, int width, int height, uint32_t rgb) {
  int x0 = std::max(x, 0), y0 = std::max(y, 0);
  int x1 = std::min(x + width, t.canvas->width), y1 = std::min(y + height, t.canvas->height);
  if (x0 >= x1 || y0 >= y1) return;
  cairo_surface_flush(t.surface);
  // The format has an alpha byte, which is forced to full so the pixels are opaque.
  uint32_t argb = 0xFF000000u | (rgb & 0xFFFFFF);
  for (int yy = y0; yy < y1; ++yy) std::fill(row(t, yy) + x0, row(t, yy) + x1, argb);
  touch(t, x0, y0, x1, y1);
}

void set_pixel(Target& t, int x, int y, uint32_t rgb) {
  cairo_surface_flush(t.surface);
  plot(t, x, y, 0xFF000000u | (rgb & 0xFFFFFF));
  touch(t, x, y, x + 1, y + 1);
}

void draw_line(Target& t, int x1, int y1, int x2, int y2, const Pen& pen) {
  if (pen.width <= 1) {
    // One-pixel pen: every pixel from the start up to, not including,
    // the end point.
    cairo_surface_flush(t.surface);
    uint32_t argb = 0xFF000000u | (pen.rgb & 0xFFFFFF);
    Pattern p = pattern(pen.style);
    // Integer line stepping with dy held negative, so err weighs both axes. From (0,0) to (3,1),
    // err starts at 2 and the plotted pixels are (0,0), (1,0) and (2,1). A zero-length line plots
    // nothing.
    long dx = std::labs(long(x2) - x1), dy = -std::labs(long(y2) - y1);
    int sx = x1 < x2 ? 1 : -1, sy = y1 < y2 ? 1 : -1;
    long err = dx + dy;
    long x = x1, y = y1, step = 0;
    while (!(x == x2 && y == y2)) {
      // Steps count for pixels off the canvas too, so clipping doesn't shift the dashes.
      if (pattern_on(p, step)) plot(t, int(x), int(y), argb);
      ++step;
      // Taken once before both tests, so that one step can move diagonally.
      long e2 = 2 * err;
      if (e2 >= dy) {
        err += dy;
        x += sx;
      }
      if (e2 <= dx) {
        err += dx;
        y += sy;
      }
    }
    touch(t, std::min(x1, x2), std::min(y1, y2), std::max(x1, x2) + 1, std::max(y1, y2) + 1);
    return;
  }
  // Wide pen: round ends and joins; a zero-length line is a dot.
  cairo_t* cr = context(t);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  // Half a pixel moves the ends from pixel corners to pixel centres.
  cairo_move_to(cr, x1 + 0.5, y1 + 0.5);
  cairo_line_to(cr, x2 + 0.5, y2 + 0.5);
  // Round caps reach half the width past the ends, plus a pixel of margin: width 5 gives 3.5.
  double half = pen.width / 2.0 + 1;
  touch(t, std::min(x1, x2) - half, std::min(y1, y2) - half, std::max(x1, x2) + 1 + half, std::max(y1, y2) + 1 + half);
  cairo_set_line_width(cr, pen.width);
  set_dash(cr, pen.style, pen.width);
  source(cr, pen.rgb);
  cairo_stroke(cr);
  done(t, cr);
}

// Either pen or fill may be null. The fill goes first so that the outline lies over it, and
// swapped corners are put in order.
void draw_ellipse(Target& t, int left, int top, int right, int bottom, const Pen* pen, const uint32_t* fill) {
  if (right < left) std::swap(left, right);
  if (bottom < top) std::swap(top, bottom);
  if (right - left <= 1 || bottom - top <= 1) {
    // Too thin for a curve: the box itself.
    uint32_t c = pen ? pen->rgb : fill ? *fill : 0;
    if (pen || fill) fill_rect(t, left, top, std::max(right - left, 1), std::max(bottom - top, 1), c);
    return;
  }
  cairo_t* cr = context(t);
  double cx = (left + right) / 2.0, cy = (top + bottom) / 2.0;
  double rx = (right - left) / 2.0, ry = (bottom - top) / 2.0;
  if (fill) {
    ellipse_path(cr, cx, cy, rx, ry);
    fill_with(t, cr, *fill, false);
  }
  if (pen) {
    // Draws the outline through pixel centres: in a box 10 wide the radius goes from 5 to 4.5, so
    // a one-pixel stroke just reaches the box's edge.
    double inset = 0.5;
    ellipse_path(cr, cx, cy, std::max(rx - inset, 0.5), std::max(ry - inset, 0.5));
    stroke_with(t, cr, *pen);
  }
  done(t, cr);
}

void draw_round_rect(Target& t, int left, int top, int right, int bottom, int corner, const Pen& pen, uint32_t fill) {
  if (right < left) std::swap(left, right);
  if (bottom < top) std::swap(top, bottom);
  cairo_t* cr = context(t);
  // The corner is a diameter: 8 gives radius 4 for the fill and 3.5 for the outline, which is
  // inset by half a pixel.
  double rad = std::max(corner, 0) / 2.0;
  round_rect_path(cr, left, top, right, bottom, rad);
  fill_with(t, cr, fill, false);
  round_rect_path(cr, left + 0.5, top + 0.5, right - 0.5, bottom - 0.5, std::max(rad - 0.5, 0.0));
  stroke_with(t, cr, pen);
  done(t, cr);
}

// Places the top left of the text box at (x, y). It measures the face, derives a scale for each
// axis, marks the possibly rotated box, then paints background, glyphs and underline in that
// order.
bool draw_text(Target& t, int x, int y, const std::string& text, bool oem, const TextStyle& st) {
  if (text.empty()) return true;
  size_t chars = 0;
  std::string utf8 = to_utf8(text, oem, chars);
  cairo_t* cr = context(t);
  cairo_font_options_t* fo = cairo_font_options_create();
  // The context's antialias setting doesn't govern glyphs, so it is set here as well. With metric
  // hinting off, advances aren't rounded and scale evenly from the measuring size.
  cairo_font_options_set_antialias(fo, CAIRO_ANTIALIAS_NONE);
  cairo_font_options_set_hint_metrics(fo, CAIRO_HINT_METRICS_OFF);
  cairo_set_font_options(cr, fo);
  cairo_font_options_destroy(fo);
  const char* face = st.mode == TextMode::em && !st.face.empty() ? st.face.c_str() : "DejaVu Sans Mono";
  cairo_select_font_face(cr, face, st.italic ? CAIRO_FONT_SLANT_ITALIC : CAIRO_FONT_SLANT_NORMAL,
                         st.bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
  // Measure the face at a large size, then scale it to what is asked.
  cairo_set_font_size(cr, 100);
  cairo_font_extents_t fe;
  cairo_font_extents(cr, &fe);
  cairo_text_extents_t m;
  cairo_text_extents(cr, "M", &m);
  double line = fe.ascent + fe.descent;
  if (cairo_status(cr) != CAIRO_STATUS_SUCCESS || line <= 0 || m.x_advance <= 0) {
    done(t, cr);
    return false;
  }
  double sx, sy, line_h;
  switch (st.mode) {
    case TextMode::cells:
      // Scales each axis so that an "M" fills the cell width and a line its height. If "M"
      // advances 60 at size 100, a cell 8 wide gives 13.33.
      sx = st.cell_w * 100.0 / m.x_advance;
      sy = st.cell_h * 100.0 / line;
      line_h = st.cell_h;
      break;
    case TextMode::height:
      sy = st.size * 100.0 / line;
      // Without a width, the horizontal scale follows the vertical one and keeps the face's
      // proportions.
      sx = st.width > 0 ? st.width * 100.0 / m.x_advance : sy;
      line_h = st.size;
      break;
    default:
      sx = sy = st.size;
      line_h = line * st.size / 100.0;
      break;
  }
  double baseline = fe.ascent * sy / 100.0;
  cairo_matrix_t fm;
  cairo_matrix_init_scale(&fm, sx, sy);
  cairo_set_font_matrix(cr, &fm);
  double advance;
  if (st.mode == TextMode::cells) {
    // Uses the cell grid and not the measured text, so the background covers whole cells.
    advance = double(chars) * st.cell_w;
  } else {
    cairo_text_extents_t te;
    cairo_text_extents(cr, utf8.c_str(), &te);
    advance = te.x_advance;
  }
  cairo_translate(cr, x, y);
  // The angle is in tenths of a degree, counterclockwise when positive: 900 becomes minus a
  // quarter turn, as cairo turns clockwise with y pointing down.
  if (st.angle != 0) cairo_rotate(cr, -st.angle * M_PI / 1800.0);
  // Mark the cell box, with room for glyphs that reach out of it.
  double bx[4] = {-2, advance + 2, advance + 2, -2}, by[4] = {-2, -2, line_h + 2, line_h + 2};
  double mx0 = 1e18, my0 = 1e18, mx1 = -1e18, my1 = -1e18;
  for (int i = 0; i < 4; ++i) {
    double dx = bx[i], dy = by[i];
    // The corners are converted one by one because a rotated box needs the bounds of all four.
    cairo_user_to_device(cr, &dx, &dy);
    mx0 = std::min(mx0, dx);
    my0 = std::min(my0, dy);
    mx1 = std::max(mx1, dx);
    my1 = std::max(my1, dy);
  }
  touch(t, mx0, my0, mx1, my1);
  if (st.opaque) {
    cairo_rectangle(cr, 0, 0, advance, line_h);
    source(cr, st.bg);
    cairo_fill(cr);
  }
  source(cr, st.fg);
  // Cairo places glyphs on their baseline, so the pen starts an ascent below the top.
  cairo_move_to(cr, 0, baseline);
  cairo_show_text(cr, utf8.c_str());
  if (st.underline) {
    // At line height 32 the underline is 2 thick and starts 2 below the baseline, but is held
    // inside the line's box.
    double thick = std::max(1.0, std::floor(line_h / 14));
    cairo_rectangle(cr, 0, std::min(baseline + std::max(1.0, std::floor(line_h / 16)), line_h - thick), advance, thick);
    cairo_fill(cr);
  }
  // A cairo context keeps its first error, so one check covers the calls above. It has to be read
  // before done destroys the context.
  bool ok = cairo_status(cr) == CAIRO_STATUS_SUCCESS;
  done(t, cr);
  return ok;
}

}  // namespace nuvex_win
