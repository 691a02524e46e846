// The `win` command: the one window of the plug-in, its window procedure
// (which decides when the user has dismissed the screen saver) and the
// message pumps.  Drawing subcommands are in draw.cpp.
#include "plugins/nuvex_win/plugin.h"
#include "support/subcommand_table.h"

#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>

namespace nuvex_win {

WinState g_win;

namespace {

// create passes one of these two styles to nvxw_create_window, the second one only with
// -fullscreen.
constexpr unsigned long kStyleWindowed = 0x124F0800UL;
constexpr unsigned long kStyleFullScreen = 0x92880008UL;
constexpr long kMaxPos = 0x7FFFFFFFL;  // a position word beyond 32 bits stays positive

void sleep_ms(long ms) {
  struct timespec ts {
    ms / 1000, (ms % 1000) * 1000000L
  };
  // An interrupted sleep goes on with the time left in `ts`. A negative `ms` would never finish.
  while (nanosleep(&ts, &ts) != 0) {}
}

// Show the cursor, mark the window inactive and destroy it.
void dismiss(nvxw_hwnd hwnd) {
  nvxw_show_cursor(1);
  g_win.active = 0;
  nvxw_destroy_window(hwnd);
}

nvxw_lresult window_proc(nvxw_hwnd hwnd, unsigned int message, nvxw_wparam wparam, nvxw_lparam lparam) {
  switch (message) {
    case NVXW_WM_CREATE:
      // Position 0,0 stands for "no mouse position yet"; the first move after creation then only
      // records where the mouse is.
      g_win.last_mouse_x = 0;
      g_win.last_mouse_y = 0;
      break;
    case NVXW_WM_KILLFOCUS:
      if (g_win.close_on_lost_focus) {
        // In preview the window survives losing the focus; only the cursor is shown again.
        if (!g_win.preview) {
          g_win.active = 0;
          nvxw_destroy_window(hwnd);
        }
        nvxw_show_cursor(1);
      }
      break;
    // Paint messages are only counted, for the `paint` subcommand, and do not reach the default
    // procedure.
    case NVXW_WM_PAINT: ++g_win.paint_count; return 1;
    case NVXW_WM_CLOSE: dismiss(hwnd); return 0;
    case NVXW_WM_KEYDOWN:
      if (wparam == NVXW_VK_ESCAPE || wparam == NVXW_VK_SPACE) dismiss(hwnd);
      break;
    case NVXW_WM_MOUSEMOVE: {
      // Both halves of lparam are signed 16-bit values. Through int16_t 0xFFFF becomes -1, as
      // happens left of or above the window, instead of 65535.
      int32_t x = int16_t(uint16_t(uint32_t(lparam) & 0xFFFF));
      int32_t y = int16_t(uint16_t((uint32_t(lparam) >> 16) & 0xFFFF));
      if (wparam & (NVXW_MK_LBUTTON | NVXW_MK_RBUTTON)) {
        if (g_win.button_quit) {
          dismiss(hwnd);
          return 0;
        }
        break;
      }
      if (g_win.last_mouse_x == 0 && g_win.last_mouse_y == 0) {
        g_win.last_mouse_x = x;
        g_win.last_mouse_y = y;
        return 0;
      }
      // A move under 20 in both directions becomes the new reference point, so slow drift never
      // adds up. From 100,100 to 115,110 is ignored; a jump from there to 140,110 is 25 across, so
      // the cursor is shown and, with move_quit, the window closes.
      if (std::abs(x - g_win.last_mouse_x) < 20 && std::abs(y - g_win.last_mouse_y) < 20) {
        g_win.last_mouse_x = x;
        g_win.last_mouse_y = y;
        return 0;
      }
      nvxw_show_cursor(1);
      if (g_win.move_quit) {
        g_win.active = 0;
        nvxw_destroy_window(hwnd);
        return 0;
      }
      break;
    }
    default: break;
  }
  return nvxw_def_window_proc(hwnd, message, wparam, lparam);
}

int create(Interp* interp, int argc, char** argv) {
  const char* cmd = argv[0];
  // There is one g_win for the plug-in, so a second window is refused before an option can change
  // its state.
  if (g_win.window_exists) {
    set_result(interp, "");
    out("%s %s: A window is already open\r\n", cmd, argv[1]);
    return NUVEX_ERROR;
  }
  bool full_screen = false, small_font = false, large_font = false, centre = false;
  for (int i = 2; i < argc; ++i) {
    const char* a = argv[i];
    // Options that need a value are recognised only if a word follows. A last "-x" is passed over
    // like an unknown word, without an error.
    bool has_value = i + 1 < argc;
    if (name_is(a, "-fullscreen"))
      full_screen = true;
    else if (name_is(a, "-smallfont"))
      small_font = true;
    else if (name_is(a, "-largefont"))
      large_font = true;
    else if (name_is(a, "-movequit"))
      g_win.move_quit = 1;
    else if (name_is(a, "-closeonlostfocus"))
      g_win.close_on_lost_focus = 1;
    else if (name_is(a, "-center"))
      centre = true;
    else if (has_value && name_is(a, "-x"))
      g_win.window_x = int32_t(std::clamp(read_long(argv[++i]), 0L, kMaxPos));
    else if (has_value && name_is(a, "-y"))
      g_win.window_y = int32_t(std::clamp(read_long(argv[++i]), 0L, kMaxPos));
    else if (has_value && name_is(a, "-w"))
      g_win.window_w = int32_t(std::clamp(read_long(argv[++i]), 1L, 65535L));
    else if (has_value && name_is(a, "-h"))
      g_win.window_h = int32_t(std::clamp(read_long(argv[++i]), 1L, 65535L));
  }
  // If both font options are given, the small one wins; with neither, the font size stays as it
  // was.
  if (small_font)
    g_draw.font_size = 12;
  else if (large_font)
    g_draw.font_size = 88;
  g_checkpoint = 200;
  // The screen rectangle replaces position and size options given with -fullscreen, wherever they
  // stood among the words.
  if (full_screen) {
    nvxw_rect scr{};
    nvxw_get_screen_rect(&scr);
    g_win.window_x = scr.left;
    g_win.window_y = scr.top;
    g_win.window_w = scr.right - scr.left;
    g_win.window_h = scr.bottom - scr.top;
  }
  bool failed = false;
  // The name changes only while no class is registered, so nvxw_unregister_class later gets the
  // name that was registered. A class left from a failed creation is used again.
  if (!g_win.class_registered) {
    if (full_screen) g_win.class_name = "Nuvex";
    if (nvxw_register_class(g_win.class_name, window_proc)) {
      g_win.class_registered = 1;
    } else {
      nvxw_message_box("Error", format("%s@%i: RegisterClassEx failed\n", "win.cpp", __LINE__).c_str());
      failed = true;
    }
  }
  nvxw_hwnd hwnd = 0;
  if (!failed) {
    g_checkpoint = 201;
    hwnd = nvxw_create_window(g_win.class_name, "Nuvex Window", full_screen ? kStyleFullScreen : kStyleWindowed,
                              g_win.window_x, g_win.window_y, g_win.window_w, g_win.window_h, 0);
    if (!hwnd) {
      out("CreateWindowEx@%li FAILED\r\n", long(__LINE__));
      failed = true;
    }
  }
  if (failed) {
    out("%s %s: Failed to create a window\r\n", cmd, argv[1]);
    set_result(interp, "0");
    return NUVEX_ERROR;
  }
  g_win.window = hwnd;
  nvxw_rect client{};
  nvxw_get_client_rect(hwnd, &client);
  // The grid depends on the font size and the real client area, so it comes after the options and
  // the creation.
  compute_grid(client.right - client.left, client.bottom - client.top);
  if (centre) {
    nvxw_rect scr{}, r{};
    nvxw_get_screen_rect(&scr);
    nvxw_get_window_rect(hwnd, &r);
    int w = r.right - r.left, h = r.bottom - r.top;
    // An 800 by 600 window on a 1920 by 1080 screen goes to 960 - 400 = 560 and 540 - 300 = 240.
    // NVXW_SWP_NOSIZE makes the two zero sizes count for nothing.
    nvxw_set_window_pos(hwnd, (scr.right - scr.left) / 2 - w / 2, (scr.bottom - scr.top) / 2 - h / 2, 0, 0,
                        NVXW_SWP_NOSIZE | NVXW_SWP_NOZORDER);
  }
  nvxw_show_window(hwnd, 1);
  nvxw_update_window(hwnd);
  if (full_screen) nvxw_set_window_pos(hwnd, 0, 0, 0, 0, NVXW_SWP_NOMOVE | NVXW_SWP_NOSIZE | NVXW_SWP_TOPMOST);
  // Cleared after the window has been shown, so paints counted up to here do not satisfy a later
  // `win paint`.
  g_win.paint_count = 0;
  g_win.window_exists = 1;
  g_win.active = 1;
  // The result is the handle in decimal, a form read_handle accepts.
  set_result(interp, format("%lu", hwnd));
  return NUVEX_OK;
}

// The window goes before its class because, by the Win32 rules, a class cannot be unregistered
// while a window of it exists. The other settings in g_win keep their values for the next create.
int close_window(Interp*, int, char**) {
  nvxw_destroy_window(g_win.window);
  nvxw_unregister_class(g_win.class_name);
  g_win.class_registered = 0;
  nvxw_show_cursor(1);
  g_win.window = 0;
  g_win.active = 0;
  g_win.window_exists = 0;
  return NUVEX_OK;
}

int active(Interp* interp, int, char**) {
  // The answer is fixed before the messages are handled, so a dismissal found by the loop below is
  // reported by the next call.
  set_result(interp, g_win.active ? "1" : "0");
  nvxw_msg m{};
  while (nvxw_peek_message(&m, 0)) {
    nvxw_get_message(&m);
    if (m.message == NVXW_WM_QUIT) {
      // The quit message is posted again for whoever pumps next, and the loop must stop here or it
      // would keep meeting it.
      nvxw_post_quit_message(int(m.wparam));
      break;
    }
    nvxw_translate_message(&m);
    nvxw_dispatch_message(&m);
  }
  return NUVEX_OK;
}

// A window handle: decimal, or hexadecimal after "0x".
nvxw_hwnd read_handle(const char* text) {
  while (*text == ' ' || *text == '\t') ++text;
  // The "0x" is skipped and the rest read in base 16, so "0x1F" gives 31. Text without digits
  // gives 0, which preview takes as no parent.
  if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) return strtoul(text + 2, nullptr, 16);
  return strtoul(text, nullptr, 10);
}

int preview(Interp* interp, int argc, char** argv) {
  if (argc < 3) {
    set_result(interp, "nuvex_win: Unknown error");
    return NUVEX_ERROR;
  }
  // These settings apply even if the handle is 0 or names no window: mouse movement and buttons no
  // longer close the window.
  g_win.preview = 1;
  g_win.button_quit = 0;
  g_win.move_quit = 0;
  nvxw_hwnd parent = read_handle(argv[2]);
  if (parent) {
    nvxw_rect r{};
    // A parent that is no window leaves ours where it is.
    if (!nvxw_get_client_rect(parent, &r)) {
      // Standard output is flushed first so that the warning appears after earlier text when both
      // go to the same terminal.
      fflush(stdout);
      fprintf(stderr, "nuvex_win: warning: preview: %s names no window; the window stays as it was\n", argv[2]);
      fflush(stderr);
    } else {
      nvxw_hwnd hwnd = g_win.window;
      nvxw_set_window_text(hwnd, "Preview");
      // The child style is set before the parent changes, the order Win32 asks for; the window
      // then fills the parent's client area.
      nvxw_set_style(hwnd, nvxw_get_style(hwnd) | NVXW_WS_CHILD);
      nvxw_set_parent(hwnd, parent);
      nvxw_set_window_pos(hwnd, 0, 0, r.right - r.left, r.bottom - r.top,
                          NVXW_SWP_NOZORDER | NVXW_SWP_NOACTIVATE | NVXW_SWP_SHOWWINDOW);
    }
  }
  set_result(interp, "");
  return NUVEX_OK;
}

int paint(Interp* interp, int argc, char** argv) {
  long threshold = 1;
  for (int i = 2; i < argc; ++i) {
    if (name_is(argv[i], "-poll")) {
      // With -poll a count above zero gives "1" and is kept, whereas the threshold test below
      // clears it.
      if (g_win.paint_count != 0) {
        set_result(interp, "1");
        return NUVEX_OK;
      }
    } else {
      // At least 1, or a threshold of 0 would report a paint when there was none. With a threshold
      // of 3, two paints give "0" and stay counted; a third gives "1" and the count restarts.
      threshold = std::max(read_long(argv[i]), 1L);
    }
  }
  if (g_win.paint_count >= threshold) {
    g_win.paint_count = 0;
    set_result(interp, "1");
  } else {
    set_result(interp, "0");
  }
  return NUVEX_OK;
}

int snooze(Interp* interp, int argc, char** argv) {
  long ms = argc > 2 ? std::max(read_long(argv[2]), 0L) : 1000;
  unsigned long t0 = nvxw_time_ms();
  // Short waits pump for 100 ms whatever was asked, and return "0" without looking at the keyboard
  // or `active`.
  if (ms <= 100) {
    timed_pump(100);
    set_result(interp, "0");
    return NUVEX_OK;
  }
  int key = -1;
  // The clock normally ends the wait, not the loops: 1000 ms gives 10 passes of 5 pumps, room for
  // about 5 seconds, and the time test returns after one. A console key is read once a pass, so it
  // may be noticed up to about half a second late.
  for (long pass = 0; pass < ms / 100; ++pass) {
    int k = nvxw_console_read_key();
    if (k >= 0) key = k;
    if (key == NVXW_VK_ESCAPE || key == NVXW_VK_SPACE || !g_win.active) {
      set_result(interp, "1");
      return NUVEX_OK;
    }
    for (int i = 0; i < 5; ++i) {
      // Subtracting unsigned times stays right even if the clock wraps round between the two
      // readings.
      if (nvxw_time_ms() - t0 >= (unsigned long)ms) {
        set_result(interp, "0");
        return NUVEX_OK;
      }
      timed_pump(100);
    }
  }
  set_result(interp, "0");
  return NUVEX_OK;
}

int cursor(Interp*, int argc, char** argv) {
  if (argc > 2 && name_is(argv[2], "show")) {
    nvxw_show_cursor(1);
  } else if (argc > 2 && name_is(argv[2], "hide")) {
    // Win32 keeps a count for the cursor and hides it below zero; two calls hide it even when the
    // count stands at 1.
    nvxw_show_cursor(0);
    nvxw_show_cursor(0);
  }
  return NUVEX_OK;
}

// Measures the outer window with its frame, not the client area that compute_grid uses.
int extent(Interp* interp, bool height) {
  nvxw_rect r{};
  nvxw_get_window_rect(g_win.window, &r);
  set_result(interp, format("%i", height ? r.bottom - r.top : r.right - r.left));
  return NUVEX_OK;
}

int win_height(Interp* interp, int, char**) { return extent(interp, true); }
int win_width(Interp* interp, int, char**) { return extent(interp, false); }
int win_instances(Interp* interp, int, char**) {
  set_result(interp, format("%i", g_win.call_count));
  return NUVEX_OK;
}

using WinSubFn = int (*)(Interp* interp, int argc, char** argv);

// The window subcommands, compared exactly; any other word is a drawing
// subcommand (draw.cpp).
constexpr auto kWinSubs = make_subcommands<WinSubFn>({
    {"create", create, 0, kAnyWords, NameCase::exact},
    {"close", close_window, 0, kAnyWords, NameCase::exact},
    {"active", active, 0, kAnyWords, NameCase::exact},
    {"height", win_height, 0, kAnyWords, NameCase::exact},
    {"width", win_width, 0, kAnyWords, NameCase::exact},
    {"snooze", snooze, 0, kAnyWords, NameCase::exact},
    {"cursor", cursor, 0, kAnyWords, NameCase::exact},
    {"preview", preview, 0, kAnyWords, NameCase::exact},
    {"paint", paint, 0, kAnyWords, NameCase::exact},
    {"instances", win_instances, 0, kAnyWords, NameCase::exact},
});

// The call is counted before anything can fail, so `win instances` includes failed calls and
// itself. Argument counts are left to the handlers, since `takes` is not asked here as it is in
// ini_command.
int win(Interp* interp, int argc, char** argv) {
  ++g_win.call_count;
  g_checkpoint = 1;
  if (nuvex_init(interp)) return NUVEX_ERROR;
  if (argc < 2) {
    out("%s %s: Syntax is: %s \n", argv[0], "", argv[0]);
    set_result(interp, "");
    return NUVEX_ERROR;
  }
  const char* sub = argv[1];
  if (const auto* row = kWinSubs.find(sub)) return row->fn(interp, argc, argv);
  int code = draw_subcommand(interp, argc, argv);
  // Only a negative code means that the word is unknown; zero and above is the drawing command's
  // own return code.
  if (code >= 0) return code;
  out("%s: Syntax error '%s' (argc:%li)\r\n", argv[0], sub, long(argc));
  return NUVEX_ERROR;
}

}  // namespace

