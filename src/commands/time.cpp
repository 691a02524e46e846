// Timing and random numbers: timer, ticks, now, sleep, after, vwait, srand,
// rnd, rnd64, rndseq, randomstr, lrand.
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>
#include <string>

#include "commands/commands.h"
#include "interp/arrays.h"
#include "interp/errors.h"
#include "interp/eval.h"
#include "interp/subcommands.h"
#include "interp/vars.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/window_link.h"
#include "support/lists.h"
#include "support/numbers.h"
#include "support/random.h"
#include "support/text.h"

namespace {

// The last result of `rndseq` and the last index chosen by `lrand -norepeat`,
// per interpreter.
struct LastDraws : LayerState {
  // The starting zeros count as a previous draw, so a first draw of 0 is redrawn like any other
  // repeat.
  int32_t rndseq = 0;
  int64_t lrand = 0;
};

// A millisecond count as the runtime's strtol reads it (base 10, leading
// blanks, optional sign; out-of-range values saturate).
int64_t read_ms(const char* word) { return std::strtoll(word, nullptr, 10); }

// The absolute value of the low 32 bits. The most negative value has no
// positive counterpart and stays as it is.
int32_t abs32(int64_t v) {
  // Negating in unsigned arithmetic avoids signed overflow. 4294967295 has the low bits of -1 and
  // gives 1.
  uint32_t u = static_cast<uint32_t>(v);
  if (static_cast<int32_t>(u) < 0) u = 0u - u;
  return static_cast<int32_t>(u);
}

// The absolute value of a 64-bit number; the most negative value becomes
// the largest positive one.
uint64_t abs64(int64_t v) {
  if (v >= 0) return static_cast<uint64_t>(v);
  // Handled apart because negating this value would overflow.
  if (v == INT64_MIN) return static_cast<uint64_t>(INT64_MAX);
  return static_cast<uint64_t>(-v);
}

bool read_bound(Interp* interp, Words args, int i, int64_t* out) {
  if (read_int_checked(args.view(i), out)) return true;
  fail(interp, "%s: Unknown type %s", args.c(0), args.c(i));
  return false;
}

// ---- clocks and waiting -------------------------------------------------------

int cmd_timer(Interp* interp, Words, void*) {
  set_result(interp, uint_text(clk::monotonic_ms()));
  return RC_OK;
}

int cmd_ticks(Interp* interp, Words, void*) {
  set_result(interp, uint_text(clk::monotonic_ms()));
  return RC_OK;
}

int cmd_now(Interp* interp, Words args, void*) {
  time_t t = time(nullptr);
  if (args.size() > 1 && name_is(args.view(1), "-ctime")) {
    set_result(interp, int_text(static_cast<int64_t>(t)));
    return RC_OK;
  }
  // Local calendar time, converted back to seconds with daylight saving
  // off, as an OLE day number (days since 30 December 1899).
  tm local{};
  localtime_r(&t, &local);
  local.tm_isdst = 0;
  time_t secs = mktime(&local);
  set_result(interp, real_text(static_cast<double>(secs) / 86400.0 + 25569.0));
  return RC_OK;
}

int cmd_sleep(Interp* interp, Words args, void*) {
  // What was written shows before the pause.
  con::flush();
  clk::sleep_ms(read_ms(args.c(1)));
  set_result(interp, "1");
  return RC_OK;
}

int cmd_after(Interp* interp, Words args, void*) {
  int64_t ms = read_ms(args.c(1));
  std::string script;
  for (int i = 2; i < args.size(); i++) {
    std::string_view w = args.view(i);
    if (i > 2) script += ' ';
    if (w.find_first_of(" \t") != std::string_view::npos) {
      script += '{';
      script += w;
      script += '}';
    } else {
      script += w;
    }
  }
  con::flush();
  clk::sleep_ms(ms);
  return eval(interp, script);
}

bool assigned(Interp* interp, std::string_view name) {
  Var* v = get_var(interp, name);
  return v && v->modified;
}

int cmd_vwait(Interp* interp, Words args, void*) {
  int64_t timeout = args.size() > 2 ? read_ms(args.c(2)) : 0;
  if (!assigned(interp, args.view(1))) {
    uint64_t start = clk::monotonic_ms();
    for (;;) {
      clk::sleep_ms(10);
      window_pump_messages();
      if (assigned(interp, args.view(1))) break;
      if (timeout > 0 && clk::monotonic_ms() - start > static_cast<uint64_t>(timeout)) break;
    }
  }
  set_result(interp, "1");
  return RC_OK;
}

// ---- random numbers -------------------------------------------------------------

int cmd_srand(Interp*, Words args, void*) {
  random_mixed_seed(args.size() > 1 ? static_cast<uint32_t>(read_ms(args.c(1))) : 0u);
  return RC_OK;
}

int cmd_rnd(Interp* interp, Words args, void*) {
  int64_t low, high;
  if (!read_bound(interp, args, 1, &low) || !read_bound(interp, args, 2, &high)) return RC_ERROR;
  set_result(interp, int_text(random_range(abs32(low), abs32(high))));
  return RC_OK;
}

int cmd_rnd64(Interp* interp, Words args, void*) {
  int64_t a, b;
  if (!read_bound(interp, args, 1, &a) || !read_bound(interp, args, 2, &b)) return RC_ERROR;
  uint64_t low = abs64(a), high = abs64(b);
  if (low > high) std::swap(low, high);
  uint64_t r;
  if (high <= 0x7FFFFFFFu)
    r = static_cast<uint64_t>(random_range(static_cast<int32_t>(low), static_cast<int32_t>(high)));
  else
    r = random_range64(low, high);
  set_result(interp, int_text(static_cast<int64_t>(r)));
  return RC_OK;
}

int cmd_rndseq(Interp* interp, Words args, void*) {
  int32_t bound[2];
  for (int i = 0; i < 2; i++) {
    uint64_t v = static_cast<uint64_t>(read_decimal(args.view(i + 1)));
    bound[i] = static_cast<int32_t>(v >= 2147483647u ? 2147483647u : v);
  }
  int32_t r = random_range(bound[0], bound[1]);
  for (int redraws = 0; r == layer_state<LastDraws>(interp, LS_TIME).rndseq && redraws < 1000; redraws++) {
    if (bound[0] == bound[1]) break;  // equal bounds never draw: nothing can change
    r = random_range(bound[0], bound[1]);
  }
  layer_state<LastDraws>(interp, LS_TIME).rndseq = r;
  set_result_int(interp, r);
  return RC_OK;
}

char pick(const char* chars) { return chars[random_range(0, static_cast<int32_t>(strlen(chars)) - 1)]; }

char random_letter() {
  char c = static_cast<char>(random_range('A', 'Z'));
  // Setting bit 0x20 turns an ASCII capital into its small letter: 'A' 0x41 becomes 'a' 0x61.
  if (random_range(0, 1)) c = static_cast<char>(c | 0x20);
  return c;
}

// Appends up to `length` characters of the given type; a type 5 draw of 0
// ends the text early.
void random_text(std::string* out, int64_t length, int64_t type) {
  static const char kHexUpper[] = "0123456789ABCDEF";
  static const char kHexLower[] = "0123456789abcdef";
  for (int64_t i = 0; i < length; i++) {
    char c;
    switch (type) {
      case 0: c = random_letter(); break;
      case 1: c = static_cast<char>(random_range('a', 'z')); break;
      case 2: c = static_cast<char>(random_range('A', 'Z')); break;
      case 3: c = static_cast<char>(random_range('0', '9')); break;
      case 5:
        c = static_cast<char>(random_range(0, 255));
        if (c == 0) return;
        break;
      case 6: c = pick(kHexUpper); break;
      case 7: c = static_cast<char>(random_range('0', '1')); break;
      // The upper bound is itself drawn, so '1' needs both draws to favour it and turns up about
      // one time in four.
      case 8: c = static_cast<char>(random_range('0', random_range('0', '1'))); break;
      case 9: c = static_cast<char>(random_range('1', random_range('0', '1'))); break;
      case 10: c = pick(kHexLower); break;
      case 11:
        // Printable ASCII without the space; redrawing on a backquote keeps the other characters
        // equally likely.
        do c = static_cast<char>(random_range(33, 126));
        while (c == '`');
        break;
      case 12:
        c = pick(kHexUpper);
        // Digits sort below 'A' in ASCII and skip the case change.
        if (c >= 'A' && random_range(0, 1)) c = static_cast<char>(c | 0x20);
        break;
      case 13: c = static_cast<char>(random_range('0', '7')); break;
      // The four punctuation marks are listed three times, giving each 3 chances in 74 against 1
      // for a letter or digit.
      case 14: c = pick("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.-:#.-:#.-:#"); break;
      // Leaves out l, B, O and Q.
      case 15: c = pick("abcdefghijkmnopqrstuvwxyzACDEFGHIJKLMNPRSTUVWXYZ0123456789"); break;
      case 16: c = pick("0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ"); break;
      default:  // 4 and every type without its own rule
        // About one character in three is a digit, the rest are letters of either case.
        c = random_range(0, 2) == 2 ? static_cast<char>(random_range('0', '9')) : random_letter();
        break;
    }
    out->push_back(c);
  }
}

// name(subscript) split for element names; false for a plain name.
bool split_element(std::string_view name, std::string_view* array, std::string_view* sub) {
  size_t open = name.find('(');
  // Needs a name, an opening bracket, at least one subscript character and a closing bracket at
  // the end: "a(b)" splits into a and b, while "a()" counts as plain. The views point into name,
  // which must outlive them.
  if (open == std::string_view::npos || open == 0 || name.size() < open + 3 || name.back() != ')') return false;
  *array = name.substr(0, open);
  *sub = name.substr(open + 1, name.size() - open - 2);
  return true;
}

int cmd_randomstr(Interp* interp, Words args, void*) {
  int64_t length = read_decimal(args.view(1));
  int64_t type = args.size() > 2 ? read_decimal(args.view(2)) : 0;
  if (type > 16) type = 16;
  bool nocomplain = false;
  int var_at = 0;  // the word holding the variable's name (0: none)
  for (int i = 3; i < args.size(); i++) {
    if (name_is(args.view(i), "-nocomplain")) {
      nocomplain = true;
    } else if (name_is(args.view(i), "-var") && i + 1 < args.size()) {
      var_at = ++i;
    }
  }
  if (length > 0 && static_cast<uint64_t>(length) > kMaxValueLength) return report_too_long(interp, args.c(0));
  std::string text;
  try {
    random_text(&text, length, type);
  } catch (const std::bad_alloc&) {
    return fail(interp, "%s: Out of memory", args.c(0));
  }
  if (!var_at) {
    set_result(interp, text);
    return RC_OK;
  }
  std::string_view var = args.view(var_at);
  std::string_view array, sub;
  bool element = split_element(var, &array, &sub);
  Var* existing = element ? get_var(interp, array) : get_var(interp, var);
  bool exists = existing != nullptr;
  if (element && existing) {
    std::string ignored;
    exists = array_get_element(interp, array, sub, &ignored);
  }
  if (exists && !nocomplain) return fail(interp, "%s: Variable '%s' exists", args.c(0), args.c(var_at));
  // A constant keeps its value whatever -nocomplain says.
  bool failed = existing && existing->is_const;
  if (!failed)
    failed = element ? array_set_element(interp, array, sub, text) != RC_OK : set_var(interp, var, text) != 0;
  if (failed) {
    fail(interp, "%s: Failed to set '%s'", args.c(0), args.c(var_at));
    set_result(interp, "0");
    return RC_ERROR;
  }
  set_result(interp, "1");
  return RC_OK;
}

int cmd_lrand(Interp* interp, Words args, void*) {
  bool norepeat = false;
  for (int i = 2; i < args.size(); i++) {
    // Any word after the list but -norepeat is a wrong shape: the count
    // report, which the row cannot give since it depends on the words.
    if (!name_is(args.view(i), "-norepeat")) return arg_check(interp, args);
    norepeat = true;
  }
  std::vector<std::string> items = list_split(args.view(1), true);
  if (items.empty()) {
    set_result(interp, "");
    return RC_OK;
  }
  int32_t last = static_cast<int32_t>(items.size() - 1);
  int32_t index = random_range(0, last);
  if (norepeat) {
    // A one-element list never draws, so asking again cannot change it.
    for (int draws = 0; index == layer_state<LastDraws>(interp, LS_TIME).lrand && last > 0 && draws < 10000000; draws++)
      index = random_range(0, last);
    layer_state<LastDraws>(interp, LS_TIME).lrand = index;
  }
  set_result(interp, items[static_cast<size_t>(index)]);
  return RC_OK;
}

const CommandDef kDefs[] = {
    {"after", cmd_after, 3, kAnyWords, "after milliseconds word ?word ...?"},
    {"lrand", cmd_lrand, 2, kAnyWords, "lrand list ?-norepeat?"},
    {"now", cmd_now, 1, kAnyWords, "now ?-ctime?"},
    {"randomstr", cmd_randomstr, 2, kAnyWords, "randomstr length ?type? ?-var name?"},
    {"rnd", cmd_rnd, 3, 3, "rnd low high"},
    {"rnd64", cmd_rnd64, 3, 3, "rnd64 low high"},
    {"rndseq", cmd_rndseq, 3, 3, "rndseq low high"},
    {"sleep", cmd_sleep, 2, 2, "sleep milliseconds"},
    {"srand", cmd_srand, 1, 2, "srand ?seed?"},
    {"ticks", cmd_ticks, 1, kAnyWords, "ticks"},
    {"timer", cmd_timer, 1, kAnyWords, "timer"},
    {"vwait", cmd_vwait, 2, 3, "vwait variable ?timeout?"},
};

}  // namespace

// The table and handlers are local to this file, so the family has to be defined here.
NUVEX_FAMILY(kFamilyTime, kDefs);
