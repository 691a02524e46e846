/*
 * Gathers terminal lines into one command, runs it at the global level once command_complete
 * accepts it, and prints its result. The loop ends at end of input with status 0, or on RC_EXIT
 * with the status script_exit_status gives. Either way the editor is closed after the loop.
 */
#include "shell/prompt.h"

#include <string>

#include "interp/eval.h"
#include "platform/console.h"
#include "platform/line_edit/line_editor.h"
#include "session/session.h"
#include "shell/status.h"

bool command_complete(std::string_view text) {
  int braces = 0, brackets = 0;
  bool quoted = false;
  for (size_t i = 0; i < text.size(); i++) {
    char c = text[i];
    if (c == '\\') {
      // run_prompt adds a newline before the next line, and on the next scan this backslash skips
      // it.
      if (i + 1 == text.size()) return false;
      i++;
      continue;
    }
    // Inside braces, quotes and brackets are plain text, so {[} is complete.
    if (braces > 0) {
      if (c == '{') braces++;
      if (c == '}') braces--;
      continue;
    }
    switch (c) {
      case '{': braces++; break;
      case '"': quoted = !quoted; break;
      case '[': brackets++; break;
      case ']':
        if (brackets > 0) brackets--;
        break;
      default: break;
    }
  }
  return braces <= 0 && brackets == 0 && !quoted;
}

namespace {

bool blank(const std::string& text) { return text.find_first_not_of(" \t\r\n") == std::string::npos; }

}  // namespace

int run_prompt(Interp* interp) {
  LineEditor* ed = line_editor_open(history_file("nuvex"));
  if (!ed) {
    con::write_err("nuvex: the terminal cannot be used for line editing\r\n");
    return 2;
  }
  catch_interrupts(&g_interrupt);
  int status = 0;
  std::string command;
  for (;;) {
    con::hand_terminal_over();
    std::string line;
    LineRead r = line_editor_read(ed, command.empty() ? "% " : "> ", &line);
    if (r == LineRead::end) {
      con::write("\r\n");
      break;
    }
    if (r == LineRead::interrupted) {
      command.clear();
      continue;
    }
    command += line;
    if (!command_complete(command)) {
      command += "\n";
      continue;
    }
    std::string text;
    // The swap leaves command empty, which brings back the "% " prompt and starts the next command
    // afresh.
    text.swap(command);
    if (blank(text)) continue;
    line_editor_remember(ed, text);
    con::terminal_written_elsewhere();
    int code = session_run_script(interp, text);
    con::flush();
    // Tested before the result code so that an interrupted command prints no result, and cleared
    // so that the next command starts with the flag down.
    if (g_interrupt) {
      g_interrupt = 0;
      con::write_err("nuvex: interrupted\r\n");
      continue;
    }
    if (code == RC_EXIT) {
      status = script_exit_status(interp, code);
      break;
    }
    if ((code == RC_OK || code == RC_RETURN) && !interp->result.empty())
      con::write(std::string(interp->result) + "\r\n");
  }
  con::flush();
  line_editor_close(ed);
  return status;
}
