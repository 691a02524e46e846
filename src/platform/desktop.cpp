/*
 * Reaches the clipboard and the screen size through X11, and plays sounds through an external
 * player program. Each clipboard or screen call opens its own display connection and closes it
 * again, so the choice between the X selection and the store in this process is made anew each
 * time. Reading asks the selection's owner to convert its text into a property of a helper window,
 * then collects that property. Setting forks a detached process that owns the selection and
 * answers such requests. Sound runs in one child process tracked by g_player, which must be
 * stopped and waited for before the next one starts.
 */
#include "platform/desktop.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <vector>

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/last_error.h"
#include "platform/program_search.h"

extern char** environ;

namespace desk {

namespace {

// ---------------------------------------------------------------- X11

// The X client library, loaded the first time a display is wanted: a
// script that never touches the clipboard or the screen loads no X library.
struct XApi {
  bool tried = false, loaded = false;
  decltype(&::XOpenDisplay) OpenDisplay = nullptr;
  decltype(&::XCloseDisplay) CloseDisplay = nullptr;
  decltype(&::XInternAtom) InternAtom = nullptr;
  decltype(&::XCreateSimpleWindow) CreateSimpleWindow = nullptr;
  decltype(&::XExtendedMaxRequestSize) ExtendedMaxRequestSize = nullptr;
  decltype(&::XMaxRequestSize) MaxRequestSize = nullptr;
  decltype(&::XPending) Pending = nullptr;
  decltype(&::XNextEvent) NextEvent = nullptr;
  decltype(&::XGetWindowProperty) GetWindowProperty = nullptr;
  decltype(&::XFree) Free = nullptr;
  decltype(&::XDeleteProperty) DeleteProperty = nullptr;
  decltype(&::XFlush) Flush = nullptr;
  decltype(&::XConvertSelection) ConvertSelection = nullptr;
  decltype(&::XGetSelectionOwner) GetSelectionOwner = nullptr;
  decltype(&::XSelectInput) SelectInput = nullptr;
  decltype(&::XDestroyWindow) DestroyWindow = nullptr;
  decltype(&::XChangeProperty) ChangeProperty = nullptr;
  decltype(&::XSendEvent) SendEvent = nullptr;
  decltype(&::XSetErrorHandler) SetErrorHandler = nullptr;
  decltype(&::XSetIOErrorHandler) SetIOErrorHandler = nullptr;
  decltype(&::XSetSelectionOwner) SetSelectionOwner = nullptr;
  decltype(&::XSync) Sync = nullptr;
};
XApi g_x;

bool load_x() {
  if (g_x.tried) return g_x.loaded;
  // Set before the attempt, so a missing library or symbol is remembered and later calls fail at
  // once without another dlopen.
  g_x.tried = true;
  void* lib = dlopen("libX11.so.6", RTLD_LAZY | RTLD_LOCAL);
  if (!lib) return false;
  bool ok = true;
// Looks up "X" plus the member name, so OpenDisplay becomes XOpenDisplay. The first missing symbol
// turns ok false, and the && then skips the remaining lookups.
#define NUVEX_X_SYMBOL(name) \
  ok = ok && (g_x.name = reinterpret_cast<decltype(g_x.name)>(dlsym(lib, "X" #name))) != nullptr;
  NUVEX_X_SYMBOL(OpenDisplay)
  NUVEX_X_SYMBOL(CloseDisplay)
  NUVEX_X_SYMBOL(InternAtom)
  NUVEX_X_SYMBOL(CreateSimpleWindow)
  NUVEX_X_SYMBOL(ExtendedMaxRequestSize)
  NUVEX_X_SYMBOL(MaxRequestSize)
  NUVEX_X_SYMBOL(Pending)
  NUVEX_X_SYMBOL(NextEvent)
  NUVEX_X_SYMBOL(GetWindowProperty)
  NUVEX_X_SYMBOL(Free)
  NUVEX_X_SYMBOL(DeleteProperty)
  NUVEX_X_SYMBOL(Flush)
  NUVEX_X_SYMBOL(ConvertSelection)
  NUVEX_X_SYMBOL(GetSelectionOwner)
  NUVEX_X_SYMBOL(SelectInput)
  NUVEX_X_SYMBOL(DestroyWindow)
  NUVEX_X_SYMBOL(ChangeProperty)
  NUVEX_X_SYMBOL(SendEvent)
  NUVEX_X_SYMBOL(SetErrorHandler)
  NUVEX_X_SYMBOL(SetIOErrorHandler)
  NUVEX_X_SYMBOL(SetSelectionOwner)
  NUVEX_X_SYMBOL(Sync)
#undef NUVEX_X_SYMBOL
  g_x.loaded = ok;
  return ok;
}

// Xlib calls its error handler for errors such as a requestor window that
// vanished; those are no reason to end the program.
int ignore_x_error(Display*, XErrorEvent*) { return 0; }
// Xlib's default handler for a lost connection ends the process with exit(), which would run the
// exit handlers copied from the parent by fork. _exit skips them.
int end_helper_on_io_error(Display*) { _exit(0); }

struct Atoms {
  Atom clipboard, targets, utf8, text, text_plain, incr, property;
};

Atoms intern_atoms(Display* d) {
  Atoms a;
  a.clipboard = g_x.InternAtom(d, "CLIPBOARD", False);
  a.targets = g_x.InternAtom(d, "TARGETS", False);
  a.utf8 = g_x.InternAtom(d, "UTF8_STRING", False);
  a.text = g_x.InternAtom(d, "TEXT", False);
  a.text_plain = g_x.InternAtom(d, "text/plain", False);
  a.incr = g_x.InternAtom(d, "INCR", False);
  a.property = g_x.InternAtom(d, "NUVEX_CLIPBOARD", False);
  return a;
}

// A connection to the display named by $DISPLAY, null when there is none.
Display* open_display() {
  const char* name = getenv("DISPLAY");
  if (!name || !*name || !load_x()) return nullptr;
  return g_x.OpenDisplay(nullptr);
}

// The window is never mapped. It exists because a selection needs a window as its owner and a
// conversion needs one to receive the property.
Window helper_window(Display* d) { return g_x.CreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0); }

// The largest property one request can carry, in bytes.
size_t max_property_bytes(Display* d) {
  // Sizes come in units of four bytes, and the extended call gives 0 when the server lacks big
  // requests. A limit of 65535 units yields 65535 * 4 - 256 = 261884 bytes, the 256 leaving room
  // for the request's own fields.
  long units = g_x.ExtendedMaxRequestSize(d);
  if (units <= 0) units = g_x.MaxRequestSize(d);
  return static_cast<size_t>(units) * 4 - 256;
}

// Wait up to timeout_ms for an event of a type for window w.
bool wait_event(Display* d, Window w, int type, XEvent* ev, int timeout_ms) {
  // The deadline covers the whole wait, however many other events arrive. Those other events are
  // taken off the queue and dropped, so a caller can't wait for them afterwards.
  uint64_t end = clk::monotonic_ms() + static_cast<uint64_t>(timeout_ms);
  for (;;) {
    // The queue is emptied before poll because Xlib may already have read events from the socket,
    // and poll would not wake for those.
    while (g_x.Pending(d)) {
      g_x.NextEvent(d, ev);
      if (ev->type == type && ev->xany.window == w) return true;
    }
    uint64_t now = clk::monotonic_ms();
    if (now >= end) return false;
    struct pollfd pfd = {ConnectionNumber(d), POLLIN, 0};
    poll(&pfd, 1, static_cast<int>(end - now));
  }
}

// Read a whole property of w (and delete it); false when it is absent.
bool take_property(Display* d, Window w, Atom prop, Atom* type, std::string* out) {
  out->clear();
  long offset = 0;
  for (;;) {
    Atom t;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    // The length counts four-byte units, so one call fetches up to 4 MiB and the loop goes on
    // until nothing is left after it. The False keeps the property in place while it is read in
    // parts.
    if (g_x.GetWindowProperty(d, w, prop, offset, 1 << 20, False, AnyPropertyType, &t, &format, &count, &after,
                              &data) != Success)
      return false;
    if (t == None) {
      if (data) g_x.Free(data);
      return false;
    }
    *type = t;
    size_t unit = format == 32 ? sizeof(long) : static_cast<size_t>(format / 8);
    out->append(reinterpret_cast<char*>(data), count * unit);
    g_x.Free(data);
    offset += static_cast<long>(count * unit / 4);
    if (after == 0) break;
  }
  // During an incremental transfer this deletion is also the signal to the owner to store the next
  // piece, so it has to come after the whole value was read.
  g_x.DeleteProperty(d, w, prop);
  g_x.Flush(d);
  return true;
}

// Ask the selection's owner for its text in one target.
bool convert(Display* d, Window w, const Atoms& a, Atom target, std::string* out) {
  g_x.ConvertSelection(d, a.clipboard, target, a.property, w, CurrentTime);
  g_x.Flush(d);
  XEvent ev;
  if (!wait_event(d, w, SelectionNotify, &ev, 3000)) return false;
  // The owner answers with no property when it refuses the target; x_get then tries its next one.
  if (ev.xselection.property == None) return false;
  Atom type;
  if (!take_property(d, w, a.property, &type, out)) return false;
  // The INCR type means the property held only an announcement, not text. Taking it above has
  // already deleted it, which starts the transfer.
  if (type != a.incr) return true;
  // Large texts come in pieces: each new value of the property is the next
  // piece, an empty one ends the transfer.
  out->clear();
  for (;;) {
    if (!wait_event(d, w, PropertyNotify, &ev, 3000)) return false;
    // Our own deletions raise PropertyNotify too, with state PropertyDelete. Only a new value of
    // our property carries a piece.
    if (ev.xproperty.atom != a.property || ev.xproperty.state != PropertyNewValue) continue;
    std::string piece;
    if (!take_property(d, w, a.property, &type, &piece)) return false;
    if (piece.empty()) return true;
    out->append(piece);
  }
}

bool x_get(Display* d, std::string* text) {
  Atoms a = intern_atoms(d);
  if (g_x.GetSelectionOwner(d, a.clipboard) == None) return false;
  Window w = helper_window(d);
  // Must come before the conversion, or the PropertyNotify events that drive an incremental
  // transfer would not be delivered. SelectionNotify needs no mask.
  g_x.SelectInput(d, w, PropertyChangeMask);
  bool ok = convert(d, w, a, a.utf8, text) || convert(d, w, a, XA_STRING, text);
  g_x.DestroyWindow(d, w);
  return ok;
}

void answer_request(Display* d, const Atoms& a, const XSelectionRequestEvent& r, const std::string& text) {
  XSelectionEvent s{};
  s.type = SelectionNotify;
  s.display = r.display;
  s.requestor = r.requestor;
  s.selection = r.selection;
  s.target = r.target;
  s.time = r.time;
  // None means refusal, and it stays for unknown targets and for text too large for one request.
  // The notification is sent in either case, so the requestor isn't left waiting for a reply.
  s.property = None;
  // Older clients may name no property; by convention the target atom then serves as the property
  // name.
  Atom prop = r.property == None ? r.target : r.property;
  if (r.target == a.targets) {
    Atom list[] = {a.targets, a.utf8, XA_STRING, a.text, a.text_plain};
    g_x.ChangeProperty(d, r.requestor, prop, XA_ATOM, 32, PropModeReplace, reinterpret_cast<unsigned char*>(list), 5);
    s.property = prop;
  } else if (r.target == a.utf8 || r.target == XA_STRING || r.target == a.text || r.target == a.text_plain) {
    if (text.size() <= max_property_bytes(d)) {
      Atom type = r.target == a.text ? XA_STRING : r.target;
      g_x.ChangeProperty(d, r.requestor, prop, type, 8, PropModeReplace,
                         reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
      s.property = prop;
    }
  }
  g_x.SendEvent(d, r.requestor, False, 0, reinterpret_cast<XEvent*>(&s));
  g_x.Flush(d);
}

// The helper process: own the selection, serve the text until another
// client takes it over or the display goes away. Reports on ready_fd
// whether it became the owner.
[[noreturn]] void serve_selection(std::string_view text_in, int ready_fd) {
  int null_fd = open("/dev/null", O_RDWR);
  if (null_fd >= 0) {
    dup2(null_fd, 0);
    dup2(null_fd, 1);
    dup2(null_fd, 2);
  }
  // Keep nothing of the program's descriptors (pipes of whoever started us
  // would otherwise stay open as long as the text is served).
  if (ready_fd > 3) close_range(3, static_cast<unsigned>(ready_fd) - 1, 0);
  // Together with the call above this closes every descriptor from 3 up except ready_fd, including
  // the inherited X socket. The helper then opens a connection of its own, since two processes
  // must not share one.
  close_range(static_cast<unsigned>(ready_fd) + 1, ~0U, 0);
  std::string text(text_in);
  g_x.SetErrorHandler(ignore_x_error);
  g_x.SetIOErrorHandler(end_helper_on_io_error);
  Display* d = open_display();
  char answer = 'n';
  if (!d) {
    (void)!write(ready_fd, &answer, 1);
    _exit(1);
  }
  Atoms a = intern_atoms(d);
  Window w = helper_window(d);
  g_x.SetSelectionOwner(d, a.clipboard, w, CurrentTime);
  // Setting the owner brings no reply, so ownership is confirmed by asking the server before 'y'
  // is reported.
  if (g_x.GetSelectionOwner(d, a.clipboard) == w) answer = 'y';
  (void)!write(ready_fd, &answer, 1);
  close(ready_fd);
  if (answer != 'y') _exit(1);
  for (;;) {
    XEvent ev;
    g_x.NextEvent(d, &ev);
    // Sent when another client, a newer helper or clipboard_clear replaces the owner; the helper
    // has no more to serve.
    if (ev.type == SelectionClear) _exit(0);
    if (ev.type == SelectionRequest) answer_request(d, a, ev.xselectionrequest, text);
  }
}

bool x_set(Display* probe, std::string_view text) {
  if (text.size() > max_property_bytes(probe)) {
    syserr::record(E2BIG);
    return false;
  }
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) {
    syserr::record_errno();
    return false;
  }
  con::flush();
  pid_t first = fork();
  if (first < 0) {
    syserr::record_errno();
    close(fds[0]);
    close(fds[1]);
    return false;
  }
  if (first == 0) {
    // Leave the session and hand the helper to init, so it is nobody's
    // child to wait for and outlives us.
    close(fds[0]);
    setsid();
    if (fork() == 0) serve_selection(text, fds[1]);
    _exit(0);
  }
  // The parent must drop its write end, or a helper that died without answering would never show
  // up as end of file on the read below.
  close(fds[1]);
  int status;
  // This collects only the intermediate process, which exits right after its own fork. The
  // helper's success comes through the pipe instead.
  while (waitpid(first, &status, 0) < 0 && errno == EINTR) {}
  char answer = 0;
  struct pollfd pfd = {fds[0], POLLIN, 0};
  if (poll(&pfd, 1, 5000) > 0 && read(fds[0], &answer, 1) != 1) answer = 0;
  close(fds[0]);
  return answer == 'y';
}

// ---------------------------------------------------------------- process-local store

struct LocalClipboard {
  bool has_text = false;
  std::string text;
};
// Used only while no display can be opened. Text stored here isn't carried over to the X selection
// if a display is reachable on a later call.
LocalClipboard g_local;

// ---------------------------------------------------------------- sound

// The process that plays (and repeats) the sound, in a process group of its
// own; our child until stop_sound or reap_sound has waited for it.
pid_t g_player = 0;

void reap_sound() {
  // WNOHANG makes this a check, not a wait: a player still running keeps its entry, and a finished
  // one is collected so that its process id is not signalled later.
  if (g_player > 0 && waitpid(g_player, nullptr, WNOHANG) == g_player) g_player = 0;
}

// The player program and its words for a file ("" for standard input).
bool player_args(const std::string& file, std::vector<std::string>* args) {
  std::string p = progsearch::find_program("aplay");
  if (!p.empty()) {
    *args = {p, "-q"};
    args->push_back(file.empty() ? "-" : file);
    return true;
  }
  p = progsearch::find_program("paplay");
  if (p.empty()) return false;
  *args = {p};
  if (!file.empty()) args->push_back(file);
  return true;
}

// Runs in the player process: play once, or until a play fails with loop.
[[noreturn]] void play_loop(std::vector<std::string> args, const std::string* data, bool loop) {
  // With SIGPIPE ignored, a player that quits before reading all its data makes write fail, which
  // ends the copy loop instead of this process.
  signal(SIGPIPE, SIG_IGN);
  close_range(3, ~0U, 0);
  std::vector<char*> argv;
  // argv points into the strings of args, so args must stay unchanged until the last spawn.
  for (std::string& s : args) argv.push_back(s.data());
  argv.push_back(nullptr);
  do {
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    int fds[2] = {-1, -1};
    if (data) {
      if (pipe(fds) != 0) _exit(1);
      posix_spawn_file_actions_adddup2(&fa, fds[0], 0);
      // The player must not keep the write end of its own input, or it would never see end of file
      // after the data.
      posix_spawn_file_actions_addclose(&fa, fds[1]);
    }
    pid_t pid;
    int rc = posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0) _exit(1);
    if (data) {
      close(fds[0]);
      size_t done = 0;
      while (done < data->size()) {
        ssize_t n = write(fds[1], data->data() + done, data->size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<size_t>(n);
      }
      close(fds[1]);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    // A failed or killed player ends the loop, so a broken file isn't retried without pause.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) _exit(1);
  } while (loop);
  _exit(0);
}

}  // namespace

bool clipboard_get(std::string* text) {
  if (Display* d = open_display()) {
    // The caller's error handler is replaced only for this read and put back after the connection
    // is closed.
    XErrorHandler old = g_x.SetErrorHandler(ignore_x_error);
    bool ok = x_get(d, text);
    g_x.CloseDisplay(d);
    g_x.SetErrorHandler(old);
    return ok;
  }
  if (!g_local.has_text) return false;
  *text = g_local.text;
  return true;
}

bool clipboard_set(std::string_view text) {
  if (Display* d = open_display()) {
    bool ok = x_set(d, text);
    g_x.CloseDisplay(d);
    return ok;
  }
  g_local.has_text = true;
  g_local.text.assign(text);
  return true;
}

void clipboard_clear() {
  if (Display* d = open_display()) {
    Atom clipboard = g_x.InternAtom(d, "CLIPBOARD", False);
    // An owner of None makes the server send SelectionClear to the former owner, which is how a
    // helper serving our text ends.
    g_x.SetSelectionOwner(d, clipboard, None, CurrentTime);
    g_x.Sync(d, False);
    g_x.CloseDisplay(d);
    return;
  }
  g_local.has_text = false;
  g_local.text.clear();
}

bool clipboard_empty() {
  if (Display* d = open_display()) {
    // Any owner counts as content, even one that offers no text, so clipboard_get can still fail
    // after this returned false.
    bool empty = g_x.GetSelectionOwner(d, g_x.InternAtom(d, "CLIPBOARD", False)) == None;
    g_x.CloseDisplay(d);
    return empty;
  }
  return !g_local.has_text;
}

bool screen_size(int* width, int* height) {
  Display* d = open_display();
  if (!d) return false;
  *width = DisplayWidth(d, DefaultScreen(d));
  *height = DisplayHeight(d, DefaultScreen(d));
  g_x.CloseDisplay(d);
  return true;
}

bool play_sound(const std::string& file, const std::string* data, bool loop) {
  // Comes before any check, so a call that fails still ends the earlier playback.
  stop_sound();
  std::vector<std::string> args;
  if (!player_args(data ? std::string() : file, &args)) {
    syserr::record(ENOENT);
    return false;
  }
  if (!data) {
    // Opened only to report an unreadable file here; errors inside the player process don't reach
    // the caller.
    int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      syserr::record_errno();
      return false;
    }
    close(fd);
  }
  con::flush();
  pid_t pid = fork();
  if (pid < 0) {
    syserr::record_errno();
    return false;
  }
  if (pid == 0) {
    setpgid(0, 0);
    // The child works on its own copy of memory after fork, so the caller may release data as soon
    // as play_sound returns.
    play_loop(std::move(args), data, loop);
  }
  // Parent and child both set the group, so it exists whichever of them runs first.
  setpgid(pid, pid);
  g_player = pid;
  return true;
}

void stop_sound() {
  reap_sound();
  // With no player the id is 0, and killpg would then signal our own process group.
  if (g_player <= 0) return;
  killpg(g_player, SIGTERM);
  kill(g_player, SIGTERM);
  while (waitpid(g_player, nullptr, 0) < 0 && errno == EINTR) {}
  g_player = 0;
}

}  // namespace desk
