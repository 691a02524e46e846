// Key input of the console layer: the terminal is put in raw mode only while
// a key is awaited, and the bytes it sends are decoded into key codes.
#include <poll.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/console.h"
#include "platform/console_state.h"

namespace con {
namespace detail {
namespace {

// How long the rest of an escape sequence may take after its Escape byte.
constexpr int kEscapeWaitMs = 40;
// How long the terminal may take to report its cursor position.
constexpr int kQueryWaitMs = 200;

long long now_ms() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

bool terminal_input(const State& s) { return !s.capture && s.in_tty && !s.in_dead && tcgetpgrp(0) == getpgrp(); }

// Raw mode for the length of one wait: no echo, no line editing, no signal
// keys (Ctrl+C arrives as key 3), CR kept as CR. Output processing stays.
class RawMode {
 public:
  explicit RawMode(const State& s) {
    if (!terminal_input(s) || g_raw_active) return;
    struct termios t;
    if (tcgetattr(0, &t) != 0) return;
    g_saved_tio = t;
    t.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ECHONL | IEXTEN | ISIG);
    t.c_iflag &= ~static_cast<tcflag_t>(ICRNL | INLCR | IGNCR | IXON | ISTRIP | BRKINT | PARMRK);
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    if (tcsetattr(0, TCSANOW, &t) != 0) return;
    g_raw_active = 1;
    mine_ = true;
  }
  ~RawMode() {
    if (!mine_) return;
    tcsetattr(0, TCSANOW, &g_saved_tio);
    g_raw_active = 0;
  }
  RawMode(const RawMode&) = delete;
  RawMode& operator=(const RawMode&) = delete;

 private:
  bool mine_ = false;
};

// Read what the terminal has sent, waiting up to timeout_ms (negative: no
// limit) for the first byte. True when bytes were added.
bool fill_input(State& s, int timeout_ms) {
  if (!terminal_input(s)) return false;
  long long deadline = timeout_ms < 0 ? -1 : now_ms() + timeout_ms;
  for (;;) {
    int wait = -1;
    if (deadline >= 0) {
      long long left = deadline - now_ms();
      wait = left > 0 ? static_cast<int>(left) : 0;
    }
    struct pollfd p {
      0, POLLIN, 0
    };
    int r = poll(&p, 1, wait);
    if (r < 0) {
      if (errno == EINTR) continue;
      s.in_dead = true;
      return false;
    }
    if (r == 0) return false;
    if (p.revents & (POLLERR | POLLNVAL)) {
      s.in_dead = true;
      return false;
    }
    char buf[256];
    ssize_t n = ::read(0, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      s.in_dead = true;
      return false;
    }
    if (n == 0) {
      // End of input (hang-up): no key will come any more.
      s.in_dead = true;
      return false;
    }
    s.inq.append(buf, static_cast<size_t>(n));
    return true;
  }
}

// Take one key from the bytes read so far, reading more while an escape
// sequence is incomplete. -1 when the bytes hold no key.
int take_key(State& s) {
  while (!s.inq.empty()) {
    Decoded d = decode_key(s.inq, false);
    if (d.used == 0) {
      if (fill_input(s, kEscapeWaitMs)) continue;
      d = decode_key(s.inq, true);
    }
    s.inq.erase(0, d.used);
    if (d.key != 0) return d.key;
  }
  return -1;
}

int next_key(State& s, int timeout_ms) {
  if (!s.keyq.empty()) {
    int k = s.keyq.front();
    s.keyq.pop_front();
    return k;
  }
  RawMode raw(s);
  int k = take_key(s);
  if (k >= 0 || s.capture) return k;
  long long deadline = timeout_ms < 0 ? -1 : now_ms() + timeout_ms;
  for (;;) {
    if (!terminal_input(s)) return -1;
    int wait = -1;
    if (deadline >= 0) {
      long long left = deadline - now_ms();
      wait = left > 0 ? static_cast<int>(left) : 0;
    }
    if (!fill_input(s, wait)) {
      if (deadline >= 0) return -1;
      continue;
    }
    k = take_key(s);
    if (k >= 0) return k;
    if (deadline >= 0 && now_ms() >= deadline) return -1;
  }
}

// Find a cursor position report ESC [ row ; col R in the bytes read, take it
// out and give its 0-based values.
bool take_position_report(State& s, int* col, int* row) {
  for (size_t i = 0; i + 1 < s.inq.size(); ++i) {
    if (s.inq[i] != '\x1b' || s.inq[i + 1] != '[') continue;
    size_t j = i + 2;
    int r = 0, c = 0;
    bool dr = false, dc = false;
    while (j < s.inq.size() && s.inq[j] >= '0' && s.inq[j] <= '9' && r < 100000)
      r = r * 10 + (s.inq[j++] - '0'), dr = true;
    if (!dr || j >= s.inq.size() || s.inq[j] != ';') continue;
    ++j;
    while (j < s.inq.size() && s.inq[j] >= '0' && s.inq[j] <= '9' && c < 100000)
      c = c * 10 + (s.inq[j++] - '0'), dc = true;
    if (!dc || j >= s.inq.size() || s.inq[j] != 'R') continue;
    s.inq.erase(i, j + 1 - i);
    *row = r > 0 ? r - 1 : 0;
    *col = c > 0 ? c - 1 : 0;
    return true;
  }
  return false;
}

}  // namespace

bool query_cursor(State& s, int* col, int* row) {
  if (s.capture || !s.in_same_tty || !terminal_input(s)) return false;
  flush();
  RawMode raw(s);
  if (!g_raw_active) return false;
  write_fd(1, "\x1b[6n", 4);
  long long deadline = now_ms() + kQueryWaitMs;
  for (;;) {
    if (take_position_report(s, col, row)) return true;
    long long left = deadline - now_ms();
    if (left <= 0 || !fill_input(s, static_cast<int>(left))) return take_position_report(s, col, row);
  }
}

}  // namespace detail

