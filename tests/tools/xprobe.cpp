// A small X client for the real-window tests.
//   xprobe pixel X Y        colour of the screen at (X, Y) as rrggbb
//   xprobe window W H [hold]  open a plain window, print its id, stay until
//                           killed; with "hold" it also takes the window's
//                           button presses (only one client may), as a
//                           screen-saver daemon does on its own window
//   xprobe destroy ID       destroy window ID
//   xprobe resize ID W H    resize window ID
//   xprobe childsize ID     size of the first child of window ID as WxH
//   xprobe children ID      number of child windows of window ID
//   xprobe find NAME        id of a window whose name is NAME (0 when none)
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

int ignore_errors(Display*, XErrorEvent*) { return 0; }

Window find_named(Display* d, Window w, const char* name) {
  char* n = nullptr;
  if (XFetchName(d, w, &n) && n) {
    bool match = strcmp(n, name) == 0;
    XFree(n);
    if (match) return w;
  }
  Window root, parent, *kids = nullptr;
  unsigned int count = 0;
  if (!XQueryTree(d, w, &root, &parent, &kids, &count)) return 0;
  Window found = 0;
  for (unsigned i = 0; i < count && !found; i++) found = find_named(d, kids[i], name);
  if (kids) XFree(kids);
  return found;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  Display* d = XOpenDisplay(nullptr);
  if (!d) {
    fprintf(stderr, "xprobe: no display\n");
    return 2;
  }
  XSetErrorHandler(ignore_errors);
  std::string cmd = argv[1];
  Window root = DefaultRootWindow(d);
  if (cmd == "pixel" && argc == 4) {
    XImage* img = XGetImage(d, root, atoi(argv[2]), atoi(argv[3]), 1, 1, AllPlanes, ZPixmap);
    if (!img) return 1;
    unsigned long p = XGetPixel(img, 0, 0);
    printf("%06lx\n", p & 0xffffff);
    XDestroyImage(img);
    return 0;
  }
  if (cmd == "window" && (argc == 4 || (argc == 5 && strcmp(argv[4], "hold") == 0))) {
    Window w = XCreateSimpleWindow(d, root, 10, 10, atoi(argv[2]), atoi(argv[3]), 0, 0, 0);
    XStoreName(d, w, "xprobe parent");
    if (argc == 5) XSelectInput(d, w, ButtonPressMask | KeyPressMask);
    XMapWindow(d, w);
    XSync(d, False);
    printf("%lu\n", w);
    fflush(stdout);
    for (;;) {
      while (XPending(d)) {
        XEvent e;
        XNextEvent(d, &e);
      }
      usleep(20000);
    }
  }
  if (cmd == "children" && argc == 3) {
    Window r, parent, *kids = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(d, strtoul(argv[2], nullptr, 0), &r, &parent, &kids, &count)) count = 0;
    if (kids) XFree(kids);
    printf("%u\n", count);
    return 0;
  }
  if (cmd == "destroy" && argc == 3) {
    XDestroyWindow(d, strtoul(argv[2], nullptr, 0));
    XSync(d, False);
    return 0;
  }
  if (cmd == "resize" && argc == 5) {
    XResizeWindow(d, strtoul(argv[2], nullptr, 0), atoi(argv[3]), atoi(argv[4]));
    XSync(d, False);
    return 0;
  }
  if (cmd == "childsize" && argc == 3) {
    Window r, parent, *kids = nullptr;
    unsigned int count = 0;
    XWindowAttributes a{};
    bool ok = XQueryTree(d, strtoul(argv[2], nullptr, 0), &r, &parent, &kids, &count) && count > 0 &&
              XGetWindowAttributes(d, kids[0], &a);
    if (kids) XFree(kids);
    if (!ok) return 1;
    printf("%dx%d\n", a.width, a.height);
    return 0;
  }
  if (cmd == "find" && argc == 3) {
    printf("%lu\n", find_named(d, root, argv[2]));
    return 0;
  }
  return 2;
}
