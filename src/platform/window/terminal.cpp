// The terminal presenter: the screen is the terminal, each character cell
// standing for 8 x 16 pixels, drawn as an upper half block whose foreground
// is the upper half and whose background the lower half (24-bit colour).
// Only cells whose colours changed are written.  While a terminal window
// exists the terminal is in raw mode in its alternate screen, and its keys,
// mouse reports (xterm SGR mode) and focus reports become messages.
#include "platform/window/window_impl.h"

#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "platform/keys.h"

namespace nvxw {
namespace {

// Turns window canvases into half-block characters on standard output and turns terminal input
// into window messages. The first attached window switches the terminal over and the last detach
// puts it back, with an exit handler and a signal path covering the other ways out. Presenting
// runs through draw_cells, which samples the canvas and compares with a table of what each cell
// already shows; anything that clears or resizes the screen must reset that table. Polling first
// follows a size change, then reads the waiting bytes, decodes them and posts the results to the
// newest visible top-level window. All of it shares the one Term record.
constexpr int kCellW = 8, kCellH = 16;
// No real cell can equal this: sample() masks colours to 24 bits, so the top byte of each half of
// a cell value is zero.
constexpr uint64_t kUnknown = ~uint64_t(0);

// `windows` counts the handles in `attached`. `raw` says that `saved` holds modes still to be put
// back, and it also decides whether input is read at all. `in` keeps undecoded bytes between
// polls, and `buttons` the mouse buttons believed held.
struct Term {
  int windows = 0;  // terminal windows alive
  std::vector<nvxw_hwnd> attached;
  bool raw = false;
  bool atexit_set = false;
  struct termios saved {};
  int cols = 80, rows = 25;
  std::vector<uint64_t> cells;  // (upper << 32) | lower, kUnknown when not known
  std::string out;
  std::string in;
  nvxw_wparam buttons = 0;
};

// Allocated once and never freed, so the record is still there when at_exit runs during process
// shutdown.
Term& T() {
  static Term* t = new Term;
  return *t;
}

// A short write continues from where it stopped and an interrupted one is repeated; on other
// errors the rest of the text is dropped.
void write_all(const std::string& s) {
  fflush(stdout);  // keep order with what the program printed through stdio
  size_t done = 0;
  while (done < s.size()) {
    ssize_t n = write(STDOUT_FILENO, s.data() + done, s.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    done += size_t(n);
  }
}

// On failure the outputs become 80 x 25 and the result is false. enter() accepts that fallback,
// while term_poll ignores it and keeps the size it had.
bool query_size(int& cols, int& rows) {
  struct winsize ws {};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 && ws.ws_row > 0) {
    cols = ws.ws_col;
    rows = ws.ws_row;
    return true;
  }
  cols = 80;
  rows = 25;
  return false;
}

// Undoes what enter() switched on: colours, focus reports, SGR mouse reports, mouse tracking, the
// hidden cursor and the alternate screen. It is an array rather than a pointer so that
// term_restore_now can take its length with sizeof.
constexpr char kLeave[] = "\x1b[0m\x1b[?1004l\x1b[?1006l\x1b[?1003l\x1b[?25h\x1b[?1049l";

void leave() {
  Term& t = T();
  write_all(kLeave);
  if (t.raw) {
    tcsetattr(STDIN_FILENO, TCSANOW, &t.saved);
    t.raw = false;
  }
}

// With no windows left, term_detach has already restored the terminal, and leaving a second time
// would disturb the normal screen.
void at_exit() {
  if (T().windows > 0) leave();
}

// A terminal resize interrupts a wait for events, so the next poll sees the
// new size at once.
void on_winch(int) {}

void enter() {
  Term& t = T();
  struct sigaction now {};
  // The handler goes in only where SIGWINCH still has its default action, so one installed by
  // other code is kept.
  if (sigaction(SIGWINCH, nullptr, &now) == 0 && !(now.sa_flags & SA_SIGINFO) && now.sa_handler == SIG_DFL) {
    struct sigaction sa {};
    sa.sa_handler = on_winch;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGWINCH, &sa, nullptr);
  }
  query_size(t.cols, t.rows);
  t.cells.assign(size_t(t.cols) * size_t(t.rows), kUnknown);
  t.in.clear();
  t.buttons = 0;
  std::string s = "\x1b[?1049h\x1b[?25l\x1b[0m\x1b[2J";
  // Modes are changed only from the foreground process group; a background process that tries it
  // is normally stopped by the terminal. Without this branch the window is still drawn but
  // receives no input, so no reports are requested either.
  if (isatty(STDIN_FILENO) && tcgetpgrp(STDIN_FILENO) == getpgrp() && tcgetattr(STDIN_FILENO, &t.saved) == 0) {
    struct termios raw = t.saved;
    // With ISIG off Ctrl-C arrives as byte 3, which term_key turns into a close request. With
    // ICRNL off Enter stays a carriage return.
    raw.c_lflag &= ~tcflag_t(ICANON | ECHO | ISIG | IEXTEN);
    raw.c_iflag &= ~tcflag_t(IXON | ICRNL | INLCR);
    // Both zero make read() return at once even when nothing is waiting.
    raw.c_cc[VMIN] = 0;
    raw.c_cc[VTIME] = 0;
    if (tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0) t.raw = true;
    s += "\x1b[?1003h\x1b[?1006h\x1b[?1004h";
  }
  write_all(s);
  // enter() runs again when a window is opened after the last one closed, but the exit handler
  // must be registered once.
  if (!t.atexit_set) {
    atexit(at_exit);
    t.atexit_set = true;
  }
  arm_end_signals();
}

// Takes a screen position and reads the canvas pixel under it. Rows are found through the stride,
// which is in bytes and need not equal width * 4. `inside` tells black from a position beyond the
// canvas.
uint32_t sample(const Window& w, int sx, int sy, bool& inside) {
  int px = sx - w.x, py = sy - w.y;
  inside = px >= 0 && py >= 0 && px < w.canvas.width && py < w.canvas.height;
  if (!inside) return 0;
  const uint32_t* row = reinterpret_cast<const uint32_t*>(reinterpret_cast<const char*>(w.canvas.pixels) +
                                                          size_t(py) * size_t(w.canvas.stride));
  return row[px] & 0xFFFFFFu;
}

// For example, 0xFF8000 as foreground gives ESC[38;2;255;128;0m; a background starts with 48
// instead.
void colour(std::string& out, bool fg, uint32_t c) {
  char buf[32];
  int n = snprintf(buf, sizeof buf, "\x1b[%d;2;%u;%u;%um", fg ? 38 : 48, (c >> 16) & 0xFF, (c >> 8) & 0xFF, c & 0xFF);
  out.append(buf, size_t(n));
}

// Writes the cells of a screen rectangle (in pixels) that show the window.
void draw_cells(const Window& w, int sx0, int sy0, int sx1, int sy1) {
  Term& t = T();
  if (!w.canvas.pixels || !w.visible || w.parent) return;
  // The right and lower edges are exclusive, hence the - 1: pixels 4 up to 17 touch columns 0 to
  // 16 / 8 = 2.
  int c0 = std::max(sx0 / kCellW, 0), c1 = std::min((sx1 - 1) / kCellW, t.cols - 1);
  int r0 = std::max(sy0 / kCellH, 0), r1 = std::min((sy1 - 1) / kCellH, t.rows - 1);
  // Integer division rounds toward zero, so an edge at -3 would give column 0. The explicit tests
  // reject rectangles wholly left of or above the screen.
  if (sx1 <= 0 || sy1 <= 0 || c0 > c1 || r0 > r1) return;
  std::string& out = t.out;
  out.clear();
  int cur_r = -1, cur_c = -1;
  uint64_t fg = kUnknown, bg = kUnknown;
  for (int r = r0; r <= r1; ++r) {
    for (int c = c0; c <= c1; ++c) {
      bool in_top = false, in_bottom = false;
      // Each half is sampled once near its middle: column 2, row 1 reads x = 20 at y = 20 and y =
      // 28.
      uint32_t top = sample(w, c * kCellW + kCellW / 2, r * kCellH + kCellH / 4, in_top);
      uint32_t bottom = sample(w, c * kCellW + kCellW / 2, r * kCellH + 3 * kCellH / 4, in_bottom);
      // A cell only partly covered by the canvas keeps what it showed before.
      if (!in_top || !in_bottom) continue;
      uint64_t cell = (uint64_t(top) << 32) | bottom;
      uint64_t& known = t.cells[size_t(r) * size_t(t.cols) + size_t(c)];
      if (known == cell) continue;
      known = cell;
      if (cur_r != r || cur_c != c) {
        char buf[24];
        int n = snprintf(buf, sizeof buf, "\x1b[%d;%dH", r + 1, c + 1);
        out.append(buf, size_t(n));
      }
      // Equal halves need the background alone, so a space is written and the foreground colour
      // stays as last set.
      if (top == bottom) {
        if (bg != bottom) colour(out, false, bottom), bg = bottom;
        out += ' ';
      } else {
        if (fg != top) colour(out, true, top), fg = top;
        if (bg != bottom) colour(out, false, bottom), bg = bottom;
        out += "\xE2\x96\x80";  // upper half block
      }
      // Printing moves the terminal's cursor one column on, so a run of changed neighbours needs a
      // single positioning sequence.
      cur_r = r;
      cur_c = c + 1;
    }
  }
  if (!out.empty()) {
    out += "\x1b[0m";
    write_all(out);
  }
}

// The screen is cleared, so the table is forgotten first; otherwise draw_cells would skip cells
// that are now blank. Windows are drawn in creation order, which leaves later ones on top.
void redraw_all() {
  Term& t = T();
  std::fill(t.cells.begin(), t.cells.end(), kUnknown);
  write_all("\x1b[0m\x1b[2J");
  for (Window* w : all_windows()) {
    if (w->backend != Backend::terminal || w->parent) continue;
    draw_cells(*w, w->x, w->y, w->x + w->width, w->y + w->height);
    request_paint(*w);
  }
}

Window* input_window() {
  Window* last = nullptr;
  for (Window* w : all_windows())
    if (w->backend == Backend::terminal && !w->parent && w->visible) last = w;
  return last;
}

// A key event here carries no separate release, so down and up are posted together. Only the down
// message carries the character, which nvxw_translate_message needs.
void key(Window* w, unsigned int vk, unsigned int ch) {
  if (!w) return;
  post_input(w->handle, NVXW_WM_KEYDOWN, vk, 1, ch);
  post_input(w->handle, NVXW_WM_KEYUP, vk, 1, 0);
}

// Columns and rows count from 1 and map to the middle of the cell: column 3 is x = 20 on the
// screen, less the window's own x. In `b`, 4 is Shift, 16 Control, 32 motion and 64 the wheel.
void mouse(Window* w, int b, int col, int row, bool release) {
  Term& t = T();
  if (!w) return;
  int x = (col - 1) * kCellW + kCellW / 2 - w->x, y = (row - 1) * kCellH + kCellH / 2 - w->y;
  nvxw_wparam mods = 0;
  if (b & 4) mods |= NVXW_MK_SHIFT;
  if (b & 16) mods |= NVXW_MK_CONTROL;
  int button = b & 3;
  nvxw_wparam bit = button == 0 ? NVXW_MK_LBUTTON : button == 1 ? NVXW_MK_MBUTTON : button == 2 ? NVXW_MK_RBUTTON : 0;
  if (b & 64) {  // wheel
    if (!release) {
      // The step goes into the high 16 bits and the held buttons into the low ones; -120 is stored
      // there as 0xFF88.
      long delta = button == 0 ? 120 : -120;
      post_input(w->handle, NVXW_WM_MOUSEWHEEL, nvxw_wparam((uint32_t(uint16_t(delta)) << 16) | t.buttons | mods),
                 make_point(x, y));
    }
    return;
  }
  // Motion also corrects the remembered buttons: a report naming no button clears all three, so a
  // release that never arrived does not leave one held.
  if (b & 32) {  // motion, with the button held when one is named
    if (bit)
      t.buttons |= bit;
    else
      t.buttons &= ~nvxw_wparam(NVXW_MK_LBUTTON | NVXW_MK_MBUTTON | NVXW_MK_RBUTTON);
    post_input(w->handle, NVXW_WM_MOUSEMOVE, t.buttons | mods, make_point(x, y));
    return;
  }
  if (!bit) return;
  unsigned int msg;
  // The state changes before the message is posted, so a button-down includes its own bit and a
  // button-up does not.
  if (release) {
    t.buttons &= ~bit;
    msg = bit == NVXW_MK_LBUTTON ? NVXW_WM_LBUTTONUP : bit == NVXW_MK_MBUTTON ? NVXW_WM_MBUTTONUP : NVXW_WM_RBUTTONUP;
  } else {
    t.buttons |= bit;
    msg = bit == NVXW_MK_LBUTTON   ? NVXW_WM_LBUTTONDOWN
          : bit == NVXW_MK_MBUTTON ? NVXW_WM_MBUTTONDOWN
                                   : NVXW_WM_RBUTTONDOWN;
  }
  post_input(w->handle, msg, t.buttons | mods, make_point(x, y));
}

// Decodes the input gathered so far; an incomplete sequence at the end
// stays for the next poll.
void decode(Window* w) {
  std::string& s = T().in;
  size_t i = 0;
  while (i < s.size()) {
    std::string_view rest(s.data() + i, s.size() - i);
    con::InputEvent e = con::decode_input(rest, false);
    // An Escape that ends the input is the Escape key: a sequence arrives
    // whole, so nothing more is coming for it.
    if (e.kind == con::InputEvent::more && rest == "\x1b") e = con::decode_input(rest, true);
    if (e.kind == con::InputEvent::more) break;
    i += e.used;
    switch (e.kind) {
      case con::InputEvent::key:
      case con::InputEvent::character: {
        TermKey k = term_key(e);
        if (k.message == NVXW_WM_KEYDOWN)
          key(w, k.vk, k.character);
        else if (k.message != 0 && w)
          post_input(w->handle, k.message, 0, 0);
        break;
      }
      case con::InputEvent::mouse: mouse(w, e.button, e.col, e.row, e.release); break;
      case con::InputEvent::focus_in:
        if (w) post_input(w->handle, NVXW_WM_SETFOCUS, 0, 0);
        break;
      case con::InputEvent::focus_out:
        if (w) post_input(w->handle, NVXW_WM_KILLFOCUS, 0, 0);
        break;
      default: break;
    }
  }
  // Only decoded bytes go; the tail of an unfinished sequence is completed by the next read.
  s.erase(0, i);
}

}  // namespace

