// Switches and debugging aids: option, autoexec, echo, debug, trace, watch.
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "commands/commands.h"
#include "interp/errors.h"
#include "platform/console.h"
#include "support/strprintf.h"
#include "support/wildcard.h"

namespace {

// Supplies the level and procedure name for a closing "level %i in %s"; it relies on a variable
// named interp at the place of use.
#define LVL cur_level(interp), proc_name(interp)

// The switch values `switch` saved, per interpreter.
struct SaveSlots : LayerState {
  // Until this is true the fields below hold indeterminate values, since they have no
  // initialisers. cmd_option fills them before anything reads them.
  bool ready = false;
  // One slot for each switch and no stack: a second push overwrites the first.
  bool autoexec, console_echo, escape, expression, preprocessor, stacktrace, breakpoint;
};

const char* onoff(bool b) { return b ? "on" : "off"; }

void print_options(Interp* interp) {
  std::string out = "Option Settings:\r\n\r\nSubcommand    Arg  Comment\r\n";
  out.append(75, '-');
  out += "\n";
  // One buffer serves all the lines, so each must be appended to out before the next is formatted.
  // The whole table then goes to the console in a single write.
  char line[200];
  snprintf(line, sizeof line, "autoexec      %3s: Autoexec unknown (disables CLI C-like escapes if ON)\r\n",
           onoff(interp->sw.autoexec));
  out += line;
  snprintf(line, sizeof line, "echo          %3s: Echo command and error results\r\n", onoff(interp->sw.console_echo));
  out += line;
  snprintf(line, sizeof line, "escape        %3s: C-like escapes. (Disabled in CLI by autoexec ON)\r\n",
           onoff(interp->sw.escape));
  out += line;
  snprintf(line, sizeof line, "expression    %3s: Flow control uses %s\r\n", onoff(interp->sw.expression),
           interp->sw.expression ? "[expr]" : "[eval]");
  out += line;
  snprintf(line, sizeof line, "preprocessor  %3s: Macro preprocessor\r\n", onoff(interp->sw.preprocessor));
  out += line;
  snprintf(line, sizeof line, "stacktrace    %3s: Debug stack trace\r\n", onoff(interp->sw.stacktrace));
  out += line;
  snprintf(line, sizeof line, "breakpoint    %3s: Debugging Breakpoints\r\n", onoff(interp->sw.breakpoint));
  out += line;
  con::write(out);
}

int cmd_option(Interp* interp, int argc, char** argv, void*) {
  SaveSlots& slots = layer_state<SaveSlots>(interp, LS_DEBUG);
  // The first use of the command, even just to list the settings, records the current switches. A
  // pop with no earlier push therefore restores the values from that moment.
  if (!slots.ready) {
    slots.ready = true;
    slots.autoexec = interp->sw.autoexec;
    slots.console_echo = interp->sw.console_echo;
    slots.escape = interp->sw.escape;
    slots.expression = interp->sw.expression;
    slots.preprocessor = interp->sw.preprocessor;
    slots.stacktrace = interp->sw.stacktrace;
    slots.breakpoint = interp->sw.breakpoint;
  }
  if (argc < 2) {
    print_options(interp);
    return RC_OK;
  }
  // Words are only noted here and applied in a fixed order below, so their order on the command
  // line does not matter. Unknown words are ignored.
  bool on = false, off = false, push = false, pop = false, reset = false;
  for (int i = 2; i < argc; i++) {
    if (!strcasecmp(argv[i], "on")) on = true;
    else if (!strcasecmp(argv[i], "off")) off = true;
    else if (!strcasecmp(argv[i], "push")) push = true;
    else if (!strcasecmp(argv[i], "pop")) pop = true;
    else if (!strcasecmp(argv[i], "reset")) reset = true;
  }
  const char* name = argv[1];
  // Both pointers are set together for the named switch, which lets the push, pop and on/off code
  // below serve all seven switches.
  bool* sw = nullptr;
  bool* slot = nullptr;
  if (!strcasecmp(name, "autoexec")) {
    sw = &interp->sw.autoexec;
    slot = &slots.autoexec;
  } else if (!strcasecmp(name, "echo")) {
    sw = &interp->sw.console_echo;
    slot = &slots.console_echo;
  } else if (!strcasecmp(name, "escape")) {
    sw = &interp->sw.escape;
    slot = &slots.escape;
  } else if (!strcasecmp(name, "expression")) {
    sw = &interp->sw.expression;
    slot = &slots.expression;
  } else if (!strcasecmp(name, "preprocessor")) {
    sw = &interp->sw.preprocessor;
    slot = &slots.preprocessor;
  } else if (!strcasecmp(name, "stacktrace")) {
    sw = &interp->sw.stacktrace;
    slot = &slots.stacktrace;
  } else if (!strcasecmp(name, "breakpoint")) {
    sw = &interp->sw.breakpoint;
    slot = &slots.breakpoint;
  } else {
    std::string text = std::string(argv[0]) + ": Unknown option '" + name + "'\r\n";
    report_error_text(interp, text);
    set_result(interp, text);
    return RC_ERROR;
  }
  bool is_echo = sw == &interp->sw.console_echo;
  // Push comes before the change, so `option echo push off` saves the old value and then switches
  // off.
  if (push) *slot = *sw;
  if (pop) *sw = *slot;
  if (on || off) {
    *sw = on && !off ? true : (off ? false : *sw);
    // When both words are given, off wins.
    if (on && off) *sw = false;
    // Errors have an echo flag of their own, which is kept in step when echo is set by on or off.
    if (is_echo) interp->sw.error_echo = *sw;
    // Turning escapes on clears autoexec, because the two exclude each other at the command line,
    // as the option listing says. Turning escapes off leaves autoexec alone.
    if (sw == &interp->sw.escape && *sw) interp->sw.autoexec = false;
  }
  if (reset && sw == &interp->sw.breakpoint) interp->sw.breakpoint = true;
  // Tested after push, pop, on, off and reset, so it acts on the final value. Active breakpoints
  // bring echo and stack traces with them; switching breakpoints off does not undo that.
  if (sw == &interp->sw.breakpoint && interp->sw.breakpoint) {
    interp->sw.console_echo = true;
    interp->sw.stacktrace = true;
  }
  // The state is returned only for a bare query. Echo reads as ON just when both of its flags are
  // set.
  if (argc == 2) {
    bool state = is_echo ? (interp->sw.console_echo && interp->sw.error_echo) : *sw;
    set_result(interp, state ? "ON" : "OFF");
  }
  return RC_OK;
}

int cmd_autoexec(Interp* interp, int argc, char** argv, void*) {
  if (argc == 2) {
    // Exactly one argument sets the switch, and any word other than "on", in either case, turns it
    // off. Other argument counts print the state.
    interp->sw.autoexec = strcasecmp(argv[1], "ON") == 0;
  } else {
    con::write(interp->sw.autoexec ? "Autoexec is ON\r\n" : "Autoexec is OFF\r\n");
  }
  return RC_OK;
}

int cmd_echo(Interp* interp, int argc, char** argv, void*) {
  if (argc < 2) return RC_OK;
  bool use_var = false, hex = false, nonewline = false;
  // Options start at index 2: argv[1] is the text itself, even if it looks like an option.
  for (int i = 2; i < argc; i++) {
    if (!strcmp(argv[i], "-var")) use_var = true;
    else if (!strcmp(argv[i], "-hex")) hex = true;
    else if (!strcmp(argv[i], "-nonewline")) nonewline = true;
  }
  std::string text = argv[1];
  if (use_var) {
    // Looks in the current call frame, and a variable not found there prints as an empty text.
    Var* v = find_var_in_frame(interp->callframe, argv[1]);
    text = v ? v->value.str() : "";
  }
  std::string out;
  if (hex) {
    char b[4];
    // The unsigned type matters: a negative char would be widened for %x and print as more than
    // two digits, which the four-byte buffer would cut off.
    for (unsigned char c : text) {
      snprintf(b, sizeof b, "%02x", c);
      out += b;
    }
  } else {
    out = text;
  }
  if (!nonewline) out += "\r\n";
  con::write(out);
  // The result is the text before hex conversion and without the line ending.
  set_result(interp, text);
  return RC_OK;
}

int cmd_debug(Interp* interp, int argc, char** argv, void*) {
  bool quiet = false;
  for (int i = 1; i < argc; i++) {
    // ON and OFF are matched in capitals, and the last one given wins. Either of them also
    // suppresses the status line, though the result is still set.
    if (!strcmp(argv[i], "ON")) {
      interp->sw.debug = true;
      quiet = true;
    } else if (!strcmp(argv[i], "OFF")) {
      interp->sw.debug = false;
      quiet = true;
    } else if (!strcmp(argv[i], "-quiet")) {
      quiet = true;
    }
  }
  if (argc >= 2 && !strcmp(argv[1], "print")) {
    // Printing is governed by ndebug, not by the debug switch, and a suppressed print still
    // succeeds.
    if (!interp->sw.ndebug) {
      std::string text = argc >= 3 ? argv[2] : "";
      if (interp->sw.escape) unescape(text);
      con::write(text + "\r\n");
    }
    return RC_OK;
  }
  if (!quiet) con::write(interp->sw.debug ? "Debug is ON\r\n" : "Debug is OFF\r\n");
  set_result(interp, interp->sw.debug ? "1" : "0");
  return RC_OK;
}

bool has_word(int argc, char** argv, int from, const char* w) {
  for (int i = from; i < argc; i++)
    if (!strcmp(argv[i], w)) return true;
  return false;
}

int cmd_trace(Interp* interp, int argc, char** argv, void*) {
  if (argc < 2) return arg_check(interp, argc, argv);
  const char* sub = argv[1];
  // Handled before the check for a third word, since list is the one subcommand that needs no
  // name.
  if (!strcasecmp(sub, "list")) {
    if (interp->trace_names.empty()) {
      con::write("No traces registered\r\n");
    } else {
      char line[64];
      for (size_t i = 0; i < interp->trace_names.size(); i++) {
        snprintf(line, sizeof line, "trace %i: '", static_cast<int>(i));
        con::write(line + interp->trace_names[i] + "'\r\n");
      }
    }
    return RC_OK;
  }
  if (argc < 3) return arg_check(interp, argc, argv);
  std::string name = argv[2];
  auto& names = interp->trace_names;
  auto present = [&](const std::string& n) {
    for (auto& x : names)
      if (x == n) return true;
    return false;
  };
  if (!strcasecmp(sub, "add")) {
    // Set even if a pattern matches no command, so tracing can be on with an empty list.
    interp->trace_on = true;
    // The pattern is expanded once against the commands that exist now, ignoring case. The list
    // receives plain names, so commands defined later are not covered.
    if (has_word(argc, argv, 3, "-glob")) {
      for (Cmd* c : interp->commands)
        if (wildcard_match(name, c->name, true) && !present(c->name)) names.push_back(c->name);
    } else if (!present(name)) {
      names.push_back(name);
    }
  } else if (!strcasecmp(sub, "remove")) {
    if (name == "*") {
      names.clear();
    } else {
      // Add refuses duplicates, so there is at most one match and the loop can stop there. Leaving
      // at once also avoids going on with shifted indexes after the erase.
      for (size_t i = 0; i < names.size(); i++)
        if (names[i] == name) {
          names.erase(names.begin() + static_cast<long>(i));
          break;
        }
    }
    // Removing the last name switches tracing off; a later add switches it on again.
    if (names.empty()) interp->trace_on = false;
  } else if (!strcasecmp(sub, "log")) {
    if (name == "enabled") interp->sw.trace_to_file = true;
    if (name == "disabled") interp->sw.trace_to_file = false;
  } else {
    report_error(interp, "%s: Use trace add or trace remove at level %i in %s\r\n", argv[0], LVL);
  }
  return RC_OK;
}

int cmd_watch(Interp* interp, int argc, char** argv, void*) {
  if (argc < 2) return arg_check(interp, argc, argv);
  const char* sub = argv[1];
  auto& names = interp->watch_names;
  if (!strcasecmp(sub, "list")) {
    if (names.empty()) {
      con::write("No watches registered\r\n");
    } else {
      char line[64];
      for (size_t i = 0; i < names.size(); i++) {
        snprintf(line, sizeof line, "watch %i: '", static_cast<int>(i));
        con::write(line + names[i] + "'\r\n");
      }
    }
    return RC_OK;
  }
  // On and off change the flag and keep the list, so watching can be paused without losing the
  // names.
  if (!strcasecmp(sub, "on")) {
    interp->watch_on = true;
    return RC_OK;
  }
  if (!strcasecmp(sub, "off")) {
    interp->watch_on = false;
    return RC_OK;
  }
  // Sorts out other words first: they return without effect, while a known subcommand with no name
  // goes to arg_check.
  bool needs_name = !strcasecmp(sub, "add") || !strcasecmp(sub, "remove") || !strcasecmp(sub, "trace");
  if (!needs_name) return RC_OK;
  if (argc < 3) return arg_check(interp, argc, argv);
  std::string name = argv[2];
  if (!strcasecmp(sub, "add")) {
    interp->watch_on = true;
    // The new name is the pattern and the names already listed are the texts, with case respected.
    // If it matches one of them, nothing is added, though watching has been switched on.
    for (auto& n : names)
      if (wildcard_match(name, n, false)) return RC_OK;
    names.push_back(name);
    return RC_OK;
  }
  if (!strcasecmp(sub, "remove")) {
    if (name == "*") {
      names.clear();
    } else {
      for (size_t i = 0; i < names.size(); i++)
        if (names[i] == name) {
          names.erase(names.begin() + static_cast<long>(i));
          break;
        }
    }
    // As with trace, an empty list turns the feature off.
    if (names.empty()) interp->watch_on = false;
    return RC_OK;
  }
  // trace
  bool nocase = false, by_value = false, halt = false;
  const char* line_text = nullptr;
  for (int i = 3; i < argc; i++) {
    if (!strcmp(argv[i], "-nocase")) nocase = true;
    else if (!strcmp(argv[i], "-value")) by_value = true;
    else if (!strcmp(argv[i], "-halt")) halt = true;
    else if (!strcmp(argv[i], "-line") && i + 1 < argc) line_text = argv[++i];
  }
  // Walks the variables of the current frame once and prints those that match now; nothing is
  // registered for later.
  for (Var* v = interp->callframe->vars; v; v = v->next) {
    // With -value the pattern is held against the contents instead of the name.
    if (!wildcard_match(name, by_value ? v->value : v->name, nocase)) continue;
    const char* shown = v->value.empty() ? "<empty>" : v->value.c_str();
    // The value is cut to 70 bytes when a line text is given and to 60 otherwise, which keeps long
    // contents from flooding the console.
    std::string line = line_text ? strprintf("%s: Line %s: '%s' -> '%.70s'", argv[0], line_text, v->name.c_str(), shown)
                                 : strprintf("%s: '%s' -> '%.60s'...", argv[0], v->name.c_str(), shown);
    con::set_attribute(0x0D);
    con::write(line);
    // Stops at the first match, returning RC_STOP with the matched name or value as the result.
    // The colour is reset on this path as well, or the console would stay in the highlight colour.
    if (halt) {
      con::write(" (* Break *)\r\n");
      con::reset_colour();
      set_result(interp, by_value ? v->value : v->name);
      return RC_STOP;
    }
    con::write("\r\n");
    con::reset_colour();
  }
  return RC_OK;
}

const CommandDef kDefs[] = {
    {"option", cmd_option}, {"autoexec", cmd_autoexec}, {"echo", cmd_echo},
    {"debug", cmd_debug},   {"trace", cmd_trace},       {"watch", cmd_watch},
};

}  // namespace

NUVEX_FAMILY(kFamilyDebug, kDefs);