void timed_pump(unsigned long ms) {
  unsigned long start = nvxw_time_ms();
  unsigned int last = 0;
  // Stops early once a close or quit message has been dispatched, so that snooze can look at
  // `active` without waiting out the time.
  while (nvxw_time_ms() - start < ms && last != NVXW_WM_CLOSE && last != NVXW_WM_QUIT) {
    nvxw_msg m{};
    // The 1 takes the message off the queue, unlike the peek in `active`. One message is handled
    // per turn, with a 10 ms sleep after it.
    if (nvxw_peek_message(&m, 1)) {
      last = m.message;
      nvxw_translate_message(&m);
      nvxw_dispatch_message(&m);
    }
    sleep_ms(10);
  }
}

// Does nothing after `win close`, which has already cleared both fields. The class must go because
// it holds the address of window_proc, which is invalid once the library is unloaded.
void window_unload() {
  if (g_win.window) nvxw_destroy_window(g_win.window);
  if (g_win.class_registered) nvxw_unregister_class(g_win.class_name);
  g_win.window = 0;
  g_win.class_registered = 0;
}

}  // namespace nuvex_win

using namespace nuvex_win;

NVX_EXPORT int mantuCommandWin(void* interp, int argc, char** argv, void*) {
  Interp* ip = static_cast<Interp*>(interp);
  // The host calls through a C interface, which an exception must not cross. It becomes an error
  // result, and g_checkpoint shows the last step that was marked.
  try {
    return win(ip, argc, argv);
  } catch (const std::exception&) {
  } catch (...) {}
  out("nuvex_win: Exception near line %li\n", g_checkpoint);
  set_result(ip, "nuvex_win: Exception in nuvex_win.dll");
  return NUVEX_ERROR;
}
