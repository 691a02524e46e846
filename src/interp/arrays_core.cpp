// The element getter and setter every array user shares.
#include <strings.h>

#include "interp/arrays.h"
#include "interp/errors.h"
#include "support/hash_table.h"

namespace {

// Walks from link to link until it reaches a variable without one, or a link carrying a subscript,
// which is returned as it is. Null passes straight through.
Var* array_target(Var* v) {
  while (v && v->link && !v->has_subscript) v = v->link;
  return v;
}

// Tries the exact subscript, then scans without regard to case if the array has nocase set. The
// kind of the variable is left to the caller to check, and out may be null when only presence
// matters.
bool lookup(Var* a, std::string_view subscript, std::string* out) {
  if (!a->elements) return false;
  std::string_view value;
  if (a->elements->get(subscript, &value)) {
    if (out) out->assign(value.data(), value.size());
    return true;
  }
  if (a->nocase) {
    std::string found;
    if (a->elements->find_key_scan(subscript, &found, true)) {
      if (out) *out = std::move(found);
      return true;
    }
  }
  return false;
}

}  // namespace

bool array_get_element(Interp* interp, std::string_view name, std::string_view subscript, std::string* out) {
  if (!name.empty() && name[0] == '$') name.remove_prefix(1);
  Var* v = array_target(get_var(interp, name, -1));
  // Covers both a name that get_var did not find and a variable of another kind.
  if (!v || v->kind != VK_ARRAY) return false;
  return lookup(v, subscript, out);
}

// v must not be null, since the target is used without a test. The const check comes before the
// conversion, so a constant scalar keeps its value.
int array_set_element_var(Interp* interp, Var* v, std::string_view subscript, std::string_view value) {
  v = array_target(v);
  if (v->is_const) {
    report_error(interp, "Can't assign to const array '%s' at level %i in %s\r\n", v->name.c_str(), cur_level(interp),
                 proc_name(interp));
    return RC_ERROR;
  }
  // array_target stops at a link to one element with link still set, so such a variable is not
  // converted here.
  if (v->kind == VK_AUTO && !v->link) {
    v->value = "<array>";
    v->kind = VK_ARRAY;
    v->elements = new hash_table();
  }
  if (!v->elements) return RC_ERROR;
  if (!v->elements->set(subscript, value, true)) {
    report_error(interp, "array set: Failed to update element at level %i in %s\r\n", cur_level(interp),
                 proc_name(interp));
    return RC_ERROR;
  }
  v->modified = true;
  return RC_OK;
}

// A missing variable is created with kind and table already in place, so the shared setter skips
// its conversion and goes on to store the element.
int array_set_element(Interp* interp, std::string_view name, std::string_view subscript, std::string_view value) {
  if (name.empty() || subscript.empty()) return RC_ERROR;
  Var* v = get_var(interp, name, -1);
  if (!v) {
    CallFrame* f = interp->callframe;
    // `::x` is created as `x` in the global frame; other names go into the current call frame.
    if (name.size() >= 2 && name[0] == ':' && name[1] == ':') {
      name.remove_prefix(2);
      f = interp->global_frame;
    }
    v = new_var(f, name, "<array>");
    v->kind = VK_ARRAY;
    v->elements = new hash_table();
  }
  return array_set_element_var(interp, v, subscript, value);
}

// Any variable with a table qualifies, whatever its kind. The result is false when the target is
// null or has no table.
bool array_remove_element(Interp*, Var* array, std::string_view subscript) {
  array = array_target(array);
  if (!array || !array->elements) return false;
  return array->elements->remove(subscript);
}

// The cast only marks the parameter as used; the variable is left untouched.
void release_var_extras(Var* var) {
  // Stacks and struct memory are owned by their command families; none is
  // created by the core itself.
  (void)var;
}
