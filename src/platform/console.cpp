/*
 * Keeps a console screen in memory, as a grid of character and attribute cells with a window and a
 * cursor, and mirrors it to the terminal on descriptor 1. Public functions reach the one shared
 * State through ensure(), which starts it on first use and picks up a pending resize. Text runs
 * through process(), which fills cells and, depending on the render mode, appends escape
 * sequences, bare glyphs or nothing to the batch s.out; flush_out() then writes the batch or moves
 * it to the capture string. The State also tracks where the terminal's own cursor stands, so
 * drawing can use short relative moves. Functions that need model rows to match screen rows call
 * anchor() first.
 */
#include "platform/console.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/console_state.h"
#include "support/cp437.h"

namespace con {
namespace detail {

// Nonzero means g_saved_tio holds the settings restore_terminal() must put back; the saved
// settings are read only then.
volatile sig_atomic_t g_raw_active = 0;
struct termios g_saved_tio;
// Nonzero while the batch string is being changed or written. The fatal-signal handler then leaves
// the batch alone, because the string may be half updated.
volatile sig_atomic_t g_busy = 0;

namespace {

// The next three flags record what has been changed on the real terminal, so restore_terminal()
// undoes just that. They stand outside State so that a signal handler can read them as plain
// flags.
volatile sig_atomic_t g_sgr_dirty = 0;
volatile sig_atomic_t g_cursor_hidden = 0;
volatile sig_atomic_t g_title_pushed = 0;
volatile sig_atomic_t g_winch = 0;

// write() lets the batch grow to 65536 bytes before flushing it unasked; shorter output waits for
// flush().
constexpr size_t kFlushAt = 1 << 16;
constexpr int kMaxSide = 32767;
// Limits the product of the sides as well: 32767 by 32767 passes the side limit but would need
// over a billion cells, against 16777216 allowed here.
constexpr long long kMaxCells = 1LL << 24;

// ---------------------------------------------------------------- model

Cell* row_ptr(State& s, int y) {
  // The rows form a ring: origin is the stored row that holds buffer row 0, so scrolling the
  // buffer moves no cells. With 25 rows and origin 3, row 24 is stored at (24 + 3) % 25 = 2.
  // Neighbouring rows may therefore not be adjacent in memory.
  return &s.cells[static_cast<size_t>((y + s.origin) % s.rows) * static_cast<size_t>(s.cols)];
}

void blank_row(State& s, int y, uint16_t attr) {
  Cell* r = row_ptr(s, y);
  std::fill(r, r + s.cols, Cell{' ', attr});
}

// New geometry; row y of the new buffer takes old row y + shift (rows that
// come from outside the old buffer are blank in attr), columns from the left.
void rebuild(State& s, int cols, int rows, int shift, uint16_t attr) {
  // With shift 2, old row 2 becomes row 0 and the two rows above it are dropped; a negative shift
  // puts blank rows on top. Cursor and window are left as they were, so callers adjust them.
  std::vector<Cell> cells(static_cast<size_t>(cols) * static_cast<size_t>(rows), Cell{' ', attr});
  if (!s.cells.empty()) {
    int keep = std::min(cols, s.cols);
    for (int y = 0; y < rows; ++y) {
      int from = y + shift;
      if (from < 0 || from >= s.rows) continue;
      const Cell* src = row_ptr(s, from);
      std::copy(src, src + keep, &cells[static_cast<size_t>(y) * static_cast<size_t>(cols)]);
    }
  }
  // The geometry changes only after the copy, since row_ptr() needs the old columns, rows and
  // origin to find the source rows. The new buffer is laid out in order, hence origin 0.
  s.cells.swap(cells);
  s.cols = cols;
  s.rows = rows;
  s.origin = 0;
}

void clamp_cursor(State& s) {
  // Needs at least one column and one row; std::clamp requires its lower bound not to exceed the
  // upper.
  s.cx = std::clamp(s.cx, 0, s.cols - 1);
  s.cy = std::clamp(s.cy, 0, s.rows - 1);
}

// Scroll the window so the cursor is inside it; true when it moved.
bool follow_cursor(State& s) {
  // Moves the window by the least amount: with top 0 and 25 rows, a cursor at row 30 gives top 30
  // - 25 + 1 = 6. Nothing is drawn here; the caller repaints when the result is true.
  int l = s.win_left, t = s.win_top;
  if (s.cx < l)
    l = s.cx;
  else if (s.cx >= l + s.win_cols)
    l = s.cx - s.win_cols + 1;
  if (s.cy < t)
    t = s.cy;
  else if (s.cy >= t + s.win_rows)
    t = s.cy - s.win_rows + 1;
  if (l == s.win_left && t == s.win_top) return false;
  s.win_left = l;
  s.win_top = t;
  return true;
}

// ---------------------------------------------------------------- code page 437

constexpr const uint16_t (&kCp437)[256] = kCp437Unicode;

// UTF-8 bytes for each code page byte. The entries are not used as terminated strings: len gives
// the one to three bytes that count.
struct Utf8Table {
  char bytes[256][4];
  uint8_t len[256];
};

const Utf8Table& utf8_table() {
  // Built once, on first use. A code point below 0x80 takes one byte and one below 0x800 takes
  // two: U+00C7 becomes C3 87. The rest take three: U+2588 becomes E2 96 88. Three are enough
  // because the source entries are 16 bits wide.
  static const Utf8Table table = [] {
    Utf8Table t{};
    for (int i = 0; i < 256; ++i) {
      uint32_t c = kCp437[i];
      char* b = t.bytes[i];
      if (c < 0x80) {
        b[0] = static_cast<char>(c);
        t.len[i] = 1;
      } else if (c < 0x800) {
        b[0] = static_cast<char>(0xC0 | (c >> 6));
        b[1] = static_cast<char>(0x80 | (c & 0x3F));
        t.len[i] = 2;
      } else {
        b[0] = static_cast<char>(0xE0 | (c >> 12));
        b[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        b[2] = static_cast<char>(0x80 | (c & 0x3F));
        t.len[i] = 3;
      }
    }
    return t;
  }();
  return table;
}

void append_glyph(std::string& o, uint8_t ch) {
  // Printable ASCII is its own UTF-8 form and skips the table. 0x7F is excluded, so it is looked
  // up like the control and high bytes.
  if (ch >= 0x20 && ch < 0x7F) {
    o += static_cast<char>(ch);
    return;
  }
  const Utf8Table& t = utf8_table();
  o.append(t.bytes[ch], t.len[ch]);
}

// ---------------------------------------------------------------- rendering

void append_csi(std::string& o, int n, char final) {
  o += "\x1b[";
  o += std::to_string(n);
  o += final;
}

// Windows colour index to ANSI colour number: blue and red (and cyan and
// brown/yellow) sit at swapped places.
constexpr int kAnsiColour[8] = {0, 4, 2, 6, 1, 5, 3, 7};

void emit_sgr(State& s, uint16_t a) {
  // tsgr is the attribute the terminal has now; runs of cells in one colour thus cost a single
  // sequence.
  if (s.tsgr == a) return;
  s.tsgr = a;
  if (a == 7) {
    // The normal attribute is the terminal's own default colours.
    s.out += "\x1b[0m";
    g_sgr_dirty = 0;
    return;
  }
  // Set before the colour sequence joins the batch, so an exit from here on resets the terminal's
  // colours.
  g_sgr_dirty = 1;
  // The low four bits are the foreground and the next four the background; indexes 8 to 15 use the
  // bright codes. Attribute 0x1E has foreground 14, giving 90 + 3 = 93, and background 1, giving
  // 40 + 4 = 44, so the sequence is ESC[0;93;44m.
  int fg = a & 15, bg = (a >> 4) & 15;
  // The leading 0 clears whatever was set before, so underline or reverse from an earlier
  // attribute does not linger.
  s.out += "\x1b[0";
  if (a & 0x8000) s.out += ";4";
  if (a & 0x4000) s.out += ";7";
  s.out += ';';
  s.out += std::to_string(fg < 8 ? 30 + kAnsiColour[fg] : 90 + kAnsiColour[fg - 8]);
  s.out += ';';
  s.out += std::to_string(bg < 8 ? 40 + kAnsiColour[bg] : 100 + kAnsiColour[bg - 8]);
  s.out += 'm';
}

// Where buffer cell (x, y) is on the terminal; false when not shown.
bool visible(const State& s, int x, int y, int* vx, int* vy) {
  // Both sizes are checked because the window can be larger than the terminal, for example after
  // the terminal shrank. The outputs are set only when the result is true.
  int a = x - s.win_left, b = y - s.win_top;
  if (a < 0 || b < 0 || a >= s.win_cols || b >= s.win_rows || a >= s.term_cols || b >= s.term_rows) return false;
  *vx = a;
  *vy = b;
  return true;
}

// Terminal positions count from 1, hence the + 1. An absolute move also makes the tracked position
// certain again and ends a pending wrap.
void cup(State& s, int x, int y) {
  s.out += "\x1b[";
  s.out += std::to_string(y + 1);
  s.out += ';';
  s.out += std::to_string(x + 1);
  s.out += 'H';
  s.tx = x;
  s.ty = y;
  s.tpos_known = true;
  s.tpending = false;
}

// Bring the terminal's cursor to window position (x, y) with relative moves
// (so output stays right even before the terminal's rows are known).
void move_to(State& s, int x, int y) {
  if (!s.tpos_known) {
    cup(s, x, y);
    return;
  }
  if (!s.tpending && s.tx == x && s.ty == y) return;
  // After a glyph in the last column the terminal holds its cursor there until the next one. A
  // carriage return ends that state on the same row, leaving a known column 0 to move from.
  if (s.tpending) {
    s.out += '\r';
    s.tx = 0;
    s.tpending = false;
  }
  // The start of the next row, the usual step in stream output, takes just two bytes.
  if (y == s.ty + 1 && x == 0) {
    s.out += "\r\n";
  } else {
    // Row moves are relative counts, while the column move names a column counted from 1. From (5,
    // 3) to (10, 7) this sends ESC[4B and then ESC[11G.
    if (y < s.ty)
      append_csi(s.out, s.ty - y, 'A');
    else if (y > s.ty)
      append_csi(s.out, y - s.ty, 'B');
    if (x != s.tx) {
      if (x == 0)
        s.out += '\r';
      else
        append_csi(s.out, x + 1, 'G');
    }
  }
  s.tx = x;
  s.ty = y;
}

void render_cell(State& s, int x, int y) {
  int vx, vy;
  if (!visible(s, x, y, &vx, &vy)) return;
  const Cell& c = row_ptr(s, y)[x];
  // Position first, then colour, then glyph. The cell is read from the model, so callers store it
  // before drawing.
  move_to(s, vx, vy);
  emit_sgr(s, c.attr);
  append_glyph(s.out, c.ch);
  // A glyph in the last column does not move the terminal's cursor to the next row yet. tpending
  // records this, so that move_to() starts with a carriage return instead of trusting the column.
  if (vx + 1 >= s.term_cols) {
    s.tx = vx;
    s.tpending = true;
  } else {
    s.tx = vx + 1;
  }
}

// Redraw buffer rows y0..y1 where they are visible; absolute positions the
// terminal's cursor absolutely at each row start.
void repaint_rows(State& s, int y0, int y1, bool absolute) {
  if (s.mode != Render::ansi) return;
  int first = std::max(y0, s.win_top);
  // Rows are cut to the window, the terminal and the buffer, so callers may pass a range that
  // reaches outside; an empty range draws nothing.
  int last = std::min({y1, s.win_top + s.win_rows - 1, s.win_top + s.term_rows - 1, s.rows - 1});
  int width = std::min(s.win_cols, s.term_cols);
  for (int y = first; y <= last; ++y) {
    // With absolute set, each row starts from a certain position even if the tracked one had
    // drifted.
    if (absolute) cup(s, 0, y - s.win_top);
    for (int x = s.win_left; x < s.win_left + width && x < s.cols; ++x) render_cell(s, x, y);
  }
}

void repaint_window(State& s) { repaint_rows(s, s.win_top, s.win_top + s.win_rows - 1, true); }

// The window's content moved up by one row (stream output went past its
// bottom): scroll the terminal the same way, the new row blank in fill_attr,
// or redrawn from the model when it has content.
void render_scrolled(State& s, uint16_t fill_attr, bool repaint_bottom) {
  if (s.mode != Render::ansi) return;
  // Scrolling moves whole terminal lines, so the shortcut holds only for a window that starts at
  // column 0 and fits on the terminal. Other windows are redrawn.
  bool simple = s.win_left == 0 && s.win_cols <= s.term_cols && s.win_rows <= s.term_rows;
  if (!simple) {
    repaint_window(s);
    return;
  }
  int bottom = s.win_rows - 1;
  // A line feed on the terminal's last row scrolls all of it. The colour goes out before the line
  // feed because many terminals fill the new row with the current background.
  if (s.win_rows == s.term_rows) {
    move_to(s, 0, bottom);
    emit_sgr(s, fill_attr);
    s.out += '\n';
    s.tx = 0;
    s.ty = bottom;
  } else {
    // A window shorter than the terminal scrolls inside a scroll region.
    s.out += "\x1b[1;";
    // For a window of 10 rows this sends ESC[1;10r, goes to row 10, feeds a line and lifts the
    // region with ESC[r, so lines below the window stay put.
    s.out += std::to_string(s.win_rows);
    s.out += 'r';
    cup(s, 0, bottom);
    emit_sgr(s, fill_attr);
    s.out += "\n\x1b[r";
    // Lifting the scroll region sends the terminal's cursor to its top left corner, so that is the
    // position to record.
    s.tx = 0;
    s.ty = 0;
  }
  if (repaint_bottom) repaint_rows(s, s.win_top + bottom, s.win_top + bottom, false);
}

// ---------------------------------------------------------------- stream output

void line_feed(State& s) {
  // Expects the cursor inside the window, which write() and write_err() ensure with
  // follow_cursor() before processing text. Nothing is added to the batch in text mode; process()
  // writes the newline itself.
  s.cx = 0;
  if (s.cy + 1 < s.rows) {
    ++s.cy;
    if (s.cy >= s.win_top + s.win_rows) {
      // The window slides down over the buffer. The row it uncovers may already hold text, so it
      // is redrawn from the model.
      s.win_top = s.cy - s.win_rows + 1;
      render_scrolled(s, s.attr, true);
    }
    return;
  }
  // Past the last row: the whole buffer moves up, the new row takes the
  // current attribute.
  s.origin = (s.origin + 1) % s.rows;
  // Advancing origin turns the old top row into the new last row. Its old cells are still there
  // and must be blanked.
  blank_row(s, s.rows - 1, s.attr);
  render_scrolled(s, s.attr, false);
}

void put_char(State& s, uint8_t ch) {
  row_ptr(s, s.cy)[s.cx] = Cell{ch, s.attr};
  if (s.mode == Render::ansi)
    render_cell(s, s.cx, s.cy);
  else if (s.mode == Render::text)
    append_glyph(s.out, ch);
  // The wrap happens as soon as the last column is filled, so cx stays below cols between calls. A
  // newline after exactly 80 characters in an 80-column buffer therefore leaves an empty row.
  if (++s.cx >= s.cols) line_feed(s);
}

// Just these five bytes act. Others, including escape and NUL, are stored as cells, so text cannot
// send control sequences of its own through the ansi or text rendering.
bool acts(unsigned char b) { return b == '\r' || b == '\n' || b == '\b' || b == '\t' || b == 7; }

// A run of character bytes: cells are filled a row piece at a time.
void put_run(State& s, const unsigned char* p, size_t n) {
  while (n > 0) {
    // Since cx is below cols, each turn takes at least one byte and the loop ends. With 80
    // columns, 100 bytes from column 70 go in pieces of 10, 80 and 10.
    size_t take = std::min(n, static_cast<size_t>(s.cols - s.cx));
    // Looked up again for each piece, because line_feed() may have moved the cursor's row or the
    // ring's origin.
    Cell* row = row_ptr(s, s.cy) + s.cx;
    for (size_t k = 0; k < take; ++k) row[k] = Cell{p[k], s.attr};
    if (s.mode == Render::ansi) {
      for (size_t k = 0; k < take; ++k) render_cell(s, s.cx + static_cast<int>(k), s.cy);
    } else if (s.mode == Render::text) {
      for (size_t k = 0; k < take; ++k) append_glyph(s.out, p[k]);
    }
    s.cx += static_cast<int>(take);
    p += take;
    n -= take;
    if (s.cx >= s.cols) line_feed(s);
  }
}

// Updates the model in all modes but adds to the batch only for ansi and text; for plain, write()
// has already appended the raw bytes. Callers bring the window to the cursor first and flush
// afterwards.
void process(State& s, std::string_view text) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text.data());
  const size_t n = text.size();
  for (size_t i = 0; i < n;) {
    unsigned char b = p[i];
    if (!acts(b)) {
      size_t j = i + 1;
      while (j < n && !acts(p[j])) ++j;
      put_run(s, p + i, j - i);
      i = j;
      continue;
    }
    ++i;
    switch (b) {
      case '\r':
        // In ansi mode only the model's cursor moves here; the terminal's cursor follows at the
        // next drawn cell or sync_cursor().
        s.cx = 0;
        if (s.mode == Render::text) s.out += '\r';
        break;
      case '\n':
        if (s.mode == Render::text) s.out += '\n';
        line_feed(s);
        break;
      case '\b':
        // Non-destructive; at the start of a row it goes to the end of the
        // row above (wrap-at-end-of-line mode).
        if (s.cx > 0) {
          --s.cx;
        } else if (s.cy > 0) {
          --s.cy;
          s.cx = s.cols - 1;
        }
        if (s.mode == Render::text) s.out += '\b';
        break;
      case '\t': {
        // Blanks up to the next multiple of 8; a stop at or past the row end
        // blanks the rest of the row and wraps.
        int stop = (s.cx / 8 + 1) * 8;
        // From column 5 the stop is 8 and three blanks are written. From column 76 of 80 the stop
        // is 80, so four blanks fill the row and put_char() wraps. The count is fixed beforehand
        // because put_char() changes cx.
        int count = std::min(stop, s.cols) - s.cx;
        for (int k = 0; k < count; ++k) put_char(s, ' ');
        break;
      }
      default:  // the bell
        if (s.mode != Render::plain) s.out += '\a';
        break;
    }
  }
  // line_feed() moves the window when the cursor goes below it, but a backspace can carry the
  // cursor above the top row, which is put right here.
  if (s.cy < s.win_top && follow_cursor(s)) repaint_window(s);
}

void sync_cursor(State& s) {
  // Drawing leaves the terminal's cursor after the last glyph, which need not be where the model's
  // cursor is. A cursor outside the visible part is not followed.
  if (s.mode != Render::ansi) return;
  int vx, vy;
  if (visible(s, s.cx, s.cy, &vx, &vy)) move_to(s, vx, vy);
}

// ---------------------------------------------------------------- terminal

bool same_device(int a, int b) {
  // Compares the device each descriptor stands for; the callers first check that both are
  // terminals.
  struct stat sa, sb;
  if (fstat(a, &sa) != 0 || fstat(b, &sb) != 0) return false;
  return sa.st_rdev == sb.st_rdev;
}

// The terminal's cursor row is asked for the first time the model's rows
// must match the screen (until then output is placed relative to where the
// terminal's cursor was); the model's rows move to match.
void anchor(State& s) {
  if (s.mode != Render::ansi || s.anchored) return;
  // Set before asking, so a terminal that gives no answer is not asked again each time.
  s.anchored = true;
  int col, row;
  if (!query_cursor(s, &col, &row)) return;
  row = std::min(row, s.term_rows - 1);
  col = std::min(col, s.term_cols - 1);
  // If the model has the cursor in row 24 with the window at the top and the terminal reports row
  // 4, the shift is 20: old row 20 becomes row 0 and the cursor row becomes 4. The screen needs no
  // redraw, as just the model's numbering was off.
  int shift = (s.cy - s.win_top) - row;
  if (shift != 0) {
    rebuild(s, s.cols, s.rows, shift, 7);
    s.cy -= shift;
    clamp_cursor(s);
  }
  s.tx = col;
  s.ty = row;
  s.tpos_known = true;
  s.tpending = false;
}

// Only notes the change. Rebuilding allocates memory, so it waits for the next ensure(), outside
// the handler.
void on_winch(int) { g_winch = 1; }

void pick_up_resize(State& s) {
  // Cleared before the size is read, so a resize arriving meanwhile sets it again and is not lost.
  g_winch = 0;
  if (s.capture || !s.out_tty) return;
  struct winsize ws;
  if (ioctl(1, TIOCGWINSZ, &ws) != 0 || ws.ws_col == 0 || ws.ws_row == 0) return;
  int c = ws.ws_col, r = ws.ws_row;
  if (c == s.term_cols && r == s.term_rows) return;
  // Only a window and buffer that matched the terminal exactly follow its new size; a geometry
  // chosen by the program is kept.
  bool follows = s.win_left == 0 && s.win_top == 0 && s.win_cols == s.term_cols && s.win_rows == s.term_rows &&
                 s.cols == s.win_cols && s.rows == s.win_rows;
  s.term_cols = c;
  s.term_rows = r;
  if (follows) {
    // A window that filled the terminal keeps filling it; the cursor's row
    // stays in view.
    int shift = std::max(0, s.cy - (r - 1));
    // Going from 40 rows to 25 with the cursor in row 39 gives shift 15, and the cursor lands in
    // row 24, the new last row.
    rebuild(s, c, r, shift, 7);
    s.cy -= shift;
    s.win_cols = c;
    s.win_rows = r;
    clamp_cursor(s);
  }
  s.tx = std::min(s.tx, c - 1);
  s.ty = std::min(s.ty, r - 1);
  s.tpending = false;
  // The terminal may have moved its lines while resizing, so in ansi mode the next anchor() asks
  // for the cursor's row again.
  s.anchored = s.mode != Render::ansi;
}

void at_exit() {
  State& s = st();
  // The pending text goes out before restore_terminal(), so the resets come after it. Captured
  // output is not written at exit.
  if (s.ready && !s.capture) {
    flush();
    // A CR held back by the line-feed translation goes out now.
    if (!s.out.empty()) write_fd(1, s.out.data(), s.out.size());
    s.out.clear();
    if (s.err_cr_pending) write_fd(2, "\r", 1);
    s.err_cr_pending = false;
  }
  restore_terminal();
}

void on_fatal_signal(int sig) {
  State& s = st();
  // Writes the batch directly in a plain loop, because flush() could allocate memory or report
  // errors. The batch is skipped while g_busy is set, since its string may be in the middle of a
  // change.
  if (!g_busy && s.ready && !s.capture && !s.out.empty()) {
    const char* p = s.out.data();
    size_t n = s.out.size();
    while (n > 0) {
      ssize_t w = ::write(1, p, n);
      if (w <= 0) break;
      p += w;
      n -= static_cast<size_t>(w);
    }
  }
  restore_terminal();
  // With the default action back in place, raising the signal again ends the process as that
  // signal normally does, so its parent sees the true cause.
  signal(sig, SIG_DFL);
  raise(sig);
}

void install_handlers() {
  // init() runs again after test::release(), while the exit handler and signal handlers must be
  // set up just once.
  static bool done = false;
  if (done) return;
  done = true;
  std::atexit(at_exit);
  const int fatal[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
  for (int sig : fatal) {
    struct sigaction old;
    if (sigaction(sig, nullptr, &old) != 0) continue;
    // Leave handlers (and ignored signals) that others set alone.
    if ((old.sa_flags & SA_SIGINFO) || old.sa_handler != SIG_DFL) continue;
    struct sigaction sa {};
    sa.sa_handler = on_fatal_signal;
    sigemptyset(&sa.sa_mask);
    // SA_RESETHAND sends a second fault inside the handler to the default action instead of
    // looping; SA_NODEFER lets the raise() in the handler take effect at once.
    sa.sa_flags = SA_RESETHAND | SA_NODEFER;
    sigaction(sig, &sa, nullptr);
  }
  struct sigaction old;
  if (sigaction(SIGWINCH, nullptr, &old) == 0 && !(old.sa_flags & SA_SIGINFO) && old.sa_handler == SIG_DFL) {
    struct sigaction sa {};
    sa.sa_handler = on_winch;
    sigemptyset(&sa.sa_mask);
    // Lets reads and writes interrupted by a resize carry on, rather than fail with EINTR.
    sa.sa_flags = SA_RESTART;
    sigaction(SIGWINCH, &sa, nullptr);
  }
}

void fresh_model(State& s, int cols, int rows) {
  // Emptied first so that rebuild() finds no old cells to copy.
  s.cells.clear();
  rebuild(s, cols, rows, 0, 7);
  s.win_left = s.win_top = 0;
  s.win_cols = cols;
  s.win_rows = rows;
  s.cx = s.cy = 0;
  s.attr = 7;
}

// Bytes written to the terminal itself (not through the batch): flushed
// output first so the order holds.
void emit_now(State& s, std::string_view bytes) {
  // When capturing, the batch is moved to the capture string first, to keep the order. Otherwise
  // the bytes join the batch and leave with the next flush.
  if (s.capture) {
    flush_out(s);
    s.cap_out.append(bytes);
    return;
  }
  s.out.append(bytes);
}

}  // namespace

// Gives the State without starting the console, as init() and the exit and signal handlers need;
// other code uses ensure().
State& st() {
  // Never destroyed: exit handlers and signal handlers use it to the end.
  static State* s = new State;
  return *s;
}

State& ensure() {
  State& s = st();
  if (!s.ready) init();
  // A resize noted by the handler is applied here, so it takes effect at the next call into the
  // console.
  if (g_winch) pick_up_resize(s);
  return s;
}

bool write_fd(int fd, const char* data, size_t size) {
  // Repeats until everything is written, since one write may take just a part. A full non-blocking
  // descriptor is polled for up to 100 ms per try, with no limit on the tries. On failure, part of
  // the data may already be out.
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN) {
        struct pollfd p {
          fd, POLLOUT, 0
        };
        poll(&p, 1, 100);
        continue;
      }
      return false;
    }
    if (n == 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

void system_error_box(const char* message, int error) {
  // For error 9 on Linux the first line is "Bad file descriptor", and the second is the message
  // followed by "(GetLastError: 9)". It bypasses the batch, so flush_out() can use it to report
  // its own failure.
  std::string box = strerror(error);
  box += "\r\n";
  box += message;
  box += ": (GetLastError: " + std::to_string(static_cast<unsigned long>(error)) + ")\r\n";
  State& s = st();
  if (s.capture) {
    s.cap_err += box;
    return;
  }
  write_fd(2, box.data(), box.size());
}

// CR LF pairs of `text` become LF. With `*held` a CR ended the previous
// text; a CR at the very end is held back in the same way.
std::string to_lf(std::string_view text, bool* held) {
  std::string out;
  out.reserve(text.size() + 1);
  // Settles the carriage return held from the previous text: it is dropped when a line feed
  // follows and written otherwise. "a\r" then "\nb" gives "a" and "\nb"; "a\r" then "b" gives "a"
  // and "\rb".
  if (*held && (text.empty() || text[0] != '\n')) out.push_back('\r');
  *held = false;
  for (size_t i = 0; i < text.size(); i++) {
    if (text[i] != '\r') {
      out.push_back(text[i]);
    } else if (i + 1 == text.size()) {
      *held = true;
    } else if (text[i + 1] != '\n') {
      out.push_back('\r');
    }
  }
  return out;
}

void flush_out(State& s) {
  if (s.out.empty()) return;
  g_busy = 1;
  bool written = true;
  int error = 0;
  if (s.capture) {
    s.cap_out += s.out;
  } else if (s.lf_only && s.mode == Render::plain) {
    // No flag is carried between flushes: a trailing carriage return is left as the first byte of
    // the batch, and the next text is appended behind it. "x\r" writes "x" and keeps "\r"; a later
    // "\n" makes "\r\n", which goes out as "\n".
    bool held = false;
    std::string bytes = to_lf(s.out, &held);
    written = write_fd(1, bytes.data(), bytes.size());
    // Copied at once, because later calls may change errno.
    error = errno;
    s.out.assign(held ? "\r" : "");
    g_busy = 0;
    if (!written) system_error_box("SafeWriteFile: Console not open", error);
    return;
  } else {
    written = write_fd(1, s.out.data(), s.out.size());
    error = errno;
  }
  // Cleared even when the write failed, so the text is dropped and not sent again by the next
  // flush.
  s.out.clear();
  g_busy = 0;
  if (!written) system_error_box("SafeWriteFile: Console not open", error);
}

}  // namespace detail

using detail::ensure;
using detail::st;
using detail::State;

// ---------------------------------------------------------------- start, output

void init() {
  State& s = st();
  if (s.ready) return;
  s.ready = true;
  s.out_tty = isatty(1) != 0;
  s.in_tty = isatty(0) != 0;
  const char* no_color = getenv("NO_COLOR");
  const char* term = getenv("TERM");
  // A non-empty NO_COLOR, or a TERM that is unset, empty or "dumb", means text without escape
  // sequences. Output that is not a terminal is plain whatever these say.
  bool plain_terminal = (no_color && *no_color) || !term || !*term || strcmp(term, "dumb") == 0;
  s.mode = !s.out_tty ? Render::plain : plain_terminal ? Render::text : Render::ansi;
  // Used when output is not a terminal or the terminal reports no size.
  int c = 80, r = 25;
  if (s.out_tty) {
    struct winsize ws;
    if (ioctl(1, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 && ws.ws_row > 0) {
      c = ws.ws_col;
      r = ws.ws_row;
    }
  }
  s.term_cols = c;
  s.term_rows = r;
  detail::fresh_model(s, c, r);
  // When standard error is the same terminal, its text must pass through the model too, or the
  // tracked cursor would no longer match the screen.
  s.err_shares = s.out_tty && isatty(2) && detail::same_device(1, 2);
  s.in_same_tty = s.in_tty && s.out_tty && detail::same_device(0, 1);
  s.tsgr = 7;
  if (s.mode == Render::ansi) {
    // Until asked, the terminal's cursor is taken to be at the start of its
    // bottom row (where a shell usually leaves it).
    s.cy = r - 1;
    s.ty = r - 1;
    s.tx = 0;
    s.tpos_known = true;
    s.anchored = false;
  }
  // This query fails for a descriptor that is not open, so it tells whether there is anywhere to
  // write.
  s.open = fcntl(1, F_GETFD) != -1;
  s.title = program_invocation_name ? program_invocation_name : "";
  detail::install_handlers();
}

void write(std::string_view text) {
  State& s = ensure();
  if (!s.open && !open(false)) {
    // No console to write to: say so and drop the text.
    detail::system_error_box("Failed to open the console", errno);
    return;
  }
  detail::g_busy = 1;
  // Plain output gets the bytes unchanged; process() below then updates the model alone.
  if (s.mode == Render::plain) s.out.append(text);
  // Done before drawing, as render_cell() skips cells outside the window and line_feed() counts on
  // the cursor being inside it.
  if (detail::follow_cursor(s)) detail::repaint_window(s);
  detail::process(s, text);
  detail::g_busy = 0;
  if (s.out.size() >= detail::kFlushAt) detail::flush_out(s);
}

void write_err(std::string_view text) {
  State& s = ensure();
  // Text written earlier to standard output goes out first, so the two streams keep their order.
  flush();
  if (s.capture) {
    s.cap_err.append(text);
    return;
  }
  if (!s.err_shares) {
    if (s.lf_only) {
      // The held carriage return is kept in err_cr_pending between calls, apart from the one for
      // standard output, and at_exit() writes it if nothing follows.
      std::string bytes = detail::to_lf(text, &s.err_cr_pending);
      detail::write_fd(2, bytes.data(), bytes.size());
      return;
    }
    detail::write_fd(2, text.data(), text.size());
    return;
  }
  // Standard error is the same terminal: it shares the screen buffer.
  detail::g_busy = 1;
  if (detail::follow_cursor(s)) detail::repaint_window(s);
  detail::process(s, text);
  detail::sync_cursor(s);
  std::string bytes;
  // The text was rendered into the shared batch, which the flush above left empty. Taking it out
  // here sends it to descriptor 2 and leaves the batch empty for standard output.
  bytes.swap(s.out);
  detail::g_busy = 0;
  detail::write_fd(2, bytes.data(), bytes.size());
}

void flush() {
  State& s = ensure();
  // The cursor is placed last, so between flushes the user sees it where the model has it.
  detail::sync_cursor(s);
  detail::flush_out(s);
}

// Takes effect for plain standard output and for standard error that does not share the terminal;
// rendered output ignores it.
void set_lf_line_ends(bool on) { ensure().lf_only = on; }

void hand_terminal_over() {
  State& s = ensure();
  // Whoever writes to the terminal next starts with its default colours. tsgr follows, so the next
  // coloured cell sends its attribute again.
  if (s.mode == Render::ansi) detail::emit_sgr(s, 7);
  flush();
}

void terminal_written_elsewhere() {
  State& s = ensure();
  flush();
  if (s.mode == Render::plain) return;
  // Something else has moved the terminal's cursor. It is taken to be at the start of a row, and
  // in ansi mode the actual row is asked for at the next anchor().
  s.cx = 0;
  s.tx = 0;
  s.ty = s.cy - s.win_top;
  s.tpending = false;
  s.tpos_known = true;
  s.anchored = s.mode != Render::ansi;
}

Render render_mode() { return ensure().mode; }
bool is_terminal() { return ensure().mode == Render::ansi; }

// ---------------------------------------------------------------- open/close

bool open(bool force) {
  State& s = ensure();
  if (s.open && !force) return true;
  // With force the descriptor is tested again even if it was marked open. On failure errno is left
  // for write() to report.
  s.open = s.capture || fcntl(1, F_GETFD) != -1;
  if (s.open) s.allocated = true;
  return s.open;
}

void close() {
  State& s = ensure();
  flush();
  // Descriptor 1 itself stays open, so a later write() can open the console again through
  // open(false).
  s.open = false;
  s.allocated = false;
}

bool is_open() { return ensure().open; }
bool allocated() { return ensure().allocated; }

// ---------------------------------------------------------------- attributes

void set_attribute(uint16_t attr) { ensure().attr = attr; }
uint16_t attribute() { return ensure().attr; }
void set_foreground(int index) {
  State& s = ensure();
  // Only the low four bits change: attribute 0x17 with index 12 becomes 0x1C. The index is cut to
  // four bits, so 16 acts as 0.
  s.attr = static_cast<uint16_t>((s.attr & ~0x0F) | (index & 0x0F));
}
void set_background(int index) {
  State& s = ensure();
  // Only bits 4 to 7 change: attribute 0x17 with index 4 becomes 0x47.
  s.attr = static_cast<uint16_t>((s.attr & ~0xF0) | ((index & 0x0F) << 4));
}
void reset_colour() { ensure().attr = 7; }

namespace {
// The position in the list is the colour index, in the Windows order that kAnsiColour translates.
const char* const kColourNames[16] = {"BLACK",      "DARKBLUE", "DARKGREEN", "DARKCYAN", "DARKRED", "DARKMAGENTA",
                                      "DARKYELLOW", "GREY",     "DARKGREY",  "BLUE",     "GREEN",   "CYAN",
                                      "RED",        "MAGENTA",  "YELLOW",    "WHITE"};

bool iequal(std::string_view a, const char* b) {
  size_t n = strlen(b);
  // The sizes are compared first, because the view need not end in a NUL byte.
  return a.size() == n && strncasecmp(a.data(), b, n) == 0;
}
}  // namespace

int colour_index(std::string_view name) {
  if (name.empty()) return 0;
  if (iequal(name, "white")) return 15;
  if (iequal(name, "gray") || iequal(name, "grey")) return 7;
  if (iequal(name, "darkgrey") || iequal(name, "darkgray")) return 8;
  for (int i = 0; i < 16; ++i) {
    if (iequal(name, kColourNames[i])) return i;
  }
  // Any other name must look like a number, with at most one dot, or it gives 7. Conversion stops
  // at the first character that does not fit: "3.7" gives 3 and "1.2.3" gives 7. The result may
  // lie outside 0 to 15; the two setters mask it.
  int dots = 0;
  for (char c : name) {
    if (c == '.')
      ++dots;
    else if (!(c >= '0' && c <= '9') && c != '+' && c != '-')
      return 7;
  }
  if (dots > 1) return 7;
  std::string text(name);
  long long v = strtoll(text.c_str(), nullptr, 10);
  return static_cast<int>(std::clamp<long long>(v, INT_MIN, INT_MAX));
}

const char* colour_name(int index) { return index >= 0 && index < 16 ? kColourNames[index] : ""; }

// ---------------------------------------------------------------- geometry

int window_rows() { return ensure().win_rows; }
int window_columns() { return ensure().win_cols; }
int window_left() { return ensure().win_left; }
int window_top() { return ensure().win_top; }
int buffer_columns() { return ensure().cols; }
int buffer_rows() { return ensure().rows; }

void largest_window(int* columns, int* rows) {
  State& s = ensure();
  if (s.out_tty) {
    *columns = s.term_cols;
    *rows = s.term_rows;
  } else {
    *columns = detail::kMaxSide;
    *rows = detail::kMaxSide;
  }
}

bool set_buffer_size(int columns, int rows) {
  State& s = ensure();
  detail::anchor(s);
  if (columns < 1 || rows < 1 || columns > detail::kMaxSide || rows > detail::kMaxSide) return false;
  // Multiplied as long long, so the product cannot overflow an int.
  if (static_cast<long long>(columns) * rows > detail::kMaxCells) return false;
  if (columns < s.win_cols || rows < s.win_rows) return false;
  detail::rebuild(s, columns, rows, 0, s.attr);
  // Pulls the window back inside the new buffer: a window of 25 rows at row 60 moves to row 25
  // when the buffer shrinks to 50 rows. The copy starts at the top, so it is the bottom rows that
  // are lost.
  int left = std::min(s.win_left, columns - s.win_cols);
  int top = std::min(s.win_top, rows - s.win_rows);
  bool moved = left != s.win_left || top != s.win_top;
  s.win_left = left;
  s.win_top = top;
  detail::clamp_cursor(s);
  if (moved) detail::repaint_window(s);
  return true;
}

bool set_window_rect(int left, int top, int right, int bottom) {
  State& s = ensure();
  detail::anchor(s);
  // The edges are inclusive: 0, 0, 79, 24 is a window of 80 by 25.
  if (left < 0 || top < 0 || right < left || bottom < top || right >= s.cols || bottom >= s.rows) return false;
  int lc, lr;
  largest_window(&lc, &lr);
  if (right - left + 1 > lc || bottom - top + 1 > lr) return false;
  // A change of size alone draws nothing. The cursor may end up outside the window; the next
  // write() or set_cursor() scrolls to it.
  bool moved = left != s.win_left || top != s.win_top;
  s.win_left = left;
  s.win_top = top;
  s.win_cols = right - left + 1;
  s.win_rows = bottom - top + 1;
  if (moved) detail::repaint_window(s);
  return true;
}

bool resize(int columns, int rows) {
  State& s = ensure();
  columns = std::max(columns, 1);
  rows = std::max(rows, 1);
  // May be refused; the comparison below uses whatever buffer size results. Going from 80 by 25 to
  // 100 by 40 makes it 101 by 40, so 4000 wanted cells against 4040 take the shrinking branch.
  set_buffer_size(columns < INT_MAX ? columns + 1 : columns, rows);
  int lc, lr;
  largest_window(&lc, &lr);
  int right = std::min(columns, lc) - 1, bottom = std::min(rows, lr) - 1;
  long long now = static_cast<long long>(s.cols) * s.rows;
  long long wanted = static_cast<long long>(columns) * rows;
  if (wanted < now) {
    // The window shrinks first, since a buffer smaller than its window is refused.
    bool a = set_window_rect(0, 0, right, bottom);
    bool b = set_buffer_size(columns, rows);
    return a && b;
  }
  if (wanted > now) {
    // The buffer grows first, since a window reaching outside the buffer is refused.
    bool b = set_buffer_size(columns, rows);
    bool a = set_window_rect(0, 0, right, bottom);
    return a && b;
  }
  return true;
}

// ---------------------------------------------------------------- cursor

int cursor_x() {
  State& s = ensure();
  // The row is only meaningful once the model lines up with the screen, so reading the position
  // may query the terminal.
  detail::anchor(s);
  return s.cx;
}
int cursor_y() {
  State& s = ensure();
  detail::anchor(s);
  return s.cy;
}
int cursor_column() { return cursor_x() + 1; }
int cursor_row() { return cursor_y() + 1; }

bool set_cursor(int x, int y) {
  State& s = ensure();
  detail::anchor(s);
  if (x < 0 || y < 0 || x >= s.cols || y >= s.rows) return false;
  // Only the model changes, apart from a possible repaint; the terminal's cursor moves there at
  // the next flush.
  s.cx = x;
  s.cy = y;
  if (detail::follow_cursor(s)) detail::repaint_window(s);
  return true;
}

// Counts from 1; zero and negative values act as 1.
bool goto_xy(int column, int row) { return set_cursor(std::max(column, 1) - 1, std::max(row, 1) - 1); }

void hide_cursor() {
  State& s = ensure();
  if (s.cursor_vis) s.saved_cursor_size = s.cursor_size;
  s.cursor_vis = false;
  if (s.mode == Render::ansi) {
    detail::emit_now(s, "\x1b[?25l");
    // Not set while capturing, so that leaving the program does not send a sequence to a terminal
    // that never hid its cursor.
    if (!s.capture) detail::g_cursor_hidden = 1;
  }
}

void show_cursor() {
  State& s = ensure();
  s.cursor_vis = true;
  s.cursor_size = s.saved_cursor_size ? s.saved_cursor_size : 50;
  if (s.mode == Render::ansi) {
    detail::emit_now(s, "\x1b[?25h");
    detail::g_cursor_hidden = 0;
  }
}

bool cursor_visible() { return ensure().cursor_vis; }
int cursor_size() { return ensure().cursor_size; }
int saved_cursor_size() { return ensure().saved_cursor_size; }

// ---------------------------------------------------------------- cells

Cell cell(int x, int y) {
  State& s = ensure();
  detail::anchor(s);
  if (x < 0 || y < 0 || x >= s.cols || y >= s.rows) return Cell{' ', 7};
  return detail::row_ptr(s, y)[x];
}

namespace {
// Cells from (x, y) in reading order, at most count of them, to the buffer's
// end; -1 when (x, y) is outside.
long long linear_span(State& s, int x, int y, long long count) {
  if (x < 0 || y < 0 || x >= s.cols || y >= s.rows || count <= 0) return -1;
  // In an 80 by 25 buffer, from (70, 24) there are 1 * 80 - 70 = 10 cells left, so a count of 50
  // is cut to 10.
  long long left = static_cast<long long>(s.rows - y) * s.cols - x;
  return std::min(count, left);
}

// Has no bounds check of its own: n must come from linear_span(). The row is looked up for each
// cell because rows may not be adjacent in the ring.
template <typename F>
void for_span(State& s, int x, int y, long long n, F f) {
  for (long long i = 0; i < n; ++i) {
    f(detail::row_ptr(s, y)[x], i);
    if (++x >= s.cols) {
      x = 0;
      ++y;
    }
  }
}

// Takes y before x, unlike its neighbours. Whole rows are redrawn: 20 cells from column 70 of 80
// end at y + 89 / 80, the next row.
void repaint_span(State& s, int y, int x, long long n) {
  if (n <= 0) return;
  long long last = y + (x + n - 1) / s.cols;
  detail::repaint_rows(s, y, static_cast<int>(last), false);
}
}  // namespace

std::string read_chars(int x, int y, int count) {
  State& s = ensure();
  detail::anchor(s);
  std::string out;
  long long n = linear_span(s, x, y, count);
  if (n <= 0) return out;
  out.reserve(static_cast<size_t>(n));
  // Gives the stored code page bytes, not UTF-8, so each cell is one byte of the result.
  for_span(s, x, y, n, [&](Cell& c, long long) { out += static_cast<char>(c.ch); });
  return out;
}

std::vector<uint16_t> read_attributes(int x, int y, int count) {
  State& s = ensure();
  detail::anchor(s);
  std::vector<uint16_t> out;
  long long n = linear_span(s, x, y, count);
  if (n <= 0) return out;
  out.reserve(static_cast<size_t>(n));
  for_span(s, x, y, n, [&](Cell& c, long long) { out.push_back(c.attr); });
  return out;
}

std::string row_text(int y) {
  State& s = ensure();
  if (y < 0 || y >= s.rows) return std::string();
  return read_chars(0, y, s.cols);
}

std::string rect_text(int left, int top, int width, int height) {
  State& s = ensure();
  detail::anchor(s);
  int l = std::max(left, 0), t = std::max(top, 0);
  // The rectangle is cut to the buffer. Rows are joined by newlines with none after the last, and
  // trailing blanks are kept.
  int r = std::min(left + width - 1, s.cols - 1), b = std::min(top + height - 1, s.rows - 1);
  std::string out;
  for (int y = t; y <= b && l <= r; ++y) {
    if (y > t) out += '\n';
    const Cell* row = detail::row_ptr(s, y);
    for (int x = l; x <= r; ++x) out += static_cast<char>(row[x].ch);
  }
  return out;
}

int write_chars(int x, int y, std::string_view chars) {
  State& s = ensure();
  detail::anchor(s);
  long long n = linear_span(s, x, y, static_cast<long long>(chars.size()));
  if (n <= 0) return 0;
  // Attributes and cursor stay as they are, and control bytes are stored as cells instead of
  // acting. The result is smaller than the text's length when the buffer ends first.
  for_span(s, x, y, n, [&](Cell& c, long long i) { c.ch = static_cast<uint8_t>(chars[static_cast<size_t>(i)]); });
  repaint_span(s, y, x, n);
  return static_cast<int>(n);
}

int write_attributes(int x, int y, const std::vector<uint16_t>& attrs) {
  State& s = ensure();
  detail::anchor(s);
  long long n = linear_span(s, x, y, static_cast<long long>(attrs.size()));
  if (n <= 0) return 0;
  for_span(s, x, y, n, [&](Cell& c, long long i) { c.attr = attrs[static_cast<size_t>(i)]; });
  repaint_span(s, y, x, n);
  return static_cast<int>(n);
}

int fill_chars(int x, int y, uint8_t ch, int count) {
  State& s = ensure();
  detail::anchor(s);
  long long n = linear_span(s, x, y, count);
  if (n <= 0) return 0;
  for_span(s, x, y, n, [&](Cell& c, long long) { c.ch = ch; });
  repaint_span(s, y, x, n);
  return static_cast<int>(n);
}

int fill_attributes(int x, int y, uint16_t attr, int count) {
  State& s = ensure();
  detail::anchor(s);
  long long n = linear_span(s, x, y, count);
  if (n <= 0) return 0;
  for_span(s, x, y, n, [&](Cell& c, long long) { c.attr = attr; });
  repaint_span(s, y, x, n);
  return static_cast<int>(n);
}

bool scroll_rect(int left, int top, int right, int bottom, int dest_x, int dest_y, uint8_t fill_ch,
                 uint16_t fill_attr) {
  State& s = ensure();
  detail::anchor(s);
  // Clip the source to the buffer; the destination moves with the clip.
  if (left < 0) {
    // With left -2 and destination column 5, two columns are cut off and the rest goes to column
    // 7, where it would have landed anyway.
    dest_x -= left;
    left = 0;
  }
  if (top < 0) {
    dest_y -= top;
    top = 0;
  }
  right = std::min(right, s.cols - 1);
  bottom = std::min(bottom, s.rows - 1);
  if (right < left || bottom < top) return false;
  int w = right - left + 1, h = bottom - top + 1;
  // The whole block is copied out and its source filled before anything is put back. Source and
  // destination may overlap, and there the moved cells must win over the fill.
  std::vector<Cell> block(static_cast<size_t>(w) * static_cast<size_t>(h));
  for (int y = 0; y < h; ++y) {
    Cell* row = detail::row_ptr(s, top + y);
    std::copy(row + left, row + left + w, &block[static_cast<size_t>(y) * static_cast<size_t>(w)]);
    std::fill(row + left, row + left + w, Cell{fill_ch, fill_attr});
  }
  for (int y = 0; y < h; ++y) {
    int ty = dest_y + y;
    if (ty < 0 || ty >= s.rows) continue;
    Cell* row = detail::row_ptr(s, ty);
    for (int x = 0; x < w; ++x) {
      int tx = dest_x + x;
      if (tx >= 0 && tx < s.cols)
        row[tx] = block[static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)];
    }
  }
  // Covers both the vacated rows and the destination rows; repaint_rows() cuts off what lies
  // outside.
  detail::repaint_rows(s, std::min(top, dest_y), std::max(bottom, dest_y + h - 1), false);
  return true;
}

void clear_screen(uint8_t ch, uint16_t attr) {
  State& s = ensure();
  for (int y = 0; y < s.rows; ++y) {
    Cell* row = detail::row_ptr(s, y);
    std::fill(row, row + s.cols, Cell{ch, attr});
  }
  s.cx = s.cy = 0;
  s.win_left = s.win_top = 0;
  if (s.mode != Render::ansi) return;
  // The terminal's own erase is used only for plain blanks; underline or reverse needs the cells
  // drawn one by one.
  if (ch == ' ' && !(attr & 0xC000)) {
    // The terminal erases in the current background colour.
    detail::emit_sgr(s, attr);
    s.out += "\x1b[H\x1b[2J";
    s.tx = s.ty = 0;
    s.tpos_known = true;
    s.tpending = false;
  } else {
    detail::repaint_window(s);
  }
  // Either path positions the terminal absolutely, so model and screen rows now agree without
  // asking.
  s.anchored = true;
}

void clear_to_eol() {
  State& s = ensure();
  detail::anchor(s);
  Cell* row = detail::row_ptr(s, s.cy);
  std::fill(row + s.cx, row + s.cols, Cell{' ', s.attr});
  detail::repaint_rows(s, s.cy, s.cy, false);
}

// ---------------------------------------------------------------- window state

void hide_window() { ensure().hidden = true; }

void show_window() {
  State& s = ensure();
  // The window state is only recorded for later queries; no sequence is sent to the terminal.
  if (!s.open) open(false);
  s.hidden = false;
  s.wstate = WindowState::normal;
}

void minimize_window() {
  State& s = ensure();
  if (!s.open) open(false);
  s.hidden = false;
  s.wstate = WindowState::minimized;
}

void maximize_window() {
  State& s = ensure();
  if (!s.open) open(false);
  s.hidden = false;
  s.wstate = WindowState::maximized;
}

bool window_hidden() { return ensure().hidden; }
WindowState window_state() { return ensure().wstate; }
bool set_fullscreen() { return false; }

void set_borders(bool on) {
  State& s = ensure();
  if (on) {
    if (s.saved_style) s.style = s.saved_style;
  } else {
    s.saved_style = s.style;
    // Clears the bits 0x00CF0000 and keeps the rest; has_borders() tests the result.
    s.style &= 0xFF30FFFFu;
  }
}

bool has_borders() { return (ensure().style & detail::kCaptionBits) != 0; }
uint32_t saved_style() { return ensure().saved_style; }
bool move_window(int, int, int, int) { return false; }
bool center_window() { return false; }

// ---------------------------------------------------------------- title, bell

bool set_title(std::string_view title) {
  State& s = ensure();
  s.title.assign(title);
  if (s.mode != Render::ansi) return true;
  std::string seq;
  if (!s.capture && !detail::g_title_pushed) {
    // Keep the terminal's own title to put back at exit.
    seq += "\x1b[22;0t";
    // Pushed once however often the title changes, so the single pop in restore_terminal() brings
    // back the first one.
    detail::g_title_pushed = 1;
  }
  seq += "\x1b]0;";
  for (unsigned char c : title) {
    // Control bytes are left out, since a bell or escape would end the sequence early. The stored
    // title keeps them.
    if (c < 0x20 || c == 0x7F) continue;
    detail::append_glyph(seq, c);
  }
  seq += '\a';
  detail::emit_now(s, seq);
  return true;
}

std::string title() { return ensure().title; }
void reset_title() { set_title("Nuvex"); }

void bell() {
  State& s = ensure();
  if (s.mode != Render::plain) detail::emit_now(s, "\a");
}

// ---------------------------------------------------------------- code page 437

std::string_view cp437_to_utf8(uint8_t ch) {
  const detail::Utf8Table& t = detail::utf8_table();
  // The view points into a static table, so it stays valid until the process ends.
  return std::string_view(t.bytes[ch], t.len[ch]);
}

int cp437_from_unicode(uint32_t code_point) {
  if (code_point >= 0x20 && code_point < 0x7F) return static_cast<int>(code_point);
  if (code_point < 0x20) return static_cast<int>(code_point);
  // Codes below 0x7F were answered as themselves above, so the search covers the upper part of the
  // table; -1 means no match.
  for (int i = 0x7F; i < 256; ++i) {
    if (detail::kCp437[i] == code_point) return i;
  }
  return -1;
}

// ---------------------------------------------------------------- restore

void restore_terminal() {
  // Runs at exit and from the fatal-signal handler. Each flag is cleared as its step is done, so a
  // second call does nothing, and the bytes go straight to descriptor 1, past the batch.
  if (detail::g_raw_active) {
    tcsetattr(0, TCSANOW, &detail::g_saved_tio);
    detail::g_raw_active = 0;
  }
  if (detail::g_sgr_dirty) {
    detail::g_sgr_dirty = 0;
    ssize_t n = ::write(1, "\x1b[0m", 4);
    (void)n;
  }
  if (detail::g_cursor_hidden) {
    detail::g_cursor_hidden = 0;
    ssize_t n = ::write(1, "\x1b[?25h", 6);
    (void)n;
  }
  if (detail::g_title_pushed) {
    detail::g_title_pushed = 0;
    ssize_t n = ::write(1, "\x1b[23;0t", 7);
    (void)n;
  }
}

// ---------------------------------------------------------------- test hooks

namespace test {

void reset(int columns, int rows, Render mode) {
  State& s = st();
  // Pending output leaves before the State is replaced. Starting the console this way also
  // installs the handlers, which init() will not do later because ready is set by hand.
  flush();
  s = State();
  s.ready = true;
  s.capture = true;
  s.mode = mode;
  s.out_tty = mode != Render::plain;
  s.term_cols = columns;
  s.term_rows = rows;
  s.title = "";
  detail::fresh_model(s, columns, rows);
}

std::string take_output() {
  State& s = ensure();
  // In capture mode a flush moves the batch to cap_out; the swap then empties it, so each call
  // returns only what is new.
  flush();
  std::string out;
  out.swap(s.cap_out);
  return out;
}

std::string take_error() {
  State& s = ensure();
  std::string out;
  out.swap(s.cap_err);
  return out;
}

void feed_keys(std::string_view bytes) {
  State& s = ensure();
  s.test_keys = true;
  s.inq.append(bytes);
}

void set_terminal_size(int columns, int rows) {
  State& s = ensure();
  // Window and buffer keep their size, so the window can become larger than the terminal.
  s.term_cols = columns;
  s.term_rows = rows;
}

void release() {
  State& s = st();
  // Drops the captured state and starts again on the real descriptors.
  s = State();
  init();
}

}  // namespace test

}  // namespace con
