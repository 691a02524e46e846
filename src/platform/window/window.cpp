// The window layer's core: classes, windows, the message queue, the cursor
// counter and the choice of presenter.  See window.h.
#include "platform/window/window_impl.h"

#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <memory>

#include "platform/keys.h"

namespace nvxw {
namespace {

// Keeps the windows and their message queue, and passes drawing and input to an X11, terminal or
// headless presenter chosen per window. Presenters post input into the queue; peeking polls them,
// hands out queued messages first and makes paint messages from per-window flags when the queue is
// empty. A caller then translates and dispatches each message to the window's procedure. Handles
// are looked up on use, and since a procedure may destroy its window, code that goes on after
// calling one must look the handle up again. Everything lives in one Layer record that is used
// without locking.
struct WindowClass {
  nvxw_wndproc proc;
};

// `windows` owns the Window objects, and `order` lists the same handles by age for painting,
// stacking and finding children. `next_handle` serves windows that are not on X11. `serial` rises
// with each new canvas, so a canvas that was replaced can be told from its successor.
struct Layer {
  std::map<std::string, WindowClass> classes;
  std::map<nvxw_hwnd, std::unique_ptr<Window>> windows;
  std::vector<nvxw_hwnd> order;  // creation order
  std::deque<nvxw_msg> queue;
  int cursor = 0;
  nvxw_hwnd next_handle = 0x10000;
  unsigned long serial = 0;
};

Layer& layer() {
  static Layer* l = new Layer;  // lives as long as the process
  return *l;
}

// A recognised NUVEX_WIN_BACKEND value wins outright, without a test that it can work; any other
// value is ignored. After that X11 needs a non-empty DISPLAY that opens, and the terminal needs
// standard output to be one. Nothing is cached, so the answer can change between calls.
Backend choose_backend() {
  const char* forced = getenv("NUVEX_WIN_BACKEND");
  if (forced) {
    if (strcmp(forced, "x11") == 0) return Backend::x11;
    if (strcmp(forced, "terminal") == 0) return Backend::terminal;
    if (strcmp(forced, "headless") == 0) return Backend::headless;
  }
  const char* display = getenv("DISPLAY");
  if (display && *display && x11_open()) return Backend::x11;
  if (isatty(STDOUT_FILENO)) return Backend::terminal;
  return Backend::headless;
}

const char* backend_text(Backend b) {
  switch (b) {
    case Backend::x11: return "x11";
    case Backend::terminal: return "terminal";
    default: return "headless";
  }
}

// The X11 side is released while the canvas record still describes it. Afterwards a null `pixels`
// is what the rest of the code takes to mean that there is no canvas.
void release_canvas(Window& w) {
  if (w.backend == Backend::x11) x11_free_canvas(w);
  w.heap_pixels.clear();
  w.heap_pixels.shrink_to_fit();
  w.canvas = nvxw_canvas{};
}

// Replaces the canvas by one of the given size, keeping the pixels that fit
// and painting the rest black.
void set_canvas_size(Window& w, int width, int height) {
  if (width < 0) width = 0;
  if (height < 0) height = 0;
  // An unchanged size keeps the same memory and serial, so pointers held by the program stay good.
  if (w.canvas.pixels && w.canvas.width == width && w.canvas.height == height) return;
  std::vector<uint32_t> keep;
  int old_w = 0, old_h = 0;
  if (w.canvas.pixels) {
    old_w = w.canvas.width;
    old_h = w.canvas.height;
    // The copy is packed at old_w pixels a row, because the old and new canvases may have
    // different strides. It must be taken before release_canvas frees the source.
    keep.resize(size_t(old_w) * size_t(old_h));
    for (int row = 0; row < old_h; ++row)
      memcpy(&keep[size_t(row) * size_t(old_w)],
             reinterpret_cast<const char*>(w.canvas.pixels) + size_t(row) * size_t(w.canvas.stride), size_t(old_w) * 4);
  }
  release_canvas(w);
  // A window with no area has no canvas at all; drawing calls see the null pointer and stop.
  if (width == 0 || height == 0) return;
  // When X11 cannot provide the memory, the canvas falls back to the heap like that of the other
  // backends.
  bool done = w.backend == Backend::x11 && x11_alloc_canvas(w, width, height);
  if (!done) {
    w.heap_pixels.assign(size_t(width) * size_t(height), 0xFF000000u);
    w.canvas.pixels = w.heap_pixels.data();
    w.canvas.width = width;
    w.canvas.height = height;
    w.canvas.stride = width * 4;
  } else {
    for (int row = 0; row < height; ++row) {
      uint32_t* p =
          reinterpret_cast<uint32_t*>(reinterpret_cast<char*>(w.canvas.pixels) + size_t(row) * size_t(w.canvas.stride));
      std::fill(p, p + width, 0xFF000000u);
    }
  }
  w.canvas.serial = ++layer().serial;
  // Only the overlap is copied back. Going from 100 x 50 to 80 x 60 restores 80 x 50 pixels and
  // leaves the ten new rows black. With no old canvas both old sizes are 0 and nothing is copied.
  int cw = std::min(old_w, width), ch = std::min(old_h, height);
  for (int row = 0; row < ch; ++row)
    memcpy(reinterpret_cast<char*>(w.canvas.pixels) + size_t(row) * size_t(w.canvas.stride),
           &keep[size_t(row) * size_t(old_w)], size_t(cw) * 4);
}

void present_all(Window& w) {
  if (w.canvas.pixels) nvxw_present(w.handle, 0, 0, w.canvas.width, w.canvas.height);
}

// Both are asked, since windows of different backends can exist in one process.
void poll_presenters() {
  if (x11_connected()) x11_poll();
  if (term_active()) term_poll();
}

// Destroys a window and its children.  With `presenter` false the presenter
// has already lost it and is not asked.
int destroy(nvxw_hwnd handle, bool presenter) {
  Layer& L = layer();
  Window* w = find_window(handle);
  if (!w || w->destroying) return 0;
  // Guards against re-entry: a procedure that destroys its window again while handling
  // NVXW_WM_DESTROY gets 0. It also keeps `w` valid while the children's procedures run, as nobody
  // else can erase it.
  w->destroying = true;
  // Children first, as the window manager does.
  std::vector<nvxw_hwnd> children;
  // The handles are collected first because each nested destroy() removes entries from L.order,
  // which would upset a loop over it.
  for (nvxw_hwnd h : L.order) {
    Window* c = find_window(h);
    if (c && c->parent == handle && h != handle) children.push_back(h);
  }
  for (nvxw_hwnd h : children) destroy(h, presenter);
  nvxw_wndproc proc = w->proc;
  // The procedure runs while the window is still registered, so it can use its handle, canvas and
  // text one last time.
  if (proc) proc(handle, NVXW_WM_DESTROY, 0, 0);
  w = find_window(handle);
  if (!w) return 1;
  if (w->backend == Backend::x11) {
    if (presenter) x11_destroy(*w);
    x11_free_canvas(*w);
  } else if (w->backend == Backend::terminal) {
    term_detach(*w);
  }
  release_canvas(*w);
  // Messages still queued for the handle are dropped so that they cannot reach a later window with
  // the same number. Quit messages carry handle 0 and stay.
  L.queue.erase(
      std::remove_if(L.queue.begin(), L.queue.end(), [handle](const nvxw_msg& m) { return m.hwnd == handle; }),
      L.queue.end());
  L.order.erase(std::remove(L.order.begin(), L.order.end(), handle), L.order.end());
  L.windows.erase(handle);
  return 1;
}

// Every queued message passes through here and is stamped with the time it was queued, not the
// time it is read.
void put_message(nvxw_hwnd hwnd, unsigned int message, nvxw_wparam wparam, nvxw_lparam lparam, unsigned int character) {
  nvxw_msg m{};
  m.hwnd = hwnd;
  m.message = message;
  m.wparam = wparam;
  m.lparam = lparam;
  m.time = nvxw_time_ms();
  m.character = character;
  layer().queue.push_back(m);
}

constexpr int kEndSignals[] = {SIGTERM, SIGHUP, SIGINT};
// The index matches kEndSignals, and the loops in on_end_signal and arm_end_signals depend on both
// having three entries.
struct sigaction g_prev_end[3];  // what each signal did before we took it
bool g_end_armed = false;

// The process is asked to end: the terminal is put back as it was, then
// the signal goes where it went before (the console's own clean-up, or the
// default end of the process). Only async-signal-safe calls here; the
// display connection is closed with the process, and the server then frees
// our windows, cursors and segments.
void on_end_signal(int sig) {
  term_restore_now();
  for (size_t i = 0; i < 3; ++i) {
    if (kEndSignals[i] != sig) continue;
    const struct sigaction& prev = g_prev_end[i];
    // A plain handler that was there before is reinstalled and called directly, so it decides how
    // the process ends, and a further signal reaches it without coming through here.
    if (!(prev.sa_flags & SA_SIGINFO) && prev.sa_handler != SIG_DFL && prev.sa_handler != SIG_IGN) {
      sigaction(sig, &prev, nullptr);
      prev.sa_handler(sig);
      return;
    }
  }
  // The signal is blocked while its handler runs, so the raised one takes effect on return, with
  // the default action in place.
  signal(sig, SIG_DFL);
  raise(sig);
}

struct termios* console_saved() {
  static struct termios t;
  return &t;
}

}  // namespace

// Gives null for 0 and for unknown handles. The pointer is good only until the window is
// destroyed, which any window procedure may do.
Window* find_window(nvxw_hwnd handle) {
  if (!handle) return nullptr;
  auto& ws = layer().windows;
  auto it = ws.find(handle);
  return it == ws.end() ? nullptr : it->second.get();
}

// Returns a separate list in creation order, so later changes to the layer do not alter the list
// being walked.
std::vector<Window*> all_windows() {
  std::vector<Window*> out;
  for (nvxw_hwnd h : layer().order)
    if (Window* w = find_window(h)) out.push_back(w);
  return out;
}

// Successive mouse moves collapse into one message when the last queued entry is a move for the
// same window with the same buttons. Only the last entry is considered, so a move never jumps over
// a click.
void post_input(nvxw_hwnd hwnd, unsigned int message, nvxw_wparam wparam, nvxw_lparam lparam, unsigned int character) {
  auto& q = layer().queue;
  if (message == NVXW_WM_MOUSEMOVE && !q.empty() && q.back().hwnd == hwnd && q.back().message == NVXW_WM_MOUSEMOVE &&
      q.back().wparam == wparam) {
    q.back().lparam = lparam;
    q.back().time = nvxw_time_ms();
    return;
  }
  put_message(hwnd, message, wparam, lparam, character);
}

// Sets a flag rather than queueing, so many requests before the next paint give a single
// NVXW_WM_PAINT.
void request_paint(Window& w) { w.paint_pending = true; }

// Common path for a size change, whether it came from the presenter or from the program. The
// procedure is called last, when size and canvas already agree, and nothing touches `w` after it.
void client_resized(nvxw_hwnd handle, int width, int height) {
  Window* w = find_window(handle);
  if (!w) return;
  width = std::max(width, 0);
  height = std::max(height, 0);
  // The comparison is with the canvas, not with w->width, because nvxw_set_window_pos may already
  // have stored the new size. Without a canvas, only an empty size counts as unchanged.
  bool same = w->canvas.pixels ? (w->canvas.width == width && w->canvas.height == height) : (width == 0 || height == 0);
  w->width = width;
  w->height = height;
  if (same) return;
  w->height = height;
  set_canvas_size(*w, width, height);
  request_paint(*w);
  if (w->proc)
    w->proc(handle, NVXW_WM_SIZE, 0, nvxw_lparam((uint32_t(height & 0xFFFF) << 16) | uint32_t(width & 0xFFFF)));
}

// For a window the presenter has already lost: the procedure still gets NVXW_WM_DESTROY, but
// x11_destroy is not called.
void window_lost(nvxw_hwnd handle) { destroy(handle, false); }

void arm_end_signals() {
  if (g_end_armed) return;
  g_end_armed = true;
  for (size_t i = 0; i < 3; ++i) {
    struct sigaction now {};
    if (sigaction(kEndSignals[i], nullptr, &now) != 0) continue;
    // An ignored signal stays ignored.
    if (!(now.sa_flags & SA_SIGINFO) && now.sa_handler == SIG_IGN) continue;
    // The old action is stored before the new handler is installed, since a signal can arrive
    // right after and on_end_signal reads this entry.
    g_prev_end[i] = now;
    struct sigaction sa {};
    sa.sa_handler = on_end_signal;
    sigemptyset(&sa.sa_mask);
    sigaction(kEndSignals[i], &sa, nullptr);
  }
}

int cursor_count() { return layer().cursor; }

unsigned long next_canvas_serial() { return ++layer().serial; }

// Packs y into the high and x into the low 16 bits, negatives in two's complement: (-1, 2) becomes
// 0x0002FFFF. A reader must sign-extend each half.
nvxw_lparam make_point(int x, int y) { return nvxw_lparam((uint32_t(uint16_t(y)) << 16) | uint32_t(uint16_t(x))); }

}  // namespace nvxw

