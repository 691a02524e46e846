// Console commands: textcolor, cls, gotoxy, clreol, newline, box and console.
//
// Everything goes through the console layer: output through con::write, and
// every read (text, attributes, cursor, geometry) answers from the layer's
// screen-buffer model. Window controls that a terminal does not offer (hide,
// borders, minimise, ...) keep their state in the layer and answer from it;
// moving, centring and the full-screen display mode are not possible and
// answer 0.
#include <strings.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "commands/commands.h"
#include "commands/console.h"
#include "interp/errors.h"
#include "platform/console.h"
#include "support/base64.h"
#include "support/numbers.h"

namespace {

#define LVL cur_level(interp), proc_name(interp)

// An integer word, clamped to the range of int.
int int_arg(const char* word) {
  int64_t v = read_int(word);
  return static_cast<int>(std::clamp<int64_t>(v, INT_MIN, INT_MAX));
}

// A colour word reduced to an index 0..15 (names give their index, numbers
// their value modulo 16).
int colour_arg(const char* word) {
  int v = con::colour_index(word);
  return ((v % 16) + 16) % 16;
}

// ---------------------------------------------------------------- textcolor

int cmd_textcolor(Interp*, int argc, char** argv, void*) {
  if (argc < 2) {
    con::reset_colour();
  } else if (argc == 2) {
    con::set_foreground(colour_arg(argv[1]));
  } else if (!strcmp(argv[1], "-")) {
    con::set_background(colour_arg(argv[2]));
  } else if (!strcmp(argv[2], "-")) {
    con::set_foreground(colour_arg(argv[1]));
  } else {
    con::set_attribute(static_cast<uint16_t>(colour_arg(argv[1]) | (colour_arg(argv[2]) << 4)));
  }
  return RC_OK;
}

// ---------------------------------------------------------------- cls

int cmd_cls(Interp*, int argc, char** argv, void*) {
  uint8_t ch = ' ';
  if (argc > 1 && argv[1][0] && argv[1][0] != '-') ch = static_cast<uint8_t>(argv[1][0]);
  // The colour's index is the whole attribute: without one the buffer is
  // black on black.
  uint16_t attr = argc > 2 ? static_cast<uint16_t>(con::colour_index(argv[2])) : 0;
  con::set_attribute(attr);
  con::clear_screen(ch, attr);
  con::reset_colour();
  return RC_OK;
}

// ---------------------------------------------------------------- gotoxy

int cmd_gotoxy(Interp* interp, int argc, char** argv, void*) {
  if (argc != 3) return arg_check(interp, argc, argv);
  con::goto_xy(std::max(int_arg(argv[1]), 0), std::max(int_arg(argv[2]), 0));
  return RC_OK;
}

// ---------------------------------------------------------------- clreol

int cmd_clreol(Interp*, int, char**, void*) {
  // Blanks from the cursor up to (not into) the last column, so the cursor
  // does not wrap to the next row.
  int width = con::window_columns();
  int column = con::cursor_column();
  long long count = width <= 0 ? 79LL - column : static_cast<long long>(width) - column;
  if (count > 0) con::write(std::string(static_cast<size_t>(count), ' '));
  return RC_OK;
}

// ---------------------------------------------------------------- newline

int cmd_newline(Interp*, int argc, char** argv, void*) {
  uint64_t count = 1;
  if (argc > 1) {
    int64_t n = read_int(argv[1]);
    count = n < 0 ? 0 - static_cast<uint64_t>(n) : static_cast<uint64_t>(n);
  }
  // Written in pieces so a large count never needs one huge text.
  constexpr uint64_t kPiece = 4096;
  std::string piece;
  while (count > 0) {
    uint64_t take = std::min(count, kPiece);
    piece.clear();
    for (uint64_t i = 0; i < take; i++) piece += "\r\n";
    con::write(piece);
    count -= take;
  }
  return RC_OK;
}

// ---------------------------------------------------------------- box

struct BoxChars {
  uint8_t horizontal, vertical, top_left, top_right, bottom_left, bottom_right;
};

constexpr BoxChars kDouble = {205, 186, 201, 187, 200, 188};
constexpr BoxChars kSingle = {196, 179, 218, 191, 192, 217};
constexpr BoxChars kSolid = {219, 219, 219, 219, 219, 219};

int cmd_box(Interp* interp, int argc, char** argv, void*) {
  if (argc < 5) return arg_check(interp, argc, argv);
  // Positions beyond any buffer are kept small enough that column + width
  // and row + height cannot overflow; the cursor simply stays put there.
  constexpr int kFar = 1 << 20;
  int column = std::clamp(int_arg(argv[1]), 1, kFar);
  int row = std::clamp(int_arg(argv[2]), 1, kFar);
  int width = std::clamp(int_arg(argv[3]), 1, 256);
  int height = std::clamp(int_arg(argv[4]), 1, 256);
  int fg = argc > 5 && argv[5][0] != '-' ? colour_arg(argv[5]) : 7;
  int bg = argc > 6 && argv[6][0] != '-' ? colour_arg(argv[6]) : 0;
  bool solid = false, single = false, nofill = false;
  for (int i = 5; i < argc; i++) {
    if (!strcmp(argv[i], "-solid")) solid = true;
    else if (!strcmp(argv[i], "-single")) single = true;
    else if (!strcmp(argv[i], "-nofill")) nofill = true;
  }
  const BoxChars& c = solid ? kSolid : single ? kSingle : kDouble;
  auto chr = [](uint8_t b) { return static_cast<char>(b); };
  con::set_attribute(static_cast<uint16_t>(fg + 16 * bg));

  if (width == 1) {
    // A column of vertical lines; the box attribute stays set.
    for (int i = 0; i < height; i++) {
      con::goto_xy(column, row + i);
      con::write(std::string(1, chr(c.vertical)));
    }
    return RC_OK;
  }
  if (height == 1) {
    con::goto_xy(column, row);
    con::write(std::string(static_cast<size_t>(width), chr(c.horizontal)));
    return RC_OK;
  }

  const size_t inner = static_cast<size_t>(width - 2);
  std::string line;
  line.reserve(inner + 2);
  line += chr(c.top_left);
  line.append(inner, chr(c.horizontal));
  line += chr(c.top_right);
  con::goto_xy(column, row);
  con::write(line);

  std::string middle;
  if (!nofill) {
    middle += chr(c.vertical);
    middle.append(inner, ' ');
    middle += chr(c.vertical);
  }
  const std::string vertical(1, chr(c.vertical));
  for (int i = 1; i < height - 1; i++) {
    con::goto_xy(column, row + i);
    if (!nofill) {
      con::write(middle);
    } else {
      con::write(vertical);
      con::goto_xy(column + width - 1, row + i);
      con::write(vertical);
    }
  }

  line.clear();
  line += chr(c.bottom_left);
  line.append(inner, chr(c.horizontal));
  line += chr(c.bottom_right);
  con::goto_xy(column, row + height - 1);
  con::write(line);
  con::reset_colour();
  return RC_OK;
}

// ---------------------------------------------------------------- console

// Characters of the blank set trimmed from the end of the console text.
bool is_blank(char ch) { return ch == ' ' || ch == '\t' || ch == '\r' || ch == '\n'; }

}  // namespace

