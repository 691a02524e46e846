// Frame cost of the X presenter: a full-window clear and present through the
// window layer, against a raw MIT-SHM put of the same size (fill the shared
// image, put it, wait until the server has read it), in one run on the same
// server. Prints milliseconds per frame for both and their ratio.
//   frame_bench [frames]    (DISPLAY must name a server with MIT-SHM)
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/window/window.h"

namespace {

double now_ms() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

nvxw_lresult proc(nvxw_hwnd h, unsigned int m, nvxw_wparam w, nvxw_lparam l) {
  return nvxw_def_window_proc(h, m, w, l);
}

uint32_t colour(int i) { return 0xFF000000u | uint32_t((i * 2654435761u) & 0xFFFFFF); }

// The window layer: what `win cls` costs, less the interpreter.
double layered(int frames, int& width, int& height) {
  nvxw_rect scr{};
  nvxw_get_screen_rect(&scr);
  width = scr.right - scr.left;
  height = scr.bottom - scr.top;
  nvxw_register_class("FrameBench", proc);
  nvxw_hwnd h =
      nvxw_create_window("FrameBench", "frame bench", NVXW_WS_POPUP | NVXW_WS_VISIBLE, 0, 0, width, height, 0);
  if (!h) return -1;
  for (int i = 0; i < 20; ++i) nvxw_pump_messages();
  double t0 = now_ms();
  for (int i = 0; i < frames; ++i) {
    const nvxw_canvas* c = nvxw_get_canvas_to_overwrite(h);  // as `win cls`
    for (int y = 0; y < c->height; ++y) {
      uint32_t* row = reinterpret_cast<uint32_t*>(reinterpret_cast<char*>(c->pixels) + size_t(y) * size_t(c->stride));
      std::fill(row, row + c->width, colour(i));
    }
    nvxw_present(h, 0, 0, c->width, c->height);
  }
  nvxw_update_window(h);
  nvxw_destroy_window(h);  // waits until the server is done with our pixels
  return (now_ms() - t0) / frames;
}

// fill: whether each frame also clears the image first.
double raw(int frames, int width, int height, bool fill) {
  Display* d = XOpenDisplay(nullptr);
  if (!d || !XShmQueryExtension(d)) return -1;
  int scr = DefaultScreen(d);
  Window w = XCreateSimpleWindow(d, RootWindow(d, scr), 0, 0, unsigned(width), unsigned(height), 0, 0, 0);
  XMapRaised(d, w);
  XSync(d, False);
  XShmSegmentInfo si{};
  XImage* img = XShmCreateImage(d, DefaultVisual(d, scr), unsigned(DefaultDepth(d, scr)), ZPixmap, nullptr, &si,
                                unsigned(width), unsigned(height));
  si.shmid = shmget(IPC_PRIVATE, size_t(img->bytes_per_line) * size_t(height), IPC_CREAT | 0600);
  si.shmaddr = img->data = static_cast<char*>(shmat(si.shmid, nullptr, 0));
  si.readOnly = False;
  XShmAttach(d, &si);
  shmctl(si.shmid, IPC_RMID, nullptr);
  GC gc = XCreateGC(d, w, 0, nullptr);
  XSync(d, False);
  double t0 = now_ms();
  for (int i = 0; i < frames; ++i) {
    for (int y = 0; fill && y < height; ++y) {
      uint32_t* row = reinterpret_cast<uint32_t*>(img->data + size_t(y) * size_t(img->bytes_per_line));
      std::fill(row, row + width, colour(i));
    }
    XShmPutImage(d, w, gc, img, 0, 0, 0, 0, unsigned(width), unsigned(height), False);
    XSync(d, False);
  }
  double per = (now_ms() - t0) / frames;
  XShmDetach(d, &si);
  XSync(d, False);
  shmdt(si.shmaddr);
  img->data = nullptr;
  XDestroyImage(img);
  XCloseDisplay(d);
  return per;
}

}  // namespace

int main(int argc, char** argv) {
  int frames = argc > 1 ? atoi(argv[1]) : 300;
  if (frames < 1) frames = 1;
  int width = 0, height = 0;
  double ours = layered(frames, width, height);
  double base = raw(frames, width, height, false);
  double base_clear = raw(frames, width, height, true);
  if (ours < 0 || base < 0 || base_clear < 0) {
    fprintf(stderr, "frame_bench: no display with shared memory\n");
    return 1;
  }
  std::string size = std::to_string(width) + "x" + std::to_string(height);
  printf("%-34s %9s %9s %7s\n", ("frame at " + size).c_str(), "nuvex ms", "raw ms", "ratio");
  printf("%-34s %9.3f %9.3f %7.2f\n", "clear + present / raw put", ours, base, ours / base);
  printf("%-34s %9.3f %9.3f %7.2f\n", "clear + present / raw clear + put", ours, base_clear, ours / base_clear);
  return 0;
}
