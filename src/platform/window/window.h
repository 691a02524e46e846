/* The window layer: windows with window procedures, one message queue per
 * process, the cursor show counter, and the presenters that put a window's
 * pixels on a screen.
 *
 * It stands in for the desktop window manager and its message queue.  It is
 * one shared library (libnuvex_window.so) linked by the host and by the
 * graphics plug-in, so both see the same windows, the same queue and the same
 * cursor counter: the host's message pumps (`vwait`, `doevents`) dispatch the
 * plug-in's window messages.  Everything runs on the caller's thread; nothing
 * here starts a thread or a loop of its own.  Messages enter the queue only
 * when somebody peeks or pumps.
 *
 * Presenters (chosen for each top-level window when it is created):
 *   x11       an X11 window (DISPLAY must name a reachable server).  A window
 *             handle is then the X window id.  A WS_POPUP window covering the
 *             screen asks for _NET_WM_STATE_FULLSCREEN.  When the environment
 *             variable XSCREENSAVER_WINDOW names a window, a top-level window
 *             draws into that window instead of opening its own.
 *   terminal  24-bit colour half-block cells on standard output; each cell
 *             stands for 8 x 16 pixels of the screen.  Keys, mouse (xterm SGR
 *             reports) and focus changes on the terminal become messages.
 *   headless  the pixels only.
 * NUVEX_WIN_BACKEND=x11|terminal|headless forces one; otherwise x11 when
 * DISPLAY is set and the server answers, terminal when standard output is a
 * terminal, headless otherwise.
 *
 * X errors never end the process: a destroyed or foreign window makes the
 * calls on it fail quietly, and a lost display connection closes its windows
 * (they receive WM_CLOSE).
 *
 * The host's pump:
 *
 *     int nvxw_pump_messages(void);
 *
 * dispatches every message already waiting (the same loop as the plug-in's
 * `win active`): for each waiting message it is taken, translated and
 * dispatched; a WM_QUIT is put back and ends the loop.  Call it from `vwait`
 * every 10 ms and once per round from `doevents`.  It returns the number of
 * messages dispatched, or -1 when it stopped at a WM_QUIT.  It never blocks.
 */
#ifndef NUVEX_PLATFORM_WINDOW_H
#define NUVEX_PLATFORM_WINDOW_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef unsigned long nvxw_hwnd; /* 0: none */
typedef unsigned long nvxw_wparam;
typedef long nvxw_lparam;
typedef long nvxw_lresult;

typedef nvxw_lresult (*nvxw_wndproc)(nvxw_hwnd hwnd, unsigned int message, nvxw_wparam wparam, nvxw_lparam lparam);

typedef struct nvxw_msg {
  nvxw_hwnd hwnd;
  unsigned int message;
  nvxw_wparam wparam;
  nvxw_lparam lparam;
  unsigned long time;     /* milliseconds of the monotonic clock */
  unsigned int character; /* WM_KEYDOWN: the character of the key (Unicode), 0 if none */
} nvxw_msg;

typedef struct nvxw_rect {
  int left, top, right, bottom;
} nvxw_rect;

/* The pixels of a window's client area: 32-bit words 0xAARRGGBB (alpha is
 * ignored), row after row, `stride` bytes apart.  `serial` changes whenever
 * the buffer is replaced (resize); a pointer kept from an older serial must
 * not be used. */
typedef struct nvxw_canvas {
  uint32_t* pixels;
  int width;
  int height;
  int stride;
  unsigned long serial;
} nvxw_canvas;

/* Messages. */
#define NVXW_WM_NULL 0x0000
#define NVXW_WM_CREATE 0x0001
#define NVXW_WM_DESTROY 0x0002
#define NVXW_WM_MOVE 0x0003
#define NVXW_WM_SIZE 0x0005
#define NVXW_WM_SETFOCUS 0x0007
#define NVXW_WM_KILLFOCUS 0x0008
#define NVXW_WM_PAINT 0x000F
#define NVXW_WM_CLOSE 0x0010
#define NVXW_WM_QUIT 0x0012
#define NVXW_WM_KEYDOWN 0x0100
#define NVXW_WM_KEYUP 0x0101
#define NVXW_WM_CHAR 0x0102
#define NVXW_WM_MOUSEMOVE 0x0200
#define NVXW_WM_LBUTTONDOWN 0x0201
#define NVXW_WM_LBUTTONUP 0x0202
#define NVXW_WM_RBUTTONDOWN 0x0204
#define NVXW_WM_RBUTTONUP 0x0205
#define NVXW_WM_MBUTTONDOWN 0x0207
#define NVXW_WM_MBUTTONUP 0x0208
#define NVXW_WM_MOUSEWHEEL 0x020A

