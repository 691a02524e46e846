// Processes and process facts: shell, spawn, getenv, setenv, pid, tid,
// getsid, is_admin, elevate, mem_used, get_win_error and win_error.
#include <string>
#include <vector>

#include "commands/commands.h"
#include "commands/path_text.h"
#include "interp/errors.h"
#include "interp/subcommands.h"
#include "interp/vars.h"
#include "platform/console.h"
#include "platform/last_error.h"
#include "platform/process.h"
#include "platform/window_link.h"
#include "support/escape.h"
#include "support/numbers.h"
#include "support/strprintf.h"

namespace {

using path_text::shown_name;

// ---------------------------------------------------------------- shell

int cmd_shell(Interp* interp, Words args, void*) {
  // The words run as one command line, at any length.
  std::string line;
  for (int i = 1; i < args.size(); i++) {
    if (i > 1) line.push_back(' ');
    line += args.view(i);
  }
  // A line holding a NUL byte would reach the shell cut short: it fails as
  // a shell that cannot be started does.
  if (holds_nul(line)) {
    set_result(interp, "");
    return RC_ERROR;
  }
  if (line.empty()) con::write("Type EXIT to exit the shell and return to Nuvex\r\n\r\n");
  std::string title = con::title();
  con::set_title("Command Shell");
  bool started = proc::run_shell_waiting(line, [] { window_pump_messages(); });
  con::set_title(title);
  if (!started) {
    set_result(interp, "");
    return RC_ERROR;
  }
  set_result(interp, "0");
  return RC_OK;
}

// ---------------------------------------------------------------- spawn

int cmd_spawn(Interp* interp, Words args, void*) {
  const int argc = args.size();
  bool echo = false, nowait = false;
  int first = 2;
  for (; first < 4 && first < argc; first++) {
    if (name_is(args.view(first), "-echo"))
      echo = true;
    else if (name_is(args.view(first), "-nowait"))
      nowait = true;
    else
      break;
  }
  // The options decide which word is the program, so the row cannot tell
  // that it is missing.
  if (first >= argc) return arg_check(interp, args);
  // The program gets its words exactly as given: no shell, no requoting.
  std::vector<std::string> words;
  std::string joined;
  bool whole = true;  // no word holds a NUL byte the system would stop at
  for (int i = first; i < argc; i++) {
    std::string w = args[i].str();
    if (interp->sw.escape) unescape(w);
    if (holds_nul(w)) whole = false;
    if (i > first) joined.push_back(' ');
    joined += w;
    words.push_back(std::move(w));
  }
  std::string output;
  // A word cut short would run another command line: it starts nothing.
  bool started = false;
  if (whole && nowait) {
    started = proc::spawn_detached(words);
  } else if (whole) {
    // The child may retitle the terminal; the console's title is put back
    // when it has ended.
    std::string title = con::title();
    int status = 0;
    started = proc::spawn_capture(
        words,
        [&](std::string_view piece) {
          output.append(piece);
          if (echo) con::write(piece);
        },
        &status);
    if (!title.empty()) con::set_title(title);
  }
  if (!started) {
    if (interp->sw.error_echo) {
      con::write(strprintf("%s: Error creating child process for:\n'%s'\r\nCommand:'%s'\r\n", args.c(0),
                           shown_name(args.view(first)).c_str(), shown_name(joined).c_str()));
      con::write(strprintf("%s: Try prefixing the command with: cmd.exe /c or $::env(COMSPEC) /c\r\n", args.c(0)));
    }
    return RC_ERROR;
  }
  const Text& var = args[1];
  if (output.empty()) {
    // A "-" word asks for the output as the result, so nothing is assigned.
    if (var.front() == '-') {
      set_result(interp, "");
      return RC_OK;
    }
    return set_var(interp, var, "");
  }
  std::string text = escaped_text(output);
  if (var.front() == '-') {
    set_result(interp, text);
    return RC_OK;
  }
  int rc = set_var(interp, var, text);
  if (rc != RC_OK) return rc;
  set_result_int(interp, static_cast<int64_t>(text.size()));
  return RC_OK;
}

// ---------------------------------------------------------------- environment

int cmd_getenv(Interp* interp, Words args, void*) {
  // A name holding a NUL byte names no variable of the environment.
  const std::string& name = args[1].str();
  std::string value;
  set_result(interp, !holds_nul(name) && proc::get_env(name, &value) ? escaped_text(value) : std::string());
  return RC_OK;
}

int cmd_setenv(Interp* interp, Words args, void*) {
  const std::string& name = args[1].str();
  const std::string& value = args[2].str();
  // The whole value is set; a name the system refuses (empty, with "=")
  // answers 0, and so does a name or value the system would cut at a NUL
  // byte.
  bool ok = !name.empty() && name.find('=') == std::string::npos && !holds_nul(name) && !holds_nul(value) &&
            proc::set_env(name, value);
  set_result(interp, bool_text(ok));
  return RC_OK;
}

// ---------------------------------------------------------------- process facts

int cmd_pid(Interp* interp, Words args, void*) {
  set_result(interp, uint_text(name_is(args.view(0), "pid") ? proc::process_id() : proc::thread_id()));
  return RC_OK;
}

int cmd_getsid(Interp* interp, Words args, void*) {
  const std::string& account = args[1].str();
  std::string sid;
  // An account name holding a NUL byte names no account.
  if (holds_nul(account) || !proc::account_sid(account, &sid)) {
    set_result(interp, "");
    return fail(interp, "%s: Failed", args.c(0));
  }
  set_result(interp, sid);
  return RC_OK;
}

int cmd_is_admin(Interp* interp, Words, void*) {
  set_result(interp, bool_text(proc::is_root()));
  return RC_OK;
}

int cmd_elevate(Interp* interp, Words, void*) {
  // Nothing is ever restarted with more rights: the answer is whether the
  // program already has them.
  set_result(interp, bool_text(proc::is_root()));
  return RC_OK;
}

int cmd_mem_used(Interp* interp, Words args, void*) {
  bool ws = false;
  const Text* pid_word = nullptr;
  for (int i = 1; i < args.size(); i++) {
    if (name_is(args.view(i), "-ws"))
      ws = true;
    else if (!pid_word)
      pid_word = &args[i];
  }
  if (ws) {
    set_result(interp, uint_text(proc::peak_resident_bytes()));
    return RC_OK;
  }
  uint64_t pid = proc::process_id();
  if (pid_word) {
    int64_t v = read_int(*pid_word);
    pid = v < 0 ? 0 : static_cast<uint64_t>(v);
  }
  set_result(interp, int_text(proc::resident_bytes(pid)));
  return RC_OK;
}

int cmd_get_win_error(Interp* interp, Words, void*) {
  set_result(interp, int_text(syserr::last()));
  return RC_OK;
}

int cmd_win_error(Interp*, Words args, void*) {
  if (name_is(args.view(1), "clear")) syserr::clear();
  return RC_OK;
}

const CommandDef kDefs[] = {
    {"shell", cmd_shell, 1, kAnyWords, "shell ?word ...?"},
    {"spawn", cmd_spawn, 3, kAnyWords, "spawn varName program ?arg ...?"},
    {"getenv", cmd_getenv, 2, kAnyWords, "getenv name"},
    {"setenv", cmd_setenv, 3, kAnyWords, "setenv name value"},
    {"pid", cmd_pid, 1, kAnyWords, "pid"},
    {"tid", cmd_pid, 1, kAnyWords, "tid"},
    {"getsid", cmd_getsid, 2, kAnyWords, "getsid account"},
    {"is_admin", cmd_is_admin, 1, 1, "is_admin"},
    {"elevate", cmd_elevate, 1, kAnyWords, "elevate ?word ...?"},
    {"mem_used", cmd_mem_used, 1, kAnyWords, "mem_used ?pid?"},
    {"get_win_error", cmd_get_win_error, 1, kAnyWords, "get_win_error"},
    {"win_error", cmd_win_error, 2, kAnyWords, "win_error clear"},
};

}  // namespace

NUVEX_FAMILY(kFamilyProcesses, kDefs);
