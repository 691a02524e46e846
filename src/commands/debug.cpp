// Switches and debugging aids: option, autoexec, echo, debug, trace, watch.
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "commands/commands.h"
#include "interp/errors.h"
#include "interp/subcommands.h"
#include "interp/vars.h"
#include "platform/console.h"
#include "support/strprintf.h"
#include "support/wildcard.h"

namespace {

// The switch values `option NAME push` saved, per interpreter: a copy of
// the switch record, of which the switches `option` names are used.
struct SaveSlots : LayerState {
  // False until the first `option` call in this interpreter, which fills `saved`.
  bool ready = false;
  Switches saved;
};

// The switches `option` names, each a member of the switch record (the
// saved copy has the same member).
using SwitchField = bool Switches::*;
// The `fn` of a row is a pointer to a member here, not a function, so one lookup serves both the
// live switches and the saved copy. A new switch needs a row here and a line in print_options.
constexpr auto kOptionNames = make_subcommands<SwitchField>({
    {"autoexec", &Switches::autoexec},
    {"echo", &Switches::console_echo},
    {"escape", &Switches::escape},
    {"expression", &Switches::expression},
    {"preprocessor", &Switches::preprocessor},
    {"stacktrace", &Switches::stacktrace},
    {"breakpoint", &Switches::breakpoint},
});

const char* onoff(bool b) { return b ? "on" : "off"; }

void print_options(Interp* interp) {
  std::string out = "Option Settings:\r\n\r\nSubcommand    Arg  Comment\r\n";
  out.append(75, '-');
  out += "\n";
  // One buffer is reused for all the lines, and each is appended to `out` before the next
  // overwrites it. snprintf cuts a line that would not fit.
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

int cmd_option(Interp* interp, Words args, void*) {
  SaveSlots& slots = layer_state<SaveSlots>(interp, LS_DEBUG);
  // The slots start as a copy of the switches at the first call, before that call changes
  // anything. A pop with no push before it thus returns a switch to that state.
  if (!slots.ready) {
    slots.ready = true;
    slots.saved = interp->sw;
  }
  if (args.size() < 2) {
    print_options(interp);
    return RC_OK;
  }
  bool on = false, off = false, push = false, pop = false, reset = false;
  // The words after the name may come in any order, and unknown ones are ignored. They are just
  // noted here; the order in which they act is fixed below.
  for (int i = 2; i < args.size(); i++) {
    std::string_view w = args.view(i);
    if (name_is(w, "on", NameCase::ignore))
      on = true;
    else if (name_is(w, "off", NameCase::ignore))
      off = true;
    else if (name_is(w, "push", NameCase::ignore))
      push = true;
    else if (name_is(w, "pop", NameCase::ignore))
      pop = true;
    else if (name_is(w, "reset", NameCase::ignore))
      reset = true;
  }
  const auto* row = kOptionNames.find(args.view(1));
  if (!row) {
    std::string text = args[0].str() + ": Unknown option '" + args.c(1) + "'\r\n";
    report_error_text(interp, text);
    set_result(interp, text);
    return RC_ERROR;
  }
  // The same member is picked in both records, so the code below need not know which switch it
  // handles, apart from the special cases for echo, escape and breakpoint.
  bool* sw = &(interp->sw.*(row->fn));
  bool* slot = &(slots.saved.*(row->fn));
  bool is_echo = sw == &interp->sw.console_echo;
  // The save comes before the change, so `option echo off push` keeps the old value and then turns
  // echo off. With push and pop together, pop reads back what was just saved and nothing changes.
  if (push) *slot = *sw;
  if (pop) *sw = *slot;
  if (on || off) {
    *sw = on && !off ? true : (off ? false : *sw);
    // When both words are given, off wins.
    if (on && off) *sw = false;
    // on and off move error_echo together with console_echo, since the query below reports ON just
    // when both are set.
    if (is_echo) interp->sw.error_echo = *sw;
    // Turning escapes on also turns autoexec off, because the two are kept from being on together
    // here. Turning escapes off leaves autoexec alone.
    if (sw == &interp->sw.escape && *sw) interp->sw.autoexec = false;
  }
  if (reset && sw == &interp->sw.breakpoint) interp->sw.breakpoint = true;
  // Breakpoints need the echo and the stack trace, so both are forced on. This runs on any `option
  // breakpoint` call that finds or leaves the switch on, a plain query included.
  if (sw == &interp->sw.breakpoint && interp->sw.breakpoint) {
    interp->sw.console_echo = true;
    interp->sw.stacktrace = true;
  }
  // A plain query is the one case that sets a result; a call that changes a switch leaves the
  // result as it was.
  if (args.size() == 2) {
    bool state = is_echo ? (interp->sw.console_echo && interp->sw.error_echo) : *sw;
    set_result(interp, state ? "ON" : "OFF");
  }
  return RC_OK;
}

int cmd_autoexec(Interp* interp, Words args, void*) {
  if (args.size() == 2) {
    // ON in either case turns it on, and any other word turns it off. With more than one word
    // nothing changes and the state is printed, as with none.
    interp->sw.autoexec = name_is(args.view(1), "ON", NameCase::ignore);
  } else {
    con::write(interp->sw.autoexec ? "Autoexec is ON\r\n" : "Autoexec is OFF\r\n");
  }
  return RC_OK;
}

int cmd_echo(Interp* interp, Words args, void*) {
  if (args.size() < 2) return RC_OK;
  bool use_var = false, hex = false, nonewline = false;
  for (int i = 2; i < args.size(); i++) {
    std::string_view w = args.view(i);
    if (name_is(w, "-var"))
      use_var = true;
    else if (name_is(w, "-hex"))
      hex = true;
    else if (name_is(w, "-nonewline"))
      nonewline = true;
  }
  // Word 1 is the text even when it looks like an option; flags are sought from word 2 on.
  std::string text = args[1].str();
  if (use_var) {
    // The search covers the current call frame, and a name not found there prints as empty text
    // without an error.
    Var* v = find_var_in_frame(interp->callframe, args.view(1));
    text = v ? v->value.str() : "";
  }
  std::string out;
  if (hex) {
    char b[4];
    // The bytes must be unsigned: a negative char would widen to a negative int and print more
    // than two digits, which `b` has no room for. "A" becomes 41.
    for (unsigned char c : text) {
      snprintf(b, sizeof b, "%02x", c);
      out += b;
    }
  } else {
    out = text;
  }
  if (!nonewline) out += "\r\n";
  con::write(out);
  // The result is the text itself, without the hex form or the line end that were written to the
  // console.
  set_result(interp, text);
  return RC_OK;
}

int cmd_debug(Interp* interp, Words args, void*) {
  bool quiet = false;
  // All words are looked at, so with both ON and OFF the later one wins. Either of them also
  // suppresses the state message.
  for (int i = 1; i < args.size(); i++) {
    std::string_view w = args.view(i);
    if (name_is(w, "ON")) {
      interp->sw.debug = true;
      quiet = true;
    } else if (name_is(w, "OFF")) {
      interp->sw.debug = false;
      quiet = true;
    } else if (name_is(w, "-quiet")) {
      quiet = true;
    }
  }
  if (args.size() >= 2 && name_is(args.view(1), "print")) {
    // The ndebug switch silences `debug print`, whatever the debug switch says. Escapes are
    // resolved in a copy of the word, so the script's own text is unchanged.
    if (!interp->sw.ndebug) {
      std::string text = args.size() >= 3 ? args[2].str() : std::string();
      if (interp->sw.escape) unescape(text);
      con::write(text + "\r\n");
    }
    return RC_OK;
  }
  if (!quiet) con::write(interp->sw.debug ? "Debug is ON\r\n" : "Debug is OFF\r\n");
  set_result(interp, interp->sw.debug ? "1" : "0");
  return RC_OK;
}

// Remove the first entry equal to `name` ("*": every entry).
void remove_name(std::vector<std::string>* names, std::string_view name) {
  if (name_is(name, "*")) {
    names->clear();
    return;
  }
  for (size_t i = 0; i < names->size(); i++)
    if ((*names)[i] == name) {
      // The return straight after the erase matters: the entries behind it have moved down, and
      // going on with the same index would skip one.
      names->erase(names->begin() + static_cast<long>(i));
      return;
    }
}

// ---- trace

int trace_list(Interp* interp, Words) {
  if (interp->trace_names.empty()) {
    con::write("No traces registered\r\n");
  } else {
    // The buffer holds just the number and the text around it; the name is appended as a string,
    // so its length does not matter.
    char line[64];
    for (size_t i = 0; i < interp->trace_names.size(); i++) {
      snprintf(line, sizeof line, "trace %i: '", static_cast<int>(i));
      con::write(line + interp->trace_names[i] + "'\r\n");
    }
  }
  return RC_OK;
}

int trace_add(Interp* interp, Words args) {
  std::string name = args[2].str();
  auto& names = interp->trace_names;
  // Keeps the list free of duplicates, which matters because remove_name takes out one entry per
  // call.
  auto present = [&](const std::string& n) {
    for (auto& x : names)
      if (x == n) return true;
    return false;
  };
  interp->trace_on = true;
  // With -glob the pattern is matched, ignoring case, against the commands that exist now, and
  // their names are stored. A command defined later is not added. Without -glob the name is stored
  // as written, whether or not such a command exists.
  if (has_option(args, 3, "-glob")) {
    for (Cmd* c : interp->commands)
      if (wildcard_match(name, c->name, true) && !present(c->name)) names.push_back(c->name);
  } else if (!present(name)) {
    names.push_back(name);
  }
  return RC_OK;
}

int trace_remove(Interp* interp, Words args) {
  remove_name(&interp->trace_names, args.view(2));
  // Removing the last name also switches tracing off; trace_add switches it on again.
  if (interp->trace_names.empty()) interp->trace_on = false;
  return RC_OK;
}

int trace_log(Interp* interp, Words args) {
  // Words other than `enabled` and `disabled` change nothing and give no error.
  if (name_is(args.view(2), "enabled")) interp->sw.trace_to_file = true;
  if (name_is(args.view(2), "disabled")) interp->sw.trace_to_file = false;
  return RC_OK;
}

using DebugSubFn = int (*)(Interp* interp, Words args);

constexpr auto kTraceSubs = make_subcommands<DebugSubFn>({
    {"list", trace_list, 2, kAnyWords},
    {"add", trace_add, 3, kAnyWords},
    {"remove", trace_remove, 3, kAnyWords},
    {"log", trace_log, 3, kAnyWords},
});

int cmd_trace(Interp* interp, Words args, void*) {
  const auto* row = kTraceSubs.find(args.view(1));
  if (!row) {
    // An unknown word is counted as the named subcommands are, then
    // reported; the report does not stop the script.
    if (args.size() < 3) return arg_check(interp, args);
    fail(interp, "%s: Use trace add or trace remove", args.c(0));
    return RC_OK;
  }
  if (int code; !words_fit(interp, args, *row, &code)) return code;
  return row->fn(interp, args);
}

// ---- watch

int watch_list(Interp* interp, Words) {
  auto& names = interp->watch_names;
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

int watch_on(Interp* interp, Words) {
  // `on` and `off` leave the list of names alone, so a list can be suspended and resumed.
  interp->watch_on = true;
  return RC_OK;
}

int watch_off(Interp* interp, Words) {
  interp->watch_on = false;
  return RC_OK;
}

int watch_add(Interp* interp, Words args) {
  std::string name = args[2].str();
  // Set before the search for an existing name, so adding one already held still turns watching
  // on.
  interp->watch_on = true;
  for (auto& n : interp->watch_names)
    if (wildcard_match(name, n, false)) return RC_OK;
  interp->watch_names.push_back(name);
  return RC_OK;
}

int watch_remove(Interp* interp, Words args) {
  remove_name(&interp->watch_names, args.view(2));
  // As with traces, an empty list switches watching off.
  if (interp->watch_names.empty()) interp->watch_on = false;
  return RC_OK;
}

// Show the variables of the current frame whose name (or value, -value)
// matches the pattern; -halt stops at the first with RC_STOP.
int watch_trace(Interp* interp, Words args) {
  std::string name = args[2].str();
  bool nocase = false, by_value = false, halt = false;
  // Stays null without -line, which picks the shorter message below.
  const char* line_text = nullptr;
  for (int i = 3; i < args.size(); i++) {
    std::string_view w = args.view(i);
    if (name_is(w, "-nocase"))
      nocase = true;
    else if (name_is(w, "-value"))
      by_value = true;
    else if (name_is(w, "-halt"))
      halt = true;
    else if (name_is(w, "-line") && i + 1 < args.size())
      line_text = args.c(++i);
  }
  for (Var* v = interp->callframe->vars; v; v = v->next) {
    if (!wildcard_match(name, by_value ? v->value : v->name, nocase)) continue;
    // An empty value is shown as a visible marker. Long values are cut in the message to 70 or 60
    // bytes, while the result set by -halt carries the full text.
    const char* shown = v->value.empty() ? "<empty>" : v->value.c_str();
    std::string line = line_text
                           ? strprintf("%s: Line %s: '%s' -> '%.70s'", args.c(0), line_text, v->name.c_str(), shown)
                           : strprintf("%s: '%s' -> '%.60s'...", args.c(0), v->name.c_str(), shown);
    con::set_attribute(0x0D);
    con::write(line);
    // The colour is reset on this way out as well as at the end of the loop body, or the console
    // would keep it after the break. The result is whatever the pattern was matched against, the
    // value with -value and otherwise the name.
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

// The minimum of 3 words for add, remove and trace is what lets these functions read word 2
// without a check.
constexpr auto kWatchSubs = make_subcommands<DebugSubFn>({
    {"list", watch_list, 2, kAnyWords},
    {"on", watch_on, 2, kAnyWords},
    {"off", watch_off, 2, kAnyWords},
    {"add", watch_add, 3, kAnyWords},
    {"remove", watch_remove, 3, kAnyWords},
    {"trace", watch_trace, 3, kAnyWords},
});

int cmd_watch(Interp* interp, Words args, void*) {
  const auto* row = kWatchSubs.find(args.view(1));
  // Any other word does nothing.
  if (!row) return RC_OK;
  if (int code; !words_fit(interp, args, *row, &code)) return code;
  return row->fn(interp, args);
}

// The counts include the command name. trace and watch require a second word because their
// handlers look it up at once; the others start at 1 and deal with missing words themselves.
const CommandDef kDefs[] = {
    {"option", cmd_option, 1, kAnyWords, "option ?name? ?value?"},
    {"autoexec", cmd_autoexec, 1, kAnyWords, "autoexec ?ON|OFF?"},
    {"echo", cmd_echo, 1, kAnyWords, "echo ?text? ?-var? ?-hex? ?-nonewline?"},
    {"debug", cmd_debug, 1, kAnyWords, "debug ?ON|OFF?"},
    {"trace", cmd_trace, 2, kAnyWords, "trace list|add|remove|log ?name?"},
    {"watch", cmd_watch, 2, kAnyWords, "watch list|on|off|add|remove ?name?"},
};

}  // namespace

NUVEX_FAMILY(kFamilyDebug, kDefs);
