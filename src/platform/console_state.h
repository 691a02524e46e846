// Internal state of the console layer, shared by its source files only.
#pragma once
#include <termios.h>

#include <csignal>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "platform/console.h"

namespace con::detail {

// Window style word of a console window with caption, frame and scroll bars;
// `noborders` masks it with 0xFF30FFFF.
constexpr uint32_t kDefaultStyle = 0x14CF0000u;
constexpr uint32_t kCaptionBits = 0x00C00000u;

struct State {
  bool ready = false;

  // The screen buffer: rows of cells kept as a ring (origin is the storage
  // row of buffer row 0), so scrolling the whole buffer is one row of work.
  int cols = 80;
  int rows = 25;
  std::vector<Cell> cells;
  int origin = 0;
  // Visible window inside the buffer.
  int win_left = 0;
  int win_top = 0;
  int win_cols = 80;
  int win_rows = 25;
  int cx = 0;
  int cy = 0;
  uint16_t attr = 7;

  // Console and window state.
  bool open = true;
  bool allocated = false;
  bool hidden = false;
  WindowState wstate = WindowState::normal;
  uint32_t style = kDefaultStyle;
  uint32_t saved_style = 0;
  bool cursor_vis = true;
  int cursor_size = 25;
  int saved_cursor_size = 0;
  std::string title;

  // Rendering. tx/ty is where the terminal's cursor is, in window
  // coordinates; tpending is the terminal's deferred wrap after its last
  // column; tsgr the attribute the terminal draws with (-1 unknown).
  Render mode = Render::plain;
  bool out_tty = false;
  bool err_shares = false;
  int term_cols = 80;
  int term_rows = 25;
  int tx = 0;
  int ty = 0;
  bool tpos_known = true;
  bool tpending = false;
  int tsgr = 7;
  // False until the model's rows are known to match the terminal's (the
  // terminal's cursor row is asked for the first time it matters).
  bool anchored = true;
  std::string out;
  // Line-feed line ends: CR LF pairs written to a pipe or file go out as LF.
  // A CR that ends a batch waits for the next batch (or the exit) to see
  // whether an LF follows it.
  bool lf_only = false;
  bool err_cr_pending = false;

  // Test sinks instead of the real handles.
  bool capture = false;
  std::string cap_out;
  std::string cap_err;

  // Key input: raw bytes read, keys decoded ahead (key_waiting), the second
  // code of a getch pair.
  bool in_tty = false;
  bool in_same_tty = false;
  bool in_dead = false;
  bool test_keys = false;
  std::string inq;
  std::deque<int> keyq;
  int getch_pending = -1;
};

State& st();
// init() when needed, and pick up a terminal resize.
State& ensure();

// Signal-safe copies of what restore_terminal needs.
extern volatile sig_atomic_t g_raw_active;
extern struct termios g_saved_tio;
extern volatile sig_atomic_t g_busy;

// Send the batched output to standard output (or the test sink).
void flush_out(State& s);
// Write all bytes to fd; false (errno kept) when the descriptor refused them.
bool write_fd(int fd, const char* data, size_t size);
// The system-error box: the text "<message>: (GetLastError: <error>)" under
// the system's text for that error as its title. With no desktop to show a
// box it goes to standard error, title line first.
void system_error_box(const char* message, int error);

// Terminal round trip for the cursor position (0-based); false when the
// terminal cannot be asked or did not answer.
bool query_cursor(State& s, int* col, int* row);

}  // namespace con::detail