/* Mouse message wparam bits. */
#define NVXW_MK_LBUTTON 0x0001
#define NVXW_MK_RBUTTON 0x0002
#define NVXW_MK_SHIFT 0x0004
#define NVXW_MK_CONTROL 0x0008
#define NVXW_MK_MBUTTON 0x0010

/* Virtual key codes carried by WM_KEYDOWN/WM_KEYUP (letters and digits are
 * their upper-case ASCII codes). */
#define NVXW_VK_BACK 0x08
#define NVXW_VK_TAB 0x09
#define NVXW_VK_RETURN 0x0D
#define NVXW_VK_SHIFT 0x10
#define NVXW_VK_CONTROL 0x11
#define NVXW_VK_MENU 0x12
#define NVXW_VK_ESCAPE 0x1B
#define NVXW_VK_SPACE 0x20
#define NVXW_VK_PRIOR 0x21
#define NVXW_VK_NEXT 0x22
#define NVXW_VK_END 0x23
#define NVXW_VK_HOME 0x24
#define NVXW_VK_LEFT 0x25
#define NVXW_VK_UP 0x26
#define NVXW_VK_RIGHT 0x27
#define NVXW_VK_DOWN 0x28
#define NVXW_VK_INSERT 0x2D
#define NVXW_VK_DELETE 0x2E
#define NVXW_VK_F1 0x70

/* Window styles (the bits the layer looks at). */
#define NVXW_WS_POPUP 0x80000000UL
#define NVXW_WS_CHILD 0x40000000UL
#define NVXW_WS_VISIBLE 0x10000000UL
#define NVXW_WS_BORDER 0x00800000UL
#define NVXW_WS_DLGFRAME 0x00400000UL
#define NVXW_WS_THICKFRAME 0x00040000UL

/* nvxw_set_window_pos flags. */
#define NVXW_SWP_NOSIZE 0x0001
#define NVXW_SWP_NOMOVE 0x0002
#define NVXW_SWP_NOZORDER 0x0004
#define NVXW_SWP_NOACTIVATE 0x0010
#define NVXW_SWP_SHOWWINDOW 0x0040
#define NVXW_SWP_TOPMOST 0x1000 /* also keep the window above all others */

/* Window classes: a name bound to a window procedure.  Registering a name
 * that exists fails (0); unregistering fails while windows of the class
 * exist or when the name is unknown.  1 on success. */
int nvxw_register_class(const char* class_name, nvxw_wndproc proc);
int nvxw_unregister_class(const char* class_name);

/* Creates a window of a registered class; position and size are those of the
 * client area.  `parent` 0 makes a top-level window.  WM_CREATE is sent to
 * the window procedure before this returns.  With WS_VISIBLE the window is
 * shown at once.  Returns the handle, or 0 on failure. */
nvxw_hwnd nvxw_create_window(const char* class_name, const char* title, unsigned long style, int x, int y, int width,
                             int height, nvxw_hwnd parent);
/* Sends WM_DESTROY, removes the window and its waiting messages.  0 when the
 * handle names no window of this process. */
int nvxw_destroy_window(nvxw_hwnd hwnd);
int nvxw_is_window(nvxw_hwnd hwnd);
int nvxw_show_window(nvxw_hwnd hwnd, int show);
/* Pushes what is drawn to the screen now. */
int nvxw_update_window(nvxw_hwnd hwnd);
int nvxw_set_window_text(nvxw_hwnd hwnd, const char* title);
unsigned long nvxw_get_style(nvxw_hwnd hwnd);
int nvxw_set_style(nvxw_hwnd hwnd, unsigned long style);
/* Makes `parent` (one of ours, or any X window id on the x11 presenter) the
 * parent of the window.  0 on failure. */