// A message of 0 means that nothing is to be sent. Decoded characters have no virtual key,
// extended keys have no character, and plain typed keys carry both. Line feed counts as Enter.
TermKey term_key(const con::InputEvent& e) {
  if (e.kind == con::InputEvent::character) return {NVXW_WM_KEYDOWN, 0, unsigned(e.code)};
  if (e.kind != con::InputEvent::key) return {0, 0, 0};
  int k = e.code == con::kKeyLineFeed ? con::kKeyEnter : e.code;
  if (k == 0x03) return {NVXW_WM_CLOSE, 0, 0};  // Ctrl-C asks the window to close
  if (con::is_extended(k)) return {NVXW_WM_KEYDOWN, unsigned(con::virtual_key(k)), 0};
  bool typed = (k >= 0x20 && k < 0x7F) || k == con::kKeyBackspace || k == con::kKeyTab || k == con::kKeyEnter ||
               k == con::kKeyEscape;
  // Other control bytes, and bytes that are no character, send nothing.
  if (!typed) return {0, 0, 0};
  return {NVXW_WM_KEYDOWN, unsigned(con::virtual_key(k)), unsigned(k)};
}

bool term_active() { return T().windows > 0; }

// Called from the end-signal handler, so it uses plain write() and tcsetattr() instead of
// write_all, whose fflush is not allowed there.
void term_restore_now() {
  Term& t = T();
  if (t.windows <= 0) return;
  size_t done = 0, n = sizeof kLeave - 1;
  while (done < n) {
    ssize_t k = write(STDOUT_FILENO, kLeave + done, n - done);
    if (k < 0 && errno == EINTR) continue;
    if (k <= 0) break;
    done += size_t(k);
  }
  if (t.raw) tcsetattr(STDIN_FILENO, TCSANOW, &t.saved);
}

