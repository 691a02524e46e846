// Control flow: if, switch, on, while, for, do, loop, floop, foreach, lmap,
// break, continue.
//
// Bodies and conditions are run through eval() with the words the evaluator
// handed us; those stay valid for the whole call, so each loop takes a view
// of them once and passes the same text every pass (the evaluator caches
// parsed texts).
#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/commands.h"
#include "commands/lists.h"
#include "commands/procs.h"
#include "interp/conditions.h"
#include "interp/errors.h"
#include "interp/eval.h"
#include "interp/subcommands.h"
#include "interp/vars.h"
#include "platform/console.h"
#include "support/lists.h"
#include "support/numbers.h"
#include "support/strprintf.h"
#include "support/wildcard.h"

// Keywords (elseif, else, while, until, default) compare without regard to
// ASCII case; options and the "-" fall-through body compare exactly.
namespace {

bool is_fatal(int code) { return code == RC_ERROR || code == RC_EXIT || code == RC_STOP; }

// ---- if ------------------------------------------------------------------------

// The first condition in expression mode: outer CR, LF, tab and space
// trimmed, inner CR and LF removed, then substituted before evaluation.
std::string flatten_condition(std::string_view text) {
  auto outer = [](char c) { return c == '\r' || c == '\n' || c == '\t' || c == ' '; };
  while (!text.empty() && outer(text.front())) text.remove_prefix(1);
  while (!text.empty() && outer(text.back())) text.remove_suffix(1);
  std::string out;
  out.reserve(text.size());
  for (char c : text)
    if (c != '\r' && c != '\n') out.push_back(c);
  return out;
}

// An elseif condition of `if`: command mode tests the result the script
// left, expression mode the expression's value (the raw word).
int elseif_condition(Interp* interp, Words args, int index, bool* holds) {
  if (!interp->sw.expression) {
    interp->result.clear();
    int code = eval_word(interp, args, index);
    *holds = code == RC_OK && numeric_truth(interp->result);
    return code;
  }
  std::optional<std::string> value;
  int code = expr_condition(interp, args.c(0), args[index], &value);
  *holds = value && numeric_truth(*value);
  return code;
}

int cmd_if(Interp* interp, Words args, void*) {
  const int argc = args.size();
  // The row takes 3 or more words; 4 and 7 words (an else or elseif group
  // cut short) are wrong counts too, which no range can say.
  if (argc == 4 || argc == 7) return arg_check(interp, args);
  std::optional<std::string> value;
  bool holds = false;
  if (!interp->sw.expression) {
    int code = elseif_condition(interp, args, 1, &holds);
    if (code != RC_OK) return code;
  } else {
    std::string cond = flatten_condition(args[1]);
    interp->result.clear();
    int code = eval(interp, cond, true);
    if (code != RC_OK) return code;
    if (!interp->result.empty()) {
      std::string substituted = interp->result;
      code = expr_condition(interp, args.c(0), substituted, &value);
      if (code != RC_OK) return code;
      holds = value && numeric_truth(*value);
    }
  }
  if (holds) return eval_word(interp, args, 2);
  if (argc == 3) return RC_OK;
  bool has_else = name_is(args[argc - 2], "else", NameCase::ignore);
  int groups_end = has_else ? argc - 2 : argc;
  for (int i = 3; i < groups_end; i += 3) {
    if (!name_is(args[i], "elseif", NameCase::ignore)) {
      con::write(strprintf("%s: expected 'elseif' / 'else': found '%s' as arg %i...\r\n", args.c(0), args.c(i), i));
      return RC_ERROR;
    }
    // An elseif without its condition or body is a wrong word count.
    if (i + 2 >= groups_end) return arg_check(interp, args);
    int code = elseif_condition(interp, args, i + 1, &holds);
    if (code != RC_OK) return code;
    if (holds) return eval_word(interp, args, i + 2);
  }
  if (has_else) return eval_word(interp, args, argc - 1);
  return RC_OK;
}

// ---- while, for, do ----------------------------------------------------------

int cmd_while(Interp* interp, Words args, void*) {
  const std::string_view cond = args[1], body = args[2];
  // The words stay unchanged for the whole call: both are compiled once.
  const CompiledScript cond_script(interp, cond), body_script(interp, body);
  std::optional<std::string> value;
  for (;;) {
    if (interp->sw.expression) {
      // A failed expression is an error of the loop (its report is already
      // out), not a normal end; exit and stop travel outwards too. No value
      // counts as true.
      int code = eval_condition(interp, args.c(0), cond, &value);
      if (code == RC_ERROR || is_fatal(code)) return code;
      if (value && !integer_truth(*value)) return RC_OK;
    } else {
      // As eval_condition does: the result is cleared first, so an empty
      // condition tests the empty text.
      interp->result.clear();
      int code = eval_compiled(interp, cond_script);
      if (is_fatal(code)) return code;
      if (is_zero_text(interp->result)) return RC_OK;
    }
    int code = eval_compiled(interp, body_script);
    if (code == RC_OK || code == RC_CONTINUE) continue;
    if (code == RC_BREAK) return RC_OK;
    return code;
  }
}

int cmd_for(Interp* interp, Words args, void*) {
  // An empty condition stands for "1" when it runs as a script; the
  // expression engine is always handed the word itself.
  const std::string_view cond_word = args[2];
  const std::string_view cond = cond_word.empty() ? std::string_view("1") : cond_word;
  const std::string_view step = args[3], body = args[4];
  if (eval_word(interp, args, 1) != RC_OK) return fail(interp, "for: Failed to initialise for {%s}", args.c(1));
  // The words stay unchanged for the whole call: each is compiled once.
  const CompiledScript body_script(interp, body), step_script(interp, step), cond_script(interp, cond);
  std::optional<std::string> value;
  for (;;) {
    int code = eval_compiled(interp, body_script);
    if (code == RC_BREAK) return RC_OK;
    if (code != RC_OK && code != RC_CONTINUE) return code;
    if (eval_compiled(interp, step_script) != RC_OK) return fail(interp, "for: Error processing arg 3 (%s)", args.c(3));
    if (interp->sw.expression) {
      code = eval_condition(interp, args.c(0), cond_word, &value);
      if (code != RC_OK) return code;
      if (value && !integer_truth(*value)) return RC_OK;
    } else {
      interp->result.clear();
      code = eval_compiled(interp, cond_script);
      if (code != RC_OK) return code;
      if (!integer_truth(interp->result)) return RC_OK;
    }
  }
}

int cmd_do(Interp* interp, Words args, void*) {
  std::string_view body = args[1], cond = args[2];
  bool until = false;
  if (args.size() == 4) {
    const bool lead_while = name_is(args[1], "while", NameCase::ignore);
    const bool lead_until = name_is(args[1], "until", NameCase::ignore);
    if (lead_while || lead_until) {
      until = lead_until;
      cond = args[2];
      body = args[3];
    } else {
      body = args[1];
      cond = args[3];
      until = name_is(args[2], "until", NameCase::ignore);
    }
  }
  std::optional<std::string> value;
  for (;;) {
    int code = eval(interp, body);
    if (code == RC_CONTINUE) continue;
    if (code == RC_BREAK || code == RC_GOTO) return RC_OK;
    if (code != RC_OK) return code;
    code = eval_condition(interp, args.c(0), cond, &value);
    if (is_fatal(code)) {
      set_result(interp, "0");
      return code;
    }
    bool ends = until ? (value && integer_truth(*value)) : (!value || !integer_truth(*value));
    if (ends) break;
    if (code == RC_RETURN || code == RC_BREAK || code == RC_GOTO) {
      if (interp->sw.expression) set_result(interp, value ? std::string_view(*value) : std::string_view());
      return RC_OK;
    }
  }
  set_result(interp, "1");
  return RC_OK;
}

// ---- loop, floop ---------------------------------------------------------------

// What a counting loop returns once its counter can go no further: the
// body's code as a finished pass would have treated it.
int end_code(int body_code) {
  return body_code == RC_OK || body_code == RC_CONTINUE || body_code == RC_BREAK ? RC_OK : body_code;
}

int loop_counted(Interp* interp, Words args) {
  const int argc = args.size();
  const int64_t count = read_decimal(args[1]);
  const int64_t step = argc == 4 ? read_decimal(args[2]) : 1;
  const bool up = step >= 1;
  const std::string_view body = args[argc - 1];
  int64_t counter = 0;
  for (;;) {
    if (up ? counter >= count : counter <= count) return RC_OK;
    int code = eval(interp, body);
    if (code == RC_BREAK) return RC_OK;
    if (code != RC_OK && code != RC_CONTINUE) return code;
    // A counter that would leave the 64-bit range has passed the count.
    if (__builtin_add_overflow(counter, step, &counter)) return RC_OK;
  }
}

int loop_variable(Interp* interp, Words args) {
  const int argc = args.size();
  const std::string_view name = args[1];
  const int64_t start = read_decimal(args[2]);
  const int64_t end = read_decimal(args[3]);
  const bool has_step = argc >= 6;
  int64_t step = has_step ? read_decimal(args[4]) : 1;
  if (step == 0) return fail(interp, "%s: Invalid zero increment", args.c(0));
  bool up;
  if (start <= end) {
    up = step > 0;
  } else if (step < 0) {
    up = false;
  } else if (has_step) {
    return fail(interp, "%s: Invalid decrement %lld", args.c(0), static_cast<long long>(step));
  } else {
    step = -1;
    up = false;
  }
  const std::string_view body = args[argc - 1];
  int64_t counter = start;
  for (;;) {
    int rc = set_var(interp, name, int_text(counter));
    if (rc != RC_OK) return RC_ERROR;
    if (up ? counter >= end : counter <= end) return rc;
    int code = eval(interp, body);
    // The body may move the loop on through the variable.
    if (Var* v = get_var(interp, name); v && !v->value.empty()) counter = read_decimal(v->value);
    if (__builtin_add_overflow(counter, step, &counter)) return end_code(code);
    if (code == RC_OK || code == RC_CONTINUE) continue;
    if (code == RC_BREAK) return RC_OK;
    return code;
  }
}

int cmd_loop(Interp* interp, Words args, void*) {
  if (args.size() <= 4) return loop_counted(interp, args);
  return loop_variable(interp, args);
}

int cmd_floop(Interp* interp, Words args, void*) {
  const int argc = args.size();
  const std::string_view name = args[1];
  const double start = read_real(args[2]);
  const double end = read_real(args[3]);
  double step = argc >= 6 ? read_real(args[4]) : 1.0;
  if (step == 0.0) return fail(interp, "%s: Invalid zero increment", args.c(0));
  if (start > end) step = -1.0;
  const bool up = step > 0;
  const std::string_view body = args[argc - 1];
  double counter = start;
  std::string text;
  for (;;) {
    assign_real(text, counter);
    int rc = set_var(interp, name, text);
    if (rc != RC_OK) return RC_ERROR;
    if (up ? counter >= end : counter <= end) return rc;
    int code = eval(interp, body);
    if (Var* v = get_var(interp, name); v && !v->value.empty()) counter = read_real(v->value);
    double next = counter + step;
    // A step lost to rounding (or an infinite counter) can never reach the
    // end: the loop is over.
    if (next == counter || std::isnan(next)) return end_code(code);
    counter = next;
    if (code == RC_OK || code == RC_CONTINUE) continue;
    if (code == RC_BREAK) return RC_OK;
    return code;
  }
}

// ---- foreach, lmap -------------------------------------------------------------

int cmd_foreach(Interp* interp, Words args, void*) {
  const int argc = args.size();
  const int nwords = argc - 2;
  if (nwords % 2 != 0) {
    con::write(strprintf("%s requires matching pairs of lvalue and rvalue (%i found)\r\n", args.c(0), nwords));
    return RC_ERROR;
  }
  // Both lists of a pair are read through their list readings; the body
  // may change the variables they came from, so the readings hold their
  // buffers.
  struct Pair {
    ListRef vars, values;
    size_t pos = 0;
  };
  std::vector<Pair> pairs;
  pairs.reserve(static_cast<size_t>(nwords / 2));
  size_t max_vars = 0, max_values = 0, passes = 0;
  for (int k = 0; k < nwords / 2; k++) {
    pairs.push_back({held_word_list(interp, args[1 + 2 * k]), held_word_list(interp, args[2 + 2 * k]), 0});
    max_vars = std::max(max_vars, pairs.back().vars.size());
    max_values = std::max(max_values, pairs.back().values.size());
    // Passes: the largest value count over the largest variable count,
    // rounded up; while no pair has a variable there is nothing to count.
    if (max_vars > 0) passes = std::max(passes, (max_values + max_vars - 1) / max_vars);
  }
  const std::string_view body = args[argc - 1];
  // Every pass runs, and in every pass each variable of each pair is set:
  // to the empty text once its value list is used up. A variable is never
  // left holding the value of an earlier pass, and a long value list of one
  // pair never loses passes to a short one of another.
  for (size_t pass = 0; pass < passes; pass++) {
    for (Pair& p : pairs) {
      for (size_t v = 0; v < p.vars.size(); v++) {
        std::string_view value = p.pos < p.values.size() ? p.values.at(p.pos) : std::string_view();
        if (set_var(interp, p.vars.at(v), value) != RC_OK) return RC_ERROR;
        p.pos++;
      }
    }
    int code = eval(interp, body);
    if (code == RC_OK || code == RC_CONTINUE) continue;
    if (code == RC_BREAK) return RC_OK;
    return code;
  }
  return RC_OK;
}

int cmd_lmap(Interp* interp, Words args, void*) {
  // The lambda may change the variable the list came from: the reading
  // holds its buffer.
  TokenList elements = word_tokens(interp, args[2], true);
  ListWriter out;
  for (size_t i = 0; i < elements.size(); i++) {
    WordArray words("apply", args[1], elements.at(i));
    if (apply_words(interp, words) == RC_ERROR) return RC_ERROR;
    out.element(interp->result);
  }
  if (out.text().empty())
    set_result(interp, "{}");
  else
    set_list_result(interp, out);
  return RC_OK;
}

// ---- on ------------------------------------------------------------------------

int cmd_on(Interp* interp, Words args, void*) {
  const int argc = args.size();
  int64_t index = read_decimal(args[1]);
  if (index < 1) index = 1;
  std::optional<std::string_view> chosen;
  if (index <= argc - 2) {
    int pos = static_cast<int>(index) + 1;
    if (name_is(args[pos], "-default")) {
      // Skip the "-default" pair: the body after it, else the default body.
      if (pos + 2 < argc)
        chosen = args.view(pos + 2);
      else if (pos + 1 < argc)
        chosen = args.view(pos + 1);
      else
        chosen = std::string_view();
    } else {
      chosen = args.view(pos);
    }
  } else {
    for (int i = argc - 2; i >= 3 && !chosen; i--)
      if (name_is(args[i], "-default")) chosen = args.view(i + 1);
    if (!chosen) {
      // This report ends with a bare line feed, so it carries its own
      // location text.
      report_error(interp, "%s: Jump %s out of range (%i case) and no default case was found) at level %i in %s\n",
                   args.c(0), args.c(1), argc - 2, cur_level(interp), proc_name(interp));
      return RC_ERROR;
    }
  }
  set_var(interp, "this", args[1]);
  if (chosen->empty()) return RC_OK;
  return eval(interp, *chosen);
}

// ---- break, continue -----------------------------------------------------------

// One handler for both: word 0 as written says which (any other name, a
// "::" form or an alias, does nothing).
int cmd_break_continue(Interp*, Words args, void*) {
  if (name_is(args[0], "break")) return RC_BREAK;
  if (name_is(args[0], "continue")) return RC_CONTINUE;
  return RC_OK;
}

// ---- switch --------------------------------------------------------------------

// Cuts the braced case list of `switch` into pattern and body words.
std::vector<std::string> split_cases(std::string_view t) {
  auto white = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  std::vector<std::string> out;
  size_t i = 0;
  const size_t n = t.size();
  for (;;) {
    while (i < n && white(t[i])) i++;
    if (i >= n) break;
    std::string w;
    char c = t[i];
    if (c == '{') {
      int depth = 1;
      size_t j = i + 1;
      for (; j < n; j++) {
        if (t[j] == '{')
          depth++;
        else if (t[j] == '}' && --depth == 0)
          break;
      }
      w.assign(t.substr(i + 1, j - i - 1));
      i = j < n ? j + 1 : n;
      if (w.empty()) w = "{}";
    } else if (c == '"') {
      size_t j = i + 1;
      while (j < n && !(t[j] == '"' && t[j - 1] != '\\')) j++;
      w.assign(t.substr(i + 1, j - i - 1));
      i = j < n ? j + 1 : n;
      // Characters right after the closing quote belong to the word; a
      // further quote that ends it is dropped.
      for (; i < n && !white(t[i]); i++) {
        if (t[i] == '"' && (i + 1 >= n || t[i + 1] == ' ' || t[i + 1] == '\t')) continue;
        w.push_back(t[i]);
      }
      if (w.empty()) w = "{}";
    } else if (c == '[') {
      int depth = 1;
      size_t j = i + 1;
      for (; j < n; j++) {
        if (t[j] == '[')
          depth++;
        else if (t[j] == ']' && --depth == 0)
          break;
      }
      j = j < n ? j + 1 : n;
      while (j < n && !white(t[j])) j++;
      w.assign(t.substr(i, j - i));
      i = j;
    } else {
      size_t j = i;
      while (j < n && !white(t[j])) j++;
      w.assign(t.substr(i, j - i));
      i = j;
    }
    out.push_back(std::move(w));
  }
  return out;
}

// Equality of two decimal integers of any length (as is_decimal_integer
// accepts them), exact where a 64-bit reading would saturate.
bool integers_equal(std::string_view a, std::string_view b) {
  auto norm = [](std::string_view t, bool* neg) {
    size_t i = 0;
    while (i < t.size() && (t[i] == ' ' || t[i] == '\t')) i++;
    *neg = false;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) *neg = t[i++] == '-';
    while (i + 1 < t.size() && t[i] == '0') i++;
    std::string_view digits = t.substr(i);
    if (digits == "0") *neg = false;
    return digits;
  };
  bool na, nb;
  std::string_view da = norm(a, &na), db = norm(b, &nb);
  return na == nb && da == db;
}

