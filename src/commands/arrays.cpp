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
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <exception>
#include <new>
#include <strings.h>

#include "commands/arrays.h"
#include "commands/commands.h"
#include "interp/arrays.h"
#include "interp/errors.h"
#include "interp/tokenise.h"
#include "platform/console.h"
#include "support/buffer.h"
#include "support/hash_table.h"
#include "support/lists.h"
#include "support/numbers.h"
#include "support/wildcard.h"
#include "support/strprintf.h"
#include "support/ascii.h"

namespace {

#define LVL cur_level(interp), proc_name(interp)

constexpr int kSetintSlots = 100;

// Messages marked verbose are shown only while command echo or debug is on.
bool verbose(Interp* interp) { return interp->sw.console_echo || interp->sw.debug; }



bool equal_text(std::string_view a, std::string_view b, bool nocase) {
  if (a.size() != b.size()) return false;
  if (!nocase) return a == b;
  for (size_t i = 0; i < a.size(); i++)
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  return true;
}

// Byte-wise comparison without regard to ASCII case.
int compare_nocase(std::string_view a, std::string_view b) {
  size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; i++) {
    unsigned char ca = static_cast<unsigned char>(ascii_lower(a[i]));
    unsigned char cb = static_cast<unsigned char>(ascii_lower(b[i]));
    if (ca != cb) return ca < cb ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

bool is(const char* word, const char* option) { return strcmp(word, option) == 0; }

// The variable owning the table that name stands for (links followed), or
// null when no variable has that name.
Var* find_owner(Interp* interp, std::string_view name) { return array_target(get_var(interp, name, -1)); }

// The array with a table that name stands for, or null.
Var* find_array(Interp* interp, std::string_view name) {
  Var* t = find_owner(interp, name);
  return t && t->kind == VK_ARRAY && t->elements ? t : nullptr;
}

std::string subscript_of(int64_t i) { return std::to_string(i); }

// The frame a name addresses: the global one for "::name".
CallFrame* frame_of(Interp* interp, std::string_view* name) {
  if (name->size() >= 2 && (*name)[0] == ':' && (*name)[1] == ':') {
    name->remove_prefix(2);
    return interp->global_frame;
  }
  return interp->callframe;
}

// A new empty array variable with a table of slots slots.
Var* create_array(Interp* interp, std::string_view name, int64_t slots) {
  CallFrame* f = frame_of(interp, &name);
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
  CallFrame* f = frame_of(interp, &name);
  if (Var* v = find_var_in_frame(f, name)) unlink_var(f, v);
}

// Give a plain variable a list; a constant or a variable of another kind is
// refused with "%s: Failed to set variable".
int store_list_var(Interp* interp, const char* cmd, const char* name, std::string_view text) {
  Var* v = get_var(interp, name, -1);
  if ((v && (v->kind != VK_AUTO || v->is_const || v->is_field)) || set_var(interp, name, text) != 0) {
    report_error(interp, "%s: Failed to set variable '%s' at level %i in %s\r\n", cmd, name, LVL);
    return RC_ERROR;
  }
  return RC_OK;
}

// Escape ends a dump; any other waiting key is consumed with it.
bool escape_waiting() { return con::key_waiting() && con::read_key(0) == 27; }

// The interpreter's CGI output flag: the dump is framed for a web page.
bool cgi_output(Interp* interp) {
  Var* v = get_var(interp, "::tcl_cgi", -1);
  return v && read_int(v->value) != 0;
}

// ---- dim, array create ---------------------------------------------------------

int make_dim(Interp* interp, const char* cmd, const char* name, int64_t size) {
  if (Var* v = find_owner(interp, name)) {
    if (v->kind == VK_ARRAY)
      report_error(interp, "%s: Array '%s' already exists at level %i in %s\r\n", cmd, name, LVL);
    return RC_ERROR;
  }
  if (size > hash_table::kMaxRequestedSize) {
    report_error(interp, "%s: Size %lli exceeds the largest table (%i slots) at level %i in %s\r\n", cmd,
                 static_cast<long long>(size), hash_table::kMaxRequestedSize, LVL);
    return RC_ERROR;
  }
  if (create_array(interp, name, size)) return RC_OK;
  report_error(interp, "%s: Failed to create array '%s' at level %i in %s\r\n", cmd, name, LVL);
  return RC_ERROR;
}

int cmd_dim(Interp* interp, int argc, char** argv, void*) {
  if (argc < 3) return arg_check(interp, argc, argv);
  return make_dim(interp, argv[0], argv[1], read_int(argv[2]));
}

// ---- array_set, array set ------------------------------------------------------

// words[1] is the array name, words[2..] the list or the pairs; -const and
// -nocase from words[3] on (expected last).
int set_pairs(Interp* interp, int argc, char** words) {
  const char* cmd = "array set";
  const char* name = words[1];
  bool make_const = false, nocase = false;
  int options = 0;
  for (int i = 3; i < argc; i++) {
    if (is(words[i], "-const")) {
      make_const = true;
      options++;
    } else if (is(words[i], "-nocase")) {
      nocase = true;
      options++;
    }
  }
  Var* t = find_owner(interp, name);
  if (t && t->is_const) {
    report_error(interp, "%s: Can't assign to const '%s' at level %i in %s\r\n", cmd, name, LVL);
    return RC_ERROR;
  }
  int count = argc - options;
  std::vector<std::string> items;
  if (count == 3) {
    items = list_tokenise(words[2]);
  } else {
    for (int i = 2; i < count; i++) items.emplace_back(words[i]);
  }
  if (items.empty() || items.size() % 2 != 0) {
    report_error(interp, "array set: Bad list pair count (%i) for '%s' at level %i in %s\r\n",
                 static_cast<int>(items.size()), name, LVL);
    return RC_ERROR;
  }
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

int cmd_array_set(Interp* interp, int argc, char** argv, void*) {
  if (argc < 3) return arg_check(interp, argc, argv);
  return set_pairs(interp, argc, argv);
}

// ---- the array command -----------------------------------------------------------

struct Opts {
  bool nocomplain = false;
  bool pair = false;
  bool nocase = false;
};

using SubHandler = int (*)(Interp* interp, int argc, char** argv, const Opts& o);

// Whether a word is one of the three options every subcommand accepts.
bool general_option(const char* w) { return is(w, "-nocomplain") || is(w, "-pair") || is(w, "-nocase"); }

int sub_create(Interp* interp, int argc, char** argv, const Opts&) {
  int64_t size = argc > 3 ? read_int(argv[3]) : 1;
  if (size <= 0) {
    report_error(interp, "%s create: size <=0 (try: array set) at level %i in %s\r\n", argv[0], LVL);
    return RC_ERROR;
  }
  std::string cmd = std::string(argv[0]) + " " + argv[1];
  return make_dim(interp, cmd.c_str(), argv[2], size);
}

int sub_exists(Interp* interp, int, char** argv, const Opts& o) {
  std::string_view word = argv[2];
  std::string_view name = word;
  std::string_view sub;
  size_t open = word.find('(');
  bool with_sub = open != std::string_view::npos;
  if (with_sub) {
    name = word.substr(0, open);
    size_t close = word.find(')', open);
    sub = close == std::string_view::npos ? word.substr(open + 1) : word.substr(open + 1, close - open - 1);
    if (sub.empty()) {
      report_error(interp, "%s %s: Syntax error '%s' at level %i in %s\r\n", argv[0], argv[1], argv[2], LVL);
      set_result(interp, "0");
      return RC_ERROR;
    }
  }
  Var* a = find_array(interp, name);
  bool yes = a && (!with_sub || array_lookup(a, sub, nullptr, o.nocase));
  set_result(interp, yes ? "1" : "0");
  return RC_OK;
}

// get and names.
int sub_get_names(Interp* interp, int argc, char** argv, const Opts& o) {
  bool get = strcasecmp(argv[1], "get") == 0;
  const char* pattern = nullptr;
  bool exact = false;
  for (int i = 3; i < argc; i++) {
    if (is(argv[i], "-exact")) exact = true;
    if (!pattern && argv[i][0] != '-') pattern = argv[i];
  }
  Var* a = find_array(interp, argv[2]);
  if (!a) {
    if (get && !o.nocomplain) {
      report_error(interp, "%s %s: No array variable '%s' at level %i in %s\r\n", argv[0], argv[1], argv[2], LVL);
    } else if (!get && !o.nocomplain && verbose(interp)) {
      report_error(interp, "%s %s: No such array variable '%s' at level %i in %s\r\n", argv[0], argv[1], argv[2],
                   LVL);
    }
    return RC_ERROR;
  }
  if (a->elements->count() == 0) return RC_ERROR;
  bool nocase = o.nocase || a->nocase;
  std::string out;
  std::string entry;
  a->elements->walk([&](const hash_node& n) {
    if (pattern && !(exact ? equal_text(pattern, n.key, nocase) : wildcard_match(pattern, n.key, nocase))) return;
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

int sub_size(Interp* interp, int, char** argv, const Opts&) {
  if (Var* a = find_array(interp, argv[2])) set_result_int(interp, a->elements->count());
  return RC_OK;
}

int sub_trim(Interp* interp, int argc, char** argv, const Opts&) {
  Var* a = find_array(interp, argv[2]);
  if (!a) {
    report_error(interp, "%s %s: Invalid array at level %i in %s\r\n", argv[0], argv[1], LVL);
    return RC_ERROR;
  }
  auto mode_of = [](const char* w) { return is(w, "-left") ? 1 : is(w, "-right") ? 2 : -1; };
  std::string_view chars;
  int mode = 0;
  if (argc == 4) {
    int m = mode_of(argv[3]);
    if (m >= 0)
      mode = m;
    else
      chars = argv[3];
  } else if (argc >= 5) {
    chars = argv[3];
    int m = mode_of(argv[4]);
    if (m >= 0) mode = m;
  }
  a->elements->trim_values(chars, mode);
  set_result(interp, "");
  return RC_OK;
}

// sort and list.
int sub_sort(Interp* interp, int argc, char** argv, const Opts& o) {
  bool sort = strcasecmp(argv[1], "sort") == 0;
  bool names = false, numeric = false, reverse = false, direction_given = false;
  const char* target_array = nullptr;
  const char* target_var = nullptr;
  for (int i = 1; i < argc; i++) {
    const char* w = argv[i];
    if (w[0] != '-') {
      if (i >= 3 && !target_var) target_var = w;
      continue;
    }
    if (is(w, "-array") && i + 1 < argc) {
      target_array = argv[++i];
    } else if (is(w, "-names")) {
      names = true;
    } else if (is(w, "-numeric")) {
      numeric = true;
    } else if (!direction_given && is(w, "-reverse")) {
      reverse = true;
      direction_given = true;
    } else if (!direction_given && is(w, "-normal")) {
      direction_given = true;
    }
  }
  Var* a = find_array(interp, argv[2]);
  if (!a) {
    if (!o.nocomplain && verbose(interp))
      report_error(interp, "%s %s: No such array variable '%s' at level %i in %s\r\n", argv[0], argv[1], argv[2],
                   LVL);
    return RC_ERROR;
  }
  std::vector<std::string> items = names ? a->elements->keys() : a->elements->values();
  if (sort) {
    if (numeric) {
      // Integer order, always ascending.
      std::vector<std::pair<int64_t, std::string>> keyed;
      keyed.reserve(items.size());
      for (auto& s : items) keyed.emplace_back(read_int(s), std::move(s));
      std::stable_sort(keyed.begin(), keyed.end(),
                       [](const auto& x, const auto& y) { return x.first < y.first; });
      for (size_t i = 0; i < items.size(); i++) items[i] = std::move(keyed[i].second);
    } else if (reverse) {
      std::stable_sort(items.begin(), items.end(),
                       [](const std::string& x, const std::string& y) { return compare_nocase(x, y) > 0; });
    } else {
      std::stable_sort(items.begin(), items.end(),
                       [](const std::string& x, const std::string& y) { return compare_nocase(x, y) < 0; });
    }
  }
  if (target_array) {
    for (size_t i = 0; i < items.size(); i++) {
      if (array_set_element(interp, target_array, subscript_of(static_cast<int64_t>(i)), items[i]) != RC_OK) {
        report_error(interp, "array sort: Failed to write %s(%li) at level %i in %s\r\n", target_array,
                     static_cast<long>(i), LVL);
        return RC_ERROR;
      }
    }
    if (Var* t = find_array(interp, target_array)) t->int_indexed = true;
    set_result_int(interp, static_cast<int64_t>(items.size()));
    return RC_OK;
  }
  std::string list;
  for (const auto& s : items) {
    if (!list.empty()) list.push_back(' ');
    element_append(list, s);
  }
  if (target_var) {
    std::string cmd = std::string(argv[0]) + " " + argv[1];
    int code = store_list_var(interp, cmd.c_str(), target_var, list);
    if (code != RC_OK) return code;
    set_result_int(interp, static_cast<int64_t>(items.size()));
    return RC_OK;
  }
  set_result(interp, list);
  return RC_OK;
}

int sub_foreach(Interp* interp, int argc, char** argv, const Opts&) {
  if (argc < 5) return arg_check(interp, argc, argv);
  const char* name = argv[2];
  const char* value_var = argv[3];
  const char* sub_var = argc >= 6 ? argv[4] : nullptr;
  std::string body = argc >= 6 ? argv[5] : argv[4];
  if (get_var(interp, value_var, -1)) {
    report_error(interp, "%s: Value iterator '%s' already exists at level %i in %s\r\n", argv[0], value_var, LVL);
    return RC_ERROR;
  }
  if (sub_var && get_var(interp, sub_var, -1)) {
    report_error(interp, "%s: Subscript iterator '%s' already exists at level %i in %s\r\n", argv[0], sub_var, LVL);
    return RC_ERROR;
  }
  Var* a = find_owner(interp, name);
  if (!a || a->kind != VK_ARRAY) {
    report_error(interp, "%s: '%s' is not an array at level %i in %s\r\n", argv[0], name, LVL);
    return RC_ERROR;
  }
  if (!a->elements) {
    report_error(interp, "%s: Array '%s' does not exist at level %i in %s\r\n", argv[0], name, LVL);
    return RC_ERROR;
  }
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
    if (set_var(interp, value_var, value) != 0 || (sub_var && set_var(interp, sub_var, s) != 0)) {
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
  if (sub_var) remove_var(interp, sub_var);
  return code;
}

int sub_statistics(Interp* interp, int, char** argv, const Opts& o) {
  Var* a = find_array(interp, argv[2]);
  if (!a) {
    if (!o.nocomplain && verbose(interp))
      report_error(interp, "%s %s: No such array '%s' at level %i in %s\r\n", argv[0], argv[1], argv[2], LVL);
    return RC_ERROR;
  }
  a->elements->statistics(hash_console_output());
  set_result(interp, "");
  return RC_OK;
}

// name(subscript) of an `array unset` word; false when the parentheses
// enclose nothing.
bool split_element_word(std::string_view word, std::string_view* name, std::string_view* sub) {
  size_t open = word.find('(');
  size_t close = word.find(')', open);
  *name = word.substr(0, open);
  *sub = close == std::string_view::npos ? word.substr(open + 1) : word.substr(open + 1, close - open - 1);
  return !sub->empty();
}

int sub_unset(Interp* interp, int argc, char** argv, const Opts& o) {
  bool with_const = false;
  for (int i = 1; i < argc; i++)
    if (is(argv[i], "-const")) with_const = true;
  int64_t count = 0;
  bool ended = false;
  for (int i = 2; i < argc && !ended; i++) {
    const char* w = argv[i];
    if (w[0] == '-') continue;
    if (strchr(w, '(')) {
      std::string_view name, sub;
      if (!split_element_word(w, &name, &sub)) {
        report_error(interp, "%s %s: %s Syntax error at level %i in %s\r\n", argv[0], argv[1], w, LVL);
        ended = true;
        break;
      }
      Var* av = get_var_glob(interp, name, o.nocase, -1);
      if (av && array_remove_element(interp, av, sub, with_const)) {
        count++;
      } else if (!o.nocomplain) {
        report_error(interp, "%s %s: %s unsetting array element '%s' at level %i in %s\r\n", argv[0], argv[1],
                     "Error", w, LVL);
        ended = true;
      }
      continue;
    }
    std::string_view local = w;
    CallFrame* f = frame_of(interp, &local);
    Var* v = get_var(interp, w, -1);
    if (!v) {
      if (!o.nocomplain && verbose(interp)) {
        report_error(interp, "%s %s: No such array '%s' at level %i in %s\r\n", argv[0], argv[1], w, LVL);
        set_result(interp, "0");
        return RC_ERROR;
      }
      continue;
    }
    Var* t = array_target(v);
    if ((v->is_const || t->is_const) && !with_const) {
      if (o.nocomplain) continue;
      if (verbose(interp)) report_error(interp, "%s: Can't unset a const '%s' at level %i in %s\r\n", argv[0], w, LVL);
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

int sub_swap(Interp* interp, int argc, char** argv, const Opts&) {
  Var* a = argc >= 5 ? find_array(interp, argv[2]) : nullptr;
  if (!a) {
    con::write(strprintf("%s %s: Syntax error\r\n", argv[0], argv[1]));
    set_result(interp, "");
    return RC_ERROR;
  }
  hash_node* first = a->elements->find(argv[3]);
  hash_node* second = a->elements->find(argv[4]);
  for (int i = 3; i <= 4; i++) {
    if (!(i == 3 ? first : second)) {
      report_error(interp, "%s %s: Subscript '%s' not found in %s at level %i in %s\r\n", argv[0], argv[1], argv[i],
                   argv[2], LVL);
      return RC_ERROR;
    }
  }
  if (a->is_const) {
    report_error(interp, "Can't assign to const array '%s' at level %i in %s\r\n", a->name.c_str(), LVL);
    return RC_ERROR;
  }
  std::swap(first->value, second->value);
  a->modified = true;
  set_result(interp, "1");
  return RC_OK;
}

int sub_walk(Interp* interp, int argc, char** argv, const Opts&) {
  Var* a = find_array(interp, argv[2]);
  if (!a) {
    report_error(interp, "%s %s: Variable '%s' not found at level %i in %s\r\n", argv[0], argv[1], argv[2], LVL);
    return RC_ERROR;
  }
  long limit = 0;
  bool integer = false, bare = false;
  for (int i = 3; i < argc; i++) {
    if (is(argv[i], "-integer"))
      integer = true;
    else if (is(argv[i], "-bare"))
      bare = true;
    else if (argv[i][0] != '-')
      limit = static_cast<long>(read_int(argv[i]));
  }
  set_result(interp, "");
  if (!integer) {
    a->elements->dump(limit, cgi_output(interp), bare, hash_console_output(escape_waiting));
    return RC_OK;
  }
  long n = a->elements->count();
  std::string out = strprintf("ARRAY WALK: %s (%li elements)\r\n\r\n", argv[2], n);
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

int sub_item(Interp* interp, int argc, char** argv, const Opts& o) {
  const char* fallback = "";
  for (int i = 4; i < argc; i++)
    if (!general_option(argv[i])) fallback = argv[i];
  Var* v = get_var(interp, argv[2], -1);
  if (!v) {
    if (o.nocomplain) {
      set_result(interp, fallback);
      return RC_OK;
    }
    if (verbose(interp))
      report_error(interp, "%s %s: Array '%s' not found (Use -nocomplain) at level %i in %s\r\n", argv[0], argv[1],
                   argv[2], LVL);
    set_result(interp, "");
    return RC_ERROR;
  }
  Var* a = array_target(v);
  if (a->kind != VK_ARRAY || !a->elements) {
    report_error(interp, "array item: Empty variable at level %i in %s\r\n", LVL);
    return RC_ERROR;
  }
  std::string value;
  if (array_lookup(a, argv[3], &value, o.nocase))
    set_result(interp, value);
  else
    set_result(interp, fallback);
  return RC_OK;
}

int sub_find(Interp* interp, int argc, char** argv, const Opts& o) {
  int32_t occurrence = argc > 4 && argv[4][0] != '-' ? static_cast<int32_t>(read_int(argv[4])) : 0;
  int32_t prefix = 0;
  for (int i = 4; i + 1 < argc; i++) {
    if (is(argv[i], "-length")) {
      int64_t n = read_int(argv[i + 1]);
      prefix = n < 0 ? 0 : static_cast<int32_t>(std::min<int64_t>(n, INT32_MAX));
    }
  }
  Var* a = find_array(interp, argv[2]);
  if (!a) {
    report_error(interp, "%s %s: Array '%s' not found at level %i in %s\r\n", argv[0], argv[1], argv[2], LVL);
    return RC_ERROR;
  }
  const std::string* key = a->elements->find_by_value(argv[3], o.nocase, prefix, occurrence);
  set_result(interp, key ? std::string_view(*key) : std::string_view());
  return RC_OK;
}

int sub_set(Interp* interp, int argc, char** argv, const Opts&) { return set_pairs(interp, argc - 1, argv + 1); }

int sub_setint(Interp* interp, int argc, char** argv, const Opts&) {
  const char* name = argv[2];
  bool make_const = false, nocase = false;
  int64_t base = 0;
  std::vector<int> lists;  // word numbers of the lists
  for (int i = 3; i < argc; i++) {
    const char* w = argv[i];
    if (is(w, "-const")) {
      make_const = true;
    } else if (is(w, "-nocase")) {
      nocase = true;
    } else if (is(w, "-base")) {
      if (i + 1 < argc) base = read_int(argv[++i]);
      if (base < 0) base = 0;
    } else if (!general_option(w)) {
      lists.push_back(i);
    }
  }
  if (lists.empty() || list_tokenise_count(argv[lists[0]]) == 0) {
    report_error(interp, "%s %s: Requires at least 1 list item at level %i in %s\r\n", argv[0], argv[1], LVL);
    return RC_ERROR;
  }
  Var* a = find_owner(interp, name);
  if (a && a->kind != VK_ARRAY) {
    report_error(interp, "array setint: '%s' exists and is not an array at level %i in %s\r\n", name, LVL);
    return RC_ERROR;
  }
  if (a && a->is_const) {
    report_error(interp, "%s: Can't assign to const '%s' at level %i in %s\r\n", "array setint", name, LVL);
    return RC_ERROR;
  }
  if (!a && !(a = create_array(interp, name, kSetintSlots))) {
    report_error(interp, "array setint: Failed to create array variable '%s' at level %i in %s\r\n", name, LVL);
    return RC_ERROR;
  }
  int64_t next = base;
  for (int word : lists) {
    for (const std::string& e : list_tokenise(argv[word])) {
      if (array_set_element_var(interp, a, subscript_of(next), e) != RC_OK) {
        report_error(interp, "%s %s: Error setting '%s' using '%.40s'... (arg %li) at level %i in %s\r\n", argv[0],
                     argv[1], name, argv[word], static_cast<long>(word), LVL);
        return RC_ERROR;
      }
      next++;
    }
  }
  a->int_indexed = true;
  if (make_const) a->is_const = true;
  if (nocase) a->nocase = true;
  set_result(interp, "");
  return RC_OK;
}

int64_t element_count(Interp* interp, const char* name) {
  Var* a = find_array(interp, name);
  return a ? a->elements->count() : 0;
}

int sub_append(Interp* interp, int argc, char** argv, const Opts&) {
  const char* target = argv[2];
  const char* source = argv[3];
  int64_t n = element_count(interp, target);
  int64_t m = element_count(interp, source);
  int64_t k = m;
  if (argc > 4) {
    int64_t c = read_int(argv[4]);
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

int sub_blank(Interp* interp, int argc, char** argv, const Opts&) {
  int64_t count = read_int(argv[3]);
  if (count < 0) count = 0;
  const char* value = "";
  int64_t start = 0;
  for (int i = 4; i < argc; i++) {
    if (is(argv[i], "-start")) {
      if (i + 1 < argc) start = read_int(argv[++i]);
      if (start < 0) start = 0;
    } else if (i == 4 && !general_option(argv[i])) {
      value = argv[i];
    }
  }
  int64_t stored = 0;
  for (; stored < count; stored++) {
    // Subscripts past the largest integer wrap, as integer arithmetic does.
    if (array_set_element(interp, argv[2], subscript_of(wrap_add(start, stored)), value) != RC_OK) {
      set_result_int(interp, stored);
      return RC_ERROR;
    }
  }
  if (Var* a = find_array(interp, argv[2])) a->int_indexed = true;
  set_result_int(interp, stored);
  return RC_OK;
}

struct SubCommand {
  const char* name;
  SubHandler handler;
  bool needs_four;  // at least 4 words
  bool prefix;      // any word beginning with the name
};

const SubCommand kSubs[] = {
    {"create", sub_create, false, false},    {"exist", sub_exists, false, true},
    {"is_set", sub_exists, false, false},    {"get", sub_get_names, false, false},
    {"names", sub_get_names, false, false},  {"size", sub_size, false, false},
    {"trim", sub_trim, false, false},        {"sort", sub_sort, false, false},
    {"list", sub_sort, false, false},        {"foreach", sub_foreach, false, false},
    {"statistics", sub_statistics, false, false}, {"unset", sub_unset, false, false},
    {"swap", sub_swap, false, false},        {"walk", sub_walk, false, false},
    {"item", sub_item, true, false},         {"find", sub_find, true, false},
    {"set", sub_set, true, false},           {"setint", sub_setint, true, false},
    {"append", sub_append, true, false},     {"blank", sub_blank, true, false},
};

int cmd_array(Interp* interp, int argc, char** argv, void*);

}  // namespace

int array_words(Interp* interp, Words args) {
  LegacyArgs a(args);
  return cmd_array(interp, a.argc(), a.argv(), nullptr);
}

namespace {

int cmd_array(Interp* interp, int argc, char** argv, void*) {
  if (argc < 3) return arg_check(interp, argc, argv);
  Opts o;
  for (int i = 1; i < argc; i++) {
    if (is(argv[i], "-nocomplain")) o.nocomplain = true;
    if (is(argv[i], "-pair")) o.pair = true;
    if (is(argv[i], "-nocase")) o.nocase = true;
  }
  const char* sub = argv[1];
  for (const SubCommand& s : kSubs) {
    bool match = s.prefix ? strncasecmp(sub, s.name, strlen(s.name)) == 0 : strcasecmp(sub, s.name) == 0;
    if (!match) continue;
    if (s.needs_four && argc < 4) return arg_check(interp, argc, argv);
    try {
      return s.handler(interp, argc, argv, o);
    } catch (const std::exception& e) {
      exception_report(interp, "nuvexCommandArray", e.what());
      return RC_ERROR;
    }
  }
  report_error(interp, "array %s: Not implemented at level %i in %s\r\n", sub, LVL);
  return RC_ERROR;
}

// ---- array_to_list, list_to_array ------------------------------------------------

int cmd_array_to_list(Interp* interp, int argc, char** argv, void*) {
  if (argc < 2) return arg_check(interp, argc, argv);
  const char* name = argv[1];
  bool values_only = false;
  const char* var_name = nullptr;
  for (int i = 2; i < argc; i++) {
    if (is(argv[i], "-values"))
      values_only = true;
    else if (argv[i][0] != '-' && !var_name)
      var_name = argv[i];
  }
  Var* v = get_var(interp, name, -1);
  if (!v) {
    report_error(interp, "%s: Array '%s' does not exist at level %i in %s\r\n", argv[0], name, LVL);
    return RC_ERROR;
  }
  Var* a = array_target(v);
  if (a->kind != VK_ARRAY) {
    report_error(interp, "%s: %s is not an array at level %i in %s\r\n", argv[0], name, LVL);
    return RC_ERROR;
  }
  if (!a->elements) {
    report_error(interp, "%s: Array '%s' is empty at level %i in %s\r\n", argv[0], name, LVL);
    return RC_ERROR;
  }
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
    int code = store_list_var(interp, argv[0], var_name, out);
    if (code != RC_OK) return code;
  }
  set_result(interp, out);
  return RC_OK;
}

int cmd_list_to_array(Interp* interp, int argc, char** argv, void*) {
  if (argc < 3) return arg_check(interp, argc, argv);
  const char* name = argv[2];
  int64_t start = argc > 3 ? read_int(argv[3]) : 0;
  if (start < 0) start = 0;
  std::vector<std::string> items = queue_split(argv[1]);
  for (size_t i = 0; i < items.size(); i++) {
    int64_t sub = wrap_add(start, static_cast<int64_t>(i));
    if (array_set_element(interp, name, subscript_of(sub), items[i]) != RC_OK) {
      report_error(interp, "%s: Failed to write %s(%li) at level %i in %s\r\n", argv[0], name, static_cast<long>(sub),
                   LVL);
      set_result(interp, "");
      return RC_ERROR;
    }
  }
  if (Var* a = find_array(interp, name)) a->int_indexed = true;
  set_result_int(interp, static_cast<int64_t>(items.size()));
  return RC_OK;
}

// ---- array_to_string, string_to_array --------------------------------------------

int cmd_array_to_string(Interp* interp, int argc, char** argv, void*) {
  if (argc < 2) return arg_check(interp, argc, argv);
  const char* name = argv[1];
  int64_t start = 0, stop = 0;
  const char* stop_text = nullptr;
  const char* join = nullptr;
  bool nocase = false;
  for (int i = 2; i < argc; i++) {
    const char* w = argv[i];
    bool takes_value = is(w, "-start") || is(w, "-stop") || is(w, "-stopstr") || is(w, "-join");
    if (takes_value && i + 1 < argc) {
      const char* value = argv[++i];
      if (is(w, "-start")) {
        start = std::max<int64_t>(0, read_int(value));
      } else if (is(w, "-stop")) {
        stop = std::max<int64_t>(0, read_int(value));
      } else if (is(w, "-stopstr")) {
        stop_text = value;
      } else {
        join = value;
      }
    } else if (is(w, "-nocase")) {
      nocase = true;
    } else {
      report_error(interp, "%s: Unknown option '%s' at level %i in %s\r\n", argv[0], w, LVL);
      return RC_ERROR;
    }
  }
  Var* a = find_array(interp, name);
  if (!a) {
    report_error(interp, "%s: Error accessing array '%s' at level %i in %s\r\n", argv[0], name, LVL);
    return RC_ERROR;
  }
  int64_t c = a->elements->count();
  if (start > c - 1) start = c - 1;
  if (start < 0) start = 0;
  int64_t end = c;
  if (stop > 0 && stop <= c) end = stop;
  Buffer out;
  std::string_view value;
  for (int64_t i = start; i < end; i++) {
    if (!a->elements->get(subscript_of(i), &value)) continue;
    if (stop_text && equal_text(value, stop_text, nocase)) break;
    if (join && i > start) out.addstr(join);
    out.addstr(value);
  }
  set_result(interp, out.take_result().value_or(std::string()));
  return RC_OK;
}

int cmd_string_to_array(Interp* interp, int argc, char** argv, void*) {
  if (argc < 3) return arg_check(interp, argc, argv);
  std::string_view text = argv[1];
  const char* name = argv[2];
  bool chars = false, asc = false, append = false, has_stop = false;
  char stop = 0;
  int64_t start = 0;
  for (int i = 3; i < argc; i++) {
    const char* w = argv[i];
    if (is(w, "-chars")) {
      chars = true;
    } else if (is(w, "-asc")) {
      asc = true;
    } else if (is(w, "-append")) {
      append = true;
    } else if (is(w, "-stopchar") && i + 1 < argc) {
      stop = argv[++i][0];
      has_stop = true;
    } else if (is(w, "-start") && i + 1 < argc) {
      start = std::max<int64_t>(0, read_int(argv[++i]));
    } else {
      report_error(interp, "%s: Unknown option '%s' at level %i in %s\r\n", argv[0], w, LVL);
      return RC_ERROR;
    }
  }
  Var* existing = find_owner(interp, name);
  if (append && !(existing && existing->kind == VK_ARRAY && existing->elements)) {
    report_error(interp, "%s: Array variable '%s' does not exist with -append at level %i in %s\r\n", argv[0], name,
                 LVL);
    return RC_ERROR;
  }
  if (!append && existing) {
    report_error(interp, "%s: Array variable '%s' exists at level %i in %s\r\n", argv[0], name, LVL);
    return RC_ERROR;
  }
  int64_t first = append ? existing->elements->count() : start;
  int64_t stored = 0;
  auto store = [&](std::string_view value) {
    int64_t sub = first + stored;
    if (array_set_element(interp, name, subscript_of(sub), value) != RC_OK) {
      report_error(interp, "%s: Failed to write %s(%li) at level %i in %s\r\n", argv[0], name, static_cast<long>(sub),
                   LVL);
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
    {"array", cmd_array},
    {"dim", cmd_dim},
    {"array_set", cmd_array_set},
    {"array_to_list", cmd_array_to_list},
    {"list_to_array", cmd_list_to_array},
    {"array_to_string", cmd_array_to_string},
    {"string_to_array", cmd_string_to_array},
};

}  // namespace

NUVEX_FAMILY(kFamilyArrays, kDefs);