// The -1 keeps nvxw_wait_message from waiting on an input that term_poll would not read.
int term_fd() { return T().raw ? STDIN_FILENO : -1; }

// Answers in pixels, so 80 x 25 cells give 640 x 400. While windows exist the stored size is used,
// which agrees with the cell table.
bool term_screen(nvxw_rect& r) {
  int cols = 80, rows = 25;
  if (T().windows > 0) {
    cols = T().cols;
    rows = T().rows;
  } else {
    query_size(cols, rows);
  }
  r = nvxw_rect{0, 0, cols * kCellW, rows * kCellH};
  return true;
}

void term_attach(Window& w) {
  Term& t = T();
  t.attached.push_back(w.handle);
  if (t.windows++ == 0) enter();
}

void term_detach(Window& w) {
  Term& t = T();
  auto it = std::find(t.attached.begin(), t.attached.end(), w.handle);
  // Child windows are never attached, so their destruction ends here.
  if (it == t.attached.end()) return;
  t.attached.erase(it);
  if (--t.windows == 0) {
    leave();
    return;
  }
  // The window is still in the layer's list at this point; hiding it keeps redraw_all from drawing
  // it again.
  w.visible = false;
  redraw_all();
}

void term_present(Window& w, int x, int y, int width, int height) {
  if (T().windows <= 0) return;
  draw_cells(w, w.x + x, w.y + y, w.x + x + width, w.y + y + height);
}

