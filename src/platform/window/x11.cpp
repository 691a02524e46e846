// The X11 presenter: one display connection for the process, X windows for
// our windows, their events turned into messages, and the canvas put on the
// screen with MIT-SHM when the server shares memory with us (libXext is
// loaded at run time), else with XPutImage of the changed rectangle.
#include "platform/window/window_impl.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#if __has_include(<X11/extensions/XShm.h>)
#include <X11/extensions/XShm.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#define NVXW_HAVE_SHM 1
#else
#define NVXW_HAVE_SHM 0
#endif

namespace nvxw {

struct X11Window {
  unsigned long xid = 0;
  bool foreign = false;  // drawing into a window somebody else made
  GC gc = nullptr;
  Visual* visual = nullptr;
  int depth = 0;
  bool direct = false;        // the canvas words are the visual's pixels
  XImage* image = nullptr;    // wraps the canvas (data not owned by Xlib)
  XImage* scratch = nullptr;  // converted pixels for other visuals
  bool shm = false;           // the canvas is one of two shared segments
  bool map_pending = false;   // shown, but mapped only at the next poll
  bool fullscreen = false;    // covers the screen and follows its size
  unsigned long host = 0;     // a foreign parent whose size we follow
  bool poll_pointer = false;  // another client holds the button presses
  int pointer_x = -1, pointer_y = -1;
#if NVXW_HAVE_SHM
  // Two shared segments, so the next frame is drawn while the server still
  // reads the last one. The canvas is seg[cur]; a put marks its segment busy
  // until the server's completion event. `behind` is what the other segment
  // lacks of the canvas (a bounding box; empty when right <= left).
  struct Seg {
    XShmSegmentInfo info{};
    XImage* image = nullptr;
    bool busy = false;
  } seg[2];
  int cur = 0;
  nvxw_rect behind{};
#endif
};

namespace {

struct ShmApi {
#if NVXW_HAVE_SHM
  Bool (*query)(Display*) = nullptr;
  Bool (*attach)(Display*, XShmSegmentInfo*) = nullptr;
  Bool (*detach)(Display*, XShmSegmentInfo*) = nullptr;
  XImage* (*create_image)(Display*, Visual*, unsigned int, int, char*, XShmSegmentInfo*, unsigned int,
                          unsigned int) = nullptr;
  Bool (*put_image)(Display*, Drawable, GC, XImage*, int, int, int, int, unsigned int, unsigned int, Bool) = nullptr;
  int (*event_base)(Display*) = nullptr;
#endif
  int completion = -1;  // event type of a finished put
  bool usable = false;
};

struct XState {
  Display* dpy = nullptr;
  bool tried = false;
  std::string tried_name;
  bool dead = false;
  int last_error = 0;
  int screen = 0;
  ::Window root = 0;
  Atom wm_protocols = 0, wm_delete = 0, net_wm_state = 0, net_fullscreen = 0, net_above = 0, net_frame_extents = 0,
       net_wm_name = 0, utf8_string = 0, motif_hints = 0, net_wm_pid = 0;
  Cursor blank = 0;
  int screen_w = 0, screen_h = 0;  // follows the root window's size
  ShmApi shm;
};

XState& X() {
  static XState* s = new XState;
  return *s;
}

int on_x_error(Display*, XErrorEvent* e) {
  X().last_error = e->error_code ? e->error_code : 1;
  return 0;
}

// The connection is gone: every X window is closed by its owner's window
// procedure at the next pump; nothing touches the display again.
int on_x_io_error(Display*) {
  XState& x = X();
  x.dead = true;
  for (Window* w : all_windows())
    if (w->backend == Backend::x11) post_input(w->handle, NVXW_WM_CLOSE, 0, 0);
  return 0;
}

// A normal end of the process closes the display, so requests still
// buffered (a cursor shown again, a foreign window released) reach the server.
void close_at_exit() {
  XState& x = X();
  if (x.dpy && !x.dead) XCloseDisplay(x.dpy);
  x.dpy = nullptr;
}

void on_x_io_exit(Display*, void*) {
  // Returning here keeps the process alive; the display stays marked dead.
}

void trap_begin() {
  XSync(X().dpy, False);
  X().last_error = 0;
}

bool trap_end() {
  XSync(X().dpy, False);
  return X().last_error == 0;
}

bool alive() { return X().dpy && !X().dead; }

constexpr long kBaseEvents = ExposureMask | StructureNotifyMask | FocusChangeMask;
constexpr long kInputEvents = KeyPressMask | KeyReleaseMask | PointerMotionMask | ButtonReleaseMask;

// Events on a window somebody else made. Only one client may select
// ButtonPress on a window, and a request that asks for it where another
// client holds it is refused whole; so structure, exposure and focus are
// selected on their own first, then input with and without button presses.
// When the presses belong to another client, a press starts a grab for that
// client and the pointer's moves while a button is held never reach us: the
// pointer is then asked for at every poll instead (see poll_pointer).
void select_foreign(X11Window& xw) {
  XState& x = X();
  unsigned long id = xw.xid;
  trap_begin();
  XSelectInput(x.dpy, id, kBaseEvents);
  if (!trap_end()) return;
  trap_begin();
  XSelectInput(x.dpy, id, kBaseEvents | kInputEvents | ButtonPressMask);
  if (trap_end()) return;
  xw.poll_pointer = true;
  trap_begin();
  XSelectInput(x.dpy, id, kBaseEvents | kInputEvents);
  if (trap_end()) return;
  XSelectInput(x.dpy, id, kBaseEvents);
}

nvxw_wparam mouse_keys(unsigned int state) {
  nvxw_wparam k = 0;
  if (state & Button1Mask) k |= NVXW_MK_LBUTTON;
  if (state & Button3Mask) k |= NVXW_MK_RBUTTON;
  if (state & Button2Mask) k |= NVXW_MK_MBUTTON;
  if (state & ShiftMask) k |= NVXW_MK_SHIFT;
  if (state & ControlMask) k |= NVXW_MK_CONTROL;
  return k;
}

// A move with a button held on a window whose presses another client holds.
void poll_pointer(Window& w) {
  X11Window& xw = *w.x11;
  XState& x = X();
  ::Window root = 0, child = 0;
  int rx = 0, ry = 0, wx = 0, wy = 0;
  unsigned int mask = 0;
  if (!XQueryPointer(x.dpy, xw.xid, &root, &child, &rx, &ry, &wx, &wy, &mask)) return;
  bool inside = wx >= 0 && wy >= 0 && wx < w.width && wy < w.height;
  bool held = mask & (Button1Mask | Button3Mask);
  if (inside && held && (wx != xw.pointer_x || wy != xw.pointer_y))
    post_input(w.handle, NVXW_WM_MOUSEMOVE, mouse_keys(mask), make_point(wx, wy));
  xw.pointer_x = wx;
  xw.pointer_y = wy;
}

// Another of our windows that watches the same foreign parent.
Window* by_host_other(const Window& self, unsigned long xid) {
  for (Window* w : all_windows())
    if (w != &self && w->backend == Backend::x11 && w->x11 && w->x11->host == xid) return w;
  return nullptr;
}

Window* by_host(unsigned long xid) {
  for (Window* w : all_windows())
    if (w->backend == Backend::x11 && w->x11 && w->x11->host == xid) return w;
  return nullptr;
}

// The window is gone on the server (destroyed by its owner, or with its
// parent): nothing more is asked of the server for it, and the window is
// asked to close, as when the user closes it, so its owner learns of it at
// its next pump.
void lost(Window& w) {
  if (!w.x11->xid) return;
  w.x11->xid = 0;
  w.x11->host = 0;
  post_input(w.handle, NVXW_WM_CLOSE, 0, 0);
}

void map_now(Window& w) {
  X11Window* xw = w.x11;
  if (!xw->map_pending || !xw->xid) return;
  xw->map_pending = false;
  if (w.parent)
    XMapWindow(X().dpy, xw->xid);
  else
    XMapRaised(X().dpy, xw->xid);
}

void load_shm() {
#if NVXW_HAVE_SHM
  XState& x = X();
  void* lib = dlopen("libXext.so.6", RTLD_NOW | RTLD_LOCAL);
  if (!lib) return;
  x.shm.query = reinterpret_cast<decltype(x.shm.query)>(dlsym(lib, "XShmQueryExtension"));
  x.shm.attach = reinterpret_cast<decltype(x.shm.attach)>(dlsym(lib, "XShmAttach"));
  x.shm.detach = reinterpret_cast<decltype(x.shm.detach)>(dlsym(lib, "XShmDetach"));
  x.shm.create_image = reinterpret_cast<decltype(x.shm.create_image)>(dlsym(lib, "XShmCreateImage"));
  x.shm.put_image = reinterpret_cast<decltype(x.shm.put_image)>(dlsym(lib, "XShmPutImage"));
  x.shm.event_base = reinterpret_cast<decltype(x.shm.event_base)>(dlsym(lib, "XShmGetEventBase"));
  x.shm.usable = x.shm.query && x.shm.attach && x.shm.detach && x.shm.create_image && x.shm.put_image &&
                 x.shm.event_base && x.shm.query(x.dpy) && ImageByteOrder(x.dpy) == LSBFirst;
  if (x.shm.usable) x.shm.completion = x.shm.event_base(x.dpy) + ShmCompletion;
  if (getenv("NUVEX_WIN_NOSHM")) x.shm.usable = false;
#endif
}

Window* by_xid(unsigned long xid) {
  for (Window* w : all_windows())
    if (w->backend == Backend::x11 && w->x11 && w->x11->xid == xid) return w;
  return nullptr;
}

unsigned int key_code(KeySym ks) {
  if (ks >= XK_a && ks <= XK_z) return unsigned(ks - XK_a + 'A');
  if (ks >= XK_A && ks <= XK_Z) return unsigned(ks);
  if (ks >= XK_0 && ks <= XK_9) return unsigned(ks);
  if (ks >= XK_F1 && ks <= XK_F24) return unsigned(NVXW_VK_F1 + (ks - XK_F1));
  if (ks >= XK_KP_0 && ks <= XK_KP_9) return unsigned(0x60 + (ks - XK_KP_0));
  switch (ks) {
    case XK_Escape: return NVXW_VK_ESCAPE;
    case XK_space: return NVXW_VK_SPACE;
    case XK_Return:
    case XK_KP_Enter: return NVXW_VK_RETURN;
    case XK_Tab: return NVXW_VK_TAB;
    case XK_BackSpace: return NVXW_VK_BACK;
    case XK_Left: return NVXW_VK_LEFT;
    case XK_Up: return NVXW_VK_UP;
    case XK_Right: return NVXW_VK_RIGHT;
    case XK_Down: return NVXW_VK_DOWN;
    case XK_Prior: return NVXW_VK_PRIOR;
    case XK_Next: return NVXW_VK_NEXT;
    case XK_Home: return NVXW_VK_HOME;
    case XK_End: return NVXW_VK_END;
    case XK_Insert: return NVXW_VK_INSERT;
    case XK_Delete: return NVXW_VK_DELETE;
    case XK_Shift_L:
    case XK_Shift_R: return NVXW_VK_SHIFT;
    case XK_Control_L:
    case XK_Control_R: return NVXW_VK_CONTROL;
    case XK_Alt_L:
    case XK_Alt_R: return NVXW_VK_MENU;
    default: return 0;
  }
}

void set_state_atoms(X11Window& xw, bool fullscreen, bool above) {
  XState& x = X();
  Atom atoms[2];
  int n = 0;
  if (fullscreen) atoms[n++] = x.net_fullscreen;
  if (above) atoms[n++] = x.net_above;
  XChangeProperty(x.dpy, xw.xid, x.net_wm_state, XA_ATOM, 32, PropModeReplace, reinterpret_cast<unsigned char*>(atoms),
                  n);
}

void free_images(X11Window& xw) {
  XState& x = X();
  if (xw.image) {
    xw.image->data = nullptr;  // the canvas is not Xlib's to free
    XDestroyImage(xw.image);
    xw.image = nullptr;
  }
  if (xw.scratch) {
    XDestroyImage(xw.scratch);
    xw.scratch = nullptr;
  }
#if NVXW_HAVE_SHM
  if (xw.shm) {
    // The sync also waits for every put still reading a segment.
    if (alive()) {
      for (auto& sg : xw.seg)
        if (sg.image) x.shm.detach(x.dpy, &sg.info);
      XSync(x.dpy, False);
    }
    for (auto& sg : xw.seg) {
      if (!sg.image) continue;
      shmdt(sg.info.shmaddr);
      sg.image->data = nullptr;
      XDestroyImage(sg.image);
      sg = X11Window::Seg{};
    }
    xw.shm = false;
    xw.cur = 0;
    xw.behind = nvxw_rect{};
  }
#else
  (void)x;
#endif
}

bool visual_is_direct(Visual* v, int depth) {
  return v && (depth == 24 || depth == 32) && v->red_mask == 0xFF0000 && v->green_mask == 0xFF00 &&
         v->blue_mask == 0xFF;
}

// The root window changed size (the screen was resized): full-screen
// windows follow it.
void screen_resized(int width, int height) {
  XState& x = X();
  if (width == x.screen_w && height == x.screen_h) return;
  x.screen_w = width;
  x.screen_h = height;
  for (Window* w : all_windows()) {
    if (w->backend != Backend::x11 || !w->x11 || !w->x11->fullscreen || !w->x11->xid) continue;
    w->x = 0;
    w->y = 0;
    XMoveResizeWindow(x.dpy, w->x11->xid, 0, 0, unsigned(width), unsigned(height));
    client_resized(w->handle, width, height);
  }
}

#if NVXW_HAVE_SHM
// One shared segment of the canvas's size, attached on both sides.
bool shm_segment(X11Window& xw, X11Window::Seg& sg, int width, int height) {
  XState& x = X();
  XShmSegmentInfo& si = sg.info;
  si = XShmSegmentInfo{};
  XImage* img = x.shm.create_image(x.dpy, xw.visual, unsigned(xw.depth), ZPixmap, nullptr, &si, unsigned(width),
                                   unsigned(height));
  if (!img) return false;
  if (img->bytes_per_line != width * 4 || img->bits_per_pixel != 32) {
    XDestroyImage(img);
    return false;
  }
  si.shmid = shmget(IPC_PRIVATE, size_t(img->bytes_per_line) * size_t(height), IPC_CREAT | 0600);
  if (si.shmid < 0) {
    XDestroyImage(img);
    return false;
  }
  si.shmaddr = static_cast<char*>(shmat(si.shmid, nullptr, 0));
  if (si.shmaddr == reinterpret_cast<char*>(-1)) {
    shmctl(si.shmid, IPC_RMID, nullptr);
    XDestroyImage(img);
    return false;
  }
  si.readOnly = False;
  trap_begin();
  Bool ok = x.shm.attach(x.dpy, &si);
  bool clean = trap_end();
  shmctl(si.shmid, IPC_RMID, nullptr);  // freed once both sides detach
  if (!ok || !clean) {
    shmdt(si.shmaddr);
    XDestroyImage(img);
    return false;
  }
  img->data = si.shmaddr;
  sg.image = img;
  return true;
}

void put_finished(const XEvent& e) {
  ShmSeg seg = reinterpret_cast<const XShmCompletionEvent&>(e).shmseg;
  for (Window* w : all_windows())
    if (w->backend == Backend::x11 && w->x11)
      for (auto& sg : w->x11->seg)
        if (sg.image && sg.info.shmseg == seg) sg.busy = false;
}

Bool is_completion_of(Display*, XEvent* e, XPointer arg) {
  return e->type == X().shm.completion &&
         reinterpret_cast<XShmCompletionEvent*>(e)->shmseg == *reinterpret_cast<ShmSeg*>(arg);
}

// Waits until the server has read the segment (its put finished).
void wait_segment(X11Window::Seg& sg) {
  XState& x = X();
  if (!sg.busy) return;
  if (x.dead) {
    sg.busy = false;
    return;
  }
  XEvent e;
  XIfEvent(x.dpy, &e, is_completion_of, reinterpret_cast<XPointer>(&sg.info.shmseg));
  sg.busy = false;
}

void grow(nvxw_rect& r, int x0, int y0, int x1, int y1) {
  if (r.right <= r.left || r.bottom <= r.top) {
    r = nvxw_rect{x0, y0, x1, y1};
    return;
  }
  r = nvxw_rect{std::min(r.left, x0), std::min(r.top, y0), std::max(r.right, x1), std::max(r.bottom, y1)};
}
#endif

void handle_event(XEvent& e) {
  XState& x = X();
#if NVXW_HAVE_SHM
  if (e.type == x.shm.completion) {
    put_finished(e);
    return;
  }
#endif
  if (e.xany.window == x.root) {
    if (e.type == ConfigureNotify) screen_resized(e.xconfigure.width, e.xconfigure.height);
    return;
  }
  Window* w = by_xid(e.xany.window);
  if (!w) {
    // A foreign parent of ours: follow its size, and lose our window
    // with it.
    Window* child = by_host(e.xany.window);
    if (!child) return;
    if (e.type == ConfigureNotify && child->x11->xid) {
      int cw = e.xconfigure.width, ch = e.xconfigure.height;
      if (cw != child->width || ch != child->height) {
        child->x = 0;
        child->y = 0;
        XMoveResizeWindow(x.dpy, child->x11->xid, 0, 0, unsigned(std::max(cw, 1)), unsigned(std::max(ch, 1)));
        client_resized(child->handle, cw, ch);
      }
    } else if (e.type == DestroyNotify && e.xdestroywindow.window == child->x11->host) {
      lost(*child);
    }
    return;
  }
  nvxw_hwnd h = w->handle;
  switch (e.type) {
    case Expose:
      x11_present(*w, e.xexpose.x, e.xexpose.y, e.xexpose.width, e.xexpose.height);
      if (e.xexpose.count == 0) request_paint(*w);
      break;
    case ConfigureNotify:
      if (e.xconfigure.width != w->width || e.xconfigure.height != w->height)
        client_resized(h, e.xconfigure.width, e.xconfigure.height);
      break;
    case KeyPress:
    case KeyRelease: {
      char text[8] = {0};
      KeySym sym = 0;
      int n = XLookupString(&e.xkey, text, sizeof text - 1, &sym, nullptr);
      unsigned int vk = key_code(XLookupKeysym(&e.xkey, 0));
      if (!vk) vk = key_code(sym);
      unsigned int ch = n == 1 ? static_cast<unsigned char>(text[0]) : 0;
      if (vk || ch)
        post_input(h, e.type == KeyPress ? NVXW_WM_KEYDOWN : NVXW_WM_KEYUP, vk, 1, e.type == KeyPress ? ch : 0);
      break;
    }
    case MotionNotify:
      post_input(h, NVXW_WM_MOUSEMOVE, mouse_keys(e.xmotion.state), make_point(e.xmotion.x, e.xmotion.y));
      break;
    case ButtonPress:
    case ButtonRelease: {
      bool down = e.type == ButtonPress;
      unsigned int b = e.xbutton.button;
      if (b == 4 || b == 5) {
        if (down) {
          long delta = b == 4 ? 120 : -120;
          post_input(h, NVXW_WM_MOUSEWHEEL,
                     nvxw_wparam((uint32_t(uint16_t(delta)) << 16) | mouse_keys(e.xbutton.state)),
                     make_point(e.xbutton.x, e.xbutton.y));
        }
        break;
      }
      unsigned int mask = b == 1 ? Button1Mask : b == 2 ? Button2Mask : b == 3 ? Button3Mask : 0;
      if (!mask) break;
      unsigned int state = down ? (e.xbutton.state | mask) : (e.xbutton.state & ~mask);
      unsigned int msg = b == 1   ? (down ? NVXW_WM_LBUTTONDOWN : NVXW_WM_LBUTTONUP)
                         : b == 2 ? (down ? NVXW_WM_MBUTTONDOWN : NVXW_WM_MBUTTONUP)
                                  : (down ? NVXW_WM_RBUTTONDOWN : NVXW_WM_RBUTTONUP);
      post_input(h, msg, mouse_keys(state), make_point(e.xbutton.x, e.xbutton.y));
      break;
    }
    case FocusIn:
    case FocusOut:
      if (e.xfocus.mode == NotifyGrab || e.xfocus.mode == NotifyUngrab) break;
      if (e.xfocus.detail == NotifyInferior || e.xfocus.detail == NotifyPointer) break;
      post_input(h, e.type == FocusIn ? NVXW_WM_SETFOCUS : NVXW_WM_KILLFOCUS, 0, 0);
      break;
    case ClientMessage:
      if (e.xclient.message_type == x.wm_protocols && Atom(e.xclient.data.l[0]) == x.wm_delete)
        post_input(h, NVXW_WM_CLOSE, 0, 0);
      break;
    case DestroyNotify:
      if (e.xdestroywindow.window == w->x11->xid) lost(*w);
      break;
    case UnmapNotify:
    case MapNotify:
    case ReparentNotify: break;
    default: break;
  }
}

}  // namespace

bool x11_open() {
  XState& x = X();
  if (x.dpy) return !x.dead;
  const char* name = getenv("DISPLAY");
  std::string n = name ? name : "";
  if (x.tried && n == x.tried_name) return false;
  x.tried = true;
  x.tried_name = n;
  if (n.empty()) return false;
  XSetErrorHandler(on_x_error);
  XSetIOErrorHandler(on_x_io_error);
  // A busy server may refuse a connection now and then (its queue of new
  // clients is full): ask again for up to a second before giving up on it.
  Display* d = XOpenDisplay(nullptr);
  for (int i = 0; !d && i < 10; ++i) {
    usleep(100000);
    d = XOpenDisplay(nullptr);
  }
  if (!d) return false;
  XSetIOErrorExitHandler(d, on_x_io_exit, nullptr);
  x.dpy = d;
  x.screen = DefaultScreen(d);
  x.root = RootWindow(d, x.screen);
  x.screen_w = DisplayWidth(d, x.screen);
  x.screen_h = DisplayHeight(d, x.screen);
  XSelectInput(d, x.root, StructureNotifyMask);
  x.wm_protocols = XInternAtom(d, "WM_PROTOCOLS", False);
  x.wm_delete = XInternAtom(d, "WM_DELETE_WINDOW", False);
  x.net_wm_state = XInternAtom(d, "_NET_WM_STATE", False);
  x.net_fullscreen = XInternAtom(d, "_NET_WM_STATE_FULLSCREEN", False);
  x.net_above = XInternAtom(d, "_NET_WM_STATE_ABOVE", False);
  x.net_frame_extents = XInternAtom(d, "_NET_FRAME_EXTENTS", False);
  x.net_wm_name = XInternAtom(d, "_NET_WM_NAME", False);
  x.utf8_string = XInternAtom(d, "UTF8_STRING", False);
  x.motif_hints = XInternAtom(d, "_MOTIF_WM_HINTS", False);
  x.net_wm_pid = XInternAtom(d, "_NET_WM_PID", False);
  static const char empty[1] = {0};
  Pixmap p = XCreateBitmapFromData(d, x.root, empty, 1, 1);
  XColor black{};
  x.blank = XCreatePixmapCursor(d, p, p, &black, &black, 0, 0);
  XFreePixmap(d, p);
  load_shm();
  atexit(close_at_exit);
  return true;
}

bool x11_connected() { return alive(); }

int x11_fd() { return alive() ? ConnectionNumber(X().dpy) : -1; }

void x11_flush() {
  if (alive()) XFlush(X().dpy);
}

bool x11_screen(nvxw_rect& r) {
  if (!alive()) return false;
  XState& x = X();
  r = nvxw_rect{0, 0, x.screen_w, x.screen_h};
  return true;
}

bool x11_create(Window& w, unsigned long parent_xid) {
  if (!alive()) return false;
  XState& x = X();
  auto* xw = new X11Window;
  w.x11 = xw;
  const char* adopt = parent_xid ? nullptr : getenv("XSCREENSAVER_WINDOW");
  if (adopt && *adopt) {
    unsigned long id = strtoul(adopt, nullptr, 0);
    XWindowAttributes a{};
    trap_begin();
    Status ok = id && !by_xid(id) ? XGetWindowAttributes(x.dpy, id, &a) : 0;
    if (trap_end() && ok) {
      xw->xid = id;
      xw->foreign = true;
      xw->visual = a.visual;
      xw->depth = a.depth;
      w.x = a.x;
      w.y = a.y;
      w.width = a.width;
      w.height = a.height;
      select_foreign(*xw);
      request_paint(w);  // already on the screen: no Expose will announce it
    }
  }
  if (!xw->xid) {
    ::Window parent = parent_xid ? parent_xid : x.root;
    XSetWindowAttributes a{};
    a.background_pixmap = None;  // the canvas repaints exposed parts; no flash of a background
    a.bit_gravity = NorthWestGravity;
    a.event_mask = kBaseEvents | kInputEvents | ButtonPressMask;
    trap_begin();
    ::Window id =
        XCreateWindow(x.dpy, parent, w.x, w.y, unsigned(std::max(w.width, 1)), unsigned(std::max(w.height, 1)), 0,
                      CopyFromParent, InputOutput, CopyFromParent, CWBackPixmap | CWBitGravity | CWEventMask, &a);
    if (!trap_end() || !id) {
      delete xw;
      w.x11 = nullptr;
      return false;
    }
    xw->xid = id;
    if (parent_xid && !by_xid(parent_xid)) {
      xw->host = parent_xid;
      XSelectInput(x.dpy, parent_xid, StructureNotifyMask);
    }
    XWindowAttributes wa{};
    XGetWindowAttributes(x.dpy, id, &wa);
    xw->visual = wa.visual;
    xw->depth = wa.depth;
    if (!parent_xid) {
      XSetWMProtocols(x.dpy, id, &x.wm_delete, 1);
      XSizeHints* sh = XAllocSizeHints();
      sh->flags = USPosition | USSize | PPosition | PSize;
      sh->x = w.x;
      sh->y = w.y;
      sh->width = w.width;
      sh->height = w.height;
      XSetWMNormalHints(x.dpy, id, sh);
      XFree(sh);
      XWMHints* wh = XAllocWMHints();
      wh->flags = InputHint | StateHint;
      wh->input = True;
      wh->initial_state = NormalState;
      XSetWMHints(x.dpy, id, wh);
      XFree(wh);
      XClassHint* ch = XAllocClassHint();
      std::string res_name = "nuvex", res_class = w.class_name;
      ch->res_name = res_name.data();
      ch->res_class = res_class.data();
      XSetClassHint(x.dpy, id, ch);
      XFree(ch);
      long pid = long(getpid());
      XChangeProperty(x.dpy, id, x.net_wm_pid, XA_CARDINAL, 32, PropModeReplace, reinterpret_cast<unsigned char*>(&pid),
                      1);
      if (w.style & NVXW_WS_POPUP) {
        long hints[5] = {2, 0, 0, 0, 0};  // decorations: none
        XChangeProperty(x.dpy, id, x.motif_hints, x.motif_hints, 32, PropModeReplace,
                        reinterpret_cast<unsigned char*>(hints), 5);
        nvxw_rect scr{};
        x11_screen(scr);
        bool covers = w.x <= 0 && w.y <= 0 && w.x + w.width >= scr.right && w.y + w.height >= scr.bottom;
        if (covers) {
          set_state_atoms(*xw, true, false);
          xw->fullscreen = true;
        }
      }
    }
  }
  xw->direct = visual_is_direct(xw->visual, xw->depth);
  xw->gc = XCreateGC(x.dpy, xw->xid, 0, nullptr);
  w.handle = xw->xid;
  x11_set_title(w);
  x11_alloc_canvas(w, w.width, w.height);
  if (w.width > 0 && w.height > 0 && !w.canvas.pixels) {
    // No shared memory: the core keeps the pixels; wrap them below.
    w.heap_pixels.assign(size_t(w.width) * size_t(w.height), 0xFF000000u);
    w.canvas = nvxw_canvas{w.heap_pixels.data(), w.width, w.height, w.width * 4, 0};
  }
  if (cursor_count() < 0) XDefineCursor(x.dpy, xw->xid, x.blank);
  XFlush(x.dpy);
  return true;
}

void x11_destroy(Window& w) {
  X11Window* xw = w.x11;
  if (!xw) return;
  XState& x = X();
  if (alive() && xw->xid) {
    if (xw->host && !by_host_other(w, xw->host)) XSelectInput(x.dpy, xw->host, NoEventMask);
    if (xw->foreign) {
      XSelectInput(x.dpy, xw->xid, NoEventMask);
      XUndefineCursor(x.dpy, xw->xid);
    } else {
      XDestroyWindow(x.dpy, xw->xid);
    }
    XFlush(x.dpy);
  }
}

bool x11_alloc_canvas(Window& w, int width, int height) {
  X11Window* xw = w.x11;
  if (!xw || !alive() || width <= 0 || height <= 0) return false;
  XState& x = X();
  free_images(*xw);
#if NVXW_HAVE_SHM
  if (x.shm.usable && xw->direct) {
    if (shm_segment(*xw, xw->seg[0], width, height) && shm_segment(*xw, xw->seg[1], width, height)) {
      xw->shm = true;
      xw->cur = 0;
      xw->behind = nvxw_rect{};
      w.heap_pixels.clear();
      for (auto& sg : xw->seg)
        std::fill(reinterpret_cast<uint32_t*>(sg.info.shmaddr),
                  reinterpret_cast<uint32_t*>(sg.info.shmaddr) + size_t(width) * size_t(height), 0xFF000000u);
      w.canvas = nvxw_canvas{reinterpret_cast<uint32_t*>(xw->seg[0].info.shmaddr), width, height, width * 4, 0};
      // What the caller puts on the new canvas (the pixels kept over
      // a resize) reaches the other segment at the first switch.
      xw->behind = nvxw_rect{0, 0, width, height};
      return true;
    }
    xw->shm = true;  // let free_images release what was made
    free_images(*xw);
    x.shm.usable = false;  // the server cannot share memory with us
  }
#endif
  // Plain images: the canvas lives on our heap and XPutImage sends the
  // changed part.
  w.heap_pixels.assign(size_t(width) * size_t(height), 0xFF000000u);
  w.canvas = nvxw_canvas{w.heap_pixels.data(), width, height, width * 4, 0};
  if (xw->direct) {
    xw->image =
        XCreateImage(x.dpy, xw->visual, unsigned(xw->depth), ZPixmap, 0, reinterpret_cast<char*>(w.heap_pixels.data()),
                     unsigned(width), unsigned(height), 32, width * 4);
    if (xw->image) xw->image->byte_order = LSBFirst;  // our words, little-endian; Xlib converts if needed
  } else {
    XImage* s = XCreateImage(x.dpy, xw->visual, unsigned(xw->depth), ZPixmap, 0, nullptr, unsigned(width),
                             unsigned(height), 32, 0);
    if (s) {
      s->data = static_cast<char*>(calloc(size_t(s->bytes_per_line), size_t(height)));
      if (!s->data) {
        XDestroyImage(s);
        s = nullptr;
      }
    }
    xw->scratch = s;
  }
  return true;
}

void x11_free_canvas(Window& w) {
  X11Window* xw = w.x11;
  if (!xw) return;
  if (X().dpy) free_images(*xw);
  if (w.canvas.pixels && w.canvas.pixels != w.heap_pixels.data()) w.canvas = nvxw_canvas{};
  if (w.destroying) {
    if (xw->gc && alive()) XFreeGC(X().dpy, xw->gc);
    delete xw;
    w.x11 = nullptr;
  }
}

void x11_present(Window& w, int x0, int y0, int width, int height) {
  X11Window* xw = w.x11;
  if (!xw || !alive() || !xw->xid || !w.canvas.pixels) return;
  int x1 = std::min(x0 + width, w.canvas.width), y1 = std::min(y0 + height, w.canvas.height);
  x0 = std::max(x0, 0);
  y0 = std::max(y0, 0);
  if (x0 >= x1 || y0 >= y1) return;
  XState& x = X();
  unsigned int cw = unsigned(x1 - x0), ch = unsigned(y1 - y0);
#if NVXW_HAVE_SHM
  if (xw->shm && !w.visible) {
    grow(xw->behind, x0, y0, x1, y1);
    return;
  }
  if (xw->shm) {
    // No wait here: the server reads the segment while the next frame
    // is drawn into the other one (see x11_prepare_canvas).
    X11Window::Seg& sg = xw->seg[xw->cur];
    x.shm.put_image(x.dpy, xw->xid, xw->gc, sg.image, x0, y0, x0, y0, cw, ch, True);
    sg.busy = true;
    grow(xw->behind, x0, y0, x1, y1);
    XFlush(x.dpy);
    return;
  }
#endif
  if (xw->image) {
    XPutImage(x.dpy, xw->xid, xw->gc, xw->image, x0, y0, x0, y0, cw, ch);
  } else if (xw->scratch) {
    for (int yy = y0; yy < y1; ++yy) {
      const uint32_t* row = reinterpret_cast<const uint32_t*>(reinterpret_cast<const char*>(w.canvas.pixels) +
                                                              size_t(yy) * size_t(w.canvas.stride));
      for (int xx = x0; xx < x1; ++xx) {
        uint32_t p = row[xx];
        unsigned long pix = 0;
        Visual* v = xw->visual;
        if (v && (v->c_class == TrueColor || v->c_class == DirectColor)) {
          auto scale = [](uint32_t value, unsigned long mask) {
            if (!mask) return 0UL;
            int shift = 0;
            while (!(mask & 1UL)) {
              mask >>= 1;
              ++shift;
            }
            return ((value * mask) / 255UL) << shift;
          };
          pix = scale((p >> 16) & 0xFF, v->red_mask) | scale((p >> 8) & 0xFF, v->green_mask) |
                scale(p & 0xFF, v->blue_mask);
        } else {
          pix = ((p >> 16) & 0xFF) + ((p >> 8) & 0xFF) + (p & 0xFF) > 384 ? WhitePixel(x.dpy, x.screen)
                                                                          : BlackPixel(x.dpy, x.screen);
        }
        XPutPixel(xw->scratch, xx, yy, pix);
      }
    }
    XPutImage(x.dpy, xw->xid, xw->gc, xw->scratch, x0, y0, x0, y0, cw, ch);
  }
  XFlush(x.dpy);
}

void x11_prepare_canvas(Window& w, bool overwrite) {
#if NVXW_HAVE_SHM
  X11Window* xw = w.x11;
  if (!xw || !xw->shm || !alive()) return;
  X11Window::Seg& now = xw->seg[xw->cur];
  if (!now.busy) return;  // the server is done with it: draw on
  // The server still reads the canvas: draw the next frame into the other
  // segment, once the server is done with that one too (the frame before
  // last), bringing it up to date unless the caller overwrites it all.
  int next = 1 - xw->cur;
  X11Window::Seg& other = xw->seg[next];
  wait_segment(other);
  const nvxw_rect& r = xw->behind;
  if (!overwrite && r.right > r.left && r.bottom > r.top) {
    size_t stride = size_t(w.canvas.stride), bytes = size_t(r.right - r.left) * 4;
    for (int y = r.top; y < r.bottom; ++y) {
      size_t off = size_t(y) * stride + size_t(r.left) * 4;
      memcpy(other.info.shmaddr + off, now.info.shmaddr + off, bytes);
    }
  }
  xw->behind = nvxw_rect{};
  xw->cur = next;
  w.canvas.pixels = reinterpret_cast<uint32_t*>(other.info.shmaddr);
  w.canvas.serial = next_canvas_serial();
#else
  (void)w;
  (void)overwrite;
#endif
}

void x11_poll() {
  if (!alive()) return;
  XState& x = X();
  for (Window* w : all_windows()) {
    if (w->backend != Backend::x11 || !w->x11) continue;
    if (w->x11->map_pending) map_now(*w);
    if (w->x11->poll_pointer && w->x11->xid) poll_pointer(*w);
  }
  while (!x.dead && XPending(x.dpy) > 0) {
    XEvent e;
    XNextEvent(x.dpy, &e);
    handle_event(e);
  }
  if (!x.dead) XFlush(x.dpy);
}

// A top-level window is mapped at the next poll rather than at once, so a
// window that is placed into a parent right after it was created (a preview)
// is never seen on the way as a window of its own. A window already in its
// parent is mapped at once. Somebody else's window is never mapped by us.
void x11_show(Window& w, bool show) {
  X11Window* xw = w.x11;
  if (!xw || !alive() || !xw->xid) return;
  XState& x = X();
  if (show) {
    if (xw->foreign) {
      request_paint(w);
    } else {
      xw->map_pending = true;
      if (w.parent) map_now(w);
    }
    // The first WM_PAINT follows the Expose; meanwhile show what is drawn.
    x11_present(w, 0, 0, w.canvas.width, w.canvas.height);
  } else if (!xw->foreign) {
    xw->map_pending = false;
    XUnmapWindow(x.dpy, xw->xid);
  }
  XFlush(x.dpy);
}

void x11_set_title(Window& w) {
  X11Window* xw = w.x11;
  if (!xw || !alive() || !xw->xid || xw->foreign) return;
  XState& x = X();
  XStoreName(x.dpy, xw->xid, w.title.c_str());
  XChangeProperty(x.dpy, xw->xid, x.net_wm_name, x.utf8_string, 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(w.title.data()), int(w.title.size()));
  XFlush(x.dpy);
}

bool x11_set_parent(Window& w, unsigned long parent_xid) {
  X11Window* xw = w.x11;
  if (!xw || !alive() || !xw->xid) return false;
  XState& x = X();
  unsigned long old_host = xw->host;
  trap_begin();
  XReparentWindow(x.dpy, xw->xid, parent_xid ? parent_xid : x.root, 0, 0);
  bool ok = trap_end();
  if (ok) {
    w.x = 0;
    w.y = 0;
    xw->fullscreen = false;
    xw->host = parent_xid && !by_xid(parent_xid) ? parent_xid : 0;
    if (old_host && old_host != xw->host && !by_host_other(w, old_host)) XSelectInput(x.dpy, old_host, NoEventMask);
    if (xw->host) XSelectInput(x.dpy, xw->host, StructureNotifyMask);
    XFlush(x.dpy);
  }
  return ok;
}

void x11_move_resize(Window& w, bool move, bool size) {
  X11Window* xw = w.x11;
  if (!xw || !alive() || !xw->xid || xw->foreign) return;
  XState& x = X();
  unsigned int cw = unsigned(std::max(w.width, 1)), ch = unsigned(std::max(w.height, 1));
  if (move && size)
    XMoveResizeWindow(x.dpy, xw->xid, w.x, w.y, cw, ch);
  else if (move)
    XMoveWindow(x.dpy, xw->xid, w.x, w.y);
  else if (size)
    XResizeWindow(x.dpy, xw->xid, cw, ch);
  XFlush(x.dpy);
}

void x11_set_topmost(Window& w) {
  X11Window* xw = w.x11;
  if (!xw || !alive() || !xw->xid || xw->foreign || w.parent) return;
  XState& x = X();
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = xw->xid;
  e.xclient.message_type = x.net_wm_state;
  e.xclient.format = 32;
  e.xclient.data.l[0] = 1;  // add
  e.xclient.data.l[1] = long(x.net_above);
  e.xclient.data.l[3] = 1;
  XSendEvent(x.dpy, x.root, False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
  XRaiseWindow(x.dpy, xw->xid);
  XFlush(x.dpy);
}

bool x11_window_rect(Window& w, nvxw_rect& r) {
  X11Window* xw = w.x11;
  if (!xw || !alive() || !xw->xid) return false;
  XState& x = X();
  int rx = 0, ry = 0;
  ::Window child = 0;
  trap_begin();
  Bool ok = XTranslateCoordinates(x.dpy, xw->xid, x.root, 0, 0, &rx, &ry, &child);
  long left = 0, right = 0, top = 0, bottom = 0;
  Atom type = 0;
  int format = 0;
  unsigned long items = 0, after = 0;
  unsigned char* data = nullptr;
  if (ok && !w.parent &&
      XGetWindowProperty(x.dpy, xw->xid, x.net_frame_extents, 0, 4, False, XA_CARDINAL, &type, &format, &items, &after,
                         &data) == Success &&
      data) {
    if (type == XA_CARDINAL && format == 32 && items == 4) {
      const long* v = reinterpret_cast<const long*>(data);
      left = v[0];
      right = v[1];
      top = v[2];
      bottom = v[3];
    }
    XFree(data);
  }
  if (!trap_end() || !ok) return false;
  r = nvxw_rect{rx - int(left), ry - int(top), rx + w.width + int(right), ry + w.height + int(bottom)};
  return true;
}

bool x11_client_rect(unsigned long xid, nvxw_rect& r) {
  if (!alive() || !xid) return false;
  XWindowAttributes a{};
  trap_begin();
  Status ok = XGetWindowAttributes(X().dpy, xid, &a);
  if (!trap_end() || !ok) return false;
  r = nvxw_rect{0, 0, a.width, a.height};
  return true;
}

void x11_update_cursors() {
  if (!alive()) return;
  XState& x = X();
  bool hide = cursor_count() < 0;
  for (Window* w : all_windows()) {
    if (w->backend != Backend::x11 || !w->x11 || !w->x11->xid) continue;
    if (hide)
      XDefineCursor(x.dpy, w->x11->xid, x.blank);
    else
      XUndefineCursor(x.dpy, w->x11->xid);
  }
  XFlush(x.dpy);
}

}  // namespace nvxw
