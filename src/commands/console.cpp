// Console commands: textcolor, cls, gotoxy, clreol, newline, box and console.
//
// Everything goes through the console layer: output through con::write, and
// every read (text, attributes, cursor, geometry) answers from the layer's
// screen-buffer model. Window controls that a terminal does not offer (hide,
// borders, minimise, ...) keep their state in the layer and answer from it;
// moving, centring and the full-screen display mode are not possible and
// answer 0.
#include <algorithm>
#include <climits>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "commands/commands.h"
#include "commands/console.h"
#include "interp/errors.h"
#include "interp/subcommands.h"
#include "platform/console.h"
#include "support/base64.h"
#include "support/numbers.h"

namespace {

// An integer word, clamped to the range of int.
int int_arg(std::string_view word) {
  int64_t v = read_int(word);
  return static_cast<int>(std::clamp<int64_t>(v, INT_MIN, INT_MAX));
}

// A colour word reduced to an index 0..15 (names give their index, numbers
// their value modulo 16).
int colour_arg(std::string_view word) {
  int v = con::colour_index(word);
  return ((v % 16) + 16) % 16;
}

// ---------------------------------------------------------------- textcolor

int cmd_textcolor(Interp*, Words args, void*) {
  if (args.size() < 2) {
    con::reset_colour();
  } else if (args.size() == 2) {
    con::set_foreground(colour_arg(args.view(1)));
  } else if (name_is(args.view(1), "-")) {
    con::set_background(colour_arg(args.view(2)));
  } else if (name_is(args.view(2), "-")) {
    con::set_foreground(colour_arg(args.view(1)));
  } else {
    con::set_attribute(static_cast<uint16_t>(colour_arg(args.view(1)) | (colour_arg(args.view(2)) << 4)));
  }
  return RC_OK;
}

// ---------------------------------------------------------------- cls

int cmd_cls(Interp*, Words args, void*) {
  uint8_t ch = ' ';
  if (args.size() > 1 && !args[1].empty() && args[1][0] != '-') ch = static_cast<uint8_t>(args[1][0]);
  // The colour's index is the whole attribute: without one the buffer is
  // black on black.
  uint16_t attr = args.size() > 2 ? static_cast<uint16_t>(con::colour_index(args.view(2))) : 0;
  con::set_attribute(attr);
  con::clear_screen(ch, attr);
  con::reset_colour();
  return RC_OK;
}

// ---------------------------------------------------------------- gotoxy

int cmd_gotoxy(Interp*, Words args, void*) {
  con::goto_xy(std::max(int_arg(args.view(1)), 0), std::max(int_arg(args.view(2)), 0));
  return RC_OK;
}

// ---------------------------------------------------------------- clreol

int cmd_clreol(Interp*, Words, void*) {
  // Blanks from the cursor up to (not into) the last column, so the cursor
  // does not wrap to the next row.
  int width = con::window_columns();
  int column = con::cursor_column();
  long long count = width <= 0 ? 79LL - column : static_cast<long long>(width) - column;
  if (count > 0) con::write(std::string(static_cast<size_t>(count), ' '));
  return RC_OK;
}

// ---------------------------------------------------------------- newline

int cmd_newline(Interp*, Words args, void*) {
  uint64_t count = 1;
  if (args.size() > 1) {
    int64_t n = read_int(args.view(1));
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

// A colour word of `box`; a word beginning with "-" is an option instead.
bool is_colour_word(Words args, int i) { return i < args.size() && (args[i].empty() || args[i][0] != '-'); }

int cmd_box(Interp*, Words args, void*) {
  // Positions beyond any buffer are kept small enough that column + width
  // and row + height cannot overflow; the cursor simply stays put there.
  constexpr int kFar = 1 << 20;
  int column = std::clamp(int_arg(args.view(1)), 1, kFar);
  int row = std::clamp(int_arg(args.view(2)), 1, kFar);
  int width = std::clamp(int_arg(args.view(3)), 1, 256);
  int height = std::clamp(int_arg(args.view(4)), 1, 256);
  int fg = is_colour_word(args, 5) ? colour_arg(args.view(5)) : 7;
  int bg = is_colour_word(args, 6) ? colour_arg(args.view(6)) : 0;
  bool solid = false, single = false, nofill = false;
  for (int i = 5; i < args.size(); i++) {
    if (name_is(args.view(i), "-solid"))
      solid = true;
    else if (name_is(args.view(i), "-single"))
      single = true;
    else if (name_is(args.view(i), "-nofill"))
      nofill = true;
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
    if (n > 0)
      con::scroll_rect(left, top, right, bottom - s, left, top + s, ' ', 8);
    else
      con::scroll_rect(left, top + s, right, bottom, left, top, ' ', 8);
  }
  // The s rows the move left behind (all of them when everything scrolled
  // out of the region) become blank.
  const int first = n > 0 ? top : bottom - s + 1;
  for (int row = first; row < first + s; row++) {
    con::fill_chars(left, row, ' ', right - left + 1);
    con::fill_attributes(left, row, 8, right - left + 1);
  }
}

int invalid_subcommand(Interp* interp, Words args) {
  report_error(interp, "%s: Invalid command '%s'\r\n", args.c(0), args.c(1));
  return RC_ERROR;
}

int answer(Interp* interp, int64_t v) {
  set_result_int(interp, v);
  return RC_OK;
}

int con_hide(Interp* interp, Words) {
  con::hide_window();
  return answer(interp, 1);
}

int con_show(Interp* interp, Words) {
  con::show_window();
  return answer(interp, 1);
}

int con_hidden(Interp* interp, Words) { return answer(interp, con::window_hidden() ? 1 : 0); }

int con_setfocus(Interp* interp, Words) {
  con::hide_window();
  con::show_window();
  return answer(interp, 1);
}

int con_size(Interp* interp, Words args) {
  con::resize(std::max(int_arg(args.view(2)), 1), std::max(int_arg(args.view(3)), 1));
  return answer(interp, 1);
}

int con_buffer(Interp* interp, Words args) {
  int columns = std::max(int_arg(args.view(2)), 1);
  int rows = std::max(int_arg(args.view(3)), 1);
  return answer(interp, con::set_buffer_size(columns, rows) ? 1 : 0);
}

int con_move(Interp* interp, Words args) {
  const int argc = args.size();
  if (argc < 3) return fail(interp, "%s %s: Invalid command", args.c(0), args.c(1));
  int x = int_arg(args.view(2));
  int y = argc > 3 ? int_arg(args.view(3)) : 1;
  int w = argc > 4 ? int_arg(args.view(4)) : 0;
  int h = argc > 5 ? int_arg(args.view(5)) : 0;
  return answer(interp, con::move_window(x, y, w, h) ? 1 : 0);
}

int con_maximize(Interp* interp, Words) {
  con::maximize_window();
  return answer(interp, 1);
}

int con_minimize(Interp* interp, Words) {
  con::minimize_window();
  return answer(interp, 1);
}

int con_fullscreen(Interp* interp, Words) {
  con::open(false);
  return answer(interp, con::set_fullscreen() ? 1 : 0);
}

int con_center(Interp* interp, Words) { return answer(interp, con::center_window() ? 1 : 0); }

int con_noborders(Interp* interp, Words) {
  con::set_borders(false);
  return answer(interp, 1);
}

int con_borders(Interp* interp, Words) {
  con::set_borders(true);
  return answer(interp, 1);
}

// Too few words for a region is an unknown command, not a count report.
int con_scroll(Interp* interp, Words args) {
  if (args.size() < 6) return invalid_subcommand(interp, args);
  scroll_region(int_arg(args.view(2)), int_arg(args.view(3)), int_arg(args.view(4)), int_arg(args.view(5)),
                args.size() > 6 ? int_arg(args.view(6)) : 1);
  return RC_OK;
}

int con_get_title(Interp* interp, Words) {
  std::string title = con::title();
  if (title.size() > 256) title.resize(256);
  set_result(interp, title);
  return RC_OK;
}

// Without its text, set_title is an unknown command.
int con_set_title(Interp* interp, Words args) {
  if (args.size() < 3) return invalid_subcommand(interp, args);
  return answer(interp, con::set_title(args.view(2)) ? 1 : 0);
}

int con_close(Interp* interp, Words) {
  con::close();
  return answer(interp, 0);
}

int con_showcursor(Interp* interp, Words) {
  con::show_cursor();
  return answer(interp, 0);
}

int con_hidecursor(Interp* interp, Words) {
  con::hide_cursor();
  return answer(interp, 0);
}

// Queries: a released console has no buffer to ask.

int con_width(Interp* interp, Words) { return answer(interp, con::is_open() ? con::window_columns() : 80); }

int con_height(Interp* interp, Words) { return answer(interp, con::is_open() ? con::window_rows() : 24); }

int query_failed(Interp* interp, Words args) {
  fail(interp, "%s %s: Failed", args.c(0), args.c(1));
  set_result(interp, "0");
  return RC_ERROR;
}

int con_attribute(Interp* interp, Words args) {
  return con::is_open() ? answer(interp, con::attribute()) : query_failed(interp, args);
}

int con_curx(Interp* interp, Words args) {
  return con::is_open() ? answer(interp, con::cursor_column()) : query_failed(interp, args);
}

int con_cury(Interp* interp, Words args) {
  return con::is_open() ? answer(interp, con::cursor_row()) : query_failed(interp, args);
}

int con_get_text(Interp* interp, Words) {
  set_result(interp, con::is_open() ? console_text() : std::string());
  return RC_OK;
}

int con_get_attributes(Interp* interp, Words args) {
  int wrap = 78;
  for (int i = 2; i + 1 < args.size(); i++) {
    if (name_is(args.view(i), "-wrap")) wrap = int_arg(args.view(i + 1));
  }
  long long cells = static_cast<long long>(con::window_columns()) * con::window_rows();
  std::vector<uint16_t> words;
  if (con::is_open()) words = con::read_attributes(0, 0, static_cast<int>(std::min<long long>(cells, INT_MAX)));
  if (words.empty()) {
    fail(interp, "%s: '%s' failed", args.c(0), args.c(1));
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

int con_set_attributes(Interp* interp, Words args) {
  if (args.size() < 3) {
    fail(interp, "%s: '%s' failed", args.c(0), args.c(1));
    set_result(interp, "0");
    return RC_ERROR;
  }
  std::string bytes = base64_decode(args.view(2));
  std::vector<uint16_t> words(bytes.size() / 2);
  for (size_t i = 0; i < words.size(); i++) {
    words[i] = static_cast<uint16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                     (static_cast<unsigned char>(bytes[2 * i + 1]) << 8));
  }
  return answer(interp, con::is_open() && !words.empty() ? con::write_attributes(0, 0, words) : 0);
}

using ConsoleFn = int (*)(Interp* interp, Words args);

// Only size and buffer take the count report; the others that need words
// (move, scroll, set_title, set_attributes) answer a short command with
// their own report.
constexpr auto kConsoleSubs = make_subcommands<ConsoleFn>({
    {"hide", con_hide, 2, kAnyWords},
    {"show", con_show, 2, kAnyWords},
    {"hidden", con_hidden, 2, kAnyWords},
    {"setfocus", con_setfocus, 2, kAnyWords},
    {"size", con_size, 4, kAnyWords},
    {"buffer", con_buffer, 4, kAnyWords},
    {"move", con_move, 2, kAnyWords},
    {"maximize", con_maximize, 2, kAnyWords},
    {"minimize", con_minimize, 2, kAnyWords},
    {"fullscreen", con_fullscreen, 2, kAnyWords},
    {"center", con_center, 2, kAnyWords},
    {"noborders", con_noborders, 2, kAnyWords},
    {"borders", con_borders, 2, kAnyWords},
    {"scroll", con_scroll, 2, kAnyWords},
    {"get_title", con_get_title, 2, kAnyWords},
    {"set_title", con_set_title, 2, kAnyWords},
    {"close", con_close, 2, kAnyWords},
    {"showcursor", con_showcursor, 2, kAnyWords},
    {"hidecursor", con_hidecursor, 2, kAnyWords},
    {"width", con_width, 2, kAnyWords},
    {"height", con_height, 2, kAnyWords},
    {"attribute", con_attribute, 2, kAnyWords},
    {"curx", con_curx, 2, kAnyWords},
    {"cury", con_cury, 2, kAnyWords},
    {"get_text", con_get_text, 2, kAnyWords},
    {"get_attributes", con_get_attributes, 2, kAnyWords},
    {"set_attributes", con_set_attributes, 2, kAnyWords},
});

int cmd_console(Interp* interp, Words args, void*) {
  const auto* row = kConsoleSubs.find(args.view(1));
  if (!row) return invalid_subcommand(interp, args);
  if (int code; !words_fit(interp, args, *row, &code)) return code;
  return row->fn(interp, args);
}

const CommandDef kDefs[] = {
    {"textcolor", cmd_textcolor, 1, kAnyWords, "textcolor ?fg? ?bg?"},
    {"cls", cmd_cls, 1, kAnyWords, "cls ?colour?"},
    {"gotoxy", cmd_gotoxy, 3, 3, "gotoxy column row"},
    {"clreol", cmd_clreol, 1, kAnyWords, "clreol"},
    {"newline", cmd_newline, 1, kAnyWords, "newline ?n?"},
    {"box", cmd_box, 5, kAnyWords, "box x y width height ?fg? ?bg? ?options?"},
    {"console", cmd_console, 2, kAnyWords, "console subcommand ?arg ...?"},
};

}  // namespace

NUVEX_FAMILY(kFamilyConsole, kDefs);
