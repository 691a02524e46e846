// Internal records of the window layer, shared by the core (window.cpp) and
// the presenters (x11.cpp, terminal.cpp).  Not part of the public interface.
#pragma once

#include "platform/keys.h"
#include "platform/window/window.h"

#include <cstdint>
#include <string>
#include <vector>

namespace nvxw {

enum class Backend { headless, terminal, x11 };

struct X11Window;  // presenter data of an X11 window (x11.cpp)

struct Window {
  nvxw_hwnd handle = 0;
  std::string class_name;
  nvxw_wndproc proc = nullptr;
  std::string title;
  unsigned long style = 0;
  Backend backend = Backend::headless;
  nvxw_hwnd parent = 0;       // one of ours, or a foreign X window id, or 0
  int x = 0, y = 0;           // client origin: on the screen, or in the parent
  int width = 0, height = 0;  // client size
  bool visible = false;
  bool paint_pending = false;
  bool destroying = false;
  bool topmost = false;
  nvxw_canvas canvas{};
  std::vector<uint32_t> heap_pixels;  // canvas storage unless the presenter provides it
  X11Window* x11 = nullptr;
};

// ---- core services for the presenters ------------------------------------
Window* find_window(nvxw_hwnd handle);
// Every live window, in creation order.
std::vector<Window*> all_windows();
// Queues a message that came from the user (mouse moves are merged with a
// mouse move already waiting at the end of the queue, as a real queue does).
void post_input(nvxw_hwnd hwnd, unsigned int message, nvxw_wparam wparam, nvxw_lparam lparam,
                unsigned int character = 0);
void request_paint(Window& w);
// The client area changed size: replace the canvas (keeping what fits) and
// tell the window procedure.
void client_resized(nvxw_hwnd handle, int width, int height);
// The presenter lost the window (destroyed from outside): run the destroy
// path without touching the presenter again.
void window_lost(nvxw_hwnd handle);
int cursor_count();
nvxw_lparam make_point(int x, int y);
// A new canvas serial (the canvas's pixels moved).
unsigned long next_canvas_serial();
// Called when a presenter takes the terminal or the display: from then on
// SIGTERM, SIGHUP and SIGINT (where nobody else handles them) put the
// terminal back as it was before the process ends by the signal.
void arm_end_signals();

// ---- X11 presenter (x11.cpp) -----------------------------------------------
bool x11_open();  // connects on first use; false when no server answers
bool x11_connected();
bool x11_screen(nvxw_rect& r);
// Creates (or, for XSCREENSAVER_WINDOW, adopts) the X window; sets handle,
// size and canvas.
bool x11_create(Window& w, unsigned long parent_xid);
void x11_destroy(Window& w);
bool x11_alloc_canvas(Window& w, int width, int height);  // sets w.canvas
void x11_free_canvas(Window& w);
void x11_present(Window& w, int x, int y, int width, int height);
// Before drawing: the canvas the caller gets is not being read by the
// server (it may move to the other shared segment). With `overwrite` the
// caller replaces every pixel, so the pixels need not be up to date.
void x11_prepare_canvas(Window& w, bool overwrite);
void x11_poll();
int x11_fd();
void x11_show(Window& w, bool show);
void x11_set_title(Window& w);
bool x11_set_parent(Window& w, unsigned long parent_xid);
void x11_move_resize(Window& w, bool move, bool size);
void x11_set_topmost(Window& w);
bool x11_window_rect(Window& w, nvxw_rect& r);
bool x11_client_rect(unsigned long xid, nvxw_rect& r);
void x11_update_cursors();
void x11_flush();

// ---- terminal presenter (terminal.cpp) ---------------------------------------
bool term_screen(nvxw_rect& r);
void term_attach(Window& w);  // a terminal window appears
void term_detach(Window& w);  // a terminal window goes away
void term_present(Window& w, int x, int y, int width, int height);
void term_poll();
int term_fd();
bool term_active();
// The message a key or character decoded from terminal input becomes:
// NVXW_WM_KEYDOWN with its virtual-key code and character (its key up
// follows it), NVXW_WM_CLOSE for Ctrl-C, or 0 for none.
struct TermKey {
  unsigned int message;
  unsigned int vk;
  unsigned int character;
};
TermKey term_key(const con::InputEvent& e);
// Leaves the alternate screen, shows the cursor, turns mouse and focus
// reports off and restores the terminal modes; async-signal-safe.
void term_restore_now();

}  // namespace nvxw