void term_poll() {
  Term& t = T();
  if (t.windows <= 0) return;
  int cols = t.cols, rows = t.rows;
  if (query_size(cols, rows) && (cols != t.cols || rows != t.rows)) {
    // Windows that covered the whole terminal follow its new size,
    // growing or shrinking.
    int old_w = t.cols * kCellW, old_h = t.rows * kCellH;
    // The new size and a matching table are in place before client_resized runs window procedures,
    // since those may present and draw_cells indexes the table by t.cols.
    t.cols = cols;
    t.rows = rows;
    t.cells.assign(size_t(cols) * size_t(rows), kUnknown);
    for (Window* w : all_windows()) {
      if (w->backend != Backend::terminal || w->parent) continue;
      if (w->x <= 0 && w->y <= 0 && w->x + w->width >= old_w && w->y + w->height >= old_h) {
        w->x = 0;
        w->y = 0;
        client_resized(w->handle, cols * kCellW, rows * kCellH);
      }
    }
    redraw_all();
  }
  if (!t.raw) return;
  for (;;) {
    struct pollfd p {
      STDIN_FILENO, POLLIN, 0
    };
    // Asking with a zero timeout before each read drains what is waiting without ever blocking the
    // caller.
    if (poll(&p, 1, 0) <= 0) break;
    char buf[256];
    ssize_t n = read(STDIN_FILENO, buf, sizeof buf);
    if (n <= 0) break;
    t.in.append(buf, size_t(n));
  }
  if (!t.in.empty()) decode(input_window());
}

}  // namespace nvxw
