// Dictionaries: the `dict` ensemble. A dictionary value is a list text of
// alternating keys and values; a dictionary variable (kind 'dictionary',
// value "<dict>") owns a hash_table of its pairs. Keys and values are always
// written with the exact quoting of the list support, so every text form
// splits back into the same pairs.
#include <cstring>

#include "commands/commands.h"
#include "interp/arrays.h"
#include "interp/errors.h"
#include "interp/tokenise.h"
#include "platform/console.h"
#include "support/ascii.h"
#include "support/hash_table.h"
#include "support/lists.h"
#include "support/numbers.h"
#include "support/strprintf.h"
#include "support/wildcard.h"

namespace {

// Supplies the last two arguments of an error format, the level and the procedure name, and needs
// a local called interp.
#define LVL cur_level(interp), proc_name(interp)

// Slots of a dictionary variable made by dict set/append/lappend, and of one
// made by `set` or used as a working table.
constexpr int32_t kDictSlots = 100;
constexpr int32_t kWorkSlots = 50;

using Words = std::vector<std::string>;

// Callers treat the words as key, value, key, value, so an odd count means the text is no
// dictionary.
Words split(std::string_view text) { return list_tokenise(text); }

// The variable that owns the table: a link shares its target's.
Var* owner_of(Var* v) {
  while (v && v->link && !v->has_subscript) v = v->link;
  // Null passes through, so callers can hand in the outcome of get_var directly. A link that
  // carries a subscript ends the walk and is returned itself.
  return v;
}

// The dictionary variable name stands for, or null.
Var* find_dict(Interp* interp, std::string_view name) {
  // A dictionary kind without a table counts as not found, so callers may use d->elements without
  // a test of their own.
  Var* v = owner_of(get_var(interp, name, -1));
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

std::string quoted(std::string_view w) {
  std::string out;
  exact_append(out, w);
  return out;
}

// Make v (a new or plain variable) a dictionary with an empty table.
void make_dict(Var* v, int32_t slots) {
  // The old table is emptied and deleted first, so v must be the owning variable: a link that
  // holds the same table pointer would be left with a dead one.
  if (v->elements) {
    v->elements->destroy();
    delete v->elements;
  }
  v->elements = new hash_table(slots);
  v->kind = VK_DICTIONARY;
  // The value is just a placeholder, as the pairs live in the table. The length below is that of
  // "<dict>" and must change with it.
  v->value = "<dict>";
  v->length = 6;
  v->modified = true;
}

// The dictionary variable for writing subcommands: an existing one, or a new
// one made in the frame the name addresses. Null (reported) otherwise.
Var* dict_for_write(Interp* interp, char** argv, std::string_view name, int32_t slots) {
  // Returns the owner, so writing through a link reaches the shared table. An existing variable of
  // another kind is refused rather than converted.
  Var* v = get_var(interp, name, -1);
  if (v) {
    Var* o = owner_of(v);
    if (o->kind != VK_DICTIONARY || !o->elements) {
      report_error(interp, "%s %s: Variable '%.*s' is not a dictionary at level %i in %s\r\n", argv[0], argv[1],
                   (int)name.size(), name.data(), LVL);
      return nullptr;
    }
    return o;
  }
  // set_var gives 0 on success. The variable is created with an empty value and then looked up
  // again, because make_dict needs the pointer.
  if (set_var(interp, name, "") != 0 || !(v = get_var(interp, name, -1))) {
    report_error(interp, "%s %s: Can't create dictionary var '%.*s' at level %i in %s\r\n", argv[0], argv[1],
                 (int)name.size(), name.data(), LVL);
    return nullptr;
  }
  make_dict(v, slots);
  return v;
}

// Set keys[0..] = value inside the dictionary text `text`; nested levels are
// rebuilt with the exact quoting. False when a level is no dictionary.
bool nested_set(std::string_view text, const char* const* keys, int nkeys, std::string_view value, std::string* out) {
  // Copies the pairs one by one and swaps in the new value on the way. With a=(x=1), b=3, keys a
  // and x and value 2, the inner call turns x=1 into x=2 and the result is a=(x=2), b=3.
  Words e = split(text);
  // This also stops a path that runs through a plain value: a single word such as 5 has no pair to
  // descend into.
  if (e.size() % 2) return false;
  out->clear();
  bool found = false;
  for (size_t i = 0; i < e.size(); i += 2) {
    std::string v = e[i + 1];
    // The first matching pair alone is changed; a later duplicate of the key is copied as it
    // stands.
    if (!found && e[i] == keys[0]) {
      found = true;
      if (nkeys == 1) {
        v.assign(value);
      } else {
        std::string inner;
        // On failure out may already hold some pairs, so the caller must not use it.
        if (!nested_set(v, keys + 1, nkeys - 1, value, &inner)) return false;
        v = std::move(inner);
      }
    }
    append_pair(*out, e[i], v);
  }
  if (!found) {
    std::string v(value);
    // The missing path is built from the innermost key outwards. For keys a, b, c and value 1, k=2
    // makes c=1, k=1 makes b=(c=1), and the line after the loop stores that under a.
    for (int k = nkeys - 1; k >= 1; k--) {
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
  // cmd_dict sets the kind to 0 on entry, so a subcommand marks its result as a dictionary by
  // coming through here instead of calling set_result.
  interp->result_kind = VK_DICTIONARY;
}

// Reports the word count n and returns RC_ERROR, so that a caller can return this call directly.
int mismatched(Interp* interp, char** argv, size_t n) {
  report_error(interp, "%s %s: Mismatched key/value pairs (%li) at level %i in %s\r\n", argv[0], argv[1], (long)n,
               LVL);
  return RC_ERROR;
}

// Enter the pairs of words into a working table, later ones replacing
// earlier ones.
void fill(hash_table& t, const Words& e) {
  // A last word without a partner is passed over silently, so callers that refuse such text must
  // test the size first.
  for (size_t i = 0; i + 1 < e.size(); i += 2) t.set(e[i], e[i + 1]);
}

// ---- subcommands ------------------------------------------------------------

int sub_create(Interp* interp, int argc, char** argv) {
  // No pairs at all is allowed and gives an empty dictionary; one lone word gets the usage check.
  if (argc == 3) return arg_check(interp, argc, argv);
  if ((argc - 2) % 2) {
    report_error(interp, "%s %s: Mismatched key/value pair at level %i in %s\r\n", argv[0], argv[1], LVL);
    return RC_ERROR;
  }
  std::string out;
  // No table is involved, so order and duplicates are kept: a=1 a=2 stays two pairs. sub_get then
  // finds the first, while commands that fill a table keep the last.
  for (int i = 2; i + 1 < argc; i += 2) append_pair(out, argv[i], argv[i + 1]);
  set_dict_result(interp, out);
  return RC_OK;
}

int sub_set(Interp* interp, int argc, char** argv) {
  // The words are the variable, a key, optional deeper keys and the value, which is the last word.
  if (argc < 5) return arg_check(interp, argc, argv);
  Var* d = dict_for_write(interp, argv, argv[2], kDictSlots);
  if (!d) return RC_ERROR;
  const char* key = argv[3];
  std::string_view value = argv[argc - 1];
  std::string stored(value);
  // For "dict set d a b 5" argc is 6: "a" is the key in the table, argv + 4 with a count of 1 is
  // the inner path "b", and 5 is the value. With argc 5 the value is stored directly.
  if (argc > 5) {
    std::string_view current;
    bool have = d->elements->get(key, &current);
    // current may look into the table's own storage, so the new text is built here in full before
    // the table is written.
    std::string inner;
    if (!nested_set(have ? current : std::string_view(), argv + 4, argc - 5, value, &inner)) {
      report_error(interp, "%s set:Unexpected error setting '%s' at level %i in %s\r\n", argv[0], key, LVL);
      return RC_ERROR;
    }
    stored = std::move(inner);
  }
  if (!d->elements->set(key, stored)) {
    report_error(interp, "%s set:Unexpected error setting '%s' at level %i in %s\r\n", argv[0], key, LVL);
    return RC_ERROR;
  }
  d->modified = true;
  // The result is the top-level key with its whole new value, not the full dictionary, and it is
  // not marked as one.
  set_result(interp, std::string(key) + " " + quoted(stored));
  return RC_OK;
}

// get and filter: the value at the end of the key path.
int sub_get(Interp* interp, int argc, char** argv) {
  if (argc < 3) return arg_check(interp, argc, argv);
  // The two names differ here just in the wording of the error for an unknown key.
  bool filter = ascii_iequal(argv[1], "filter");
  // Each key narrows cur to the value found under it, so the path goes one level deeper per pass.
  // Without keys the text comes back unchanged and unchecked.
  std::string cur = argv[2];
  for (int k = 3; k < argc; k++) {
    Words e = split(cur);
    if (e.size() % 2) {
      report_error(interp, "%s %s: Missing key value at level %i in %s\r\n", argv[0], argv[1], LVL);
      set_result(interp, "");
      return RC_ERROR;
    }
    // Stepping by two compares keys alone, so a value equal to the wanted key is not mistaken for
    // it. The first matching pair wins.
    size_t i = 0;
    while (i < e.size() && e[i] != argv[k]) i += 2;
    if (i >= e.size()) {
      // Tells a variable name passed instead of its value apart from a key that is really missing,
      // so the script gets the more useful message.
      if (get_var(interp, argv[2], -1))
        report_error(interp, "%s %s: Received varname '%s', expected dict list rvalue at level %i in %s\r\n", argv[0],
                     argv[1], argv[2], LVL);
      else
        report_error(interp,
                     filter ? "%s %s: Key '%s' not known in dictionary at level %i in %s\r\n"
                            : "%s %s: Key '%s' not in dictionary at level %i in %s\r\n",
                     argv[0], argv[1], argv[k], LVL);
      set_result(interp, "");
      return RC_ERROR;
    }
    cur = std::move(e[i + 1]);
  }
  set_result(interp, cur);
  return RC_OK;
}

int sub_item(Interp* interp, int argc, char** argv) {
  // Unlike sub_get, a missing key is no error here: the result is the default word, or empty
  // without one. If several default words are given the last counts.
  if (argc < 4) return arg_check(interp, argc, argv);
  bool nocase = false, glob = false;
  const char* dflt = "";
  for (int i = 4; i < argc; i++) {
    if (!strcmp(argv[i], "-nocase"))
      nocase = true;
    else if (!strcmp(argv[i], "-glob"))
      glob = true;
    else
      dflt = argv[i];
  }
  Words e = split(argv[2]);
  std::string_view key = argv[3];
  for (size_t i = 0; i + 1 < e.size(); i += 2) {
    // With -glob the key argument is the pattern and the dictionary's keys are the texts matched
    // against it; -nocase applies to both ways of comparing.
    bool hit = glob ? wildcard_match(key, e[i], nocase) : nocase ? ascii_iequal(e[i], key) : e[i] == key;
    if (hit) {
      set_result(interp, e[i + 1]);
      return RC_OK;
    }
  }
  set_result(interp, dflt);
  return RC_OK;
}

// Escape ends a dump; any other waiting key is consumed with it.
bool escape_waiting() { return con::key_waiting() && con::read_key(0) == 27; }

int not_found_var(Interp* interp, char** argv) {
  report_error(interp, "%s %s: Dictionary variable '%s' not found at level %i in %s\r\n", argv[0], argv[1], argv[2],
               LVL);
  return RC_ERROR;
}

int sub_walk(Interp* interp, int argc, char** argv) {
  if (argc < 3) return arg_check(interp, argc, argv);
  Var* d = find_dict(interp, argv[2]);
  if (!d) return not_found_var(interp, argv);
  long limit = 0;
  bool bare = false;
  for (int i = 3; i < argc; i++) {
    if (!strcmp(argv[i], "-bare"))
      bare = true;
    else
      limit = static_cast<long>(read_int(argv[i]));
  }
  // A negative limit is treated as 0.
  if (limit < 0) limit = 0;
  set_result(interp, "");
  // escape_waiting is handed to the output object, so the user can stop a long dump from the
  // keyboard.
  d->elements->dump(limit, false, bare, hash_console_output(escape_waiting));
  return RC_OK;
}

// The casts go through uintptr_t so that the argument has the width %llx expects, whatever the
// size of a pointer.
std::string address(const void* p) { return strprintf("0x%llx", (unsigned long long)(uintptr_t)p); }

int sub_debug(Interp* interp, int argc, char** argv) {
  if (argc < 3) return arg_check(interp, argc, argv);
  // v is the variable as named, perhaps a link, and d is the owner of the table. The header lines
  // show v's own fields, while the table address and the layout come from d.
  Var* v = get_var(interp, argv[2], -1);
  Var* d = find_dict(interp, argv[2]);
  if (!d) return not_found_var(interp, argv);
  // Without a limit word the table's own size is used.
  long limit = argc > 3 ? static_cast<long>(read_int(argv[3])) : d->elements->table_size();
  std::string rule(70, '-');
  rule += "\r\n";
  con::set_attribute(0x0D);
  con::write(rule);
  // The colour is put back before the details are written, so the attribute affects just the two
  // rules.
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

int sub_info(Interp* interp, int argc, char** argv) {
  if (argc < 3) return arg_check(interp, argc, argv);
  Var* v = get_var(interp, argv[2], -1);
  Var* d = find_dict(interp, argv[2]);
  if (!d) return RC_ERROR;
  // The address is that of the named variable, which for a link differs from the owner whose pairs
  // are counted.
  con::write(strprintf("Dictionary '%s' at address %s %i item(s)\r\n", argv[2], address(v).c_str(),
                       (int)d->elements->count()));
  d->elements->statistics(hash_console_output());
  set_result(interp, "");
  return RC_OK;
}

int sub_exists(Interp* interp, int argc, char** argv) {
  if (argc < 3) return arg_check(interp, argc, argv);
  Var* d = find_dict(interp, argv[2]);
  // With no keys this asks whether the name is a dictionary variable. With keys, one that is
  // present is enough, and the loop stops there. A missing dictionary gives 0, not an error.
  bool yes = d && argc == 3;
  for (int i = 3; d && i < argc && !yes; i++) yes = d->elements->find(argv[i]) != nullptr;
  set_result(interp, yes ? "1" : "0");
  return RC_OK;
}

int sub_size(Interp* interp, int argc, char** argv) {
  if (argc != 3) return arg_check(interp, argc, argv);
  // The word is tried as a variable name first and taken as dictionary text only when no such
  // variable exists.
  if (Var* v = get_var(interp, argv[2], -1)) {
    Var* o = owner_of(v);
    if (o->kind != VK_DICTIONARY || !o->elements) {
      report_error(interp, "%s %s: Not a dictionary at level %i in %s\r\n", argv[0], argv[1], LVL);
      return RC_ERROR;
    }
    set_result_int(interp, o->elements->count());
    return RC_OK;
  }
  // Four words such as a 1 b 2 give 2. The words are counted here, not compared, so a duplicate
  // key counts twice.
  size_t n = list_tokenise_count(argv[2]);
  if (n % 2) {
    report_error(interp, "%s %s: Mismatched key/value pair in '%s' at level %i in %s\r\n", argv[0], argv[1], argv[2],
                 LVL);
    return RC_ERROR;
  }
  set_result_int(interp, static_cast<int64_t>(n / 2));
  return RC_OK;
}

int sub_unset(Interp* interp, int argc, char** argv) {
  if (argc < 3) return arg_check(interp, argc, argv);
  Var* d = find_dict(interp, argv[2]);
  if (!d) {
    report_error(interp, "%s %s: Variable '%s' is not a dictionary at level %i in %s\r\n", argv[0], argv[1], argv[2],
                 LVL);
    return RC_ERROR;
  }
  // The outcome of each removal is ignored, so an absent key is no error; sub_remove, which works
  // on a text, does fail on it.
  for (int i = 3; i < argc; i++) d->elements->remove(argv[i]);
  d->modified = true;
  // The result is the whole dictionary that remains, also when no keys were named.
  set_dict_result(interp, table_text(*d->elements));
  return RC_OK;
}

int sub_merge(Interp* interp, int argc, char** argv) {
  if (argc < 3) return arg_check(interp, argc, argv);
  // A single dictionary is handed back as it was written, without a check that its words pair up.
  if (argc == 3) {
    set_dict_result(interp, argv[2]);
    return RC_OK;
  }
  hash_table t(kWorkSlots);
  for (int i = 2; i < argc; i++) {
    Words e = split(argv[i]);
    if (e.size() % 2) {
      report_error(interp, "%s %s: Missing value to go with key in '%s' at level %i in %s\r\n", argv[0], argv[1],
                   argv[i], LVL);
      return RC_ERROR;
    }
    // Entering the arguments from left to right lets a later dictionary override an earlier one:
    // a=1 merged with a=2 gives a=2.
    fill(t, e);
  }
  set_dict_result(interp, table_text(t));
  return RC_OK;
}

int sub_remove(Interp* interp, int argc, char** argv) {
  if (argc < 3) return arg_check(interp, argc, argv);
  if (argc == 3) {
    set_dict_result(interp, argv[2]);
    return RC_OK;
  }
  // Works on a copy of the pairs in a local table, so the text the script passed is not changed;
  // the new dictionary is the result.
  Words e = split(argv[2]);
  if (e.size() % 2) return mismatched(interp, argv, e.size());
  hash_table t(kWorkSlots);
  fill(t, e);
  for (int i = 3; i < argc; i++) {
    // One failed removal ends the command, and the partly reduced table is dropped without
    // becoming the result.
    if (!t.remove(argv[i])) {
      report_error(interp, "%s %s: Failed to remove key '%s' at level %i in %s\r\n", argv[0], argv[1], argv[i], LVL);
      return RC_ERROR;
    }
  }
  set_dict_result(interp, table_text(t));
  return RC_OK;
}

int sub_replace(Interp* interp, int argc, char** argv) {
  if (argc < 3) return arg_check(interp, argc, argv);
  if (argc == 3) {
    set_dict_result(interp, argv[2]);
    return RC_OK;
  }
  // The words after the dictionary must form pairs. This is tested before the dictionary text is
  // split.
  if ((argc - 3) % 2) return mismatched(interp, argv, static_cast<size_t>(argc - 3));
  Words e = split(argv[2]);
  if (e.size() % 2) return mismatched(interp, argv, e.size());
  hash_table t(kWorkSlots);
  fill(t, e);
  // set also adds keys that were not there, so replace can extend a dictionary as well as change
  // it.
  for (int i = 3; i + 1 < argc; i += 2) t.set(argv[i], argv[i + 1]);
  set_dict_result(interp, table_text(t));
  return RC_OK;
}

// keys and values: the keys (or their values) whose key matches the
// pattern, ignoring case.
int sub_keys(Interp* interp, int argc, char** argv) {
  if (argc < 3) return arg_check(interp, argc, argv);
  bool want_values = ascii_iequal(argv[1], "values");
  // Works on the word list without a table, so order and duplicate keys are kept in the output.
  Words e = split(argv[2]);
  if (e.size() % 2) return mismatched(interp, argv, e.size());
  std::string out;
  // Tracks whether an item has been written, so the separator does not depend on how the first
  // item looks in the output.
  bool first = true;
  for (size_t i = 0; i < e.size(); i += 2) {
    // The pattern is tested against the key even when values are wanted.
    if (argc > 3 && !wildcard_match(argv[3], e[i], true)) continue;
    if (!first) out.push_back(' ');
    first = false;
    exact_append(out, e[i + (want_values ? 1 : 0)]);
  }
  set_result(interp, out);
  return RC_OK;
}

// The two names of an iterator word; false when there are not two.
bool iterator_names(std::string_view word, Words* names) {
  *names = split(word);
  // The words are stored even when the count is wrong, so that callers can put the number in their
  // message.
  return names->size() == 2;
}

// Fields and variables of other kinds are excluded, because these commands must not overwrite or
// unset them.
bool is_plain(const Var* v) { return v->kind == VK_AUTO && !v->is_field; }

// Indexed by the same k as the two iterator names, so the order must stay key first, then value.
const char* const kWhich[] = {"keyVariable", "valueVariable"};

// dict for and dict map: set the two iterator variables to a pair and run
// the body; the body's code, or error when a variable could not be set.
int run_with_pair(Interp* interp, char** argv, const Words& names, const std::string& key, const std::string& value,
                  const std::string& body) {
  // Both variables are set again before each run, so what the body does to them has no effect on
  // the next pair.
  const std::string* pair[] = {&key, &value};
  for (int k = 0; k < 2; k++) {
    if (set_var(interp, names[k], *pair[k]) != 0) {
      report_error(interp, "%s %s: Failed to set %s '%s' at level %i in %s\r\n", argv[0], argv[1], kWhich[k],
                   names[k].c_str(), LVL);
      return RC_ERROR;
    }
  }
  return eval(interp, body);
}

int sub_for(Interp* interp, int argc, char** argv) {
  if (argc != 5) return arg_check(interp, argc, argv);
  Words names;
  if (!iterator_names(argv[2], &names)) {
    report_error(interp, "%s %s: Incorrect number of iterator variables (%li) at level %i in %s\r\n", argv[0],
                 argv[1], (long)names.size(), LVL);
    set_result(interp, "");
    return RC_ERROR;
  }
  // Checked before the first pass, so that an existing variable of another kind is not overwritten
  // halfway through. Names that do not exist yet are fine.
  for (int k = 0; k < 2; k++) {
    Var* v = get_var(interp, names[k], -1);
    if (v && !is_plain(v)) {
      report_error(interp, "%s %s: %s exists and is not an auto type at level %i in %s\r\n", argv[0], argv[1],
                   kWhich[k], LVL);
      return RC_ERROR;
    }
  }
  // The loop runs over this private copy, so the body may change the source dictionary without
  // disturbing it.
  Words e = split(argv[3]);
  if (e.size() < 2) return RC_ERROR;
  std::string body = argv[4];
  for (size_t i = 0; i + 1 < e.size(); i += 2) {
    int code = run_with_pair(interp, argv, names, e[i], e[i + 1], body);
    // A break ends the loop as a success. Other codes, such as an error, go to the caller at once
    // with the result the body left.
    if (code == RC_OK || code == RC_CONTINUE) continue;
    if (code == RC_BREAK) break;
    return code;
  }
  // Drops whatever the last command of the body left as the result.
  set_result(interp, "");
  return RC_OK;
}

int sub_map(Interp* interp, int argc, char** argv) {
  if (argc < 5) return arg_check(interp, argc, argv);
  Words names;
  if (!iterator_names(argv[2], &names)) {
    report_error(interp, "%s %s: Expected keyVariable + valueVariable pair (found %li) at level %i in %s\r\n",
                 argv[0], argv[1], (long)names.size(), LVL);
    return RC_ERROR;
  }
  Words e = split(argv[3]);
  hash_table t(kWorkSlots);
  // The table starts with the input pairs, so a pair for which the body runs continue keeps its
  // original value.
  fill(t, e);
  std::string body = argv[4];
  // Walks the word list and not the table, since the table is changed during the loop.
  for (size_t i = 0; i + 1 < e.size(); i += 2) {
    int code = run_with_pair(interp, argv, names, e[i], e[i + 1], body);
    if (code == RC_CONTINUE) continue;
    if (code != RC_OK) return code;
    std::string kv[2];
    for (int k = 0; k < 2; k++) {
      Var* v = get_var(interp, names[k], -1);
      if (!v) {
        report_error(interp, "%s %s: Failed to access %s '%s' at level %i in %s\r\n", argv[0], argv[1], kWhich[k],
                     names[k].c_str(), LVL);
        return RC_ERROR;
      }
      // The variables are read back after the body has run; what they hold now is the mapped pair.
      kv[k] = v->value;
    }
    // When the body changes the key variable, the value is stored under the new key and the
    // original pair stays.
    t.set(kv[0], kv[1]);
  }
  set_dict_result(interp, table_text(t));
  return RC_OK;
}

// lappend and append: extend the value under a key.
int sub_append(Interp* interp, int argc, char** argv) {
  if (argc < 4) return arg_check(interp, argc, argv);
  // To a value x, the words y and z make "x y z" with lappend, which adds quoted list elements,
  // and "xyz" with append, which joins the raw text.
  bool as_list = ascii_iequal(argv[1], "lappend");
  Var* d = dict_for_write(interp, argv, argv[2], kDictSlots);
  if (!d) return RC_ERROR;
  std::string_view current;
  std::string value;
  // The old value is copied out of the table before set replaces it. A new key starts from an
  // empty value, and with no further words that is what gets stored.
  if (d->elements->get(argv[3], &current)) value.assign(current);
  for (int i = 4; i < argc; i++) {
    if (as_list) {
      if (!value.empty()) value.push_back(' ');
      exact_append(value, argv[i]);
    } else {
      value += argv[i];
    }
  }
  if (!d->elements->set(argv[3], value)) {
    report_error(interp, "%s %s: Failed to set key '%s' in dictionary '%s' at level %i in %s\r\n", argv[0], argv[1],
                 argv[3], argv[2], LVL);
    return RC_ERROR;
  }
  d->modified = true;
  // lappend gives back the whole dictionary, append just the changed key with its value.
  set_dict_result(interp, as_list ? table_text(*d->elements) : std::string(argv[3]) + " " + quoted(value));
  return RC_OK;
}

int sub_with(Interp* interp, int argc, char** argv) {
  if (argc < 4) return arg_check(interp, argc, argv);
  bool unset_after = false;
  const char* body = nullptr;
  // The body is the last word that is not -unset, and the option may stand on either side of it.
  for (int i = 3; i < argc; i++) {
    if (!strcmp(argv[i], "-unset"))
      unset_after = true;
    else
      body = argv[i];
  }
  if (!body) return arg_check(interp, argc, argv);
  Var* v = get_var(interp, argv[2], -1);
  if (!v) {
    report_error(interp, "%s %s: Variable '%s' not found at level %i in %s\r\n", argv[0], argv[1], argv[2], LVL);
    return RC_ERROR;
  }
  if (v->value.empty()) {
    report_error(interp, "%s %s: Unexpected error at level %i in %s\r\n", argv[0], argv[1], LVL);
    return RC_ERROR;
  }
  Words e = split(v->value.str());
  if (e.size() % 2) return mismatched(interp, argv, e.size());
  // The variables are set before the body runs, and e is kept because its keys are needed again
  // for the unsetting.
  for (size_t i = 0; i < e.size(); i += 2) {
    if (set_var(interp, e[i], e[i + 1]) != 0) {
      report_error(interp, "%s %s: Failed to set '%s' at level %i in %s\r\n", argv[0], argv[1], e[i].c_str(), LVL);
      return RC_ERROR;
    }
  }
  std::string script = body;
  int code = eval(interp, script);
  // This runs whatever code the body returned. That code is still the outcome unless an unset
  // fails.
  if (unset_after) {
    for (size_t i = 0; i < e.size(); i += 2) {
      Var* k = find_var_in_frame(interp->callframe, e[i]);
      // The variable may already be gone, because the body unset it or because the same key came
      // earlier in the list.
      if (!k) continue;
      // The tests run from left to right, so unlink_var is tried only on a plain variable that is
      // neither const nor static.
      if (!is_plain(k) || k->is_const || k->is_static || !unlink_var(interp->callframe, k)) {
        report_error(interp, "%s %s: Failed to unset '%s' at level %i in %s\r\n", argv[0], argv[1], e[i].c_str(),
                     LVL);
        return RC_ERROR;
      }
    }
  }
  // Changes the body made to the variables are not written back to the dictionary.
  return code;
}

int sub_clear(Interp* interp, int argc, char** argv) {
  if (argc < 3) return arg_check(interp, argc, argv);
  bool nocomplain = false;
  // A separate first pass finds the option wherever it stands, so it also covers names written
  // before it.
  for (int i = 2; i < argc; i++)
    if (!strcmp(argv[i], "-nocomplain")) nocomplain = true;
  long count = 0;
  for (int i = 2; i < argc; i++) {
    if (!strcmp(argv[i], "-nocomplain")) continue;
    Var* d = find_dict(interp, argv[i]);
    if (d) {
      // Empties the owner's table but keeps it, so the variable stays a dictionary and links go on
      // sharing the same table.
      d->elements->clear();
      d->modified = true;
    } else if (!nocomplain) {
      // Holds the number of names dealt with before the failing one; those dictionaries stay
      // cleared.
      set_result_int(interp, count);
      report_error(interp, "%s %s: Failed to clear dictionary '%s' at level %i in %s\r\n", argv[0], argv[1], argv[i],
                   LVL);
      return RC_ERROR;
    }
    // Names passed over because of -nocomplain are counted too: with just a existing, "dict clear
    // a b -nocomplain" gives 2.
    count++;
  }
  set_result_int(interp, count);
  return RC_OK;
}

struct Sub {
  const char* name;
  int (*fn)(Interp*, int, char**);
};

// values, filter, lappend and append share a function with another name and are told apart inside
// it by reading argv[1] again. Renaming such a row means changing that comparison as well.
const Sub kSubs[] = {
    {"create", sub_create}, {"set", sub_set},       {"get", sub_get},         {"item", sub_item},
    {"walk", sub_walk},     {"debug", sub_debug},   {"info", sub_info},       {"exists", sub_exists},
    {"size", sub_size},     {"unset", sub_unset},   {"merge", sub_merge},     {"for", sub_for},
    {"keys", sub_keys},     {"values", sub_keys},   {"remove", sub_remove},   {"replace", sub_replace},
    {"lappend", sub_append}, {"append", sub_append}, {"filter", sub_get},     {"map", sub_map},
    {"with", sub_with},     {"clear", sub_clear},
};

int cmd_dict(Interp* interp, int argc, char** argv, void*) {
  // Cleared before the dispatch, so a kind left by an earlier command does not mark this result as
  // a dictionary.
  interp->result_kind = 0;
  if (argc < 2) return arg_check(interp, argc, argv);
  for (const Sub& s : kSubs)
    if (ascii_iequal(argv[1], s.name)) return s.fn(interp, argc, argv);
  report_error(interp, "%s: Unknown option '%s' at level %i in %s\r\n", argv[0], argv[1], LVL);
  return RC_ERROR;
}

std::string dict_text_form(const Var* dict) {
  // The same walk as owner_of, repeated for a const pointer. A null variable or one without a
  // table gives an empty text.
  const Var* o = dict;
  while (o && o->link && !o->has_subscript) o = o->link;
  return o && o->elements ? table_text(*o->elements) : std::string();
}

int dict_assign_from_list(Interp* interp, const char* cmd, std::string_view name, std::string_view value) {
  Var* v = get_var(interp, name, -1);
  // v stays the variable as named and d is the one that owns the table. If the name does not exist
  // both are null, and the variable is created further down.
  Var* d = owner_of(v);
  // An existing target must be a dictionary already, or a plain variable that is not const and has
  // no subscript.
  if (d && d->kind != VK_DICTIONARY && !(is_plain(d) && !d->is_const && !d->has_subscript)) {
    report_error(interp, "%s: Variable '%.*s', object type '%s' not handled at level %i in %s\r\n", cmd,
                 (int)name.size(), name.data(), d->is_const ? "const" : kind_name(d->kind), LVL);
    set_result(interp, "");
    return RC_ERROR;
  }
  Words e;
  // Both an empty text and "{}" mean a dictionary without pairs. The list is split and checked
  // before the variable is touched, so a bad one leaves the old contents in place.
  bool empty = value.empty() || value == "{}";
  if (!empty) {
    e = split(value);
    if (e.size() % 2) {
      // A value that is the name of a variable suggests that the name was passed instead of its
      // contents, so it gets its own message.
      if (get_var(interp, value, -1))
        report_error(interp, "%s: Received varname '%.*s', expected dict list rvalue at level %i in %s\r\n", cmd,
                     (int)value.size(), value.data(), LVL);
      else
        report_error(interp, "%s: Mismatched dictionary pairs in '%.*s' (%li found, expected 2) at level %i in %s\r\n",
                     cmd, (int)value.size(), value.data(), (long)e.size(), LVL);
      return RC_ERROR;
    }
  }
  if (!d) {
    // v remains null on this path, so the loop over links below has nothing to do.
    if (set_var(interp, name, "") != 0 || !(d = get_var(interp, name, -1))) {
      report_error(interp, "%s: Failed to create dictionary '%.*s' at level %i in %s\r\n", cmd, (int)name.size(),
                   name.data(), LVL);
      return RC_ERROR;
    }
    make_dict(d, kWorkSlots);
  } else if (d->kind != VK_DICTIONARY || !d->elements) {
    make_dict(d, kWorkSlots);
  } else {
    // The existing table is emptied and reused, so a link that holds a pointer to it still points
    // to a live table.
    d->elements->clear();
    d->modified = true;
  }
  // Links to the variable see the new kind and table.
  for (Var* l = v; l && l != d; l = l->link) {
    // make_dict may have given the owner a new table, so the links between the name and the owner
    // need their copies of these members brought up to date.
    l->kind = d->kind;
    l->elements = d->elements;
    l->value = d->value;
  }
  // Entered in order, so a later duplicate replaces an earlier pair.
  for (size_t i = 0; i < e.size(); i += 2) {
    if (!d->elements->set(e[i], e[i + 1])) {
      report_error(interp, "%s: Failed to set key '%s' in dictionary '%.*s' at level %i in %s\r\n", cmd, e[i].c_str(),
                   (int)name.size(), name.data(), LVL);
      return RC_ERROR;
    }
  }
  // The result is the text as it was given, with its own order and duplicates, not one rebuilt
  // from the table.
  set_result(interp, value);
  return RC_OK;
}

// Fits dict_text_form to the signature of the text_form hook. It reports success even for a
// dictionary with no pairs.
bool text_form_row(Interp*, Var* v, std::string* out) {
  *out = dict_text_form(v);
  return true;
}

// Fills in the dictionary row of this interpreter's var_ops, so that code working through that
// table gets the pairs as text and assigns a list through dict_assign_from_list.
void install(Interp* interp) {
  VarKindOps& d = interp->var_ops[VK_DICTIONARY];
  d.text_form = text_form_row;
  d.assign_result = dict_assign_from_list;
}

const CommandDef kDefs[] = {{"dict", cmd_dict}};

}  // namespace

NUVEX_FAMILY_WITH_HOOKS(kFamilyDict, kDefs, install);

