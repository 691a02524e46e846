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

namespace nvxw {
namespace {

constexpr int kCellW = 8, kCellH = 16;
constexpr uint64_t kUnknown = ~uint64_t(0);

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

Term& T() {
  static Term* t = new Term;
  return *t;
}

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

constexpr char kLeave[] = "\x1b[0m\x1b[?1004l\x1b[?1006l\x1b[?1003l\x1b[?25h\x1b[?1049l";

void leave() {
  Term& t = T();
  write_all(kLeave);
  if (t.raw) {
    tcsetattr(STDIN_FILENO, TCSANOW, &t.saved);
    t.raw = false;
  }
}

void at_exit() {
  if (T().windows > 0) leave();
}

// A terminal resize interrupts a wait for events, so the next poll sees the
// new size at once.
void on_winch(int) {}

void enter() {
  Term& t = T();
  struct sigaction now {};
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
  if (isatty(STDIN_FILENO) && tcgetpgrp(STDIN_FILENO) == getpgrp() && tcgetattr(STDIN_FILENO, &t.saved) == 0) {
    struct termios raw = t.saved;
    raw.c_lflag &= ~tcflag_t(ICANON | ECHO | ISIG | IEXTEN);
    raw.c_iflag &= ~tcflag_t(IXON | ICRNL | INLCR);
    raw.c_cc[VMIN] = 0;
    raw.c_cc[VTIME] = 0;
    if (tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0) t.raw = true;
    s += "\x1b[?1003h\x1b[?1006h\x1b[?1004h";
  }
  write_all(s);
  if (!t.atexit_set) {
    atexit(at_exit);
    t.atexit_set = true;
  }
  arm_end_signals();
}

uint32_t sample(const Window& w, int sx, int sy, bool& inside) {
  int px = sx - w.x, py = sy - w.y;
  inside = px >= 0 && py >= 0 && px < w.canvas.width && py < w.canvas.height;
  if (!inside) return 0;
  const uint32_t* row = reinterpret_cast<const uint32_t*>(reinterpret_cast<const char*>(w.canvas.pixels) +
                                                          size_t(py) * size_t(w.canvas.stride));
  return row[px] & 0xFFFFFFu;
}

void colour(std::string& out, bool fg, uint32_t c) {
  char buf[32];
  int n = snprintf(buf, sizeof buf, "\x1b[%d;2;%u;%u;%um", fg ? 38 : 48, (c >> 16) & 0xFF, (c >> 8) & 0xFF, c & 0xFF);
  out.append(buf, size_t(n));
}

// Writes the cells of a screen rectangle (in pixels) that show the window.
void draw_cells(const Window& w, int sx0, int sy0, int sx1, int sy1) {
  Term& t = T();
  if (!w.canvas.pixels || !w.visible || w.parent) return;
  int c0 = std::max(sx0 / kCellW, 0), c1 = std::min((sx1 - 1) / kCellW, t.cols - 1);
  int r0 = std::max(sy0 / kCellH, 0), r1 = std::min((sy1 - 1) / kCellH, t.rows - 1);
  if (sx1 <= 0 || sy1 <= 0 || c0 > c1 || r0 > r1) return;
  std::string& out = t.out;
  out.clear();
  int cur_r = -1, cur_c = -1;
  uint64_t fg = kUnknown, bg = kUnknown;
  for (int r = r0; r <= r1; ++r) {
    for (int c = c0; c <= c1; ++c) {
      bool in_top = false, in_bottom = false;
      uint32_t top = sample(w, c * kCellW + kCellW / 2, r * kCellH + kCellH / 4, in_top);
      uint32_t bottom = sample(w, c * kCellW + kCellW / 2, r * kCellH + 3 * kCellH / 4, in_bottom);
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
      if (top == bottom) {
        if (bg != bottom) colour(out, false, bottom), bg = bottom;
        out += ' ';
      } else {
        if (fg != top) colour(out, true, top), fg = top;
        if (bg != bottom) colour(out, false, bottom), bg = bottom;
        out += "\xE2\x96\x80";  // upper half block
      }
      cur_r = r;
      cur_c = c + 1;
    }
  }
  if (!out.empty()) {
    out += "\x1b[0m";
    write_all(out);
  }
}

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

void key(Window* w, unsigned int vk, unsigned int ch) {
  if (!w) return;
  post_input(w->handle, NVXW_WM_KEYDOWN, vk, 1, ch);
  post_input(w->handle, NVXW_WM_KEYUP, vk, 1, 0);
}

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
      long delta = button == 0 ? 120 : -120;
      post_input(w->handle, NVXW_WM_MOUSEWHEEL, nvxw_wparam((uint32_t(uint16_t(delta)) << 16) | t.buttons | mods),
                 make_point(x, y));
    }
    return;
  }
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

