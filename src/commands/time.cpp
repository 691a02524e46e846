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
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/window_link.h"
#include "support/lists.h"
#include "support/numbers.h"
#include "support/random.h"
#include "support/text.h"

namespace {

// Serves script commands that read clocks, pause, wait for a variable and draw random values, each
// handler taking the interpreter and its words and leaving its answer in the interpreter's result.
// Numeric words are parsed first, then passed to the clock or random helpers. The draws that avoid
// repeating themselves keep their previous value in per-interpreter state, so separate
// interpreters do not affect each other. Waiting blocks the caller: a delayed script runs inside
// the same call, once the pause is over.
#define LVL cur_level(interp), proc_name(interp)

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

// On false the error has already been reported, so callers just return RC_ERROR.
bool read_bound(Interp* interp, char** argv, int i, int64_t* out) {
  if (read_int_checked(argv[i], out)) return true;
  report_error(interp, "%s: Unknown type %s at level %i in %s\r\n", argv[0], argv[i], LVL);
  return false;
}

// ---- clocks and waiting -------------------------------------------------------

int cmd_timer(Interp* interp, int, char**, void*) {
  // A monotonic count is unaffected by changes to the system date, so scripts should use the
  // difference between two readings, not one reading as a time of day.
  set_result(interp, uint_text(clk::monotonic_ms()));
  return RC_OK;
}

int cmd_ticks(Interp* interp, int, char**, void*) {
  set_result(interp, uint_text(clk::monotonic_ms()));
  return RC_OK;
}

int cmd_now(Interp* interp, int argc, char** argv, void*) {
  time_t t = time(nullptr);
  if (argc > 1 && strcmp(argv[1], "-ctime") == 0) {
    set_result(interp, int_text(static_cast<int64_t>(t)));
    return RC_OK;
  }
  // Local calendar time, converted back to seconds with daylight saving
  // off, as an OLE day number (days since 30 December 1899).
  tm local{};
  localtime_r(&t, &local);
  // With the flag forced to 0, mktime takes the clock fields as standard time. While a one-hour
  // daylight saving applies, the result is therefore 3600 seconds above t.
  local.tm_isdst = 0;
  time_t secs = mktime(&local);
  // 25569 is the day number of 1 January 1970. For example, 43200 seconds is half a day and gives
  // 25569.5.
  set_result(interp, real_text(static_cast<double>(secs) / 86400.0 + 25569.0));
  return RC_OK;
}

int cmd_sleep(Interp* interp, int argc, char** argv, void*) {
  if (argc != 2) return arg_check(interp, argc, argv);
  // What was written shows before the pause.
  con::flush();
  // A word that does not start with a number reads as 0.
  clk::sleep_ms(read_ms(argv[1]));
  set_result(interp, "1");
  return RC_OK;
}

// The script is put together before the pause and evaluated after it, and the command's return
// code is the script's own.
int cmd_after(Interp* interp, int argc, char** argv, void*) {
  if (argc < 3) return arg_check(interp, argc, argv);
  int64_t ms = read_ms(argv[1]);
  std::string script;
  for (int i = 2; i < argc; i++) {
    if (i > 2) script += ' ';
    if (strpbrk(argv[i], " \t")) {
      script += '{';
      script += argv[i];
      script += '}';
    } else {
      script += argv[i];
    }
  }
  con::flush();
  clk::sleep_ms(ms);
  return eval(interp, script);
}

// A variable that does not exist yet counts as not assigned, so a script may wait for one to be
// created.
bool assigned(Interp* interp, const char* name) {
  Var* v = get_var(interp, name);
  return v && v->modified;
}

// Returns at once if the variable's modified flag is already set; the flag is read here but not
// cleared. The result is 1 after an assignment and after a timeout alike, so a script must check
// the variable to tell them apart.
int cmd_vwait(Interp* interp, int argc, char** argv, void*) {
  if (argc < 2 || argc > 3) return arg_check(interp, argc, argv);
  int64_t timeout = argc > 2 ? read_ms(argv[2]) : 0;
  if (!assigned(interp, argv[1])) {
    uint64_t start = clk::monotonic_ms();
    for (;;) {
      clk::sleep_ms(10);
      // Messages are pumped on every pass so that windows can still respond, and perhaps set the
      // variable, during the wait.
      window_pump_messages();
      if (assigned(interp, argv[1])) break;
      // A timeout of zero or less means no limit. The time is checked only after each 10 ms sleep,
      // so a limit of 25 ends on about the third pass.
      if (timeout > 0 && clk::monotonic_ms() - start > static_cast<uint64_t>(timeout)) break;
    }
  }
  set_result(interp, "1");
  return RC_OK;
}

// ---- random numbers -------------------------------------------------------------

int cmd_srand(Interp* interp, int argc, char** argv, void*) {
  if (argc > 2) return arg_check(interp, argc, argv);
  // Only the low 32 bits of the seed count: 4294967297 seeds the same as 1.
  random_mixed_seed(argc > 1 ? static_cast<uint32_t>(read_ms(argv[1])) : 0u);
  return RC_OK;
}

int cmd_rnd(Interp* interp, int argc, char** argv, void*) {
  if (argc != 3) return arg_check(interp, argc, argv);
  int64_t low, high;
  if (!read_bound(interp, argv, 1, &low) || !read_bound(interp, argv, 2, &high)) return RC_ERROR;
  // Signs are dropped before drawing, so bounds of -5 and 10 draw between 5 and 10.
  set_result(interp, int_text(random_range(abs32(low), abs32(high))));
  return RC_OK;
}

int cmd_rnd64(Interp* interp, int argc, char** argv, void*) {
  if (argc != 3) return arg_check(interp, argc, argv);
  int64_t a, b;
  if (!read_bound(interp, argv, 1, &a) || !read_bound(interp, argv, 2, &b)) return RC_ERROR;
  uint64_t low = abs64(a), high = abs64(b);
  // Dropping the sign can reverse the order: -20 and 5 become 20 and 5, then 5 and 20.
  if (low > high) std::swap(low, high);
  uint64_t r;
  // Testing high is enough, since low is no larger after the swap; both then fit the 32-bit
  // generator.
  if (high <= 0x7FFFFFFFu)
    r = static_cast<uint64_t>(random_range(static_cast<int32_t>(low), static_cast<int32_t>(high)));
  else
    r = random_range64(low, high);
  set_result(interp, int_text(static_cast<int64_t>(r)));
  return RC_OK;
}

int cmd_rndseq(Interp* interp, int argc, char** argv, void*) {
  if (argc != 3) return arg_check(interp, argc, argv);
  int32_t bound[2];
  for (int i = 0; i < 2; i++) {
    // The unsigned cast makes a negative bound huge, so -1 is held at 2147483647, just as
    // 5000000000 is.
    uint64_t v = static_cast<uint64_t>(read_decimal(argv[i + 1]));
    bound[i] = static_cast<int32_t>(v >= 2147483647u ? 2147483647u : v);
  }
  int32_t r = random_range(bound[0], bound[1]);
  // Redraws while the value equals the previous result, but gives up after 1000 tries and then
  // accepts the repeat.
  for (int redraws = 0; r == layer_state<LastDraws>(interp, LS_TIME).rndseq && redraws < 1000; redraws++) {
    if (bound[0] == bound[1]) break;  // equal bounds never draw: nothing can change
    r = random_range(bound[0], bound[1]);
  }
  layer_state<LastDraws>(interp, LS_TIME).rndseq = r;
  set_result_int(interp, r);
  return RC_OK;
}

// chars must not be empty. A character listed more than once is proportionally more likely.
char pick(const char* chars) {
  return chars[random_range(0, static_cast<int32_t>(strlen(chars)) - 1)];
}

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

int cmd_randomstr(Interp* interp, int argc, char** argv, void*) {
  if (argc < 2) return arg_check(interp, argc, argv);
  int64_t length = read_decimal(argv[1]);
  int64_t type = argc > 2 ? read_decimal(argv[2]) : 0;
  // Only the top is capped, so 99 acts as 16 while a negative type falls to the default rule.
  if (type > 16) type = 16;
  bool nocomplain = false;
  const char* var = nullptr;
  // Options are looked for after the type word, so a type must be given to use them. Unknown words
  // are ignored, as is a final -var with no name after it.
  for (int i = 3; i < argc; i++) {
    if (strcmp(argv[i], "-nocomplain") == 0) {
      nocomplain = true;
    } else if (strcmp(argv[i], "-var") == 0 && i + 1 < argc) {
      var = argv[++i];
    }
  }
  // Refused before any character is drawn. A zero or negative length passes and yields an empty
  // text.
  if (length > 0 && static_cast<uint64_t>(length) > kMaxValueLength) return report_too_long(interp, argv[0]);
  std::string text;
  try {
    random_text(&text, length, type);
  } catch (const std::bad_alloc&) {
    report_error(interp, "%s: Out of memory at level %i in %s\r\n", argv[0], LVL);
    return RC_ERROR;
  }
  if (!var) {
    set_result(interp, text);
    return RC_OK;
  }
  std::string_view array, sub;
  bool element = split_element(var, &array, &sub);
  // For an element this is the array variable, which is also what the constant check below looks
  // at.
  Var* existing = element ? get_var(interp, array) : get_var(interp, var);
  bool exists = existing != nullptr;
  if (element && existing) {
    std::string ignored;
    // An existing array does not block the command; only the element itself counts as existing.
    exists = array_get_element(interp, array, sub, &ignored);
  }
  if (exists && !nocomplain) {
    report_error(interp, "%s: Variable '%s' exists at level %i in %s\r\n", argv[0], var, LVL);
    return RC_ERROR;
  }
  // A constant keeps its value whatever -nocomplain says.
  bool failed = existing && existing->is_const;
  if (!failed) failed = element ? array_set_element(interp, array, sub, text) != RC_OK : set_var(interp, var, text) != 0;
  if (failed) {
    report_error(interp, "%s: Failed to set '%s' at level %i in %s\r\n", argv[0], var, LVL);
    set_result(interp, "0");
    return RC_ERROR;
  }
  set_result(interp, "1");
  return RC_OK;
}

int cmd_lrand(Interp* interp, int argc, char** argv, void*) {
  if (argc < 2) return arg_check(interp, argc, argv);
  bool norepeat = false;
  for (int i = 2; i < argc; i++) {
    if (strcmp(argv[i], "-norepeat") != 0) return arg_check(interp, argc, argv);
    norepeat = true;
  }
  std::vector<std::string> items = list_split(argv[1], true);
  // Returning here also keeps the size minus one below from wrapping around.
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
    // What is remembered is the position, not the text or the list. Equal items at different
    // positions can follow each other, and a call with another list avoids the same position too.
    layer_state<LastDraws>(interp, LS_TIME).lrand = index;
  }
  set_result(interp, items[static_cast<size_t>(index)]);
  return RC_OK;
}

const CommandDef kDefs[] = {
    {"after", cmd_after},   {"lrand", cmd_lrand},         {"now", cmd_now},     {"randomstr", cmd_randomstr},
    {"rnd", cmd_rnd},       {"rnd64", cmd_rnd64},         {"rndseq", cmd_rndseq}, {"sleep", cmd_sleep},
    {"srand", cmd_srand},   {"ticks", cmd_ticks},         {"timer", cmd_timer}, {"vwait", cmd_vwait},
};

}  // namespace

// The table and handlers are local to this file, so the family has to be defined here.
NUVEX_FAMILY(kFamilyTime, kDefs);