bool case_matches(std::string_view cmp, std::string_view value, bool glob, bool nocase) {
  if (is_real_text(cmp) || is_real_text(value)) return read_real(cmp) == read_real(value);
  if (is_decimal_integer(cmp) && is_decimal_integer(value)) return integers_equal(cmp, value);
  if (glob) return wildcard_match(cmp, value, nocase);
  return name_is(cmp, value, nocase ? NameCase::ignore : NameCase::exact);
}

int run_case_body(Interp* interp, std::string_view body, std::string_view value) {
  interp->result.clear();
  int code = body == "{}" ? RC_OK : eval(interp, body);
  if ((interp->subst_code != 0 || interp->result.empty()) && !value.empty()) set_result(interp, value);
  return code == RC_RETURN ? RC_OK : code;
}

int cmd_switch(Interp* interp, Words args, void*) {
  const int argc = args.size();
  bool glob = false, nocase = false, eval_patterns = false;
  std::vector<int> operands;
  for (int i = 1; i < argc; i++) {
    const Text& w = args[i];
    if (name_is(w, "--")) continue;
    if (name_is(w, "-glob")) {
      glob = true;
      eval_patterns = false;
    } else if (name_is(w, "-exact")) {
      glob = false;
      eval_patterns = false;
    } else if (name_is(w, "-nocase")) {
      nocase = true;
    } else if (name_is(w, "-eval")) {
      eval_patterns = true;
      glob = false;
    } else {
      operands.push_back(i);
    }
  }
  std::vector<std::string> split;
  std::vector<std::string_view> cases;
  if (operands.size() < 3) {
    if (operands.size() < 2) {
      interp->result.clear();
      return fail(interp, "switch: Invalid argument count");
    }
    split = split_cases(args[operands[1]]);
    cases.assign(split.begin(), split.end());
  } else {
    // Pattern and body words given apart must come in pairs: a count rule
    // that depends on which words are options, so no row can hold it.
    if (operands.size() % 2 == 0) return arg_check(interp, args);
    for (size_t k = 1; k < operands.size(); k++) cases.emplace_back(args[operands[k]]);
  }
  const std::string_view value = args[operands[0]];
  set_var(interp, "this", value);
  if (cases.size() % 2 != 0)
    return fail(interp, "%s: Error: Odd number of switch argument pairs (%li)", args.c(0),
                static_cast<long>(cases.size()));
  const size_t n = cases.size();
  bool falling = false;
  std::string cmp_store;
  for (size_t i = 0; i < n; i += 2) {
    const std::string_view pattern = cases[i], body = cases[i + 1];
    if (name_is(pattern, "default", NameCase::ignore)) {
      if (i + 2 == n) {
        if (body.empty() || body == "{}") {
          interp->result.clear();
          return RC_OK;
        }
        return run_case_body(interp, body, value);
      }
      interp->result.clear();
      // This report ends with a bare line feed, so it carries its own
      // location text.
      report_error(interp, "switch: default statement must appear last at level %i in %s\n", cur_level(interp),
                   proc_name(interp));
      return RC_ERROR;
    }
    std::string_view cmp;
    bool can_match = true;
    if (glob) {
      cmp = pattern;
    } else if (pattern.size() >= 2 && pattern[0] == '$') {
      Var* v = get_var(interp, pattern.substr(1));
      if (v) {
        cmp_store = v->value;
        cmp = cmp_store;
      } else {
        can_match = false;
      }
    } else if (body == "-" && pattern == value) {
      // Fall through: the next pair is made to match.
      if (i + 2 < n) cases[i + 2] = value;
      continue;
    } else if (eval_patterns) {
      std::optional<std::string> result;
      int code = expr_condition(interp, args.c(0), pattern, &result);
      if (code == RC_ERROR) return RC_ERROR;
      if (is_fatal(code)) return code;
      cmp_store = result.value_or(std::string());
      cmp = cmp_store;
    } else {
      cmp = pattern;
    }
    if (!can_match || cmp.empty() || interp->subst_code != 0) continue;
    if (!falling && !case_matches(cmp, value, glob, nocase)) continue;
    if (body == "-") {
      falling = true;
      continue;
    }
    return run_case_body(interp, body, value);
  }
  interp->result.clear();
  return fail(interp, "switch: No matching case for '%.*s'", static_cast<int>(value.size()), value.data());
}

const CommandDef kDefs[] = {
    {"if", cmd_if, 3, kAnyWords, "if cond body ?elseif cond body ...? ?else body?"},
    {"switch", cmd_switch, 3, kAnyWords, "switch ?options? value {pattern body ...}"},
    {"on", cmd_on, 3, kAnyWords, "on index body ?body ...? ?-default body?"},
    {"while", cmd_while, 3, 3, "while cond body"},
    {"for", cmd_for, 5, 5, "for init cond step body"},
    {"do", cmd_do, 3, kAnyWords, "do body ?while|until? cond"},
    {"loop", cmd_loop, 3, kAnyWords, "loop var start end ?step? body"},
    {"floop", cmd_floop, 5, kAnyWords, "floop var start end ?step? body"},
    {"foreach", cmd_foreach, 4, kAnyWords, "foreach varList list ?varList list ...? body"},
    {"lmap", cmd_lmap, 3, kAnyWords, "lmap lambda list"},
    {"break", cmd_break_continue, 1, 1, "break"},
    {"continue", cmd_break_continue, 1, 1, "continue"},
};

}  // namespace

NUVEX_FAMILY(kFamilyControl, kDefs);
