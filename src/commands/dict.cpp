// Dictionaries: the `dict` ensemble. A dictionary value is a list text of
// alternating keys and values; a dictionary variable (kind 'dictionary',
// value "<dict>") owns a hash_table of its pairs. Keys and values are always
// written with the exact quoting of the list support, so every text form
// splits back into the same pairs.
#include "commands/commands.h"
#include "interp/arrays.h"
#include "interp/errors.h"
#include "interp/eval.h"
#include "interp/subcommands.h"
#include "interp/tokenise.h"
#include "interp/vars.h"
#include "platform/console.h"
#include "support/ascii.h"
#include "support/hash_table.h"
#include "support/lists.h"
#include "support/numbers.h"
#include "support/strprintf.h"
#include "support/wildcard.h"

namespace {

// Slots of a dictionary variable made by dict set/append/lappend, and of one
// made by `set` or used as a working table.
constexpr int32_t kDictSlots = 100;
constexpr int32_t kWorkSlots = 50;

// The elements of a dictionary value as the list tokeniser gives them.
using Elements = std::vector<std::string>;

Elements split(std::string_view text) { return list_tokenise(text); }

// The dictionary variable name stands for, or null.
Var* find_dict(Interp* interp, std::string_view name) {
  Var* v = array_target(get_var(interp, name, -1));
  return v && v->kind == VK_DICTIONARY && v->elements ? v : nullptr;
}

// The separating blank depends on out being non-empty, so a text must be started empty and grown
// by this function alone to keep its pairs apart.
void append_pair(std::string& out, std::string_view key, std::string_view value) {
  if (!out.empty()) out.push_back(' ');
  exact_append(out, key);
  out.push_back(' ');
  exact_append(out, value);
}

// The pairs come in the order in which walk visits the table, not necessarily that in which they
// were entered.
std::string table_text(const hash_table& t) {
  std::string out;
  t.walk([&](const hash_node& n) { append_pair(out, n.key, n.value); });
  return out;
}

// The pairs of a dictionary variable's table, as its text form is written
// from them. `$d` hands out a value made from this source (the variable
// keeps it as its form), so the dict commands given that value read the
// pairs without the text; the variable lets the form go before its table
// changes (var_form_changing), so a source never outlives the pairs it
// reads.
struct DictSource : TextSource {
  const hash_table* table;
  explicit DictSource(const hash_table* t) : table(t) {}
  void write(std::string& out) const override { out = table_text(*table); }
};

// The table a dictionary value word leads back to, or null for any other
// text (which is split as a list).
const hash_table* pairs_of(const Text& word) {
  const auto* s = dynamic_cast<const DictSource*>(word.source());
  return s ? s->table : nullptr;
}

std::string quoted(std::string_view w) {
  std::string out;
  exact_append(out, w);
  return out;
}

// Make v (a new or plain variable) a dictionary with an empty table.
void make_dict(Var* v, int32_t slots) {
  var_form_changing(v);
  if (v->elements) {
    v->elements->destroy();
    delete v->elements;
  }
  v->elements = new hash_table(slots);
  v->kind = VK_DICTIONARY;
  v->value = "<dict>";
  v->length = 6;
  v->modified = true;
}

// The dictionary variable for writing subcommands (word 2 names it): an
// existing one, or a new one made in the frame the name addresses. Null
// (reported) otherwise.
Var* dict_for_write(Interp* interp, Words args, int32_t slots) {
  std::string_view name = args[2];
  Var* v = get_var(interp, name, -1);
  if (v) {
    Var* o = array_target(v);
    if (o->kind != VK_DICTIONARY || !o->elements) {
      fail(interp, "%s %s: Variable '%s' is not a dictionary", args.c(0), args.c(1), args.c(2));
      return nullptr;
    }
    return o;
  }
  if (set_var(interp, name, "") != 0 || !(v = get_var(interp, name, -1))) {
    fail(interp, "%s %s: Can't create dictionary var '%s'", args.c(0), args.c(1), args.c(2));
    return nullptr;
  }
  make_dict(v, slots);
  return v;
}

// Set keys[0..] = value inside the dictionary text `text`; nested levels are
// rebuilt with the exact quoting. False when a level is no dictionary.
bool nested_set(std::string_view text, Words keys, std::string_view value, std::string* out) {
  Elements e = split(text);
  if (e.size() % 2) return false;
  out->clear();
  bool found = false;
  for (size_t i = 0; i < e.size(); i += 2) {
    std::string v = e[i + 1];
    if (!found && e[i] == keys[0]) {
      found = true;
      if (keys.size() == 1) {
        v.assign(value);
      } else {
        std::string inner;
        if (!nested_set(v, keys.from(1), value, &inner)) return false;
        v = std::move(inner);
      }
    }
    append_pair(*out, e[i], v);
  }
  if (!found) {
    std::string v(value);
    for (int k = keys.size() - 1; k >= 1; k--) {
      std::string level;
      append_pair(level, keys[k], v);
      v = std::move(level);
    }
    append_pair(*out, keys[0], v);
  }
  return true;
}

void set_dict_result(Interp* interp, std::string_view text) {
  set_result(interp, text);
  interp->result_kind = VK_DICTIONARY;
  interp->result_kind_nesting = interp->nesting;
}

int mismatched(Interp* interp, Words args, size_t n) {
  return fail(interp, "%s %s: Mismatched key/value pairs (%li)", args.c(0), args.c(1), (long)n);
}

// Enter the pairs of words into a working table, later ones replacing
// earlier ones.
void fill(hash_table& t, const Elements& e) {
  for (size_t i = 0; i + 1 < e.size(); i += 2) t.set(e[i], e[i + 1]);
}

// ---- subcommands ------------------------------------------------------------
// Each gets the words of the whole command (word 1 the subcommand as
// written); the table below has checked the count against its row.

int sub_create(Interp* interp, Words args) {
  // A lone key gets the argument-count report and other odd counts the
  // mismatched-pair report; a range cannot say that, so the row takes any
  // count from 2 on.
  if (args.size() == 3) return arg_check(interp, args);
  if ((args.size() - 2) % 2) return fail(interp, "%s %s: Mismatched key/value pair", args.c(0), args.c(1));
  std::string out;
  for (int i = 2; i + 1 < args.size(); i += 2) append_pair(out, args[i], args[i + 1]);
  set_dict_result(interp, out);
  return RC_OK;
}

int sub_set(Interp* interp, Words args) {
  const int argc = args.size();
  Var* d = dict_for_write(interp, args, kDictSlots);
  if (!d) return RC_ERROR;
  std::string_view key = args[3];
  std::string_view value = args[argc - 1];
  std::string stored(value);
  if (argc > 5) {
    std::string_view current;
    bool have = d->elements->get(key, &current);
    std::string inner;
    if (!nested_set(have ? current : std::string_view(), args.from(4).first(argc - 5), value, &inner))
      return fail(interp, "%s set:Unexpected error setting '%s'", args.c(0), args.c(3));
    stored = std::move(inner);
  }
  var_form_changing(d);
  if (!d->elements->set(key, stored)) return fail(interp, "%s set:Unexpected error setting '%s'", args.c(0), args.c(3));
  d->modified = true;
  set_result(interp, std::string(key) + " " + quoted(stored));
  return RC_OK;
}

// get and filter: the value at the end of the key path.
int value_at_path(Interp* interp, Words args, bool filter) {
  int k = 3;
  std::string cur;
  std::string_view found;
  if (const hash_table* t = pairs_of(args[2]); t && args.size() > 3 && t->get(args[3], &found)) {
    // A dictionary's own value: the first key is looked up in its pairs.
    cur.assign(found);
    k = 4;
  } else {
    cur = args[2];
  }
  for (; k < args.size(); k++) {
    Elements e = split(cur);
    if (e.size() % 2) {
      fail(interp, "%s %s: Missing key value", args.c(0), args.c(1));
      set_result(interp, "");
      return RC_ERROR;
    }
    size_t i = 0;
    while (i < e.size() && e[i] != args.view(k)) i += 2;
    if (i >= e.size()) {
      if (get_var(interp, args[2], -1))
        fail(interp, "%s %s: Received varname '%s', expected dict list rvalue", args.c(0), args.c(1), args.c(2));
      else if (filter)
        fail(interp, "%s %s: Key '%s' not known in dictionary", args.c(0), args.c(1), args.c(k));
      else
        fail(interp, "%s %s: Key '%s' not in dictionary", args.c(0), args.c(1), args.c(k));
      set_result(interp, "");
      return RC_ERROR;
    }
    cur = std::move(e[i + 1]);
  }
  set_result(interp, cur);
  return RC_OK;
}

int sub_get(Interp* interp, Words args) { return value_at_path(interp, args, false); }
int sub_filter(Interp* interp, Words args) { return value_at_path(interp, args, true); }

int sub_item(Interp* interp, Words args) {
  bool nocase = false, glob = false;
  std::string_view dflt;
  for (int i = 4; i < args.size(); i++) {
    if (name_is(args[i], "-nocase"))
      nocase = true;
    else if (name_is(args[i], "-glob"))
      glob = true;
    else
      dflt = args[i];
  }
  Elements e = split(args[2]);
  std::string_view key = args[3];
  for (size_t i = 0; i + 1 < e.size(); i += 2) {
    bool hit = glob ? wildcard_match(key, e[i], nocase) : nocase ? ascii_iequal(e[i], key) : e[i] == key;
    if (hit) {
      set_result(interp, e[i + 1]);
      return RC_OK;
    }
  }
  set_result(interp, dflt);
  return RC_OK;
}

int not_found_var(Interp* interp, Words args) {
  return fail(interp, "%s %s: Dictionary variable '%s' not found", args.c(0), args.c(1), args.c(2));
}

int sub_walk(Interp* interp, Words args) {
  Var* d = find_dict(interp, args[2]);
  if (!d) return not_found_var(interp, args);
  long limit = 0;
  bool bare = false;
  for (int i = 3; i < args.size(); i++) {
    if (name_is(args[i], "-bare"))
      bare = true;
    else
      limit = static_cast<long>(read_int(args[i]));
  }
  if (limit < 0) limit = 0;
  set_result(interp, "");
  d->elements->dump(limit, false, bare, hash_console_output(con::escape_waiting));
  return RC_OK;
}

// The casts go through uintptr_t so that the argument has the width %llx expects, whatever the
// size of a pointer.
std::string address(const void* p) { return strprintf("0x%llx", (unsigned long long)(uintptr_t)p); }

int sub_debug(Interp* interp, Words args) {
  Var* v = get_var(interp, args[2], -1);
  Var* d = find_dict(interp, args[2]);
  if (!d) return not_found_var(interp, args);
  long limit = args.size() > 3 ? static_cast<long>(read_int(args[3])) : d->elements->table_size();
  std::string rule(70, '-');
  rule += "\r\n";
  con::set_attribute(0x0D);
  con::write(rule);
  con::reset_colour();
  std::string out = strprintf("Dict object\t%s (%.40s)\r\n", address(v).c_str(), v->name.c_str());
  out += strprintf("this->next\t%s\r\n", address(v->next).c_str());
  out += strprintf("this->parent\t%s\r\n", address(v->link).c_str());
  out += strprintf("this->val\t%.50s\r\n", v->value.c_str());
  out += strprintf("this->table\t%s\r\n", address(d->elements).c_str());
  con::write(out);
  d->elements->layout(limit, hash_console_output());
  con::set_attribute(0x0D);
  con::write(rule);
  con::reset_colour();
  set_result(interp, "");
  return RC_OK;
}

int sub_info(Interp* interp, Words args) {
  Var* v = get_var(interp, args[2], -1);
  Var* d = find_dict(interp, args[2]);
  if (!d) return RC_ERROR;
  con::write(strprintf("Dictionary '%s' at address %s %i item(s)\r\n", args.c(2), address(v).c_str(),
                       (int)d->elements->count()));
  d->elements->statistics(hash_console_output());
  set_result(interp, "");
  return RC_OK;
}

int sub_exists(Interp* interp, Words args) {
  Var* d = find_dict(interp, args[2]);
  bool yes = d && args.size() == 3;
  for (int i = 3; d && i < args.size() && !yes; i++) yes = d->elements->find(args[i]) != nullptr;
  set_result(interp, yes ? "1" : "0");
  return RC_OK;
}

int sub_size(Interp* interp, Words args) {
  if (Var* v = get_var(interp, args[2], -1)) {
    Var* o = array_target(v);
    if (o->kind != VK_DICTIONARY || !o->elements) return fail(interp, "%s %s: Not a dictionary", args.c(0), args.c(1));
    set_result_int(interp, o->elements->count());
    return RC_OK;
  }
  size_t n = list_tokenise_count(args[2]);
  if (n % 2) return fail(interp, "%s %s: Mismatched key/value pair in '%s'", args.c(0), args.c(1), args.c(2));
  set_result_int(interp, static_cast<int64_t>(n / 2));
  return RC_OK;
}

int sub_unset(Interp* interp, Words args) {
  Var* d = find_dict(interp, args[2]);
  if (!d) return fail(interp, "%s %s: Variable '%s' is not a dictionary", args.c(0), args.c(1), args.c(2));
  var_form_changing(d);
  for (int i = 3; i < args.size(); i++) d->elements->remove(args[i]);
  d->modified = true;
  set_dict_result(interp, table_text(*d->elements));
  return RC_OK;
}

int sub_merge(Interp* interp, Words args) {
  if (args.size() == 3) {
    set_dict_result(interp, args[2]);
    return RC_OK;
  }
  hash_table t(kWorkSlots);
  for (int i = 2; i < args.size(); i++) {
    Elements e = split(args[i]);
    if (e.size() % 2)
      return fail(interp, "%s %s: Missing value to go with key in '%s'", args.c(0), args.c(1), args.c(i));
    fill(t, e);
  }
  set_dict_result(interp, table_text(t));
  return RC_OK;
}

int sub_remove(Interp* interp, Words args) {
  if (args.size() == 3) {
    set_dict_result(interp, args[2]);
    return RC_OK;
  }
  Elements e = split(args[2]);
  if (e.size() % 2) return mismatched(interp, args, e.size());
  hash_table t(kWorkSlots);
  fill(t, e);
  for (int i = 3; i < args.size(); i++)
    if (!t.remove(args[i])) return fail(interp, "%s %s: Failed to remove key '%s'", args.c(0), args.c(1), args.c(i));
  set_dict_result(interp, table_text(t));
  return RC_OK;
}

int sub_replace(Interp* interp, Words args) {
  const int argc = args.size();
  if (argc == 3) {
    set_dict_result(interp, args[2]);
    return RC_OK;
  }
  if ((argc - 3) % 2) return mismatched(interp, args, static_cast<size_t>(argc - 3));
  Elements e = split(args[2]);
  if (e.size() % 2) return mismatched(interp, args, e.size());
  hash_table t(kWorkSlots);
  fill(t, e);
  for (int i = 3; i + 1 < argc; i += 2) t.set(args[i], args[i + 1]);
  set_dict_result(interp, table_text(t));
  return RC_OK;
}

// keys and values: the keys (or their values) whose key matches the
// pattern, ignoring case.
int keys_or_values(Interp* interp, Words args, bool want_values) {
  if (const hash_table* t = pairs_of(args[2])) {
    // A dictionary's own value: its pairs in the order of its text form.
    std::string out;
    t->walk([&](const hash_node& n) {
      if (args.size() > 3 && !wildcard_match(args[3], n.key, true)) return;
      if (!out.empty()) out.push_back(' ');
      exact_append(out, want_values ? std::string_view(n.value) : std::string_view(n.key));
    });
    set_result(interp, out);
    return RC_OK;
  }
  Elements e = split(args[2]);
  if (e.size() % 2) return mismatched(interp, args, e.size());
  std::string out;
  bool first = true;
  for (size_t i = 0; i < e.size(); i += 2) {
    if (args.size() > 3 && !wildcard_match(args[3], e[i], true)) continue;
    if (!first) out.push_back(' ');
    first = false;
    exact_append(out, e[i + (want_values ? 1 : 0)]);
  }
  set_result(interp, out);
  return RC_OK;
}

int sub_keys(Interp* interp, Words args) { return keys_or_values(interp, args, false); }
int sub_values(Interp* interp, Words args) { return keys_or_values(interp, args, true); }

// The two names of an iterator word; false when there are not two.
bool iterator_names(std::string_view word, Elements* names) {
  *names = split(word);
  return names->size() == 2;
}

// Fields and variables of other kinds are excluded, because these commands must not overwrite or
// unset them.
bool is_plain(const Var* v) { return v->kind == VK_AUTO && !v->is_field; }

// Indexed by the same k as the two iterator names, so the order must stay key first, then value.
const char* const kWhich[] = {"keyVariable", "valueVariable"};

// dict for and dict map: set the two iterator variables to a pair and run
// the body; the body's code, or error when a variable could not be set.
int run_with_pair(Interp* interp, Words args, const Elements& names, const std::string& key, const std::string& value,
                  std::string_view body) {
  const std::string* pair[] = {&key, &value};
  for (int k = 0; k < 2; k++) {
    if (set_var(interp, names[k], *pair[k]) != 0)
      return fail(interp, "%s %s: Failed to set %s '%s'", args.c(0), args.c(1), kWhich[k], names[k].c_str());
  }
  return eval(interp, body);
}

int sub_for(Interp* interp, Words args) {
  Elements names;
  if (!iterator_names(args[2], &names)) {
    fail(interp, "%s %s: Incorrect number of iterator variables (%li)", args.c(0), args.c(1), (long)names.size());
    set_result(interp, "");
    return RC_ERROR;
  }
  for (int k = 0; k < 2; k++) {
    Var* v = get_var(interp, names[k], -1);
    if (v && !is_plain(v))
      return fail(interp, "%s %s: %s exists and is not an auto type", args.c(0), args.c(1), kWhich[k]);
  }
  Elements e;
  if (const hash_table* t = pairs_of(args[3])) {
    // A dictionary's own value: its pairs in the order of its text form,
    // copied first (the body may change the dictionary).
    t->walk([&](const hash_node& n) {
      e.emplace_back(n.key);
      e.emplace_back(n.value);
    });
  } else {
    e = split(args[3]);
  }
  if (e.size() < 2) return RC_ERROR;
  // The body's own copy (it shares the word's buffer, so nothing is copied):
  // a body that writes the variable it came from changes a copy of that
  // value, never the text running.
  const Text body = args[4];
  for (size_t i = 0; i + 1 < e.size(); i += 2) {
    int code = run_with_pair(interp, args, names, e[i], e[i + 1], body);
    if (code == RC_OK || code == RC_CONTINUE) continue;
    if (code == RC_BREAK) break;
    return code;
  }
  set_result(interp, "");
  return RC_OK;
}

int sub_map(Interp* interp, Words args) {
  Elements names;
  if (!iterator_names(args[2], &names))
    return fail(interp, "%s %s: Expected keyVariable + valueVariable pair (found %li)", args.c(0), args.c(1),
                (long)names.size());
  Elements e = split(args[3]);
  hash_table t(kWorkSlots);
  fill(t, e);
  const Text body = args[4];
  for (size_t i = 0; i + 1 < e.size(); i += 2) {
    int code = run_with_pair(interp, args, names, e[i], e[i + 1], body);
    if (code == RC_CONTINUE) continue;
    if (code != RC_OK) return code;
    std::string kv[2];
    for (int k = 0; k < 2; k++) {
      Var* v = get_var(interp, names[k], -1);
      if (!v) return fail(interp, "%s %s: Failed to access %s '%s'", args.c(0), args.c(1), kWhich[k], names[k].c_str());
      kv[k] = v->value;
    }
    t.set(kv[0], kv[1]);
  }
  set_dict_result(interp, table_text(t));
  return RC_OK;
}

// lappend and append: extend the value under a key.
int extend_value(Interp* interp, Words args, bool as_list) {
  Var* d = dict_for_write(interp, args, kDictSlots);
  if (!d) return RC_ERROR;
  std::string_view key = args[3];
  std::string_view current;
  std::string value;
  if (d->elements->get(key, &current)) value.assign(current);
  var_form_changing(d);
  for (int i = 4; i < args.size(); i++) {
    if (as_list) {
      if (!value.empty()) value.push_back(' ');
      exact_append(value, args[i]);
    } else {
      value += args[i];
    }
  }
  if (!d->elements->set(key, value))
    return fail(interp, "%s %s: Failed to set key '%s' in dictionary '%s'", args.c(0), args.c(1), args.c(3), args.c(2));
  d->modified = true;
  set_dict_result(interp, as_list ? table_text(*d->elements) : std::string(key) + " " + quoted(value));
  return RC_OK;
}

int sub_lappend(Interp* interp, Words args) { return extend_value(interp, args, true); }
int sub_append(Interp* interp, Words args) { return extend_value(interp, args, false); }

int sub_with(Interp* interp, Words args) {
  bool unset_after = false;
  const Text* body = nullptr;
  for (int i = 3; i < args.size(); i++) {
    if (name_is(args[i], "-unset"))
      unset_after = true;
    else
      body = &args[i];
  }
  // The body is the last word that is not an option, so whether the count
  // fits depends on what the words say: the row cannot hold it.
  if (!body) return arg_check(interp, args);
  Var* v = get_var(interp, args[2], -1);
  if (!v) return fail(interp, "%s %s: Variable '%s' not found", args.c(0), args.c(1), args.c(2));
  if (v->value.empty()) return fail(interp, "%s %s: Unexpected error", args.c(0), args.c(1));
  Elements e = split(v->value.str());
  if (e.size() % 2) return mismatched(interp, args, e.size());
  for (size_t i = 0; i < e.size(); i += 2) {
    if (set_var(interp, e[i], e[i + 1]) != 0)
      return fail(interp, "%s %s: Failed to set '%s'", args.c(0), args.c(1), e[i].c_str());
  }
  const Text script = *body;
  int code = eval(interp, script);
  if (unset_after) {
    for (size_t i = 0; i < e.size(); i += 2) {
      Var* k = find_var_in_frame(interp->callframe, e[i]);
      if (!k) continue;
      if (!is_plain(k) || k->is_const || k->is_static || !unlink_var(interp->callframe, k))
        return fail(interp, "%s %s: Failed to unset '%s'", args.c(0), args.c(1), e[i].c_str());
    }
  }
  return code;
}

int sub_clear(Interp* interp, Words args) {
  bool nocomplain = false;
  for (int i = 2; i < args.size(); i++)
    if (name_is(args[i], "-nocomplain")) nocomplain = true;
  long count = 0;
  for (int i = 2; i < args.size(); i++) {
    if (name_is(args[i], "-nocomplain")) continue;
    Var* d = find_dict(interp, args[i]);
    if (d) {
      var_form_changing(d);
      d->elements->clear();
      d->modified = true;
    } else if (!nocomplain) {
      set_result_int(interp, count);
      return fail(interp, "%s %s: Failed to clear dictionary '%s'", args.c(0), args.c(1), args.c(i));
    }
    count++;
  }
  set_result_int(interp, count);
  return RC_OK;
}

using SubFn = int (*)(Interp*, Words);

// The subcommands with the word counts of the whole command; names are
// compared without regard to case.
constexpr auto kSubs = make_subcommands<SubFn>({
    {"create", sub_create, 2, kAnyWords},
    {"set", sub_set, 5, kAnyWords},
    {"get", sub_get, 3, kAnyWords},
    {"item", sub_item, 4, kAnyWords},
    {"walk", sub_walk, 3, kAnyWords},
    {"debug", sub_debug, 3, kAnyWords},
    {"info", sub_info, 3, kAnyWords},
    {"exists", sub_exists, 3, kAnyWords},
    {"size", sub_size, 3, 3},
    {"unset", sub_unset, 3, kAnyWords},
    {"merge", sub_merge, 3, kAnyWords},
    {"for", sub_for, 5, 5},
    {"keys", sub_keys, 3, kAnyWords},
    {"values", sub_values, 3, kAnyWords},
    {"remove", sub_remove, 3, kAnyWords},
    {"replace", sub_replace, 3, kAnyWords},
    {"lappend", sub_lappend, 4, kAnyWords},
    {"append", sub_append, 4, kAnyWords},
    {"filter", sub_filter, 3, kAnyWords},
    {"map", sub_map, 5, kAnyWords},
    {"with", sub_with, 4, kAnyWords},
    {"clear", sub_clear, 3, kAnyWords},
});

int cmd_dict(Interp* interp, Words args, void*) {
  interp->result_kind = 0;
  const auto* row = kSubs.find(args[1]);
  if (!row) return fail(interp, "%s: Unknown option '%s'", args.c(0), args.c(1));
  if (int code; !words_fit(interp, args, *row, &code)) return code;
  return row->fn(interp, args);
}

std::string dict_text_form(const Var* dict) {
  const Var* o = array_target(dict);
  return o && o->elements ? table_text(*o->elements) : std::string();
}

int dict_assign_from_list(Interp* interp, const char* cmd, std::string_view name, std::string_view value) {
  Var* v = get_var(interp, name, -1);
  Var* d = array_target(v);
  if (d && d->kind != VK_DICTIONARY && !(is_plain(d) && !d->is_const && !d->has_subscript)) {
    fail(interp, "%s: Variable '%.*s', object type '%s' not handled", cmd, (int)name.size(), name.data(),
         d->is_const ? "const" : kind_name(d->kind));
    set_result(interp, "");
    return RC_ERROR;
  }
  Elements e;
  bool empty = value.empty() || value == "{}";
  if (!empty) {
    e = split(value);
    if (e.size() % 2) {
      if (get_var(interp, value, -1))
        return fail(interp, "%s: Received varname '%.*s', expected dict list rvalue", cmd, (int)value.size(),
                    value.data());
      return fail(interp, "%s: Mismatched dictionary pairs in '%.*s' (%li found, expected 2)", cmd, (int)value.size(),
                  value.data(), (long)e.size());
    }
  }
  if (!d) {
    if (set_var(interp, name, "") != 0 || !(d = get_var(interp, name, -1)))
      return fail(interp, "%s: Failed to create dictionary '%.*s'", cmd, (int)name.size(), name.data());
    make_dict(d, kWorkSlots);
  } else if (d->kind != VK_DICTIONARY || !d->elements) {
    make_dict(d, kWorkSlots);
  } else {
    var_form_changing(d);
    d->elements->clear();
    d->modified = true;
  }
  // Links to the variable see the new kind and table.
  for (Var* l = v; l && l != d; l = l->link) {
    l->kind = d->kind;
    l->elements = d->elements;
    l->value = d->value;
  }
  for (size_t i = 0; i < e.size(); i += 2) {
    if (!d->elements->set(e[i], e[i + 1]))
      return fail(interp, "%s: Failed to set key '%s' in dictionary '%.*s'", cmd, e[i].c_str(), (int)name.size(),
                  name.data());
  }
  set_result(interp, value);
  return RC_OK;
}

// Fits dict_text_form to the signature of the text_form hook. It reports success even for a
// dictionary with no pairs.
bool text_form_row(Interp*, Var* v, std::string* out) {
  *out = dict_text_form(v);
  return true;
}

// $d: the form the variable keeps, made once per version of its table.
bool text_value_row(Interp*, Var* v, Text* out) {
  Var* o = array_target(v);
  if (!o || !o->elements) {
    *out = Text();
    return true;
  }
  if (!o->form.source()) o->form = Text::from_source(new DictSource(o->elements));
  *out = o->form;
  return true;
}

void install(Interp* interp) {
  VarKindOps& d = interp->var_ops[VK_DICTIONARY];
  d.text_form = text_form_row;
  d.text_value = text_value_row;
  d.assign_result = dict_assign_from_list;
}

const CommandDef kDefs[] = {{"dict", cmd_dict, 2, kAnyWords, "dict subcommand ?arg ...?"}};

}  // namespace

NUVEX_FAMILY_WITH_HOOKS(kFamilyDict, kDefs, install);