unsigned int tilde_key(int n) {
  switch (n) {
    case 1:
    case 7: return NVXW_VK_HOME;
    case 2: return NVXW_VK_INSERT;
    case 3: return NVXW_VK_DELETE;
    case 4:
    case 8: return NVXW_VK_END;
    case 5: return NVXW_VK_PRIOR;
    case 6: return NVXW_VK_NEXT;
    default: break;
  }
  static const int f[] = {11, 12, 13, 14, 15, 17, 18, 19, 20, 21, 23, 24};
  for (int i = 0; i < 12; ++i)
    if (f[i] == n) return unsigned(NVXW_VK_F1 + i);
  return 0;
}

unsigned int final_key(char c) {
  switch (c) {
    case 'A': return NVXW_VK_UP;
    case 'B': return NVXW_VK_DOWN;
    case 'C': return NVXW_VK_RIGHT;
    case 'D': return NVXW_VK_LEFT;
    case 'H': return NVXW_VK_HOME;
    case 'F': return NVXW_VK_END;
    case 'P': return NVXW_VK_F1;
    case 'Q': return NVXW_VK_F1 + 1;
    case 'R': return NVXW_VK_F1 + 2;
    case 'S': return NVXW_VK_F1 + 3;
    default: return 0;
  }
}

// Decodes the input gathered so far; an incomplete sequence at the end
// stays for the next poll.
void decode(Window* w) {
  Term& t = T();
  std::string& s = t.in;
  size_t i = 0;
  while (i < s.size()) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c == 0x1B) {
      if (i + 1 >= s.size()) {  // a lone Escape
        key(w, NVXW_VK_ESCAPE, 27);
        ++i;
        continue;
      }
      char kind = s[i + 1];
      if (kind == '[') {
        size_t j = i + 2;
        while (j < s.size() && !(s[j] >= 0x40 && s[j] <= 0x7E)) ++j;
        if (j >= s.size()) break;  // wait for the rest
        std::string params = s.substr(i + 2, j - i - 2);
        char fin = s[j];
        i = j + 1;
        if (!params.empty() && params[0] == '<' && (fin == 'M' || fin == 'm')) {
          int b = 0, col = 0, row = 0;
          if (sscanf(params.c_str() + 1, "%d;%d;%d", &b, &col, &row) == 3) mouse(w, b, col, row, fin == 'm');
        } else if (fin == 'I') {
          if (w) post_input(w->handle, NVXW_WM_SETFOCUS, 0, 0);
        } else if (fin == 'O') {
          if (w) post_input(w->handle, NVXW_WM_KILLFOCUS, 0, 0);
        } else if (fin == '~') {
          if (unsigned int vk = tilde_key(atoi(params.c_str()))) key(w, vk, 0);
        } else if (unsigned int vk = final_key(fin)) {
          key(w, vk, 0);
        }
        continue;
      }
      if (kind == 'O') {
        if (i + 2 >= s.size()) break;
        if (unsigned int vk = final_key(s[i + 2])) key(w, vk, 0);
        i += 3;
        continue;
      }
      key(w, NVXW_VK_ESCAPE, 27);  // Escape, then the next key on its own
      ++i;
      continue;
    }
    if (c == 0x03) {  // Ctrl-C asks the window to close
      if (w) post_input(w->handle, NVXW_WM_CLOSE, 0, 0);
      ++i;
      continue;
    }
    if (c == '\r' || c == '\n')
      key(w, NVXW_VK_RETURN, 13);
    else if (c == 0x7F || c == 0x08)
      key(w, NVXW_VK_BACK, 8);
    else if (c == '\t')
      key(w, NVXW_VK_TAB, 9);
    else if (c >= 'a' && c <= 'z')
      key(w, unsigned(c - 'a' + 'A'), c);
    else if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ' ')
      key(w, c, c);
    else if (c >= 0x20 && c < 0x7F)
      key(w, 0, c);
    else if (c >= 0xC0) {  // UTF-8 character
      size_t len = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
      if (i + len > s.size()) break;
      unsigned int cp = c & (0xFF >> (len + 1));
      for (size_t k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
      key(w, 0, cp);
      i += len;
      continue;
    }
    ++i;
  }
  s.erase(0, i);
}

}  // namespace

bool term_active() { return T().windows > 0; }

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

int term_fd() { return T().raw ? STDIN_FILENO : -1; }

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
  if (it == t.attached.end()) return;
  t.attached.erase(it);
  if (--t.windows == 0) {
    leave();
    return;
  }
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
    if (poll(&p, 1, 0) <= 0) break;
    char buf[256];
    ssize_t n = read(STDIN_FILENO, buf, sizeof buf);
    if (n <= 0) break;
    t.in.append(buf, size_t(n));
  }
  if (!t.in.empty()) decode(input_window());
}

}  // namespace nvxw
