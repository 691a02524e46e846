#include "platform/line_edit/line_editor.h"

#include <histedit.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/console.h"
#include "platform/paths.h"

struct LineEditor {
  EditLine* el = nullptr;
  History* hist = nullptr;
  std::string history_path;
  const char* prompt = "";
};

namespace {

volatile sig_atomic_t* g_interrupt_flag = nullptr;

void on_interrupt(int) {
  if (!g_interrupt_flag) return;
  if (*g_interrupt_flag) {
    con::restore_terminal();
    _exit(130);
  }
  *g_interrupt_flag = 1;
}

// Keys are read here rather than by the editor, so that Ctrl-C ends the
// read at once: the editor would retry a read that a signal interrupted.
int read_byte(EditLine*, wchar_t* c) {
  for (;;) {
    unsigned char b = 0;
    ssize_t n = read(0, &b, 1);
    if (n == 1) {
      // The editor keeps the terminal from turning Ctrl-C into a signal
      // while it reads; the key means the same as the signal.
      if (b == 3 && g_interrupt_flag) {
        *g_interrupt_flag = 1;
        return -1;
      }
      *c = b;
      return 1;
    }
    if (n == 0) return 0;
    if (errno != EINTR || (g_interrupt_flag && *g_interrupt_flag)) return -1;
  }
}

const char* prompt_of(EditLine* el) {
  void* data = nullptr;
  el_get(el, EL_CLIENTDATA, &data);
  return data ? static_cast<LineEditor*>(data)->prompt : "";
}

}  // namespace

std::string history_file(const char* program) {
  std::string dir = paths::local_app_data();
  if (dir.empty()) return "";
  if (dir.back() != '/') dir += '/';
  return dir + program + "/history";
}

void catch_interrupts(volatile sig_atomic_t* flag) {
  g_interrupt_flag = flag;
  struct sigaction sa {};
  sa.sa_handler = on_interrupt;
  sigemptyset(&sa.sa_mask);
  // No SA_RESTART: a read or sleep in progress returns, so the editor and
  // waiting commands see the interrupt at once.
  sa.sa_flags = 0;
  sigaction(SIGINT, &sa, nullptr);
}

LineEditor* line_editor_open(const std::string& history_path) {
  LineEditor* ed = new LineEditor;
  ed->el = el_init("nuvex", stdin, stdout, stderr);
  if (!ed->el) {
    delete ed;
    return nullptr;
  }
  ed->hist = history_init();
  HistEvent ev;
  history(ed->hist, &ev, H_SETSIZE, 1000);
  history(ed->hist, &ev, H_SETUNIQUE, 1);
  ed->history_path = history_path;
  if (!history_path.empty()) {
    size_t slash = history_path.rfind('/');
    if (slash != std::string::npos) paths::make_dirs(history_path.substr(0, slash));
    history(ed->hist, &ev, H_LOAD, history_path.c_str());
  }
  el_set(ed->el, EL_CLIENTDATA, ed);
  el_set(ed->el, EL_PROMPT, prompt_of);
  el_set(ed->el, EL_EDITOR, "emacs");
  el_set(ed->el, EL_HIST, history, ed->hist);
  el_set(ed->el, EL_GETCFN, read_byte);
  // The user's own key bindings.
  el_source(ed->el, nullptr);
  return ed;
}

void line_editor_close(LineEditor* ed) {
  if (!ed) return;
  history_end(ed->hist);
  el_end(ed->el);
  delete ed;
}

LineRead line_editor_read(LineEditor* ed, const char* prompt, std::string* line) {
  ed->prompt = prompt;
  int count = 0;
  errno = 0;
  const char* text = el_gets(ed->el, &count);
  if (g_interrupt_flag && *g_interrupt_flag) {
    *g_interrupt_flag = 0;
    el_reset(ed->el);
    fputs("\n", stdout);
    fflush(stdout);
    return LineRead::interrupted;
  }
  if (!text || count <= 0) {
    if (count < 0 && errno == EINTR) return LineRead::interrupted;
    return LineRead::end;
  }
  line->assign(text, static_cast<size_t>(count));
  if (!line->empty() && line->back() == '\n') line->pop_back();
  return LineRead::line;
}

void line_editor_remember(LineEditor* ed, const std::string& entry) {
  HistEvent ev;
  history(ed->hist, &ev, H_ENTER, entry.c_str());
  if (!ed->history_path.empty()) history(ed->hist, &ev, H_SAVE, ed->history_path.c_str());
}