using namespace nvxw;

extern "C" {

// The monotonic clock does not jump when the system time is set, so differences are usable for
// timeouts; the value is not a time of day.
unsigned long nvxw_time_ms(void) {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return (unsigned long)ts.tv_sec * 1000UL + (unsigned long)(ts.tv_nsec / 1000000);
}

// A name can be registered once; a second attempt fails and leaves the first procedure in place.
int nvxw_register_class(const char* class_name, nvxw_wndproc proc) {
  if (!class_name || !*class_name || !proc) return 0;
  auto& cls = layer().classes;
  if (cls.count(class_name)) return 0;
  cls[class_name] = WindowClass{proc};
  return 1;
}

int nvxw_unregister_class(const char* class_name) {
  if (!class_name) return 0;
  Layer& L = layer();
  auto it = L.classes.find(class_name);
  if (it == L.classes.end()) return 0;
  // Refused while a window of the class exists.
  for (auto& [h, w] : L.windows)
    if (w->class_name == class_name) return 0;
  L.classes.erase(it);
  return 1;
}

nvxw_hwnd nvxw_create_window(const char* class_name, const char* title, unsigned long style, int x, int y, int width,
                             int height, nvxw_hwnd parent) {
  Layer& L = layer();
  if (!class_name) return 0;
  auto cit = L.classes.find(class_name);
  if (cit == L.classes.end()) return 0;
  auto w = std::make_unique<Window>();
  w->class_name = class_name;
  w->proc = cit->second.proc;
  w->title = title ? title : "";
  w->style = style;
  w->x = x;
  w->y = y;
  w->width = std::max(width, 0);
  w->height = std::max(height, 0);
  w->parent = parent;
  Window* own_parent = find_window(parent);
  // A child uses its parent's presenter; only a window without a parent of ours makes a fresh
  // choice.
  w->backend = own_parent ? own_parent->backend : choose_backend();
  // A parent handle unknown to the layer can only be a window of another program, which makes
  // sense on an X display alone.
  if (!own_parent && parent && w->backend != Backend::x11) return 0;
  if (w->backend == Backend::x11) {
    if (!x11_open()) return 0;
    unsigned long parent_xid = own_parent ? own_parent->handle : parent;
    if (!x11_create(*w, parent_xid)) return 0;
    // A canvas that x11_create made did not pass through set_canvas_size, so it gets its serial
    // here.
    if (w->canvas.pixels) w->canvas.serial = ++L.serial;
  } else {
    w->handle = L.next_handle++;
    set_canvas_size(*w, w->width, w->height);
  }
  nvxw_hwnd handle = w->handle;
  if (L.windows.count(handle)) {  // adopted a window that is already ours
    if (w->backend == Backend::x11) x11_free_canvas(*w);
    return 0;
  }
  Window* raw = w.get();
  // Registered before NVXW_WM_CREATE is sent, so that the procedure can already use the handle.
  // From here the layer owns the object and `w` is empty, hence the raw pointer.
  L.windows[handle] = std::move(w);
  L.order.push_back(handle);
  if (raw->backend == Backend::terminal && !own_parent) term_attach(*raw);
  raw->proc(handle, NVXW_WM_CREATE, 0, 0);
  raw = find_window(handle);
  if (!raw) return 0;  // the window procedure destroyed it
  if (style & NVXW_WS_VISIBLE) nvxw_show_window(handle, 1);
  return handle;
}

int nvxw_destroy_window(nvxw_hwnd hwnd) { return destroy(hwnd, true); }

int nvxw_is_window(nvxw_hwnd hwnd) { return find_window(hwnd) != nullptr; }

// The result is the earlier state, not success: 0 means it was hidden or does not exist. Off X11,
// only a change from hidden to visible asks for a paint and presents the canvas; showing a visible
// window again draws nothing.
int nvxw_show_window(nvxw_hwnd hwnd, int show) {
  Window* w = find_window(hwnd);
  if (!w) return 0;
  bool was = w->visible;
  w->visible = show != 0;
  if (w->visible)
    w->style |= NVXW_WS_VISIBLE;
  else
    w->style &= ~NVXW_WS_VISIBLE;
  if (w->backend == Backend::x11) {
    x11_show(*w, w->visible);
  } else if (w->visible && !was) {
    request_paint(*w);
    present_all(*w);
  }
  return was ? 1 : 0;
}

// No NVXW_WM_PAINT is sent from here; the program still gets it through the message loop.
int nvxw_update_window(nvxw_hwnd hwnd) {
  Window* w = find_window(hwnd);
  if (!w) return 0;
  if (w->backend == Backend::x11) x11_flush();
  return 1;
}

int nvxw_set_window_text(nvxw_hwnd hwnd, const char* title) {
  Window* w = find_window(hwnd);
  if (!w) return 0;
  w->title = title ? title : "";
  if (w->backend == Backend::x11) x11_set_title(*w);
  return 1;
}

unsigned long nvxw_get_style(nvxw_hwnd hwnd) {
  Window* w = find_window(hwnd);
  return w ? w->style : 0;
}

// Stores the bits only. Setting NVXW_WS_VISIBLE this way does not show the window;
// nvxw_show_window does that and keeps the bit in step.
int nvxw_set_style(nvxw_hwnd hwnd, unsigned long style) {
  Window* w = find_window(hwnd);
  if (!w) return 0;
  w->style = style;
  return 1;
}

// Parent 0 makes the window top-level. Both windows must be on X11 if one is, and a window cannot
// be its own parent.
int nvxw_set_parent(nvxw_hwnd hwnd, nvxw_hwnd parent) {
  Window* w = find_window(hwnd);
  if (!w || parent == hwnd) return 0;
  Window* own = find_window(parent);
  if (w->backend == Backend::x11) {
    if (own && own->backend != Backend::x11) return 0;
    if (!x11_set_parent(*w, parent)) return 0;
  } else if (parent && !own) {
    return 0;  // foreign windows exist only on a display
  }
  w->parent = parent;
  return 1;
}

int nvxw_set_window_pos(nvxw_hwnd hwnd, int x, int y, int width, int height, unsigned int flags) {
  Window* w = find_window(hwnd);
  if (!w) return 0;
  bool move = !(flags & NVXW_SWP_NOMOVE);
  bool size = !(flags & NVXW_SWP_NOSIZE);
  if (move) {
    w->x = x;
    w->y = y;
  }
  if (w->backend == Backend::x11) {
    if (size) {
      // The size is stored first because x11_move_resize receives only the window and two flags.
      // client_resized then still sees a change, as it compares with the canvas.
      w->width = std::max(width, 0);
      w->height = std::max(height, 0);
    }
    x11_move_resize(*w, move, size);
    if (size) client_resized(hwnd, w->width, w->height);
    // client_resized may have run the procedure, which can destroy the window. That still counts
    // as success.
    w = find_window(hwnd);
    if (!w) return 1;
    if (flags & NVXW_SWP_TOPMOST) {
      w->topmost = true;
      x11_set_topmost(*w);
    }
  } else {
    if (size) client_resized(hwnd, width, height);
    w = find_window(hwnd);
    if (!w) return 1;
    if (flags & NVXW_SWP_TOPMOST) w->topmost = true;
    // A terminal window must be drawn again at its new place, since its canvas did not change by
    // moving.
    if (move && w->backend == Backend::terminal && w->visible) present_all(*w);
  }
  if (flags & NVXW_SWP_SHOWWINDOW) nvxw_show_window(hwnd, 1);
  return 1;
}

int nvxw_get_window_rect(nvxw_hwnd hwnd, nvxw_rect* rect) {
  Window* w = find_window(hwnd);
  if (!w || !rect) return 0;
  if (w->backend == Backend::x11) return x11_window_rect(*w, *rect) ? 1 : 0;
  int ox = w->x, oy = w->y;
  // Off X11 a child's position is relative to its parent, so the offsets up the chain are added: a
  // child at (10, 5) in a window at (100, 50) starts at (110, 55).
  for (Window* p = find_window(w->parent); p; p = find_window(p->parent)) {
    ox += p->x;
    oy += p->y;
  }
  *rect = nvxw_rect{ox, oy, ox + w->width, oy + w->height};
  return 1;
}

int nvxw_get_client_rect(nvxw_hwnd hwnd, nvxw_rect* rect) {
  if (!rect) return 0;
  if (Window* w = find_window(hwnd)) {
    *rect = nvxw_rect{0, 0, w->width, w->height};
    return 1;
  }
  // A handle that is not ours may still be a window of another program on the display, so X11 is
  // asked.
  if (hwnd && x11_connected()) return x11_client_rect(hwnd, *rect) ? 1 : 0;
  return 0;
}

// Describes the screen a new top-level window would use. If the presenter cannot tell, or there is
// none, the answer is 1024 x 768, so a valid pointer always gets a result.
int nvxw_get_screen_rect(nvxw_rect* rect) {
  if (!rect) return 0;
  Backend b = choose_backend();
  if (b == Backend::x11 && x11_open() && x11_screen(*rect)) return 1;
  if (b == Backend::terminal && term_screen(*rect)) return 1;
  *rect = nvxw_rect{0, 0, 1024, 768};
  return 1;
}

// Handle 0 asks which backend a new top-level window would get; an unknown handle gives null.
const char* nvxw_backend_name(nvxw_hwnd hwnd) {
  if (!hwnd) return backend_text(choose_backend());
  Window* w = find_window(hwnd);
  return w ? backend_text(w->backend) : nullptr;
}

// Handle 0 is accepted and queues a message for no window, which nvxw_dispatch_message drops.
int nvxw_post_message(nvxw_hwnd hwnd, unsigned int message, nvxw_wparam wparam, nvxw_lparam lparam) {
  if (hwnd && !find_window(hwnd)) return 0;
  put_message(hwnd, message, wparam, lparam, 0);
  return 1;
}

// Calls the procedure directly, ahead of whatever is queued, and returns its result.
nvxw_lresult nvxw_send_message(nvxw_hwnd hwnd, unsigned int message, nvxw_wparam wparam, nvxw_lparam lparam) {
  Window* w = find_window(hwnd);
  if (!w || !w->proc) return 0;
  return w->proc(hwnd, message, wparam, lparam);
}

void nvxw_post_quit_message(int exit_code) { put_message(0, NVXW_WM_QUIT, nvxw_wparam(exit_code), 0, 0); }

int nvxw_peek_message(nvxw_msg* msg, int remove) {
  Layer& L = layer();
  poll_presenters();
  if (!L.queue.empty()) {
    if (msg) *msg = L.queue.front();
    if (remove) L.queue.pop_front();
    return 1;
  }
  // Paints come only when the queue is empty, so input is handled before redrawing. The oldest
  // window goes first, and its flag is cleared only when the message is removed; a mere look
  // leaves it pending.
  for (nvxw_hwnd h : L.order) {
    Window* w = find_window(h);
    if (w && w->paint_pending) {
      if (msg) {
        *msg = nvxw_msg{};
        msg->hwnd = h;
        msg->message = NVXW_WM_PAINT;
        msg->time = nvxw_time_ms();
      }
      if (remove) w->paint_pending = false;
      return 1;
    }
  }
  return 0;
}

int nvxw_wait_message(int timeout_ms) {
  unsigned long start = nvxw_time_ms();
  for (;;) {
    // The peek also polls the presenters, so input they have already read is noticed before the
    // process sleeps.
    if (nvxw_peek_message(nullptr, 0)) return 1;
    int wait = -1;
    if (timeout_ms >= 0) {
      // The remaining time is worked out afresh in each round: with a timeout of 50 and 20 ms
      // spent, the next poll waits 30. Wake-ups that bring no message therefore do not extend the
      // wait.
      unsigned long spent = nvxw_time_ms() - start;
      if (spent >= (unsigned long)timeout_ms) return 0;
      wait = int((unsigned long)timeout_ms - spent);
    }
    struct pollfd fds[2];
    int n = 0;
    if (x11_connected() && x11_fd() >= 0) fds[n++] = pollfd{x11_fd(), POLLIN, 0};
    if (term_active() && term_fd() >= 0) fds[n++] = pollfd{term_fd(), POLLIN, 0};
    // Without a source of events only a timeout can end the wait; wake
    // up now and then anyway so a message posted by a signal handler or
    // a resize is seen.
    if (n == 0 && (wait < 0 || wait > 100)) wait = 100;
    int r = poll(fds, nfds_t(n), wait);
    // An interrupted poll goes round again, so a resize signal leads straight to a new look at the
    // presenters.
    if (r < 0 && errno != EINTR) return 0;
  }
}

// Blocks until there is a message. The 0 for a quit message is what ends the usual loop, and the
// exit code is in its wparam.
int nvxw_get_message(nvxw_msg* msg) {
  nvxw_msg m{};
  while (!nvxw_peek_message(&m, 1)) nvxw_wait_message(-1);
  if (msg) *msg = m;
  return m.message == NVXW_WM_QUIT ? 0 : 1;
}

// The character message is appended to the queue, so it arrives after everything already waiting,
// including a key-up posted together with the key-down.
int nvxw_translate_message(const nvxw_msg* msg) {
  if (!msg || msg->message != NVXW_WM_KEYDOWN || msg->character == 0) return 0;
  put_message(msg->hwnd, NVXW_WM_CHAR, msg->character, msg->lparam, msg->character);
  return 1;
}

nvxw_lresult nvxw_dispatch_message(const nvxw_msg* msg) {
  if (!msg) return 0;
  Window* w = find_window(msg->hwnd);
  if (!w || !w->proc) return 0;
  nvxw_wndproc proc = w->proc;
  return proc(msg->hwnd, msg->message, msg->wparam, msg->lparam);
}

// Closing destroys the window but posts no quit message; a program that should end then must post
// one from its own procedure.
nvxw_lresult nvxw_def_window_proc(nvxw_hwnd hwnd, unsigned int message, nvxw_wparam, nvxw_lparam) {
  if (message == NVXW_WM_CLOSE) nvxw_destroy_window(hwnd);
  return 0;
}

int nvxw_pump_messages(void) {
  int count = 0;
  nvxw_msg m{};
  while (nvxw_peek_message(&m, 0)) {
    // Cannot block, because the peek has just found a message and left it in place.
    nvxw_get_message(&m);
    if (m.message == NVXW_WM_QUIT) {
      // The quit message is put back so that an outer message loop sees it too; -1 tells the
      // caller to stop.
      nvxw_post_quit_message(int(m.wparam));
      return -1;
    }
    nvxw_translate_message(&m);
    nvxw_dispatch_message(&m);
    ++count;
  }
  return count;
}

int nvxw_show_cursor(int show) {
  Layer& L = layer();
  int before = L.cursor;
  L.cursor += show ? 1 : -1;
  // The cursor is hidden while the counter is below zero, so X11 is told only when the sign
  // changes: 0 to -1 matters, -1 to -2 does not.
  if ((before < 0) != (L.cursor < 0) && x11_connected()) x11_update_cursors();
  return L.cursor;
}

int nvxw_get_cursor_count(void) { return layer().cursor; }

// Null for an unknown window and for one without area. The record belongs to the window, and its
// pixel pointer changes on a resize, so callers should fetch it again or compare the serial.
const nvxw_canvas* nvxw_get_canvas(nvxw_hwnd hwnd) {
  Window* w = find_window(hwnd);
  if (!w || !w->canvas.pixels) return nullptr;
  if (w->backend == Backend::x11) x11_prepare_canvas(*w, false);
  return &w->canvas;
}

// Differs from nvxw_get_canvas only in the flag given to the X11 presenter; meant for callers that
// replace the old pixels instead of building on them.
const nvxw_canvas* nvxw_get_canvas_to_overwrite(nvxw_hwnd hwnd) {
  Window* w = find_window(hwnd);
  if (!w || !w->canvas.pixels) return nullptr;
  if (w->backend == Backend::x11) x11_prepare_canvas(*w, true);
  return &w->canvas;
}

int nvxw_present(nvxw_hwnd hwnd, int x, int y, int width, int height) {
  Window* w = find_window(hwnd);
  if (!w || !w->canvas.pixels) return 0;
  // The far edges are computed before x and y are clamped. With x = -5 and width 20 the area ends
  // at 15; clamping first would wrongly stretch it to 20.
  int x2 = std::min(x + width, w->canvas.width), y2 = std::min(y + height, w->canvas.height);
  x = std::max(x, 0);
  y = std::max(y, 0);
  // An area wholly outside the canvas counts as success with nothing to draw.
  if (x >= x2 || y >= y2) return 1;
  // The X presenter also learns of what was drawn while hidden.
  if (w->backend == Backend::x11) x11_present(*w, x, y, x2 - x, y2 - y);
  if (!w->visible) return 1;
  if (w->backend == Backend::x11)
    return 1;
  else if (w->backend == Backend::terminal)
    term_present(*w, x, y, x2 - x, y2 - y);
  return 1;
}

// Returns -1 when no key is waiting or the terminal is not ours to read, 0 for input that has no
// key code, and otherwise the code. It never waits. While a terminal window is active that window
// owns the input, so this gives -1.
int nvxw_console_read_key(void) {
  // Only the foreground process may change the terminal's modes.
  if (term_active() || !isatty(STDIN_FILENO) || tcgetpgrp(STDIN_FILENO) != getpgrp()) return -1;
  struct termios* saved = console_saved();
  if (tcgetattr(STDIN_FILENO, saved) != 0) return -1;
  struct termios raw = *saved;
  // ISIG stays on, so Ctrl-C still raises its signal here, unlike in a terminal window.
  raw.c_lflag &= ~tcflag_t(ICANON | ECHO);
  raw.c_cc[VMIN] = 0;
  raw.c_cc[VTIME] = 0;
  tcsetattr(STDIN_FILENO, TCSANOW, &raw);
  // One key only: its byte, or the whole sequence it sent (an escape
  // sequence, a multi-byte character), read a byte at a time until the
  // decoder has it.  Keys typed after it stay waiting.
  auto next = [](unsigned char& c) {
    struct pollfd p {
      STDIN_FILENO, POLLIN, 0
    };
    if (poll(&p, 1, 0) <= 0) return false;
    return read(STDIN_FILENO, &c, 1) == 1;
  };
  std::string bytes;
  con::InputEvent e;
  unsigned char c = 0;
  while (e.kind == con::InputEvent::more && next(c)) {
    bytes.push_back(char(c));
    e = con::decode_input(bytes, false);
  }
  // The modes are restored before the bytes are examined, so none of the returns below can leave
  // the terminal changed.
  tcsetattr(STDIN_FILENO, TCSANOW, saved);
  if (bytes.empty()) return -1;
  if (e.kind == con::InputEvent::more) {
    // A sequence cut short past "ESC [" is a key without a code, never
    // Escape (a lone Escape, or Escape and one byte, is Escape).
    if (bytes[0] == 0x1B && bytes.size() > 2) return 0;
    e = con::decode_input(bytes, true);
  }
  // A character of more than one byte gives its first byte.
  if (e.kind == con::InputEvent::character) return static_cast<unsigned char>(bytes[0]);
  if (e.kind != con::InputEvent::key) return 0;  // a report, or a sequence without a key
  int k = e.code;
  // Input translation was left as it was, so Enter may arrive as a line feed as well as a carriage
  // return.
  if (k == con::kKeyLineFeed || k == con::kKeyEnter) return NVXW_VK_RETURN;
  // Letter keys are reported as capitals whatever the shift state: 'a' (97) becomes 65.
  if (k >= 'a' && k <= 'z') return k - 'a' + 'A';
  if (!con::is_extended(k)) return k;
  // The arrows, the editing keys and F1..F4 have their virtual-key codes;
  // Clear and the function keys after F4 have no code here.
  if (k == con::kKeyClear || k > con::kKeyF1 + 3) return 0;
  return con::virtual_key(k);
}

// Shows no window and waits for nothing: the text goes to standard error. Standard output is
// flushed first to keep the two in order, and line ends at the tail are removed so that exactly
// one follows.
void nvxw_message_box(const char* title, const char* text) {
  std::string t = text ? text : "";
  while (!t.empty() && (t.back() == '\n' || t.back() == '\r')) t.pop_back();
  fflush(stdout);
  fprintf(stderr, "%s: %s\n", title ? title : "", t.c_str());
  fflush(stderr);
}

}  // extern "C"
