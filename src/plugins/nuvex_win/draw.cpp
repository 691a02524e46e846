// Drawing and text subcommands of `win`, and the colour rules they share.
#include "plugins/nuvex_win/canvas.h"
#include "plugins/nuvex_win/plugin.h"
#include "support/subcommand_table.h"

#include <strings.h>
#include <sys/time.h>
#include <time.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>

namespace nuvex_win {

// Carries out the drawing subcommands of `win` by turning their words into calls on the canvas.
// draw_subcommand finds the handler by argv[1]; the handler reads its arguments from argv[2] on,
// limits them to a usable range and, if it paints, does so between target_begin and target_end.
// When target_begin fails nothing is drawn, yet the handler still reports success. g_draw carries
// the font, text colours, position and cell_mode from one call to the next, so earlier calls such
// as font or gotoxy decide how a later puts looks. compute_grid supplies the column count at which
// box cuts its rows.
DrawState g_draw;

namespace {

constexpr uint32_t kBlack = 0x000000, kGrey = 0xA9A9A9, kBlue = 0x0000FF;
constexpr long kRowBuffer = 6400;  // longest row of a box

// Indexed by the number console_index returns, so the order must match kColourNames.
const uint32_t kConsoleColours[16] = {0x000000, 0x00008B, 0x006400, 0x008B8B, 0x8B0000, 0x808080, 0xFF4500, 0xA9A9A9,
                                      0x808080, 0x0000FF, 0x00FF00, 0x00FFFF, 0xFF0000, 0x800080, 0xFFFF00, 0xFFFFFF};
const char* const kColourNames[16] = {"BLACK",      "DARKBLUE", "DARKGREEN", "DARKCYAN", "DARKRED", "DARKMAGENTA",
                                      "DARKYELLOW", "GREY",     "DARKGREY",  "BLUE",     "GREEN",   "CYAN",
                                      "RED",        "MAGENTA",  "YELLOW",    "WHITE"};

// Digits and signs with at most one "."; such a text reads as its leading
// integer (a bare sign or "." reads as 0).
bool is_numeric(const char* s) {
  // Without this test an empty text would pass the loop below and count as a number.
  if (!*s) return false;
  bool dot = false;
  for (; *s; ++s) {
    if (*s == '.') {
      if (dot) return false;
      dot = true;
    } else if (!isdigit(static_cast<unsigned char>(*s)) && *s != '+' && *s != '-') {
      return false;
    }
  }
  return true;
}

// Tries the extra spellings first, then the name table, then a number; an unknown word gives 7. A
// number is returned unchecked, and parse_colour brings it into range.
long console_index(const char* w) {
  if (name_is(w, "white", NameCase::ignore)) return 15;
  if (name_is(w, "gray", NameCase::ignore) || name_is(w, "grey", NameCase::ignore)) return 7;
  if (name_is(w, "darkgrey", NameCase::ignore) || name_is(w, "darkgray", NameCase::ignore)) return 8;
  for (int i = 0; i < 16; ++i)
    if (!strcasecmp(w, kColourNames[i])) return i;
  if (is_numeric(w)) return read_long(w);
  return 7;
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The colour argument rule.  False when the word is an option ("-..."): the
// caller's default stays.
bool parse_colour(const char* word, uint32_t& rgb) {
  if (!word) return false;
  if (word[0] == '#') {
    const char* p = word + 1;
    while (*p == ' ' || *p == '\t') ++p;
    // The prefix is optional: "#ff8000", "#0xff8000" and "#&hff8000" all give 0xFF8000.
    if ((p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) || (p[0] == '&' && (p[1] == 'h' || p[1] == 'H'))) p += 2;
    uint64_t v = 0;
    // The digits form one number and are not split by channel, so "#fff" is 0x000FFF. Sixteen
    // digits are the most that fit the 64-bit value; a "#" without digits gives black.
    for (int n = 0; n < 16 && hex_digit(*p) >= 0; ++n, ++p) v = v * 16 + uint64_t(hex_digit(*p));
    rgb = uint32_t(v & 0xFFFFFF);
    return true;
  }
  if (word[0] == '-') return false;
  // Only the low byte counts: "257" becomes 1, a table colour, while "300" becomes 44, which lies
  // past the table and gives the grey 0x808080.
  unsigned int index = unsigned(console_index(word)) & 0xFF;
  rgb = index < 16 ? kConsoleColours[index] : 0x808080;
  return true;
}

// A missing word or an option leaves rgb alone, so callers must put their default in it first.
void colour_arg(int argc, char** argv, int i, uint32_t& rgb) {
  if (i < argc) parse_colour(argv[i], rgb);
}

// Scans every word from `from` on; when several styles are given the last one wins.
PenStyle pen_style(int argc, char** argv, int from) {
  PenStyle s = PenStyle::solid;
  for (int i = from; i < argc; ++i) {
    if (name_is(argv[i], "-dash"))
      s = PenStyle::dash;
    else if (name_is(argv[i], "-dot"))
      s = PenStyle::dot;
    else if (name_is(argv[i], "-dotdash"))
      s = PenStyle::dashdot;
  }
  return s;
}

long arg_or(int argc, char** argv, int i, long fallback) { return i < argc ? read_long(argv[i]) : fallback; }

// An option's optional value: the next word, unless it is another option.
bool option_value(int argc, char** argv, int i) { return i + 1 < argc && argv[i + 1][0] != '-'; }

// Only sizes 12, 20 and 88 have a fixed character cell. For other sizes both outputs are set to 0
// and the result is false, so callers must test it before scaling by the cell.
bool cell_size(int font_size, int& w, int& h) {
  switch (font_size) {
    case 20: w = 10, h = 18; return true;
    case 88: w = 58, h = 88; return true;
    case 12: w = 8, h = 12; return true;
    default: w = h = 0; return false;
  }
}

// ---- MT19937, the plug-in's own instance ----------------------------------
struct Mt {
  uint32_t state[624];
  // A value of 624 or more means that no unused words are left and the next mt_next call renews
  // the whole block.
  int index = 625;
  bool seeded = false;
};
Mt g_mt;

void mt_seed(uint32_t s) {
  g_mt.state[0] = s;
  for (int i = 1; i < 624; ++i)
    g_mt.state[i] = 1812433253u * (g_mt.state[i - 1] ^ (g_mt.state[i - 1] >> 30)) + uint32_t(i);
  // Makes the first mt_next call build a fresh block instead of handing out the seed words.
  g_mt.index = 624;
  g_mt.seeded = true;
}

uint32_t mt_next() {
  if (g_mt.index >= 624) {
    // The block is renewed in place and must run upwards: from i = 227 on, (i + 397) % 624 points
    // at words already renewed in this pass, which the generator relies on.
    for (int i = 0; i < 624; ++i) {
      uint32_t y = (g_mt.state[i] & 0x80000000u) | (g_mt.state[(i + 1) % 624] & 0x7FFFFFFFu);
      g_mt.state[i] = g_mt.state[(i + 397) % 624] ^ (y >> 1) ^ ((y & 1u) ? 0x9908B0DFu : 0u);
    }
    g_mt.index = 0;
  }
  uint32_t y = g_mt.state[g_mt.index++];
  y ^= y >> 11;
  y ^= (y << 7) & 0x9D2C5680u;
  y ^= (y << 15) & 0xEFC60000u;
  y ^= y >> 18;
  return y;
}

// Both ends are included and may come in either order. For 5 and 2 the span is 4, so a draw of 10
// gives 2 + 10 % 4 = 4. Equal ends return at once and use up no random number.
uint32_t mt_range(uint32_t a, uint32_t b) {
  if (a == b) return a;
  if (b < a) std::swap(a, b);
  if (!g_mt.seeded) {
    struct timeval tv;
    gettimeofday(&tv, nullptr);
    struct tm utc;
    time_t secs = tv.tv_sec;
    gmtime_r(&secs, &utc);
    // Each factor has 1 added so that none can be zero and wipe out the product. At 4 minutes, 9
    // seconds and 249 milliseconds the seed is 5 * 10 * 250 * 60 = 750000.
    uint32_t s = uint32_t(utc.tm_min + 1) * uint32_t(utc.tm_sec + 1) * uint32_t(tv.tv_usec / 1000 + 1) * 60u;
    mt_seed(s);
  }
  uint32_t span = b - a + 1;
  uint32_t y = mt_next();
  // The span wraps to 0 when the range covers all 32-bit values; the test keeps the modulo below
  // from dividing by zero.
  if (span == 0) return 0;
  return a + y % span;
}

// ---- text ---------------------------------------------------------------------
// The font of `puts` for a font size and an angle.
TextStyle print_style(int font_size, long angle) {
  TextStyle st;
  st.bold = g_draw.bold;
  st.italic = g_draw.italic;
  st.underline = g_draw.underline;
  st.angle = double(angle);
  st.fg = g_draw.text_colour;
  st.bg = g_draw.text_background;
  st.opaque = true;
  // A font name takes precedence over the character cells, even at size 12, 20 or 88. Size 12 with
  // a name gives 12 * 96 / 72 = 16 pixels.
  if (!g_draw.font_name.empty()) {
    st.mode = TextMode::em;
    st.face = g_draw.font_name;
    // Upright text only: the test of the angle comes first, so rotated text skips the cells and is
    // drawn by height with cell_w and cell_h left at 0.
    st.size = font_size * 96.0 / 72.0;  // points at 96 pixels per inch
  } else if (angle == 0 && cell_size(font_size, st.cell_w, st.cell_h)) {
    st.mode = TextMode::cells;
  } else {
    st.mode = TextMode::height;
    st.size = font_size;
    st.width = font_size == 8 ? 8 : 0;
  }
  return st;
}

// Text output of `puts`: the text at a position in cells (cell mode) or
// pixels.
void print_at(Target& t, long px, long py, bool scale, int font_size, long angle, const std::string& text) {
  int cw, ch;
  // At font size 20 the cell position (3, 2) becomes the pixel (30, 36). For a size without a cell
  // the position is used as pixels even when `scale` is set.
  if (scale && cell_size(font_size, cw, ch)) {
    px *= cw;
    py *= ch;
  }
  TextStyle st = print_style(font_size, angle);
  if (!draw_text(t, int(px), int(py), text, true, st)) nvxw_message_box("Error", "TextOut failed in Print");
}

// Single-character output of `box`.
void put_char(Target& t, long col, long row, unsigned char c) {
  TextStyle st;
  st.fg = g_draw.text_colour;
  st.bg = g_draw.text_background;
  int cw, ch;
  if (g_draw.font_size == 36) {
    st.mode = TextMode::height;
    st.size = 36;
    st.bold = true;
  } else if (cell_size(g_draw.font_size, st.cell_w, st.cell_h)) {
    st.mode = TextMode::cells;
  } else {
    st.mode = TextMode::height;
    st.size = g_draw.font_size;
  }
  long px = col, py = row;
  if (cell_size(g_draw.font_size, cw, ch)) {
    px *= cw;
    py *= ch;
  }
  std::string one = cp437_to_utf8(std::string(1, char(c)));
  if (!draw_text(t, int(px), int(py), one, true, st)) nvxw_message_box("Error", "TextOut failed in PutChar");
}

// Prints argv[1], so it may be called only once a subcommand word is known to exist. A null result
// leaves the interpreter's result as it was.
int syntax_error(Interp* interp, int argc, char** argv, const char* result) {
  out("%s %s: Syntax error (argc:%li)\r\n", argv[0], argv[1], long(argc));
  if (result) set_result(interp, result);
  return NUVEX_ERROR;
}

// ---- subcommands -------------------------------------------------------------
int cls(Interp*, int argc, char** argv) {
  uint32_t rgb = kBlack;
  colour_arg(argc, argv, 2, rgb);
  Target t;
  // Passing true is allowed only because the fill below covers the whole canvas. t.canvas starts
  // out null, so its size may be read only after target_begin has succeeded.
  if (target_begin(t, g_win.window, true)) {
    fill_rect(t, 0, 0, t.canvas->width, t.canvas->height, rgb);
    target_end(t);
  }
  return NUVEX_OK;
}

int textcolor(Interp* interp, int argc, char** argv) {
  if (argc < 3) {
    g_draw.text_colour = kGrey;
    g_draw.text_background = kBlack;
  } else {
    // The background goes back to black on each call, so it has to be given again together with a
    // new text colour. An option in place of the text colour keeps the old one.
    g_draw.text_background = kBlack;
    parse_colour(argv[2], g_draw.text_colour);
    if (argc > 3) parse_colour(argv[3], g_draw.text_background);
  }
  set_result(interp, "1");
  return NUVEX_OK;
}

// Words are applied from left to right, so a later one overrides an earlier one. Unknown words,
// and -name or -size without a value, are skipped.
int font(Interp*, int argc, char** argv) {
  for (int i = 2; i < argc; ++i) {
    const char* a = argv[i];
    if (name_is(a, "-bold"))
      g_draw.bold = true;
    else if (name_is(a, "-italic"))
      g_draw.italic = true;
    else if (name_is(a, "-underline"))
      g_draw.underline = true;
    else if (name_is(a, "-normal"))
      g_draw.bold = g_draw.italic = g_draw.underline = false;
    else if (name_is(a, "-clear")) {
      // Underline is not touched here; -normal is what ends it.
      g_draw.bold = g_draw.italic = false;
      g_draw.font_name.clear();
    } else if (name_is(a, "-name") && i + 1 < argc) {
      // An empty name keeps the current font, but its word is still used up.
      if (argv[i + 1][0]) g_draw.font_name = argv[i + 1];
      ++i;
    } else if (name_is(a, "-size") && i + 1 < argc) {
      // The lower limit also keeps compute_grid, which divides by the font size, from meeting a
      // zero set here.
      g_draw.font_size = int(std::clamp(read_long(argv[++i]), 4L, 100000L));
    }
  }
  return NUVEX_OK;
}

// Script positions count from 1 and are stored from 0, so column 4 is kept as 3. With -t the
// stored position is in pixels: at font size 20, column 4 and row 3 become 30 and 36.
int gotoxy(Interp* interp, int argc, char** argv) {
  if (argc < 4) return syntax_error(interp, argc, argv, "");
  long col = read_long(argv[2]) - 1, row = read_long(argv[3]) - 1;
  bool pixel = false;
  for (int i = 3; i < argc; ++i)
    if (name_is(argv[i], "-t")) pixel = true;
  if (!pixel) {
    g_draw.cell_mode = 1;
    g_draw.pos_x = std::max(col, 0L);
    g_draw.pos_y = std::max(row, 0L);
  } else {
    int cw, ch;
    // For a font size without a cell, -t leaves the position unchanged.
    if (cell_size(g_draw.font_size, cw, ch)) {
      g_draw.pos_x = std::max(col, 0L) * cw;
      g_draw.pos_y = std::max(row, 0L) * ch;
    }
  }
  return NUVEX_OK;
}

int setpos(Interp*, int argc, char** argv) {
  if (argc < 4) {
    out("%s: Syntax error '%s' (argc=%li)\r\n", argv[0], argv[1], long(argc));
    return NUVEX_ERROR;
  }
  // From here on puts takes the position as pixels. The arguments count from 1, as in gotoxy.
  g_draw.cell_mode = 0;
  g_draw.pos_x = std::max(read_long(argv[2]) - 1, 0L);
  g_draw.pos_y = std::max(read_long(argv[3]) - 1, 0L);
  return NUVEX_OK;
}

// Gives n cells in pixels: at font size 20, xpos 3 is 30 and ypos 3 is 54. A font size without a
// cell gives 0, and n is at least 1.
int cell_pos(Interp* interp, int argc, char** argv, bool x) {
  if (argc < 3) {
    set_result(interp, "nuvex_win: Unknown error");
    return NUVEX_ERROR;
  }
  long n = std::max(read_long(argv[2]), 1L);
  int cw, ch;
  long size = cell_size(g_draw.font_size, cw, ch) ? (x ? cw : ch) : 0;
  set_result(interp, format("%li", n * size));
  return NUVEX_OK;
}

int print_text(Interp* interp, int argc, char** argv) {
  if (argc < 3) {
    out("%s %s: Syntax error (argc:%li)\r\n", argv[0], argv[1], long(argc));
    set_result(interp, "");
    // A missing text prints the syntax message but, unlike the other subcommands, does not fail.
    return NUVEX_OK;
  }
  int size = g_draw.font_size;
  bool sized = false;
  long angle = 0;
  // Options are read strictly in pairs, so a last word without a value is ignored and an unknown
  // option takes its value with it.
  for (int i = 3; i + 1 < argc; i += 2) {
    if (name_is(argv[i], "-size")) {
      size = int(std::clamp(read_long(argv[i + 1]), 4L, 100000L));
      sized = true;
    } else if (name_is(argv[i], "-rot")) {
      angle = std::max(read_long(argv[i + 1]), 0L);
    }
  }
  g_checkpoint = 400;
  Target t;
  if (target_begin(t, g_win.window)) {
    // With -size the position is taken as pixels even in cell mode. The position is not moved on
    // after the text, so a second puts starts at the same place.
    print_at(t, g_draw.pos_x, g_draw.pos_y, !sized && g_draw.cell_mode == 1, size, angle, argv[2]);
    target_end(t);
  }
  return NUVEX_OK;
}

int box(Interp* interp, int argc, char** argv) {
  if (argc < 6) return syntax_error(interp, argc, argv, "0");
  long x = std::max(read_long(argv[2]) - 1, 0L), y = std::max(read_long(argv[3]) - 1, 0L);
  long width = std::max(read_long(argv[4]), 0L), height = std::clamp(read_long(argv[5]), 0L, 256L);
  uint32_t fg = kGrey, bg = kBlack;
  colour_arg(argc, argv, 6, fg);
  colour_arg(argc, argv, 7, bg);
  bool single = false, solid = false, nofill = false;
  for (int i = 6; i < argc; ++i) {
    if (name_is(argv[i], "-single"))
      single = true;
    else if (name_is(argv[i], "-solid"))
      solid = true;
    else if (name_is(argv[i], "-nofill"))
      nofill = true;
  }
  // Stays set after the box, so the next puts reads its position as cells.
  g_draw.cell_mode = 1;
  unsigned char hz = single ? 196 : 205, vt = single ? 179 : 186;
  unsigned char tl = single ? 218 : 201, tr = single ? 191 : 187;
  unsigned char bl = single ? 192 : 200, br = single ? 217 : 188;
  // Applied last, so -solid wins over -single.
  if (solid) hz = vt = tl = tr = bl = br = 219;
  // Rows stop at the right edge of the text grid (and never exceed the
  // row buffer); cells beyond it are not drawn.
  long room = g_draw.columns > 0 ? std::min(g_draw.columns - x, kRowBuffer) : kRowBuffer;
  // A box that starts right of the grid gets no room at all instead of a negative count, and
  // nothing of it is drawn.
  room = std::max(room, 0L);
  uint32_t keep_fg = g_draw.text_colour, keep_bg = g_draw.text_background;
  // print_at and put_char take their colours from g_draw, so the box colours are put there for the
  // drawing and the caller's are restored at the end. An early return in between would leave the
  // box colours set.
  g_draw.text_colour = fg;
  g_draw.text_background = bg;
  g_checkpoint = 500;
  Target t;
  if (target_begin(t, g_win.window)) {
    auto row_out = [&](long r, unsigned char first, unsigned char mid, unsigned char last) {
      std::string s;
      long n = std::min(width, room);
      s.reserve(size_t(n));
      // The last character is judged by the full width, not the clipped one. With 81 columns and x
      // = 75 the room is 6, so a box of width 10 shows six characters and no right edge.
      for (long i = 0; i < n; ++i) s += char(i == 0 ? first : i == width - 1 ? last : mid);
      // The row is code page 437 whatever its bytes happen to spell.
      if (!s.empty()) print_at(t, x, r, true, g_draw.font_size, 0, cp437_to_utf8(s));
    };
    auto char_out = [&](long col, long r, unsigned char c) {
      // The same limit as for the rows: with -nofill a right edge beyond the grid is left out.
      if (col - x < room) put_char(t, col, r, c);
    };
    // The thin cases come first because corners need at least two rows and two columns; a single
    // row or column is drawn with the plain line character.
    if (width == 0 || height == 0) {
      // an empty box
    } else if (width == 1) {
      for (long i = 0; i < height; ++i) char_out(x, y + i, vt);
    } else if (height == 1) {
      row_out(y, hz, hz, hz);
    } else {
      row_out(y, tl, hz, tr);
      for (long i = 1; i < height - 1; ++i) {
        // With -nofill only the two side characters are drawn and the cells between keep their
        // pixels; otherwise spaces paint them in the background colour.
        if (nofill) {
          char_out(x, y + i, vt);
          char_out(x + width - 1, y + i, vt);
        } else {
          row_out(y + i, vt, ' ', vt);
        }
      }
      row_out(y + height - 1, bl, hz, br);
    }
    target_end(t);
  }
  g_draw.text_colour = keep_fg;
  g_draw.text_background = keep_bg;
  set_result(interp, "1");
  return NUVEX_OK;
}

// Takes pixels counted from 0, unlike setpos, which subtracts 1. cell_mode is not changed.
int moveto(Interp* interp, int argc, char** argv) {
  if (argc < 4) return syntax_error(interp, argc, argv, "0");
  g_draw.pos_x = std::max(read_long(argv[2]), 0L);
  g_draw.pos_y = std::max(read_long(argv[3]), 0L);
  set_result(interp, "1");
  return NUVEX_OK;
}

// Shared by line and lineto, which report "1" even when the window is gone.
void line_out(int x1, int y1, int x2, int y2, const Pen& pen) {
  g_checkpoint = 600;
  Target t;
  if (target_begin(t, g_win.window)) {
    draw_line(t, x1, y1, x2, y2, pen);
    target_end(t);
  }
}

int line(Interp* interp, int argc, char** argv) {
  if (argc < 6) return syntax_error(interp, argc, argv, "0");
  int x1 = int(std::max(read_long(argv[2]), 0L)), y1 = int(std::max(read_long(argv[3]), 0L));
  int x2 = int(std::max(read_long(argv[4]), 0L)), y2 = int(std::max(read_long(argv[5]), 0L));
  Pen pen;
  pen.rgb = kBlack;
  colour_arg(argc, argv, 6, pen.rgb);
  pen.width = int(std::clamp(arg_or(argc, argv, 7, 0), 0L, 100000L));
  pen.style = pen_style(argc, argv, 6);
  line_out(x1, y1, x2, y2, pen);
  set_result(interp, "1");
  return NUVEX_OK;
}

int lineto(Interp* interp, int argc, char** argv) {
  if (argc < 4) return syntax_error(interp, argc, argv, "0");
  int x = int(std::max(read_long(argv[2]), 0L)), y = int(std::max(read_long(argv[3]), 0L));
  Pen pen;
  pen.rgb = kBlack;
  colour_arg(argc, argv, 4, pen.rgb);
  pen.width = int(std::clamp(arg_or(argc, argv, 5, 0), 0L, 100000L));
  pen.style = pen_style(argc, argv, 6);
  // The stored position is only read, so repeated lineto calls all start at the same point until
  // another subcommand moves it.
  line_out(int(g_draw.pos_x), int(g_draw.pos_y), x, y, pen);
  set_result(interp, "1");
  return NUVEX_OK;
}

int circle(Interp* interp, int argc, char** argv) {
  if (argc < 4) return syntax_error(interp, argc, argv, "0");
  int x = int(std::max(read_long(argv[2]), 0L)), y = int(std::max(read_long(argv[3]), 0L));
  uint32_t outline = kGrey;
  colour_arg(argc, argv, 4, outline);
  int diameter = argc > 5 ? int(std::clamp(read_long(argv[5]), 2L, 100000L)) : 1;
  bool filled = false;
  uint32_t fill = outline;
  for (int i = 4; i < argc; ++i) {
    if (name_is(argv[i], "-fill")) {
      filled = true;
      fill = outline;
      // Without a colour of its own, -fill uses the outline colour.
      if (option_value(argc, argv, i)) parse_colour(argv[++i], fill);
    }
  }
  g_checkpoint = 700;
  Target t;
  if (target_begin(t, g_win.window)) {
    if (filled && fill == outline) {
      // A line of no length with a wide pen is a full disc, because wide pens have round ends; the
      // pen width is the diameter.
      draw_line(t, x, y, x, y, Pen{outline, diameter, PenStyle::solid});
    } else {
      int r = diameter / 2;
      Pen pen{outline, 1, pen_style(argc, argv, 4)};
      // The right and bottom edges are exclusive: diameter 7 gives r = 3 and covers x - 3 to x +
      // 3. An even diameter reaches one pixel further left and up, as 8 covers x - 4 to x + 3.
      draw_ellipse(t, x - r, y - r, x - r + diameter, y - r + diameter, &pen, filled ? &fill : nullptr);
    }
    target_end(t);
  }
  set_result(interp, "1");
  return NUVEX_OK;
}

int ellipse(Interp* interp, int argc, char** argv) {
  if (argc < 6) {
    set_result(interp, "nuvex_win: Unknown error");
    return NUVEX_ERROR;
  }
  // The limit of 1 << 24 keeps sums such as x + w well inside an int.
  int x = int(std::clamp(read_long(argv[2]), 1L, 1L << 24)), y = int(std::clamp(read_long(argv[3]), 1L, 1L << 24));
  int w = int(std::clamp(read_long(argv[4]), 1L, 1L << 24)), h = int(std::clamp(read_long(argv[5]), 1L, 1L << 24));
  Pen pen;
  pen.rgb = kBlue;
  colour_arg(argc, argv, 6, pen.rgb);
  pen.width = int(std::clamp(arg_or(argc, argv, 7, 1), 0L, 100000L));
  pen.style = pen_style(argc, argv, 6);
  // The ellipse is filled in every case; -fill only changes the colour.
  uint32_t fill = kBlue;
  for (int i = 6; i < argc; ++i)
    if (name_is(argv[i], "-fill") && i + 1 < argc) parse_colour(argv[++i], fill);
  g_checkpoint = 800;
  Target t;
  if (target_begin(t, g_win.window)) {
    draw_ellipse(t, x, y, x + w, y + h, &pen, &fill);
    target_end(t);
  }
  return NUVEX_OK;
}

int rect(Interp* interp, int argc, char** argv) {
  if (argc < 6) return syntax_error(interp, argc, argv, "");
  int x = int(std::clamp(read_long(argv[2]), 1L, 1L << 24)), y = int(std::clamp(read_long(argv[3]), 1L, 1L << 24));
  int w = int(std::clamp(read_long(argv[4]), 1L, 1L << 24)), h = int(std::clamp(read_long(argv[5]), 1L, 1L << 24));
  Pen pen;
  pen.rgb = kBlack;
  colour_arg(argc, argv, 6, pen.rgb);
  pen.width = int(std::clamp(arg_or(argc, argv, 7, 0), 0L, 100000L));
  pen.style = pen_style(argc, argv, 6);
  bool filled = false, round = false;
  uint32_t fill = kBlack;
  long corner = 10;
  for (int i = 6; i < argc; ++i) {
    if (name_is(argv[i], "-fill")) {
      filled = true;
      if (option_value(argc, argv, i)) parse_colour(argv[++i], fill);
    } else if (name_is(argv[i], "-round")) {
      round = true;
      // The next word is taken only if it looks like a number, so "-round -fill red" keeps the
      // corner of 10. A sign counts as part of a number, and a negative value becomes 0.
      if (i + 1 < argc && is_numeric(argv[i + 1])) corner = std::max(read_long(argv[++i]), 0L);
    }
  }
  g_checkpoint = 900;
  Target t;
  if (target_begin(t, g_win.window)) {
    // -round comes before -fill and always paints the inside, in black unless -fill names a
    // colour. A plain -fill draws no outline, so the pen is unused there.
    if (round) {
      draw_round_rect(t, x, y, x + w, y + h, int(std::min(corner, 1L << 24)), pen, fill);
    } else if (filled) {
      fill_rect(t, x, y, w, h, fill);
    } else {
      // The outline runs along x + w and y + h, one pixel beyond the filled form: with x = 5 and w
      // = 10 the sides are at 5 and 15, while a fill covers 5 to 14.
      draw_line(t, x, y, x + w, y, pen);
      draw_line(t, x, y, x, y + h, pen);
      draw_line(t, x, y + h, x + w, y + h, pen);
      draw_line(t, x + w, y, x + w, y + h, pen);
    }
    target_end(t);
  }
  return NUVEX_OK;
}

int para(Interp*, int argc, char** argv) {
  if (argc < 6) {
    out("%s: Syntax error '%s' (argc:%li)\r\n", argv[0], argv[1], long(argc));
    return NUVEX_ERROR;
  }
  double x = double(std::clamp(read_long(argv[2]), 1L, 1L << 24)),
         y = double(std::clamp(read_long(argv[3]), 1L, 1L << 24));
  double l1 = double(std::clamp(read_long(argv[4]), 1L, 1L << 24)),
         l2 = double(std::clamp(read_long(argv[5]), 1L, 1L << 24));
  double a1 = double(std::clamp(arg_or(argc, argv, 6, 90), 0L, 1L << 24));
  double a2 = double(std::clamp(arg_or(argc, argv, 7, 90), 0L, 1L << 24));
  Pen pen;
  pen.rgb = kBlack;
  colour_arg(argc, argv, 8, pen.rgb);
  pen.width = int(std::clamp(arg_or(argc, argv, 9, 1), 0L, 100000L));
  pen.style = pen_style(argc, argv, 6);
  // Each corner is rounded (halves away from zero) before the next one is
  // measured from it.
  const double k = M_PI / 180.0;
  // Angles are in degrees and y grows downwards, so larger angles turn clockwise on the screen.
  // From (100, 100) with lengths 50 and 30 and both angles 90, the corners are (100, 150), (70,
  // 150) and (70, 100).
  const double heading[3] = {a1 * k, (a1 + a2) * k, (a1 + 180) * k};
  const double length[3] = {l1, l2, l1};
  int X[4] = {int(x)}, Y[4] = {int(y)};
  for (int i = 0; i < 3; ++i) {
    X[i + 1] = int(std::lround(X[i] + length[i] * std::cos(heading[i])));
    Y[i + 1] = int(std::lround(Y[i] + length[i] * std::sin(heading[i])));
  }
  g_checkpoint = 1000;
  Target t;
  if (target_begin(t, g_win.window)) {
    // The last corner is joined to the first. Drawing round in one direction matters for one-pixel
    // pens: each line omits its end point, and the next line begins there.
    for (int i = 0; i < 4; ++i) draw_line(t, X[i], Y[i], X[(i + 1) % 4], Y[(i + 1) % 4], pen);
    target_end(t);
  }
  return NUVEX_OK;
}

int pset(Interp* interp, int argc, char** argv) {
  if (argc < 4) {
    out("%s: Syntax error '%s' (argc:%li)\r\n", argv[0], argv[1], long(argc));
    return NUVEX_ERROR;
  }
  int x = int(std::clamp(read_long(argv[2]), 1L, 1L << 24)), y = int(std::clamp(read_long(argv[3]), 1L, 1L << 24));
  // Without a colour word the point takes the current text colour.
  uint32_t rgb = g_draw.text_colour;
  colour_arg(argc, argv, 4, rgb);
  Target t;
  if (target_begin(t, g_win.window)) {
    set_pixel(t, x, y, rgb);
    target_end(t);
  }
  set_result(interp, "1");
  return NUVEX_OK;
}

int rndcolor(Interp* interp, int argc, char** argv) {
  long low = 1, high = 0xFFFFFF;
  // A lone "-" keeps the default for that bound, so the upper one can be given alone. mt_range
  // accepts the bounds in either order.
  if (argc > 2 && !name_is(argv[2], "-")) low = std::max(read_long(argv[2]), 1L);
  if (argc > 3 && !name_is(argv[3], "-")) high = std::max(read_long(argv[3]), 1L);
  uint32_t v = mt_range(uint32_t(low), uint32_t(high));
  set_result(interp, format("#%6.6x", v));
  return NUVEX_OK;
}

}  // namespace

// Adds 1 to the size before dividing and, except at size 88, counts a partly visible cell too: a
// width of 640 gives 641 / 8 + 1 = 81 columns at size 12 but 641 / 58 = 11 at size 88.
void compute_grid(int client_width, int client_height) {
  long w = long(client_width) + 1, h = long(client_height) + 1;
  switch (g_draw.font_size) {
    case 12:
      g_draw.columns = w / 8 + 1;
      g_draw.rows = h / 12 + 1;
      break;
    case 20:
      g_draw.columns = w / 10 + 1;
      g_draw.rows = h / 18 + 1;
      break;
    case 88:
      g_draw.columns = w / 58;
      g_draw.rows = h / 88;
      break;
    // Sizes without a cell have no fixed character width, so columns keeps its former value.
    default: g_draw.rows = h / g_draw.font_size + 1; break;
  }
}

namespace {

// Reports the stored position, which counts from 0: after gotoxy 5 1 the result is 4.
int draw_wherex(Interp* interp, int, char**) { return set_result(interp, format("%li", g_draw.pos_x)), NUVEX_OK; }
int draw_wherey(Interp* interp, int, char**) { return set_result(interp, format("%li", g_draw.pos_y)), NUVEX_OK; }
int draw_columns(Interp* interp, int, char**) { return set_result(interp, format("%li", g_draw.columns)), NUVEX_OK; }
int draw_rows(Interp* interp, int, char**) { return set_result(interp, format("%li", g_draw.rows)), NUVEX_OK; }
int draw_xpos(Interp* interp, int argc, char** argv) { return cell_pos(interp, argc, argv, true); }
int draw_ypos(Interp* interp, int argc, char** argv) { return cell_pos(interp, argc, argv, false); }

using DrawSubFn = int (*)(Interp* interp, int argc, char** argv);

// The drawing subcommands of `win`, compared exactly.
constexpr auto kDrawSubs = make_subcommands<DrawSubFn>({
    {"wherex", draw_wherex, 0, kAnyWords, NameCase::exact},
    {"wherey", draw_wherey, 0, kAnyWords, NameCase::exact},
    {"gotoxy", gotoxy, 0, kAnyWords, NameCase::exact},
    {"puts", print_text, 0, kAnyWords, NameCase::exact},
    {"textcolor", textcolor, 0, kAnyWords, NameCase::exact},
    {"box", box, 0, kAnyWords, NameCase::exact},
    {"line", line, 0, kAnyWords, NameCase::exact},
    {"moveto", moveto, 0, kAnyWords, NameCase::exact},
    {"rndcolor", rndcolor, 0, kAnyWords, NameCase::exact},
    {"lineto", lineto, 0, kAnyWords, NameCase::exact},
    {"circle", circle, 0, kAnyWords, NameCase::exact},
    {"xpos", draw_xpos, 0, kAnyWords, NameCase::exact},
    {"ypos", draw_ypos, 0, kAnyWords, NameCase::exact},
    {"cls", cls, 0, kAnyWords, NameCase::exact},
    {"columns", draw_columns, 0, kAnyWords, NameCase::exact},
    {"rows", draw_rows, 0, kAnyWords, NameCase::exact},
    {"setpos", setpos, 0, kAnyWords, NameCase::exact},
    {"rect", rect, 0, kAnyWords, NameCase::exact},
    {"para", para, 0, kAnyWords, NameCase::exact},
    {"ellipse", ellipse, 0, kAnyWords, NameCase::exact},
    {"pset", pset, 0, kAnyWords, NameCase::exact},
    {"font", font, 0, kAnyWords, NameCase::exact},
});

}  // namespace

// Reads argv[1] unchecked, so the caller must have at least two words. The table accepts any
// number of words, which leaves the argument checks to the handlers; -1 means that the word is not
// a drawing subcommand.
int draw_subcommand(Interp* interp, int argc, char** argv) {
  if (const auto* row = kDrawSubs.find(argv[1])) return row->fn(interp, argc, argv);
  return -1;
}

void draw_unload() { canvas_unload(); }

}  // namespace nuvex_win
