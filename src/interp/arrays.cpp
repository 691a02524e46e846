// The element getter and setter every array user shares.
#include <new>

#include "interp/arrays.h"
#include "interp/errors.h"
#include "interp/vars.h"
#include "support/hash_table.h"

// Reads, writes and removes the elements of array variables, and splits text such as `name(sub)`
// into its two parts. Calls that take a name find the variable with get_var, and array_target then
// follows plain links to the variable that holds the hash table; a link with a subscript ends that
// walk. Lookups go through array_lookup_view, with a copying form on top. Writes to an existing
// variable go through array_set_element_var, which can turn a scalar into an array, while
// array_set_element builds a missing one itself.
Var* array_target(Var* v) {
  while (v && v->link && !v->has_subscript) v = v->link;
  return v;
}

// Links are not followed here, so a caller holding a link must pass it through array_target first.
// An exact hit views the table's own storage, while a match found by the scan lands in scratch and
// the view points there.
bool array_lookup_view(const Var* a, std::string_view subscript, std::string_view* out, std::string* scratch,
                       bool nocase) {
  if (!a || a->kind != VK_ARRAY || !a->elements) return false;
  if (a->elements->get(subscript, out)) return true;
  // The scan runs only after the exact lookup has missed, so with both `Key` and `key` stored,
  // asking for `key` gets its own value.
  if ((nocase || a->nocase) && a->elements->find_key_scan(subscript, scratch, true)) {
    *out = *scratch;
    return true;
  }
  return false;
}

// A null out turns the call into a pure existence test.
bool array_lookup(const Var* a, std::string_view subscript, std::string* out, bool nocase) {
  std::string_view value;
  std::string found;
  if (!array_lookup_view(a, subscript, &value, &found, nocase)) return false;
  if (out) {
    // Equal pointers mean the value already sits in the local string and can be moved; otherwise
    // it still belongs to the table and has to be copied.
    if (value.data() == found.data())
      *out = std::move(found);
    else
      out->assign(value.data(), value.size());
  }
  return true;
}

bool array_get_element(Interp* interp, std::string_view name, std::string_view subscript, std::string* out,
                       bool nocase) {
  if (!name.empty() && name[0] == '$') name.remove_prefix(1);
  // A name of just `$` is empty by now and counts as not found.
  if (name.empty()) return false;
  return array_lookup(array_target(get_var(interp, name, -1)), subscript, out, nocase);
}

// Checks run in a fixed order: target and subscript, then the const refusal, then conversion, then
// the store. A refused constant therefore keeps its value and kind.
int array_set_element_var(Interp* interp, Var* v, std::string_view subscript, std::string_view value) {
  v = array_target(v);
  if (!v || subscript.empty()) return RC_ERROR;
  // Struct-like fields are excluded: a VK_AUTO variable with is_field set is not converted and,
  // without a table, fails below.
  bool plain = v->kind == VK_AUTO && !v->is_field;
  if (v->is_const) {
    // A constant scalar is as protected as a constant array: it is never
    // silently turned into an array.
    fail(interp, "Can't assign to const array '%s'", v->name.c_str());
    return RC_ERROR;
  }
  if (plain) {
    // The former scalar value is dropped. A link to one element stops being
    // a link: the variable now owns its own table.
    try {
      // The table is allocated before any member changes, so a bad_alloc here leaves the scalar
      // and its link as they were.
      auto* table = new hash_table(kArrayDefaultSlots);
      v->link = nullptr;
      v->has_subscript = false;
      v->subscript.clear();
      v->value = "<array>";
      // Keeps length in step with the placeholder text, 7 for `<array>`.
      v->length = static_cast<int>(v->value.size());
      v->kind = VK_ARRAY;
      v->elements = table;
    } catch (const std::bad_alloc&) {
      fail(interp, "Unexpected error setting array %s(%.*s)", v->name.c_str(), (int)subscript.size(), subscript.data());
      return RC_ERROR;
    }
  }
  // Reached by variables that were not converted and have no table to write to.
  if (!v->elements) return RC_ERROR;
  // An element written into a dictionary changes its pairs.
  if (v->kind == VK_DICTIONARY) var_form_changing(v);
  if (!v->elements->set(subscript, value, true)) {
    fail(interp, "array set: Failed to update element");
    return RC_ERROR;
  }
  v->modified = true;
  return RC_OK;
}

