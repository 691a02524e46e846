// Array commands: `array` with its subcommands, and the conversions dim,
// array_set, array_to_list, list_to_array, array_to_string and
// string_to_array.
//
// Arrays are variables of kind 'array' owning a hash_table; every write goes
// through the shared element setter, so constant arrays refuse writes the
// same way whichever command tries. Walks list the table in its own order
// (slots ascending, root then chain). A walk that runs script code works on a
// copy of the subscripts, because the body may add, remove or unset.
#include <algorithm>
#include <cstdio>
#include <exception>
#include <new>
#include <optional>

#include "commands/arrays.h"
#include "commands/commands.h"
#include "commands/variables.h"
#include "interp/arrays.h"
#include "interp/errors.h"
#include "interp/eval.h"
#include "interp/subcommands.h"
#include "interp/tokenise.h"
#include "interp/vars.h"
#include "platform/console.h"
#include "support/buffer.h"
#include "support/hash_table.h"
#include "support/lists.h"
#include "support/numbers.h"
#include "support/strprintf.h"
#include "support/wildcard.h"

namespace {

// Slots requested when setint has to create its array. Slots are chained, so this is a starting
// size and no limit on the number of list items.
constexpr int kSetintSlots = 100;

// Messages marked verbose are shown only while command echo or debug is on.
bool verbose(Interp* interp) { return interp->sw.console_echo || interp->sw.debug; }

// The comparison a -nocase option (or an array's attribute) asks for.
constexpr NameCase case_rule(bool nocase) { return nocase ? NameCase::ignore : NameCase::exact; }

// A word that is an option (or meant as one): it begins with "-".
bool is_option(std::string_view w) { return !w.empty() && w[0] == '-'; }

// The variable owning the table that name stands for (links followed), or
// null when no variable has that name.
Var* find_owner(Interp* interp, std::string_view name) { return array_target(get_var(interp, name, -1)); }

// The array with a table that name stands for, or null.
Var* find_array(Interp* interp, std::string_view name) {
  // Null covers three cases: no such variable, a variable of another kind, and an array that has
  // no table. A caller that gets a pointer may therefore use elements without a further check.
  Var* t = find_owner(interp, name);
  return t && t->kind == VK_ARRAY && t->elements ? t : nullptr;
}

// Elements are keyed by text, so integer positions are reached through their plain decimal form: 7
// becomes "7", which is a different key from "07".
std::string subscript_of(int64_t i) { return std::to_string(i); }

// A new empty array variable with a table of slots slots.
Var* create_array(Interp* interp, std::string_view name, int64_t slots) {
  CallFrame* f = frame_of_name(interp, &name);
  if (!f || name.empty()) return nullptr;
  if (slots < 1) slots = 1;
  if (slots > hash_table::kMaxRequestedSize) return nullptr;
  hash_table* table;
  try {
    table = new hash_table(static_cast<int32_t>(slots));
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
  // A table whose slot array could not be had takes no pair: no array.
  if (table->table_size() == 0) {
    delete table;
    return nullptr;
  }
  Var* v = new_var(f, name, "<array>");
  v->kind = VK_ARRAY;
  v->elements = table;
  return v;
}

// Remove the variable of that name from the frame it lives in.
void remove_var(Interp* interp, std::string_view name) {
  CallFrame* f = frame_of_name(interp, &name);
  if (Var* v = find_var_in_frame(f, name)) unlink_var(f, v);
}

// Give a plain variable a list; a constant or a variable of another kind is
// refused with "%s: Failed to set variable".
int store_list_var(Interp* interp, const char* cmd, const Text& name, std::string_view text) {
  Var* v = get_var(interp, name, -1);
  if ((v && (v->kind != VK_AUTO || v->is_const || v->is_field)) || set_var(interp, name, text) != 0)
    return fail(interp, "%s: Failed to set variable '%s'", cmd, name.c_str());
  return RC_OK;
}

// The interpreter's CGI output flag: the dump is framed for a web page.
bool cgi_output(Interp* interp) {
  // The "::" prefix asks for the global variable, whatever procedure is running. If it does not
  // exist, the dump is treated as ordinary console output.
  Var* v = get_var(interp, "::tcl_cgi", -1);
  return v && read_int(v->value) != 0;
}

// ---- dim, array create ---------------------------------------------------------

int make_dim(Interp* interp, const char* cmd, const Text& name, int64_t size) {
  if (Var* v = find_owner(interp, name)) {
    if (v->kind == VK_ARRAY) fail(interp, "%s: Array '%s' already exists", cmd, name.c_str());
    return RC_ERROR;
  }
  if (size > hash_table::kMaxRequestedSize)
    return fail(interp, "%s: Size %lli exceeds the largest table (%i slots)", cmd, static_cast<long long>(size),
                hash_table::kMaxRequestedSize);
  if (create_array(interp, name, size)) return RC_OK;
  return fail(interp, "%s: Failed to create array '%s'", cmd, name.c_str());
}

int cmd_dim(Interp* interp, Words args, void*) { return make_dim(interp, args.c(0), args[1], read_int(args.view(2))); }

// ---- array_set, array set ------------------------------------------------------

// words[1] is the array name, words[2..] the list or the pairs; -const and
// -nocase from words[3] on (expected last).
int set_pairs(Interp* interp, Words words) {
  const char* cmd = "array set";
  const int argc = words.size();
  const Text& name = words[1];
  bool make_const = false, nocase = false;
  int options = 0;
  for (int i = 3; i < argc; i++) {
    if (name_is(words.view(i), "-const")) {
      make_const = true;
      options++;
    } else if (name_is(words.view(i), "-nocase")) {
      nocase = true;
      options++;
    }
  }
  Var* t = find_owner(interp, name);
  if (t && t->is_const) return fail(interp, "%s: Can't assign to const '%s'", cmd, name.c_str());
  int count = argc - options;
  std::vector<std::string> items;
  if (count == 3) {
    items = list_tokenise(words.view(2));
  } else {
    for (int i = 2; i < count; i++) items.emplace_back(words.view(i));
  }
  if (items.empty() || items.size() % 2 != 0)
    return fail(interp, "array set: Bad list pair count (%i) for '%s'", static_cast<int>(items.size()), name.c_str());
  // A new array takes the case attribute at once (an existing one keeps its
  // own); the constant attribute only after every pair is in, or the second
  // pair would be refused.
  for (size_t i = 0; i < items.size(); i += 2) {
    int code = array_set_element(interp, name, items[i], items[i + 1], false, nocase);
    if (code != RC_OK) return code;
  }
  if (make_const)
    if (Var* a = find_owner(interp, name)) a->is_const = true;
  set_result_int(interp, static_cast<int64_t>(items.size() / 2));
  return RC_OK;
}

int cmd_array_set(Interp* interp, Words args, void*) { return set_pairs(interp, args); }

// ---- the array command -----------------------------------------------------------

struct Opts {
  // Mutes error messages about missing arrays or elements. Whether the command then still fails is
  // up to the handler: get returns an error either way, while item returns its fallback.
  bool nocomplain = false;
  // Read by get and names, which then put braces around each entry.
  bool pair = false;
  // Asks for subscripts or values to be compared without case for this one call; the array's own
  // nocase attribute is not changed.
  bool nocase = false;
};

// A subcommand gets the words of the whole command (word 1 its name).
using SubFn = int (*)(Interp* interp, Words args, const Opts& o);

// Whether a word is one of the three options every subcommand accepts.
bool general_option(std::string_view w) {
  return name_is(w, "-nocomplain") || name_is(w, "-pair") || name_is(w, "-nocase");
}

int sub_create(Interp* interp, Words args, const Opts&) {
  int64_t size = args.size() > 3 ? read_int(args.view(3)) : 1;
  if (size <= 0) return fail(interp, "%s create: size <=0 (try: array set)", args.c(0));
  std::string cmd = args[0].str() + " " + args[1].str();
  return make_dim(interp, cmd.c_str(), args[2], size);
}

int sub_exists(Interp* interp, Words args, const Opts& o) {
  std::string_view word = args.view(2);
  std::string_view name = word;
  std::string_view sub;
  size_t open = word.find('(');
  bool with_sub = open != std::string_view::npos;
  if (with_sub) {
    name = word.substr(0, open);
    size_t close = word.find(')', open);
    sub = close == std::string_view::npos ? word.substr(open + 1) : word.substr(open + 1, close - open - 1);
    if (sub.empty()) {
      fail(interp, "%s %s: Syntax error '%s'", args.c(0), args.c(1), args.c(2));
      set_result(interp, "0");
      return RC_ERROR;
    }
  }
  Var* a = find_array(interp, name);
  bool yes = a && (!with_sub || array_lookup(a, sub, nullptr, o.nocase));
  set_result(interp, yes ? "1" : "0");
  return RC_OK;
}

// get (pairs) and names (subscripts).
int get_or_names(Interp* interp, Words args, const Opts& o, bool get) {
  std::optional<std::string_view> pattern;
  bool exact = false;
  for (int i = 3; i < args.size(); i++) {
    std::string_view w = args.view(i);
    if (name_is(w, "-exact")) exact = true;
    if (!pattern && !is_option(w)) pattern = w;
  }
  Var* a = find_array(interp, args.view(2));
  if (!a) {
    if (get && !o.nocomplain)
      fail(interp, "%s %s: No array variable '%s'", args.c(0), args.c(1), args.c(2));
    else if (!get && !o.nocomplain && verbose(interp))
      fail(interp, "%s %s: No such array variable '%s'", args.c(0), args.c(1), args.c(2));
    return RC_ERROR;
  }
  if (a->elements->count() == 0) return RC_ERROR;
  bool nocase = o.nocase || a->nocase;
  std::string out;
  std::string entry;
  a->elements->walk([&](const hash_node& n) {
    if (pattern && !(exact ? name_is(*pattern, n.key, case_rule(nocase)) : wildcard_match(*pattern, n.key, nocase)))
      return;
    entry.clear();
    element_append(entry, n.key);
    if (get) {
      entry.push_back(' ');
      element_append(entry, n.value);
    }
    if (o.pair) {
      out.push_back('{');
      out += entry;
      out += "} ";
    } else {
      if (!out.empty()) out.push_back(' ');
      out += entry;
    }
  });
  set_result(interp, out);
  return RC_OK;
}

int sub_get(Interp* interp, Words args, const Opts& o) { return get_or_names(interp, args, o, true); }
int sub_names(Interp* interp, Words args, const Opts& o) { return get_or_names(interp, args, o, false); }

int sub_size(Interp* interp, Words args, const Opts&) {
  if (Var* a = find_array(interp, args.view(2))) set_result_int(interp, a->elements->count());
  return RC_OK;
}

int sub_trim(Interp* interp, Words args, const Opts&) {
  Var* a = find_array(interp, args.view(2));
  if (!a) return fail(interp, "%s %s: Invalid array", args.c(0), args.c(1));
  auto mode_of = [](std::string_view w) { return name_is(w, "-left") ? 1 : name_is(w, "-right") ? 2 : -1; };
  std::string_view chars;
  int mode = 0;
  if (args.size() == 4) {
    int m = mode_of(args.view(3));
    if (m >= 0)
      mode = m;
    else
      chars = args.view(3);
  } else if (args.size() >= 5) {
    chars = args.view(3);
    int m = mode_of(args.view(4));
    if (m >= 0) mode = m;
  }
  a->elements->trim_values(chars, mode);
  set_result(interp, "");
  return RC_OK;
}

// sort (sorted) and list (walk order).
int sort_or_list(Interp* interp, Words args, const Opts& o, bool sort) {
  const int argc = args.size();
  bool names = false, numeric = false, reverse = false, direction_given = false;
  const Text* target_array = nullptr;
  const Text* target_var = nullptr;
  for (int i = 1; i < argc; i++) {
    std::string_view w = args.view(i);
    if (!is_option(w)) {
      if (i >= 3 && !target_var) target_var = &args[i];
      continue;
    }
    if (name_is(w, "-array") && i + 1 < argc) {
      target_array = &args[++i];
    } else if (name_is(w, "-names")) {
      names = true;
    } else if (name_is(w, "-numeric")) {
      numeric = true;
    } else if (!direction_given && name_is(w, "-reverse")) {
      reverse = true;
      direction_given = true;
    } else if (!direction_given && name_is(w, "-normal")) {
      direction_given = true;
    }
  }
  Var* a = find_array(interp, args.view(2));
  if (!a) {
    if (!o.nocomplain && verbose(interp))
      fail(interp, "%s %s: No such array variable '%s'", args.c(0), args.c(1), args.c(2));
    return RC_ERROR;
  }
  std::vector<std::string> items = names ? a->elements->keys() : a->elements->values();
  if (sort) {
    if (numeric) {
      // Integer order, always ascending.
      std::vector<std::pair<int64_t, std::string>> keyed;
      keyed.reserve(items.size());
      for (auto& s : items) keyed.emplace_back(read_int(s), std::move(s));
      std::stable_sort(keyed.begin(), keyed.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
      for (size_t i = 0; i < items.size(); i++) items[i] = std::move(keyed[i].second);
    } else if (reverse) {
      std::stable_sort(items.begin(), items.end(),
                       [](const std::string& x, const std::string& y) { return compare_folded(x, y) > 0; });
    } else {
      std::stable_sort(items.begin(), items.end(),
                       [](const std::string& x, const std::string& y) { return compare_folded(x, y) < 0; });
    }
  }
  if (target_array) {
    for (size_t i = 0; i < items.size(); i++) {
      if (array_set_element(interp, *target_array, subscript_of(static_cast<int64_t>(i)), items[i]) != RC_OK)
        return fail(interp, "array sort: Failed to write %s(%li)", target_array->c_str(), static_cast<long>(i));
    }
    if (Var* t = find_array(interp, *target_array)) t->int_indexed = true;
    set_result_int(interp, static_cast<int64_t>(items.size()));
    return RC_OK;
  }
  std::string list;
  for (const auto& s : items) {
    if (!list.empty()) list.push_back(' ');
    element_append(list, s);
  }
  if (target_var) {
    std::string cmd = args[0].str() + " " + args[1].str();
    int code = store_list_var(interp, cmd.c_str(), *target_var, list);
    if (code != RC_OK) return code;
    set_result_int(interp, static_cast<int64_t>(items.size()));
    return RC_OK;
  }
  set_result(interp, list);
  return RC_OK;
}

int sub_sort(Interp* interp, Words args, const Opts& o) { return sort_or_list(interp, args, o, true); }
int sub_list(Interp* interp, Words args, const Opts& o) { return sort_or_list(interp, args, o, false); }

int sub_foreach(Interp* interp, Words args, const Opts&) {
  const Text& name = args[2];
  const Text& value_var = args[3];
  const Text* sub_var = args.size() >= 6 ? &args[4] : nullptr;
  const Text body = args[args.size() >= 6 ? 5 : 4];
  if (get_var(interp, value_var, -1))
    return fail(interp, "%s: Value iterator '%s' already exists", args.c(0), value_var.c_str());
  if (sub_var && get_var(interp, *sub_var, -1))
    return fail(interp, "%s: Subscript iterator '%s' already exists", args.c(0), sub_var->c_str());
  Var* a = find_owner(interp, name);
  if (!a || a->kind != VK_ARRAY) return fail(interp, "%s: '%s' is not an array", args.c(0), name.c_str());
  if (!a->elements) return fail(interp, "%s: Array '%s' does not exist", args.c(0), name.c_str());
  if (a->elements->count() == 0) return RC_ERROR;
  // The body may add or remove elements, or unset the array: walk a copy of
  // the subscripts and look each one up afresh. Elements gone by then are
  // skipped, elements added are not visited.
  const std::vector<std::string> subscripts = a->elements->keys();
  int code = RC_OK;
  for (const std::string& s : subscripts) {
    Var* live = find_array(interp, name);
    if (!live) break;
    const hash_node* node = live->elements->find(s);
    if (!node) continue;
    std::string value = node->value;
    if (set_var(interp, value_var, value) != 0 || (sub_var && set_var(interp, *sub_var, s) != 0)) {
      code = RC_ERROR;
      break;
    }
    code = eval(interp, body);
    if (code == RC_BREAK) {
      code = RC_OK;
      break;
    }
    if (code == RC_OK || code == RC_CONTINUE) {
      code = RC_OK;
      continue;
    }
    break;
  }
  remove_var(interp, value_var);
  if (sub_var) remove_var(interp, *sub_var);
  return code;
}

int sub_statistics(Interp* interp, Words args, const Opts& o) {
  Var* a = find_array(interp, args.view(2));
  if (!a) {
    if (!o.nocomplain && verbose(interp)) fail(interp, "%s %s: No such array '%s'", args.c(0), args.c(1), args.c(2));
    return RC_ERROR;
  }
  a->elements->statistics(hash_console_output());
  set_result(interp, "");
  return RC_OK;
}

// name(subscript) of an `array unset` word; false when the parentheses
// enclose nothing.
bool split_element_word(std::string_view word, std::string_view* name, std::string_view* sub) {
  // The word must contain an opening parenthesis, which sub_unset checks with strchr. Without one,
  // open would be npos, open + 1 would wrap to 0, and the whole word would pass as the subscript.
  size_t open = word.find('(');
  size_t close = word.find(')', open);
  *name = word.substr(0, open);
  *sub = close == std::string_view::npos ? word.substr(open + 1) : word.substr(open + 1, close - open - 1);
  return !sub->empty();
}

int sub_unset(Interp* interp, Words args, const Opts& o) {
  const int argc = args.size();
  bool with_const = false;
  for (int i = 1; i < argc; i++)
    if (name_is(args.view(i), "-const")) with_const = true;
  int64_t count = 0;
  bool ended = false;
  for (int i = 2; i < argc && !ended; i++) {
    std::string_view w = args.view(i);
    if (is_option(w)) continue;
    if (w.find('(') != std::string_view::npos) {
      std::string_view name, sub;
      if (!split_element_word(w, &name, &sub)) {
        fail(interp, "%s %s: %s Syntax error", args.c(0), args.c(1), args.c(i));
        ended = true;
        break;
      }
      Var* av = get_var_glob(interp, name, o.nocase, -1);
      if (av && array_remove_element(interp, av, sub, with_const)) {
        count++;
      } else if (!o.nocomplain) {
        fail(interp, "%s %s: %s unsetting array element '%s'", args.c(0), args.c(1), "Error", args.c(i));
        ended = true;
      }
      continue;
    }
    std::string_view local = w;
    CallFrame* f = frame_of_name(interp, &local);
    Var* v = get_var(interp, w, -1);
    if (!v) {
      if (!o.nocomplain && verbose(interp)) {
        fail(interp, "%s %s: No such array '%s'", args.c(0), args.c(1), args.c(i));
        set_result(interp, "0");
        return RC_ERROR;
      }
      continue;
    }
    Var* t = array_target(v);
    if ((v->is_const || t->is_const) && !with_const) {
      if (o.nocomplain) continue;
      if (verbose(interp)) fail(interp, "%s: Can't unset a const '%s'", args.c(0), args.c(i));
      ended = true;
      break;
    }
    // The table goes with the array; a link leaves its target behind as a
    // plain variable, so other links to it stay valid.
    if (t->elements) {
      t->elements->destroy();
      delete t->elements;
      t->elements = nullptr;
    }
    t->kind = VK_AUTO;
    t->is_const = false;
    t->nocase = false;
    t->int_indexed = false;
    if (t != v) {
      t->value.clear();
      t->length = 0;
      v->elements = nullptr;
      v->kind = VK_AUTO;
      v->is_const = false;
    }
    if (!unlink_var(f, v)) {
      ended = true;
      break;
    }
    count++;
  }
  if (ended) {
    set_result(interp, "0");
    return RC_ERROR;
  }
  set_result_int(interp, count);
  return RC_OK;
}

int sub_swap(Interp* interp, Words args, const Opts&) {
  // Too few words are this subcommand's syntax error, not the count check.
  Var* a = args.size() >= 5 ? find_array(interp, args.view(2)) : nullptr;
  if (!a) {
    con::write(strprintf("%s %s: Syntax error\r\n", args.c(0), args.c(1)));
    set_result(interp, "");
    return RC_ERROR;
  }
  hash_node* first = a->elements->find(args.view(3));
  hash_node* second = a->elements->find(args.view(4));
  for (int i = 3; i <= 4; i++) {
    if (!(i == 3 ? first : second))
      return fail(interp, "%s %s: Subscript '%s' not found in %s", args.c(0), args.c(1), args.c(i), args.c(2));
  }
  if (a->is_const) return fail(interp, "Can't assign to const array '%s'", a->name.c_str());
  std::swap(first->value, second->value);
  a->modified = true;
  set_result(interp, "1");
  return RC_OK;
}

int sub_walk(Interp* interp, Words args, const Opts&) {
  Var* a = find_array(interp, args.view(2));
  if (!a) return fail(interp, "%s %s: Variable '%s' not found", args.c(0), args.c(1), args.c(2));
  long limit = 0;
  bool integer = false, bare = false;
  for (int i = 3; i < args.size(); i++) {
    std::string_view w = args.view(i);
    if (name_is(w, "-integer"))
      integer = true;
    else if (name_is(w, "-bare"))
      bare = true;
    else if (!is_option(w))
      limit = static_cast<long>(read_int(w));
  }
  set_result(interp, "");
  if (!integer) {
    a->elements->dump(limit, cgi_output(interp), bare, hash_console_output(con::escape_waiting));
    return RC_OK;
  }
  long n = a->elements->count();
  std::string out = strprintf("ARRAY WALK: %s (%li elements)\r\n\r\n", args.c(2), n);
  if (limit > 0 && limit < n) n = limit;
  std::string_view value;
  for (long i = 0; i < n; i++) {
    if (a->elements->get(subscript_of(i), &value)) {
      out += strprintf("%li:\t'", i);
      out += value;
      out += "'\r\n";
    }
  }
  con::write(out);
  return RC_OK;
}

int sub_item(Interp* interp, Words args, const Opts& o) {
  std::string_view fallback;
  for (int i = 4; i < args.size(); i++)
    if (!general_option(args.view(i))) fallback = args.view(i);
  Var* v = get_var(interp, args.view(2), -1);
  if (!v) {
    if (o.nocomplain) {
      set_result(interp, fallback);
      return RC_OK;
    }
    if (verbose(interp)) fail(interp, "%s %s: Array '%s' not found (Use -nocomplain)", args.c(0), args.c(1), args.c(2));
    set_result(interp, "");
    return RC_ERROR;
  }
  Var* a = array_target(v);
  if (a->kind != VK_ARRAY || !a->elements) return fail(interp, "array item: Empty variable");
  std::string value;
  if (array_lookup(a, args.view(3), &value, o.nocase))
    set_result(interp, value);
  else
    set_result(interp, fallback);
  return RC_OK;
}

int sub_find(Interp* interp, Words args, const Opts& o) {
  const int argc = args.size();
  int32_t occurrence = argc > 4 && !is_option(args.view(4)) ? static_cast<int32_t>(read_int(args.view(4))) : 0;
  int32_t prefix = 0;
  for (int i = 4; i + 1 < argc; i++) {
    if (name_is(args.view(i), "-length")) {
      int64_t n = read_int(args.view(i + 1));
      prefix = n < 0 ? 0 : static_cast<int32_t>(std::min<int64_t>(n, INT32_MAX));
    }
  }
  Var* a = find_array(interp, args.view(2));
  if (!a) return fail(interp, "%s %s: Array '%s' not found", args.c(0), args.c(1), args.c(2));
  const std::string* key = a->elements->find_by_value(args.view(3), o.nocase, prefix, occurrence);
  set_result(interp, key ? std::string_view(*key) : std::string_view());
  return RC_OK;
}

int sub_set(Interp* interp, Words args, const Opts&) { return set_pairs(interp, args.from(1)); }

int sub_setint(Interp* interp, Words args, const Opts&) {
  const int argc = args.size();
  const Text& name = args[2];
  bool make_const = false, nocase = false;
  int64_t base = 0;
  std::vector<int> lists;  // word numbers of the lists
  for (int i = 3; i < argc; i++) {
    std::string_view w = args.view(i);
    if (name_is(w, "-const")) {
      make_const = true;
    } else if (name_is(w, "-nocase")) {
      nocase = true;
    } else if (name_is(w, "-base")) {
      if (i + 1 < argc) base = read_int(args.view(++i));
      if (base < 0) base = 0;
    } else if (!general_option(w)) {
      lists.push_back(i);
    }
  }
  if (lists.empty() || list_tokenise_count(args.view(lists[0])) == 0)
    return fail(interp, "%s %s: Requires at least 1 list item", args.c(0), args.c(1));
  Var* a = find_owner(interp, name);
  if (a && a->kind != VK_ARRAY) return fail(interp, "array setint: '%s' exists and is not an array", name.c_str());
  if (a && a->is_const) return fail(interp, "%s: Can't assign to const '%s'", "array setint", name.c_str());
  if (!a && !(a = create_array(interp, name, kSetintSlots)))
    return fail(interp, "array setint: Failed to create array variable '%s'", name.c_str());
  int64_t next = base;
  for (int word : lists) {
    for (const std::string& e : list_tokenise(args.view(word))) {
      if (array_set_element_var(interp, a, subscript_of(next), e) != RC_OK)
        return fail(interp, "%s %s: Error setting '%s' using '%.40s'... (arg %li)", args.c(0), args.c(1), name.c_str(),
                    args.c(word), static_cast<long>(word));
      next++;
    }
  }
  a->int_indexed = true;
  if (make_const) a->is_const = true;
  if (nocase) a->nocase = true;
  set_result(interp, "");
  return RC_OK;
}

int64_t element_count(Interp* interp, std::string_view name) {
  Var* a = find_array(interp, name);
  return a ? a->elements->count() : 0;
}

int sub_append(Interp* interp, Words args, const Opts&) {
  std::string_view target = args.view(2);
  std::string_view source = args.view(3);
  int64_t n = element_count(interp, target);
  int64_t m = element_count(interp, source);
  int64_t k = m;
  if (args.size() > 4) {
    int64_t c = read_int(args.view(4));
    if (c >= 1 && c <= m - 1) k = c;
  }
  for (int64_t i = 0; i < k; i++) {
    std::string value;
    array_get_element(interp, source, subscript_of(i), &value);
    int code = array_set_element(interp, target, subscript_of(n + i), value);
    if (code != RC_OK) return code;
  }
  set_result_int(interp, n + k);
  return RC_OK;
}

int sub_blank(Interp* interp, Words args, const Opts&) {
  const int argc = args.size();
  int64_t count = read_int(args.view(3));
  if (count < 0) count = 0;
  std::string_view value;
  int64_t start = 0;
  for (int i = 4; i < argc; i++) {
    if (name_is(args.view(i), "-start")) {
      if (i + 1 < argc) start = read_int(args.view(++i));
      if (start < 0) start = 0;
    } else if (i == 4 && !general_option(args.view(i))) {
      value = args.view(i);
    }
  }
  int64_t stored = 0;
  for (; stored < count; stored++) {
    // Subscripts past the largest integer wrap, as integer arithmetic does.
    if (array_set_element(interp, args.view(2), subscript_of(wrap_add(start, stored)), value) != RC_OK) {
      set_result_int(interp, stored);
      return RC_ERROR;
    }
  }
  if (Var* a = find_array(interp, args.view(2))) a->int_indexed = true;
  set_result_int(interp, stored);
  return RC_OK;
}

// Word counts of the whole command; the command's row asks for 3 words.
constexpr auto kSubs = make_subcommands<SubFn>({
    {"create", sub_create, 3, kAnyWords},
    {"exists", sub_exists, 3, kAnyWords},
    {"is_set", sub_exists, 3, kAnyWords},
    {"get", sub_get, 3, kAnyWords},
    {"names", sub_names, 3, kAnyWords},
    {"size", sub_size, 3, kAnyWords},
    {"trim", sub_trim, 3, kAnyWords},
    {"sort", sub_sort, 3, kAnyWords},
    {"list", sub_list, 3, kAnyWords},
    {"foreach", sub_foreach, 5, kAnyWords},
    {"statistics", sub_statistics, 3, kAnyWords},
    {"unset", sub_unset, 3, kAnyWords},
    {"swap", sub_swap, 3, kAnyWords},
    {"walk", sub_walk, 3, kAnyWords},
    {"item", sub_item, 4, kAnyWords},
    {"find", sub_find, 4, kAnyWords},
    {"set", sub_set, 4, kAnyWords},
    {"setint", sub_setint, 4, kAnyWords},
    {"append", sub_append, 4, kAnyWords},
    {"blank", sub_blank, 4, kAnyWords},
});

// The subcommand a word names; `exists` also answers to any word that
// begins with "exist".
const SubcommandDef<SubFn>* find_sub(std::string_view word) {
  if (const auto* row = kSubs.find(word)) return row;
  constexpr std::string_view kExist = "exist";
  if (word.size() >= kExist.size() && name_is(word.substr(0, kExist.size()), kExist, NameCase::ignore))
    return kSubs.find("exists");
  return nullptr;
}

}  // namespace

int array_words(Interp* interp, Words args) {
  Opts o;
  for (int i = 1; i < args.size(); i++) {
    std::string_view w = args.view(i);
    if (name_is(w, "-nocomplain")) o.nocomplain = true;
    if (name_is(w, "-pair")) o.pair = true;
    if (name_is(w, "-nocase")) o.nocase = true;
  }
  const auto* row = find_sub(args.view(1));
  if (!row) return fail(interp, "array %s: Not implemented", args.c(1));
  if (int code; !words_fit(interp, args, *row, &code)) return code;
  try {
    return row->fn(interp, args, o);
  } catch (const std::exception& e) {
    exception_report(interp, "nuvexCommandArray", e.what());
    return RC_ERROR;
  }
}

namespace {

int cmd_array(Interp* interp, Words args, void*) { return array_words(interp, args); }

// ---- array_to_list, list_to_array ------------------------------------------------

int cmd_array_to_list(Interp* interp, Words args, void*) {
  const Text& name = args[1];
  bool values_only = false;
  const Text* var_name = nullptr;
  for (int i = 2; i < args.size(); i++) {
    if (name_is(args.view(i), "-values"))
      values_only = true;
    else if (!is_option(args.view(i)) && !var_name)
      var_name = &args[i];
  }
  Var* v = get_var(interp, name, -1);
  if (!v) return fail(interp, "%s: Array '%s' does not exist", args.c(0), name.c_str());
  Var* a = array_target(v);
  if (a->kind != VK_ARRAY) return fail(interp, "%s: %s is not an array", args.c(0), name.c_str());
  if (!a->elements) return fail(interp, "%s: Array '%s' is empty", args.c(0), name.c_str());
  std::string out;
  a->elements->walk([&](const hash_node& n) {
    if (!out.empty()) out.push_back(' ');
    if (values_only) {
      element_append(out, n.value);
      return;
    }
    out.push_back('{');
    element_append(out, n.key);
    out.push_back(' ');
    element_append(out, n.value);
    out.push_back('}');
  });
  if (out.empty()) out = "{}";
  if (var_name) {
    int code = store_list_var(interp, args.c(0), *var_name, out);
    if (code != RC_OK) return code;
  }
  set_result(interp, out);
  return RC_OK;
}

int cmd_list_to_array(Interp* interp, Words args, void*) {
  const Text& name = args[2];
  int64_t start = args.size() > 3 ? read_int(args.view(3)) : 0;
  if (start < 0) start = 0;
  std::vector<std::string> items = queue_split(args.view(1));
  for (size_t i = 0; i < items.size(); i++) {
    int64_t sub = wrap_add(start, static_cast<int64_t>(i));
    if (array_set_element(interp, name, subscript_of(sub), items[i]) != RC_OK) {
      fail(interp, "%s: Failed to write %s(%li)", args.c(0), name.c_str(), static_cast<long>(sub));
      set_result(interp, "");
      return RC_ERROR;
    }
  }
  if (Var* a = find_array(interp, name)) a->int_indexed = true;
  set_result_int(interp, static_cast<int64_t>(items.size()));
  return RC_OK;
}

// ---- array_to_string, string_to_array --------------------------------------------

int cmd_array_to_string(Interp* interp, Words args, void*) {
  const int argc = args.size();
  const Text& name = args[1];
  int64_t start = 0, stop = 0;
  std::optional<std::string_view> stop_text, join;
  bool nocase = false;
  for (int i = 2; i < argc; i++) {
    std::string_view w = args.view(i);
    bool takes_value = name_is(w, "-start") || name_is(w, "-stop") || name_is(w, "-stopstr") || name_is(w, "-join");
    if (takes_value && i + 1 < argc) {
      std::string_view value = args.view(++i);
      if (name_is(w, "-start")) {
        start = std::max<int64_t>(0, read_int(value));
      } else if (name_is(w, "-stop")) {
        stop = std::max<int64_t>(0, read_int(value));
      } else if (name_is(w, "-stopstr")) {
        stop_text = value;
      } else {
        join = value;
      }
    } else if (name_is(w, "-nocase")) {
      nocase = true;
    } else {
      return fail(interp, "%s: Unknown option '%s'", args.c(0), args.c(i));
    }
  }
  Var* a = find_array(interp, name);
  if (!a) return fail(interp, "%s: Error accessing array '%s'", args.c(0), name.c_str());
  int64_t c = a->elements->count();
  if (start > c - 1) start = c - 1;
  if (start < 0) start = 0;
  int64_t end = c;
  if (stop > 0 && stop <= c) end = stop;
  Buffer out;
  std::string_view value;
  for (int64_t i = start; i < end; i++) {
    if (!a->elements->get(subscript_of(i), &value)) continue;
    if (stop_text && name_is(value, *stop_text, case_rule(nocase))) break;
    if (join && i > start) out.addstr(*join);
    out.addstr(value);
  }
  set_result(interp, out.take_result().value_or(std::string()));
  return RC_OK;
}

int cmd_string_to_array(Interp* interp, Words args, void*) {
  const int argc = args.size();
  std::string_view text = args.view(1);
  const Text& name = args[2];
  bool chars = false, asc = false, append = false, has_stop = false;
  char stop = 0;
  int64_t start = 0;
  for (int i = 3; i < argc; i++) {
    std::string_view w = args.view(i);
    if (name_is(w, "-chars")) {
      chars = true;
    } else if (name_is(w, "-asc")) {
      asc = true;
    } else if (name_is(w, "-append")) {
      append = true;
    } else if (name_is(w, "-stopchar") && i + 1 < argc) {
      stop = args[++i].front();
      has_stop = true;
    } else if (name_is(w, "-start") && i + 1 < argc) {
      start = std::max<int64_t>(0, read_int(args.view(++i)));
    } else {
      return fail(interp, "%s: Unknown option '%s'", args.c(0), args.c(i));
    }
  }
  Var* existing = find_owner(interp, name);
  if (append && !(existing && existing->kind == VK_ARRAY && existing->elements))
    return fail(interp, "%s: Array variable '%s' does not exist with -append", args.c(0), name.c_str());
  if (!append && existing) return fail(interp, "%s: Array variable '%s' exists", args.c(0), name.c_str());
  int64_t first = append ? existing->elements->count() : start;
  int64_t stored = 0;
  auto store = [&](std::string_view value) {
    int64_t sub = first + stored;
    if (array_set_element(interp, name, subscript_of(sub), value) != RC_OK) {
      fail(interp, "%s: Failed to write %s(%li)", args.c(0), name.c_str(), static_cast<long>(sub));
      return false;
    }
    stored++;
    return true;
  };
  if (chars) {
    for (char ch : text) {
      if (has_stop && ch == stop) break;
      std::string value = asc ? std::to_string(static_cast<unsigned char>(ch)) : std::string(1, ch);
      if (!store(value)) return RC_ERROR;
    }
  } else {
    size_t i = 0;
    while (i < text.size()) {
      size_t end = text.find_first_of("\r\n", i);
      if (end == std::string_view::npos) end = text.size();
      if (end > i && !store(text.substr(i, end - i))) return RC_ERROR;
      i = end;
      while (i < text.size() && (text[i] == '\r' || text[i] == '\n')) i++;
    }
  }
  if (Var* a = find_array(interp, name)) a->int_indexed = true;
  set_result_int(interp, stored);
  return RC_OK;
}

const CommandDef kDefs[] = {
    {"array", cmd_array, 3, kAnyWords, "array subcommand name ?arg ...?"},
    {"dim", cmd_dim, 3, kAnyWords, "dim name size"},
    {"array_set", cmd_array_set, 3, kAnyWords, "array_set name list ?-const? ?-nocase?"},
    {"array_to_list", cmd_array_to_list, 2, kAnyWords, "array_to_list name ?varName? ?-values?"},
    {"list_to_array", cmd_list_to_array, 3, kAnyWords, "list_to_array list name ?start?"},
    {"array_to_string", cmd_array_to_string, 2, kAnyWords, "array_to_string name ?-start n? ?-stop n? ?-join sep?"},
    {"string_to_array", cmd_string_to_array, 3, kAnyWords, "string_to_array text name ?options?"},
};

}  // namespace

NUVEX_FAMILY(kFamilyArrays, kDefs);