using detail::ensure;
using detail::State;

bool keys_available() {
  State& s = ensure();
  if (s.capture) return s.test_keys;
  return detail::terminal_input(s);
}

int read_key(int timeout_ms) {
  State& s = ensure();
  flush();
  if (!keys_available()) return -1;
  return detail::next_key(s, timeout_ms);
}

bool key_waiting() {
  State& s = ensure();
  if (s.getch_pending >= 0 || !s.keyq.empty()) return true;
  if (!keys_available()) return false;
  flush();
  detail::RawMode raw(s);
  int k = detail::take_key(s);
  if (k < 0 && detail::fill_input(s, 0)) k = detail::take_key(s);
  if (k < 0) return false;
  s.keyq.push_back(k);
  return true;
}

bool escape_waiting() { return key_waiting() && read_key(0) == 27; }

void flush_input() {
  State& s = ensure();
  s.inq.clear();
  s.keyq.clear();
  s.getch_pending = -1;
  if (!s.capture && s.in_tty) tcflush(0, TCIFLUSH);
}

Decoded decode_key(std::string_view in, bool final) {
  InputEvent e = decode_input(in, final);
  if (e.kind == InputEvent::key) return {e.code, e.used};
  if (e.kind == InputEvent::character) {
    int ch = cp437_from_unicode(static_cast<uint32_t>(e.code));
    return {ch > 0 ? ch : '?', e.used};
  }
  return {0, e.used};  // mouse and focus reports carry no key
}

int read_getch(int timeout_ms) {
  State& s = ensure();
  if (s.getch_pending >= 0) {
    int k = s.getch_pending;
    s.getch_pending = -1;
    return k;
  }
  int k = read_key(timeout_ms);
  if (k < 0) return -1;
  GetchCodes c = getch_codes(k);
  if (c.second >= 0) s.getch_pending = c.second;
  return c.first;
}

}  // namespace con
