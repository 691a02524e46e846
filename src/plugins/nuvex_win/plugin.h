// Internal declarations of the graphics plug-in nuvex_win.
#pragma once

#include "platform/window/window.h"
#include "plugin_host/plugin_abi.h"

#include <cstdint>
#include <string>

#define NVX_EXPORT extern "C" __attribute__((visibility("default")))

namespace nuvex_win {

// ---- host binding (main.cpp) -------------------------------------------
using HostRoutines = ::nuvex_host_routines;
extern HostRoutines g_host;

// The plug-in's checkpoint word, set to fixed numbers before risky work and
// shown in exception reports.
extern long g_checkpoint;

// Checks, once per load, that the host has the commands the plug-in relies
// on.  0 when it has; otherwise the diagnostic is printed and 1 returned.
int nuvex_init(Interp* interp);

void set_result(Interp* interp, const std::string& text);
// printf to standard output, flushed at once (the host may write to the same
// terminal without stdio).
void out(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// Shows the diagnostic frame "Exception in [text] at line N (detail)".
int print_diagnostic(const char* text, const char* detail);

// Decimal number with the leading-digits rule: text that is not a number
// reads as 0.
long read_long(const char* text);

// ---- window (win.cpp) --------------------------------------------------------
struct WinState {
  nvxw_hwnd window = 0;
  int window_exists = 0;
  int active = 0;
  int class_registered = 0;
  // One of two fixed names; a plain pointer, so the state has nothing to
  // destroy when the library goes away.
  const char* class_name = "WindowsScreenSaverClass";
  int preview = 0;
  int close_on_lost_focus = 0;
  int move_quit = 0;
  int button_quit = 1;
  int32_t paint_count = 0;
  int32_t last_mouse_x = 0, last_mouse_y = 0;
  int32_t window_x = 0, window_y = 0, window_w = 800, window_h = 600;
  int32_t call_count = 0;
};
extern WinState g_win;

// Takes and dispatches messages for `ms` milliseconds, or until a WM_CLOSE
// or WM_QUIT has been taken; sleeps 10 ms between messages.
void timed_pump(unsigned long ms);
// Removes what the plug-in left in the window layer (window, class) before
// the library goes away.
void window_unload();

// ---- drawing (draw.cpp) ------------------------------------------------------
struct DrawState {
  uint32_t text_colour = 0xA9A9A9;
  uint32_t text_background = 0x000000;
  int font_size = 20;
  std::string font_name;  // empty: none
  bool bold = false, italic = false, underline = false;
  long pos_x = 0, pos_y = 0;
  int cell_mode = 1;
  long columns = 0, rows = 0;
};
extern DrawState g_draw;

// The text grid for the current font size and a client area.
void compute_grid(int client_width, int client_height);
// Drawing subcommands of `win`; -1 when `sub` is none of them.
int draw_subcommand(Interp* interp, int argc, char** argv);
void draw_unload();

// ---- other commands ----------------------------------------------------------
int ini_command(Interp* interp, int argc, char** argv);

}  // namespace nuvex_win