int nvxw_set_parent(nvxw_hwnd hwnd, nvxw_hwnd parent);
int nvxw_set_window_pos(nvxw_hwnd hwnd, int x, int y, int width, int height, unsigned int flags);
/* The outer rectangle on the screen (frame included) and the client
 * rectangle (origin 0, 0).  The client rectangle is also known for foreign X
 * windows.  0 on failure (the rectangle is then left as it was). */
int nvxw_get_window_rect(nvxw_hwnd hwnd, nvxw_rect* rect);
int nvxw_get_client_rect(nvxw_hwnd hwnd, nvxw_rect* rect);
/* The screen the next top-level window will be shown on. */
int nvxw_get_screen_rect(nvxw_rect* rect);
/* "x11", "terminal" or "headless" for a window; for 0, the presenter the next
 * top-level window would get.  Null for an unknown window. */
const char* nvxw_backend_name(nvxw_hwnd hwnd);

/* The message queue. */
int nvxw_post_message(nvxw_hwnd hwnd, unsigned int message, nvxw_wparam wparam, nvxw_lparam lparam);
nvxw_lresult nvxw_send_message(nvxw_hwnd hwnd, unsigned int message, nvxw_wparam wparam, nvxw_lparam lparam);
void nvxw_post_quit_message(int exit_code);
/* Takes presenter events into the queue, then reports the first waiting
 * message (1) or none (0); with `remove` it is taken out.  Posted and input
 * messages come first in arrival order; WM_PAINT comes when nothing else
 * waits. */
int nvxw_peek_message(nvxw_msg* msg, int remove);
/* Waits for a message and takes it; 0 for WM_QUIT, else 1. */
int nvxw_get_message(nvxw_msg* msg);
/* Waits up to timeout_ms (negative: without limit) until a message waits;
 * 1 when one does. */
int nvxw_wait_message(int timeout_ms);
/* Posts WM_CHAR for a WM_KEYDOWN that carries a character. */
int nvxw_translate_message(const nvxw_msg* msg);
nvxw_lresult nvxw_dispatch_message(const nvxw_msg* msg);
/* Default processing: WM_CLOSE destroys the window; the rest answers 0. */
nvxw_lresult nvxw_def_window_proc(nvxw_hwnd hwnd, unsigned int message, nvxw_wparam wparam, nvxw_lparam lparam);
int nvxw_pump_messages(void);

/* The cursor show counter (process-wide, starts at 0): the mouse cursor is
 * invisible over our windows while it is below 0.  Returns the new count. */
int nvxw_show_cursor(int show);
int nvxw_get_cursor_count(void);

/* The window's pixels, or null for a window that is gone or has no area.
 * Draw into them, then call nvxw_present with the rectangle that changed.
 * Ask again before the next drawing: after a present the pixels may move
 * (the serial then changes), so the server can read one frame while the
 * next is drawn. */
const nvxw_canvas* nvxw_get_canvas(nvxw_hwnd hwnd);
/* The same, for a caller that will overwrite every pixel of the canvas
 * before it presents (a clear): the pixels it finds may be out of date. */
const nvxw_canvas* nvxw_get_canvas_to_overwrite(nvxw_hwnd hwnd);
int nvxw_present(nvxw_hwnd hwnd, int x, int y, int width, int height);

/* One key waiting on the controlling terminal (standard input), read without
 * echo: the virtual key code (Escape 27, Space 32, letters upper case, 0 for
 * a key sequence without a code here), or -1 when none waits or standard
 * input is no terminal.  Keys typed after it stay waiting. */
int nvxw_console_read_key(void);

/* A message box with an OK button; without a desktop toolkit it is written
 * to standard error as "title: text". */
void nvxw_message_box(const char* title, const char* text);

/* Milliseconds of the monotonic clock. */
unsigned long nvxw_time_ms(void);

#ifdef __cplusplus
}
#endif

#endif /* NUVEX_PLATFORM_WINDOW_H */
