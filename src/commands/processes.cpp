// Processes and process facts: shell, spawn, getenv, setenv, pid, tid,
// getsid, is_admin, elevate, mem_used, get_win_error and win_error.
#include <cstring>
#include <string>
#include <vector>

#include "commands/commands.h"
#include "interp/errors.h"
#include "platform/console.h"
#include "platform/last_error.h"
#include "platform/process.h"
#include "platform/window_link.h"
#include "support/escape.h"
#include "support/numbers.h"
#include "support/strprintf.h"

namespace {

// These commands start child programs, read and set environment variables, and report facts about
// processes and the last system error. The handlers check and arrange their words, then pass the
// work to the proc and syserr functions and turn the answer into result text. Two of them, shell
// and spawn, also change or restore the console title around a child that they wait for. Text that
// comes from a child or from the environment goes through escaped_text before a script sees it.
#define LVL cur_level(interp), proc_name(interp)

// ---------------------------------------------------------------- shell

int cmd_shell(Interp* interp, int argc, char** argv, void*) {
  // The words run as one command line, at any length.
  std::string line;
  for (int i = 1; i < argc; i++) {
    // The words are joined by single spaces and no quotes are added, so a word that contains a
    // space is no longer one word in the command line.
    if (i > 1) line.push_back(' ');
    line += argv[i];
  }
  if (line.empty()) con::write("Type EXIT to exit the shell and return to Nuvex\r\n\r\n");
  std::string title = con::title();
  con::set_title("Command Shell");
  bool started = proc::run_shell_waiting(line, [] { window_pump_messages(); });
  // The title goes back before the start is checked, so a failed start does not leave "Command
  // Shell" behind.
  con::set_title(title);
  if (!started) {
    set_result(interp, "");
    return RC_ERROR;
  }
  set_result(interp, "0");
  return RC_OK;
}

// ---------------------------------------------------------------- spawn

int cmd_spawn(Interp* interp, int argc, char** argv, void*) {
  if (argc < 3) return arg_check(interp, argc, argv);
  bool echo = false, nowait = false;
  int first = 2;
  // Options are recognised only in words 2 and 3, directly after the variable. The first other
  // word ends the search, so the program's own "-echo" is passed on untouched.
  for (; first < 4 && first < argc; first++) {
    if (!strcmp(argv[first], "-echo")) echo = true;
    else if (!strcmp(argv[first], "-nowait")) nowait = true;
    else break;
  }
  if (first >= argc) return arg_check(interp, argc, argv);
  // The program gets its words exactly as given: no shell, no requoting.
  std::vector<std::string> args;
  // This copy serves the failure message alone; the child gets the separate words in `args`.
  std::string joined;
  for (int i = first; i < argc; i++) {
    std::string w = argv[i];
    if (interp->sw.escape) unescape(w);
    if (i > first) joined.push_back(' ');
    joined += w;
    args.push_back(std::move(w));
  }
  std::string output;
  bool started;
  if (nowait) {
    // Nothing is collected from a detached child, so the output stays empty and -echo has no
    // effect. The empty output branch below then sets the result or variable.
    started = proc::spawn_detached(args);
  } else {
    // The child may retitle the terminal; the console's title is put back
    // when it has ended.
    std::string title = con::title();
    int status = 0;
    started = proc::spawn_capture(
        args,
        [&](std::string_view piece) {
          // Each piece is stored as it arrives, and echoed at once if asked, so the user sees
          // output while the child is still running.
          output.append(piece);
          if (echo) con::write(piece);
        },
        &status);
    if (!title.empty()) con::set_title(title);
  }
  if (!started) {
    // The explanation is written only when error echo is on; RC_ERROR is returned either way.
    if (interp->sw.error_echo) {
      con::write(strprintf("%s: Error creating child process for:\n'%s'\r\nCommand:'%s'\r\n", argv[0],
                           argv[first], joined.c_str()));
      con::write(strprintf("%s: Try prefixing the command with: cmd.exe /c or $::env(COMSPEC) /c\r\n", argv[0]));
    }
    return RC_ERROR;
  }
  const char* var = argv[1];
  if (output.empty()) {
    // A "-" word asks for the output as the result, so nothing is assigned.
    if (var[0] == '-') {
      set_result(interp, "");
      return RC_OK;
    }
    return set_var(interp, var, "");
  }
  std::string text = escaped_text(output);
  if (var[0] == '-') {
    set_result(interp, text);
    return RC_OK;
  }
  int rc = set_var(interp, var, text);
  if (rc != RC_OK) return rc;
  // With a variable, the result is the length of the escaped text as assigned, which can differ
  // from the number of bytes the child wrote.
  set_result_int(interp, static_cast<int64_t>(text.size()));
  return RC_OK;
}

// ---------------------------------------------------------------- environment

int cmd_getenv(Interp* interp, int argc, char** argv, void*) {
  if (argc < 2) return arg_check(interp, argc, argv);
  std::string value;
  // A name that is not set gives an empty result, the same as a variable set to nothing.
  set_result(interp, proc::get_env(argv[1], &value) ? escaped_text(value) : std::string());
  return RC_OK;
}

int cmd_setenv(Interp* interp, int argc, char** argv, void*) {
  if (argc < 3) return arg_check(interp, argc, argv);
  // The whole value is set; a name the system refuses (empty, with "=")
  // answers 0.
  bool ok = argv[1][0] && !strchr(argv[1], '=') && proc::set_env(argv[1], argv[2]);
  set_result(interp, bool_text(ok));
  return RC_OK;
}

// ---------------------------------------------------------------- process facts

int cmd_pid(Interp* interp, int, char** argv, void*) {
  // One handler serves both pid and tid and tells them apart by the command word. Any word other
  // than "pid" gets the thread id.
  set_result(interp, uint_text(!strcmp(argv[0], "pid") ? proc::process_id() : proc::thread_id()));
  return RC_OK;
}

int cmd_getsid(Interp* interp, int argc, char** argv, void*) {
  if (argc < 2) return arg_check(interp, argc, argv);
  std::string sid;
  if (!proc::account_sid(argv[1], &sid)) {
    set_result(interp, "");
    report_error(interp, "%s: Failed at level %i in %s\r\n", argv[0], LVL);
    return RC_ERROR;
  }
  set_result(interp, sid);
  return RC_OK;
}

int cmd_is_admin(Interp* interp, int argc, char** argv, void*) {
  if (argc != 1) return arg_check(interp, argc, argv);
  set_result(interp, bool_text(proc::is_root()));
  return RC_OK;
}

int cmd_elevate(Interp* interp, int, char**, void*) {
  // Nothing is ever restarted with more rights: the answer is whether the
  // program already has them.
  set_result(interp, bool_text(proc::is_root()));
  return RC_OK;
}

int cmd_mem_used(Interp* interp, int argc, char** argv, void*) {
  bool ws = false;
  const char* pid_word = nullptr;
  // The first word that is not -ws is the process number; later ones are ignored.
  for (int i = 1; i < argc; i++) {
    if (!strcmp(argv[i], "-ws")) ws = true;
    else if (!pid_word) pid_word = argv[i];
  }
  // The peak is asked for without a process number, so with -ws a given one has no effect.
  if (ws) {
    set_result(interp, uint_text(proc::peak_resident_bytes()));
    return RC_OK;
  }
  uint64_t pid = proc::process_id();
  if (pid_word) {
    int64_t v = read_int(pid_word);
    // A negative number becomes 0 here, as the cast would otherwise turn it into a huge process
    // number.
    pid = v < 0 ? 0 : static_cast<uint64_t>(v);
  }
  set_result(interp, int_text(proc::resident_bytes(pid)));
  return RC_OK;
}

int cmd_get_win_error(Interp* interp, int, char**, void*) {
  set_result(interp, int_text(syserr::last()));
  return RC_OK;
}

int cmd_win_error(Interp* interp, int argc, char** argv, void*) {
  if (argc < 2) return arg_check(interp, argc, argv);
  // Only the exact word "clear" does anything; other words are accepted without effect.
  if (!strcmp(argv[1], "clear")) syserr::clear();
  return RC_OK;
}

const CommandDef kDefs[] = {
    {"shell", cmd_shell},       {"spawn", cmd_spawn},     {"getenv", cmd_getenv},
    {"setenv", cmd_setenv},     {"pid", cmd_pid},         {"tid", cmd_pid},
    {"getsid", cmd_getsid},     {"is_admin", cmd_is_admin}, {"elevate", cmd_elevate},
    {"mem_used", cmd_mem_used}, {"get_win_error", cmd_get_win_error}, {"win_error", cmd_win_error},
};

}  // namespace

NUVEX_FAMILY(kFamilyProcesses, kDefs);