std::string console_text() {
  std::string raw = con::read_chars(0, 0, 4000);
  size_t end = raw.size();
  while (end > 0 && is_blank(raw[end - 1])) end--;
  std::string out;
  out.reserve(end + end / 80 * 2);
  for (size_t i = 0; i < end; i++) {
    if (i > 0 && i % 80 == 0) out += "\r\n";
    out += raw[i];
  }
  return out;
}

namespace {

// `console scroll x y width height ?n?`: the region is clipped to the visible
// window; n > 0 moves its rows down, n < 0 up; the rows left uncovered become
// spaces in attribute 8.
void scroll_region(int x, int y, int width, int height, int n) {
  long long l = std::max(static_cast<long long>(x) - 1, 0LL);
  long long t = std::max(static_cast<long long>(y) - 1, 0LL);
  long long r = std::min(l + width - 1, static_cast<long long>(con::window_columns()) - 1);
  long long b = std::min(t + height - 1, static_cast<long long>(con::window_rows()) - 1);
  if (r < l || b < t) return;
  // Inside the window from here on, so every value fits an int.
  const int left = static_cast<int>(l), top = static_cast<int>(t);
  const int right = static_cast<int>(r), bottom = static_cast<int>(b);
  const int rows = bottom - top + 1;
  const int s = static_cast<int>(std::min<long long>(n < 0 ? -static_cast<long long>(n) : n, rows));
  if (s == 0) return;
  if (s < rows) {
    if (n > 0) con::scroll_rect(left, top, right, bottom - s, left, top + s, ' ', 8);
    else con::scroll_rect(left, top + s, right, bottom, left, top, ' ', 8);
  }
  // The s rows the move left behind (all of them when everything scrolled
  // out of the region) become blank.
  const int first = n > 0 ? top : bottom - s + 1;
  for (int row = first; row < first + s; row++) {
    con::fill_chars(left, row, ' ', right - left + 1);
    con::fill_attributes(left, row, 8, right - left + 1);
  }
}

bool is(const char* word, const char* name) { return strcasecmp(word, name) == 0; }

int invalid_subcommand(Interp* interp, char** argv) {
  report_error(interp, "%s: Invalid command '%s'\r\n", argv[0], argv[1]);
  return RC_ERROR;
}

int cmd_console(Interp* interp, int argc, char** argv, void*) {
  if (argc < 2) return arg_check(interp, argc, argv);
  const char* sub = argv[1];
  auto answer = [&](int64_t v) {
    set_result_int(interp, v);
    return RC_OK;
  };

  if (is(sub, "hide")) {
    con::hide_window();
    return answer(1);
  }
  if (is(sub, "show")) {
    con::show_window();
    return answer(1);
  }
  if (is(sub, "hidden")) return answer(con::window_hidden() ? 1 : 0);
  if (is(sub, "setfocus")) {
    con::hide_window();
    con::show_window();
    return answer(1);
  }
  if (is(sub, "size") || is(sub, "buffer")) {
    if (argc < 4) return arg_check(interp, argc, argv);
    int columns = std::max(int_arg(argv[2]), 1);
    int rows = std::max(int_arg(argv[3]), 1);
    if (is(sub, "size")) {
      con::resize(columns, rows);
      return answer(1);
    }
    return answer(con::set_buffer_size(columns, rows) ? 1 : 0);
  }
  if (is(sub, "move")) {
    if (argc < 3) {
      report_error(interp, "%s %s: Invalid command at level %i in %s\r\n", argv[0], sub, LVL);
      return RC_ERROR;
    }
    int x = int_arg(argv[2]);
    int y = argc > 3 ? int_arg(argv[3]) : 1;
    int w = argc > 4 ? int_arg(argv[4]) : 0;
    int h = argc > 5 ? int_arg(argv[5]) : 0;
    return answer(con::move_window(x, y, w, h) ? 1 : 0);
  }
  if (is(sub, "maximize")) {
    con::maximize_window();
    return answer(1);
  }
  if (is(sub, "minimize")) {
    con::minimize_window();
    return answer(1);
  }
  if (is(sub, "fullscreen")) {
    con::open(false);
    return answer(con::set_fullscreen() ? 1 : 0);
  }
  if (is(sub, "center")) return answer(con::center_window() ? 1 : 0);
  if (is(sub, "noborders")) {
    con::set_borders(false);
    return answer(1);
  }
  if (is(sub, "borders")) {
    con::set_borders(true);
    return answer(1);
  }
  if (is(sub, "scroll")) {
    if (argc < 6) return invalid_subcommand(interp, argv);
    scroll_region(int_arg(argv[2]), int_arg(argv[3]), int_arg(argv[4]), int_arg(argv[5]),
                  argc > 6 ? int_arg(argv[6]) : 1);
    return RC_OK;
  }
  if (is(sub, "get_title")) {
    std::string title = con::title();
    if (title.size() > 256) title.resize(256);
    set_result(interp, title);
    return RC_OK;
  }
  if (is(sub, "set_title") && argc > 2) return answer(con::set_title(argv[2]) ? 1 : 0);
  if (is(sub, "close")) {
    con::close();
    return answer(0);
  }
  if (is(sub, "showcursor")) {
    con::show_cursor();
    return answer(0);
  }
  if (is(sub, "hidecursor")) {
    con::hide_cursor();
    return answer(0);
  }
  // Queries: a released console has no buffer to ask.
  const bool open = con::is_open();
  if (is(sub, "width")) return answer(open ? con::window_columns() : 80);
  if (is(sub, "height")) return answer(open ? con::window_rows() : 24);
  if (is(sub, "attribute") || is(sub, "curx") || is(sub, "cury")) {
    if (!open) {
      report_error(interp, "%s %s: Failed at level %i in %s\r\n", argv[0], sub, LVL);
      set_result(interp, "0");
      return RC_ERROR;
    }
    if (is(sub, "attribute")) return answer(con::attribute());
    return answer(is(sub, "curx") ? con::cursor_column() : con::cursor_row());
  }
  if (is(sub, "get_text")) {
    set_result(interp, open ? console_text() : std::string());
    return RC_OK;
  }
  if (is(sub, "get_attributes")) {
    int wrap = 78;
    for (int i = 2; i + 1 < argc; i++) {
      if (!strcmp(argv[i], "-wrap")) wrap = int_arg(argv[i + 1]);
    }
    long long cells = static_cast<long long>(con::window_columns()) * con::window_rows();
    std::vector<uint16_t> words;
    if (open) words = con::read_attributes(0, 0, static_cast<int>(std::min<long long>(cells, INT_MAX)));
    if (words.empty()) {
      report_error(interp, "%s: '%s' failed at level %i in %s\r\n", argv[0], sub, LVL);
      set_result(interp, "");
      return RC_ERROR;
    }
    // The words as they lie in memory: low byte first.
    std::string bytes;
    bytes.reserve(words.size() * 2);
    for (uint16_t w : words) {
      bytes += static_cast<char>(w & 0xFF);
      bytes += static_cast<char>(w >> 8);
    }
    set_result(interp, base64_encode(bytes, wrap < 0 ? 0 : wrap));
    return RC_OK;
  }
  if (is(sub, "set_attributes")) {
    if (argc < 3) {
      report_error(interp, "%s: '%s' failed at level %i in %s\r\n", argv[0], sub, LVL);
      set_result(interp, "0");
      return RC_ERROR;
    }
    std::string bytes = base64_decode(argv[2]);
    std::vector<uint16_t> words(bytes.size() / 2);
    for (size_t i = 0; i < words.size(); i++) {
      words[i] = static_cast<uint16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                       (static_cast<unsigned char>(bytes[2 * i + 1]) << 8));
    }
    return answer(open && !words.empty() ? con::write_attributes(0, 0, words) : 0);
  }
  return invalid_subcommand(interp, argv);
}

const CommandDef kDefs[] = {
    {"textcolor", cmd_textcolor}, {"cls", cmd_cls}, {"gotoxy", cmd_gotoxy}, {"clreol", cmd_clreol},
    {"newline", cmd_newline},     {"box", cmd_box}, {"console", cmd_console},
};

}  // namespace

NUVEX_FAMILY(kFamilyConsole, kDefs);