// An existing variable keeps its own attributes: is_const and nocase apply only when the array is
// created here.
int array_set_element(Interp* interp, std::string_view name, std::string_view subscript, std::string_view value,
                      bool is_const, bool nocase) {
  if (!name.empty() && name[0] == '$') name.remove_prefix(1);
  if (name.empty() || subscript.empty()) return RC_ERROR;
  Var* v = get_var(interp, name, -1);
  if (v) return array_set_element_var(interp, v, subscript, value);
  CallFrame* f = interp->callframe;
  // get_var has already seen the full name; the prefix matters again only for creation. `::colors`
  // becomes `colors` in the global frame, and a bare `::` becomes empty and is refused below.
  if (name.size() >= 2 && name[0] == ':' && name[1] == ':') {
    name.remove_prefix(2);
    f = interp->global_frame;
  }
  if (!f || name.empty()) return RC_ERROR;
  hash_table* table;
  try {
    // Allocated before new_var, so running out of memory here does not leave a new variable
    // without a table.
    table = new hash_table(kArrayDefaultSlots);
  } catch (const std::bad_alloc&) {
    return RC_ERROR;
  }
  v = new_var(f, name, "<array>");
  v->kind = VK_ARRAY;
  v->elements = table;
  v->nocase = nocase;
  if (!table->set(subscript, value, true)) {
    fail(interp, "array set: Failed to update element");
    return RC_ERROR;
  }
  // The constant attribute protects later writes, not this first element.
  v->is_const = is_const;
  v->modified = true;
  return RC_OK;
}

// Removal accepts only VK_ARRAY, so a dictionary yields false even though the setter can write to
// one.
bool array_remove_element(Interp*, Var* array, std::string_view subscript, bool allow_const) {
  array = array_target(array);
  if (!array || array->kind != VK_ARRAY || !array->elements) return false;
  if (array->is_const && !allow_const) return false;
  return array->elements->remove(subscript);
}

// Text after the first `)` is ignored. On success *array views name, so name's storage has to
// outlive it.
bool split_element_view(std::string_view name, std::string_view* array, std::string_view* sub, std::string* storage) {
  // Names are short: one pass finds the "(", the ")" and whether a
  // backslash lies between them.
  const char* p = name.data();
  const char* end = p + name.size();
  const char* open = p;
  while (open < end && *open != '(') open++;
  if (open == end) return false;
  const char* close = open + 1;
  bool slash = false;
  for (; close < end && *close != ')'; close++)
    if (*close == '\\') slash = true;
  // Requires at least one byte between the parentheses: in `a(x)` open is 1 and close is 3, which
  // passes, while `a()` has close at 2 and fails.
  if (close == end || close < open + 2) return false;
  *array = name.substr(0, static_cast<size_t>(open - p));
  std::string_view s(open + 1, static_cast<size_t>(close - open - 1));
  // Each quote is removed on its own, so an unpaired one goes too. `a("")` succeeds with an empty
  // subscript, which the setter then refuses.
  if (!s.empty() && s.front() == '"') s.remove_prefix(1);
  if (!s.empty() && s.back() == '"') s.remove_suffix(1);
  // Without a backslash the subscript is the text itself.
  if (!slash) {
    *sub = s;
    return true;
  }
  // A backslash was seen and the quote trimming cannot remove it, so find always succeeds here.
  size_t plain = s.find('\\');
  storage->assign(s.data(), plain);
  for (size_t i = plain; i < s.size(); i++) {
    if (s[i] == '\\' && i + 1 < s.size() && s[i + 1] == ' ') {
      storage->push_back(' ');
      i++;
    } else {
      storage->push_back(s[i]);
    }
  }
  *sub = *storage;
  return true;
}

bool split_element_name(std::string_view name, std::string_view* array, std::string* sub) {
  std::string_view view;
  if (!split_element_view(name, array, &view, sub)) return false;
  // Differing pointers mean the view still lies inside name and must be copied; otherwise sub was
  // the storage and already holds the result.
  if (view.data() != sub->data()) sub->assign(view.data(), view.size());
  return true;
}
