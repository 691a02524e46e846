// Assignment and small value commands: append, let, swap, ., index, item,
// range.
#include "commands/commands.h"
#include "commands/variables.h"
#include "expr/expr.h"
#include "interp/arrays.h"
#include "interp/errors.h"
#include "interp/subcommands.h"
#include "interp/vars.h"
#include "support/numbers.h"
#include "support/text.h"

namespace {

// Store a new value in every variable a plain variable links to.
void copy_to_links(Var* v) {
  // The walk starts at v->link, so a variable without a link changes nothing here. The final text
  // must already be in v->value, since value and length are both taken from it.
  for (Var* l = v->link; l; l = l->link) {
    l->value = v->value;
    l->length = static_cast<int>(l->value.size());
    l->modified = true;
  }
}

// ---- append -------------------------------------------------------------------

// The bytes words first..last-1 add, saturating so the sum never wraps.
size_t added_length(Words args, int first, int last) {
  // Gives kMaxValueLength + 1 as soon as the words together pass the limit, so a caller can test
  // the sum with value_fits before growing a value. The loop leaves at that point, which keeps
  // total within the limit whenever kMaxValueLength - total is worked out; otherwise that unsigned
  // subtraction could wrap.
  size_t total = 0;
  for (int i = first; i < last; i++) {
    size_t n = args[i].size();
    total = n > kMaxValueLength - total ? kMaxValueLength + 1 : total + n;
    if (total > kMaxValueLength) break;
  }
  return total;
}

// Appends words first..last-1 to one array element: reads its text, builds the longer value in a
// local string and stores it whole. An element the lookup does not find ends the command with
// RC_ERROR before anything is written.
int append_element(Interp* interp, const char* cmd, std::string_view name, int first, int last, Words args) {
  std::string_view array;
  std::string sub;
  size_t open = name.find('(');
  size_t close = name.find(')');
  // The closing parenthesis must stand at least two bytes after the opening one, which refuses an
  // empty subscript: "a()" has open 1 and close 2, below 3, while "a(x)" has close 3 and passes.
  if (close == std::string_view::npos || close < open + 2 || !split_element_name(name, &array, &sub))
    return fail(interp, "%s: Exception", cmd);
  Var* v = get_var(interp, array, -1);
  if (!v || (v->kind != VK_ARRAY && v->kind != VK_AUTO))
    return fail(interp, "%s: Variable '%.*s' can't store an array", cmd, (int)array.size(), array.data());
  Var* owner = array_target(v);
  std::string value;
  if (!array_lookup(owner, sub, &value)) return RC_ERROR;
  // Checked before the local copy grows, so a refused append leaves the element as it was.
  if (!value_fits(value.size(), added_length(args, first, last))) return report_too_long(interp, cmd);
  for (int i = first; i < last; i++) value += args.view(i);
  int code = array_set_element_var(interp, owner, sub, value);
  // Marks v and the variables along its chain of links, whatever code the setter gave.
  for (Var* a = v; a; a = a->link) a->modified = true;
  return code;
}

int cmd_append(Interp* interp, Words args, void*) {
  const char* cmd = args.c(0);
  int last = args.size();
  bool want_result = false;
  // "-return" counts only as the last word. `append x -return` thus adds nothing and gives the
  // present value of x.
  if (name_is(args.view(last - 1), "-return")) {
    want_result = true;
    last--;
  }
  std::string_view name = args.view(1);
  if (name.find('(') != std::string_view::npos) return append_element(interp, cmd, name, 2, last, args);
  Var* v = get_var(interp, name, -1);
  if (!v) {
    // set_var gives a code and not the variable, so a second lookup fetches the new one; finding
    // none still means it could not be created.
    set_var(interp, name, "");
    v = get_var(interp, name, -1);
    if (!v) {
      set_result(interp, "");
      return RC_ERROR;
    }
  }
  if (v->link && v->has_subscript) {
    // A link to one array element: the element is written through the
    // internal setter, which keeps the array and the link in step.
    if (!value_fits(v->value.size(), added_length(args, 2, last))) return report_too_long(interp, cmd);
    std::string value = v->value;
    for (int i = 2; i < last; i++) value += args.view(i);
    int code = set_var(interp, name, value) == 0 ? RC_OK : RC_ERROR;
    set_result(interp, want_result ? std::string_view(value) : std::string_view());
    return code;
  }
  // The value grows in place; only links get a copy.
  if (!value_fits(v->value.size(), added_length(args, 2, last))) return report_too_long(interp, cmd);
  for (int i = 2; i < last; i++) v->value += args.view(i);
  // Growing the string in place does not touch length, so it is refreshed by hand before
  // copy_to_links passes the value on.
  v->length = static_cast<int>(v->value.size());
  v->modified = true;
  copy_to_links(v);
  if (want_result)
    set_result(interp, v->value);
  else
    interp->result.clear();
  return RC_OK;
}

// ---- let ----------------------------------------------------------------------

bool is_let_operator(std::string_view w) {
  // These words split a let command into targets and value, so a target after the first cannot
  // bear one of these names.
  for (std::string_view op : {"=", ":=", "++", "--", "+=", "-="})
    if (name_is(w, op)) return true;
  return false;
}

// The words of a ":=" assignment joined as a list.
std::string let_list(Words words) {
  // A single word is kept exactly as it came, braces included. With several, one outer pair of
  // braces is taken off and put back only around text holding a space or tab: the words "{a b}",
  // "c" and "{d}" give "{a b} c d".
  if (words.size() == 1) return words[0].str();
  std::string out;
  for (int i = 0; i < words.size(); i++) {
    std::string_view w = words.view(i);
    if (w.size() >= 2 && w.front() == '{' && w.back() == '}') w = w.substr(1, w.size() - 2);
    if (i) out.push_back(' ');
    if (w.find_first_of(" \t") != std::string_view::npos) {
      out.push_back('{');
      out.append(w);
      out.push_back('}');
    } else {
      out.append(w);
    }
  }
  return out;
}

// The value of a "$name" or "$name(subscript)" word ("" when there is none).
std::string let_reference(Interp* interp, std::string_view ref) {
  std::string value;
  std::string_view array;
  std::string sub;
  if (ref.find('(') != std::string_view::npos && split_element_name(ref, &array, &sub)) {
    array_get_element(interp, array, sub, &value);
    return value;
  }
  Var* v = get_var(interp, ref, -1);
  // Only a plain variable yields its text; a name of another kind reads as empty, just like a
  // missing one.
  if (v && v->kind == VK_AUTO) value = v->value;
  return value;
}

int cmd_let(Interp* interp, Words args, void*) {
  const int argc = args.size();
  int op_at = -1;
  // Word 1 is taken as a target even if it looks like an operator. The first operator after it
  // ends the targets, and the words behind it make up the value.
  for (int i = 2; i < argc; i++)
    if (is_let_operator(args.view(i))) {
      op_at = i;
      break;
    }
  // Which word is the operator decides the count, so the row holds only the
  // fewest words.
  if (op_at < 0) return arg_check(interp, args);
  std::string_view op = args.view(op_at);
  bool step = op == "++" || op == "--";
  bool accumulate = op == "+=" || op == "-=";
  // The first character of the operator gives the direction: "--" and "-=" count down, the others
  // up.
  int sign = op[0] == '-' ? -1 : 1;

  std::string value;
  int code = RC_OK;
  int rest = argc - op_at - 1;
  if (rest > 0) {
    Words words = args.from(op_at + 1);
    // A reference uses its first word only; words after it are ignored.
    if (words[0].front() == '$') {
      value = let_reference(interp, words.view(0).substr(1));
    } else if (op == ":=") {
      value = let_list(words);
    } else {
      std::string text;
      // The words are joined without spaces, so `let a b = 1 + 2` evaluates "1+2" once and stores
      // that one result in both a and b.
      for (int i = 0; i < rest; i++) text += words.view(i);
      code = evaluate_expression(interp, text, &value);
      // A failed expression has been reported; no target is touched.
      if (code == RC_ERROR) return code;
    }
  }

  // A skipped target sets no result, so the old one is cleared first. Otherwise the result is that
  // of the last target written.
  interp->result.clear();
  for (int t = 1; t < op_at; t++) {
    std::string_view name = args.view(t);
    std::string_view array;
    std::string sub;
    if (name.find('(') != std::string_view::npos && split_element_name(name, &array, &sub)) {
      if (step) {
        std::string current;
        // A missing element is skipped, whereas a missing plain variable counts from 0, so `let n
        // ++` stores 1 in a new n.
        if (!array_get_element(interp, array, sub, &current)) continue;
        NumText n = int_text(wrap_add(read_int(current), sign));
        if (array_set_element(interp, array, sub, n) != RC_OK) return RC_ERROR;
        set_result(interp, n);
      } else {
        // A failed store ends the command at once; targets written before it keep their new
        // values.
        if (array_set_element(interp, array, sub, value) != RC_OK) return RC_ERROR;
        set_result(interp, value);
      }
      continue;
    }
    if (step) {
      Var* v = get_var(interp, name, -1);
      NumText n = int_text(wrap_add(v ? read_int(v->value) : 0, sign));
      if (set_var(interp, name, n) != 0) return RC_ERROR;
      set_result(interp, n);
    } else if (accumulate) {
      std::string delta;
      // The amount is the last word alone, evaluated again for each target because an earlier
      // target may be part of it. A failed or empty amount skips the target.
      if (evaluate_expression(interp, args.view(argc - 1), &delta) != RC_OK || delta.empty()) continue;
      Var* v = get_var(interp, name, -1);
      double sum = v ? read_real(v->value) + sign * read_real(delta) : 0.0;
      std::string text;
      assign_real_format(text, "%f", sum);
      if (set_var(interp, name, text) != 0) return RC_ERROR;
      set_result(interp, text);
    } else {
      if (set_var(interp, name, value) != 0) return RC_ERROR;
      set_result(interp, value);
    }
  }
  return code;
}

// ---- swap -----------------------------------------------------------------------

// Its reports quote the procedure name, so they are not fail()'s form.
int cmd_swap(Interp* interp, Words args, void*) {
  Var* a = get_var(interp, args.view(1), -1);
  Var* b = get_var(interp, args.view(2), -1);
  if (!a || !b) {
    // When both variables are missing, the first name is the one reported.
    report_error(interp, "%s: Variable '%s' not found at level %i in '%s'\r\n", args.c(0), args.c(a ? 2 : 1),
                 cur_level(interp), proc_name(interp));
    return RC_ERROR;
  }
  if (a->is_const || b->is_const) {
    report_error(interp, "%s: Can't swap const values at level %i in '%s'\r\n", args.c(0), cur_level(interp),
                 proc_name(interp));
    return RC_ERROR;
  }
  // Comes after the const check, so swapping a const variable with itself is still refused.
  if (a == b) return RC_OK;
  a->value.swap(b->value);
  a->modified = b->modified = true;
  // Links stand for their targets: the targets take the new values too.
  for (Var* v : {a, b}) {
    // A link to an element has to go through the array's setter, with an empty value written as
    // "{}", the text cmd_item turns back into an empty result.
    if (v->link && v->has_subscript)
      array_set_element_var(interp, v->link, v->subscript, v->value.empty() ? std::string_view("{}") : v->value);
    else
      copy_to_links(v);
  }
  return RC_OK;
}

// ---- ., index, item ----------------------------------------------------------------

int cmd_first_char(Interp* interp, Words args, void*) {
  std::string_view text = args.view(1);
  // "-var" counts only as word 2. A missing or empty variable leaves the word itself as the text.
  if (args.size() >= 3 && name_is(args.view(2), "-var")) {
    Var* v = get_var(interp, text, -1);
    if (v && !v->value.empty()) text = v->value;
  }
  set_result(interp, text.substr(0, 1));
  return RC_OK;
}

int cmd_index(Interp* interp, Words args, void*) {
  std::string_view text = args.view(1);
  for (int i = 3; i < args.size(); i++)
    if (name_is(args.view(i), "-var")) {
      // Unlike the "." command, an existing but empty variable is used here, so the result is
      // empty too.
      if (Var* v = get_var(interp, args.view(1), -1)) text = v->value;
      break;
    }
  int64_t pos = read_decimal(args.view(2));
  // Positions count bytes from 0, and one outside the text gives an empty result, not an error: in
  // "abc", 2 gives "c" and 3 gives nothing.
  if (pos < 0 || static_cast<uint64_t>(pos) >= text.size())
    set_result(interp, "");
  else
    set_result(interp, text.substr(static_cast<size_t>(pos), 1));
  return RC_OK;
}

// True when `name` names something `set` can read.
bool readable(Interp* interp, std::string_view name) {
  std::string_view array;
  std::string sub;
  if (name.find('(') != std::string_view::npos)
    return split_element_name(name, &array, &sub) && array_get_element(interp, array, sub, nullptr);
  if (get_var(interp, name, -1)) return true;
  // A struct member written struct.member.
  size_t dot = name.find('.');
  if (dot == std::string_view::npos || dot == 0) return false;
  // Only the struct is looked up, not the member. A wrong member name shows up when cmd_item reads
  // it through set_or_get, and the default is used then.
  Var* s = get_var(interp, name.substr(0, dot), -1);
  return s && s->kind == VK_STRUCT;
}

int cmd_item(Interp* interp, Words args, void*) {
  const int argc = args.size();
  const Text& name = args[1];
  if (argc >= 3 && name_is(args.view(argc - 1), "-literal")) {
    if (!name.empty())
      set_result(interp, name);
    else
      set_result(interp, argc >= 4 ? args.view(2) : std::string_view());
    return RC_OK;
  }
  std::string_view fallback = argc >= 3 ? args.view(2) : std::string_view();
  if (name.empty() || !readable(interp, name)) {
    set_result(interp, fallback);
    return RC_OK;
  }
  // On success the value is already the interpreter's result; on failure the default replaces
  // whatever was left there.
  if (set_or_get(interp, name, std::nullopt) != RC_OK) {
    set_result(interp, fallback);
    return RC_OK;
  }
  if (interp->result == "{}") interp->result.clear();
  return RC_OK;
}

// ---- range ------------------------------------------------------------------------

void add_run(std::string& out, int from, int to, std::string_view separator) {
  // Both ends are included and the run goes downwards when from is the larger, so "c-a" gives c,
  // b, a. The end is tested after the byte is added, so equal ends give one byte. The separator
  // follows the last byte too.
  int step = from <= to ? 1 : -1;
  for (int c = from;; c += step) {
    out.push_back(static_cast<char>(c));
    out.append(separator);
    if (c == to) break;
  }
}

int char_code(std::string_view text) {
  // Clamps to 0..255, so neither the cast here nor the one to a byte in add_run can lose bits.
  int64_t v = read_decimal(text);
  if (v < 0) return 0;
  if (v > 254) return 255;
  return static_cast<int>(v);
}

int cmd_range(Interp* interp, Words args, void*) {
  const int argc = args.size();
  int last = argc;
  std::string_view separator;
  // The option counts only as the last two words, and the minimum of four leaves at least one
  // range before it.
  if (argc >= 4 && name_is(args.view(argc - 2), "-separator")) {
    separator = args.view(argc - 1);
    last -= 2;
  }
  std::string out;
  for (int i = 1; i < last; i++) {
    std::string_view ranges = args.view(i);
    size_t at = 0;
    while (at < ranges.size()) {
      size_t end = ranges.find(' ', at);
      if (end == std::string_view::npos) end = ranges.size();
      std::string_view part = ranges.substr(at, end - at);
      at = end + 1;
      // A "-" in second place means literal characters, so "5-7" gives the digits 5, 6 and 7, and
      // "a-" runs up to byte 255.
      if (part.size() >= 2 && part[1] == '-') {
        int from = static_cast<unsigned char>(part[0]);
        int to = part.size() >= 3 ? static_cast<unsigned char>(part[2]) : 255;
        add_run(out, from, to, separator);
      } else if (size_t dash = part.find('-'); dash != std::string_view::npos) {
        // Longer parts are decimal codes: "65-67" splits at index 2 and gives "ABC". A part
        // without a "-" adds nothing, nor does the empty part between two spaces.
        add_run(out, char_code(part.substr(0, dash)), char_code(part.substr(dash + 1)), separator);
      }
    }
  }
  set_result(interp, out);
  return RC_OK;
}

// The numbers are the fewest and most words, command name included. cmd_swap and cmd_index read
// word 2 without a check of their own, so they depend on their minimum of 3.
const CommandDef kDefs[] = {
    {"append", cmd_append, 3, kAnyWords, "append varName value ?value ...? ?-return?"},
    {"let", cmd_let, 3, kAnyWords, "let name ?name ...? op ?word ...?"},
    {"swap", cmd_swap, 3, 3, "swap name1 name2"},
    {".", cmd_first_char, 2, kAnyWords, ". text ?-var?"},
    {"index", cmd_index, 3, kAnyWords, "index text position"},
    {"item", cmd_item, 2, kAnyWords, "item name ?default? ?-literal?"},
    {"range", cmd_range, 2, kAnyWords, "range spec ?spec ...? ?-separator text?"},
};

}  // namespace

NUVEX_FAMILY(kFamilyValues, kDefs);
