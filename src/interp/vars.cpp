// Call frames and variables: lookup with link refresh, the internal setter,
// constants, frame push and drop.
#include <cstring>

#include "interp/errors.h"
#include "interp/interp.h"
#include "interp/arrays.h"
#include "support/hash_table.h"
#include "support/wildcard.h"

const char* kind_name(int kind) {
  static const char* const names[] = {"auto",       "const", "array",   "struct", "field", "pointer",
                                      "variant",    "dictionary", "stack", "unknown", "list"};
  return kind >= 0 && kind <= 10 ? names[kind] : "error";
}

const char* proc_name(const Interp* interp) {
  if (!interp || !interp->callframe || !interp->callframe->has_proc_name) return "root";
  return interp->callframe->proc_name.c_str();
}

CallFrame* frame_at_level(Interp* interp, int level) {
  if (level < 0) level = 0;
  CallFrame* f = interp->callframe;
  while (f && f->level > level && f->parent) f = f->parent;
  return f;
}

Var* find_var_in_frame(CallFrame* frame, std::string_view name) {
  for (Var* v = frame ? frame->vars : nullptr; v; v = v->next)
    if (v->name.size() == name.size() && memcmp(v->name.data(), name.data(), name.size()) == 0) return v;
  return nullptr;
}

namespace {

// A link read from another level takes a fresh copy of its target's value.
inline void refresh_link(Interp* interp, Var* v) {
  if (v->link && v->link_level != cur_level(interp)) {
    const std::string& t = v->link->value;
    if (t.empty())
      v->value = "{}";
    else
      v->value = t;
  }
}

CallFrame* scope_frame(Interp* interp, std::string_view& name, int scope) {
  if (name.size() >= 2 && name[0] == ':' && name[1] == ':') {
    name.remove_prefix(2);
    return interp->global_frame;
  }
  return scope == -1 ? interp->callframe : interp->global_frame;
}

}  // namespace

Var* get_var(Interp* interp, std::string_view name, int scope) {
  if (name.empty()) return nullptr;
  if (!interp->callframe) {
    report_error(interp, "getvar: NULL callframe at level %i in %s\r\n", 0, "root");
    return nullptr;
  }
  CallFrame* f = scope_frame(interp, name, scope);
  Var* v = find_var_in_frame(f, name);
  if (v) refresh_link(interp, v);
  return v;
}

Var* get_var_glob(Interp* interp, std::string_view pattern, bool nocase, int scope) {
  if (pattern.empty()) return nullptr;
  if (!interp->callframe) {
    report_error(interp, "getVarGlob: NULL callframe at level %i in %s\r\n", 0, "root");
    return nullptr;
  }
  CallFrame* f = scope_frame(interp, pattern, scope);
  for (Var* v = f->vars; v; v = v->next) {
    if (wildcard_match(pattern, v->name, nocase)) {
      refresh_link(interp, v);
      return v;
    }
  }
  return nullptr;
}

Var* new_var(CallFrame* frame, std::string_view name, std::string_view value) {
  Var* v = new Var;
  v->name.assign(name.data(), name.size());
  v->value.assign(value.data(), value.size());
  v->length = static_cast<int>(value.size());
  v->link_level = frame->level;
  v->modified = true;
  v->next = frame->vars;
  frame->vars = v;
  return v;
}

void assign_var(Interp* interp, Var* var, std::string_view value) {
  (void)interp;
  for (Var* l = var->link; l; l = l->link) {
    l->value.assign(value.data(), value.size());
    l->length = static_cast<int>(value.size());
    l->modified = true;
  }
  var->value.assign(value.data(), value.size());
  var->length = static_cast<int>(value.size());
  var->modified = true;
}

int set_var(Interp* interp, std::string_view name, std::string_view value) {
  CallFrame* f = scope_frame(interp, name, -1);
  if (!f) return 1;
  Var* v = find_var_in_frame(f, name);
  if (!v) {
    new_var(f, name, value);
    return 0;
  }
  if (v->kind == VK_DICTIONARY) {
    report_error(interp, "set_var: Can't assign to '%.*s' (type %s) at level %i in %s\r\n", (int)name.size(),
                 name.data(), kind_name(v->kind), cur_level(interp), proc_name(interp));
    return 1;
  }
  if (v->kind != VK_AUTO) {
    report_error(interp, "set_var: Bad variable type '%.*s' (type %s) at level %i in %s\r\n", (int)name.size(),
                 name.data(), kind_name(v->kind), cur_level(interp), proc_name(interp));
    return 1;
  }
  if (v->link && v->has_subscript) {
    std::string_view stored = value.empty() ? std::string_view("{}") : value;
    array_set_element_var(interp, v->link, v->subscript, stored);
    v->value.assign(value.data(), value.size());
    v->length = static_cast<int>(value.size());
    v->modified = true;
    return 0;
  }
  assign_var(interp, v, value);
  return 0;
}

int create_const(Interp* interp, std::string_view name, std::string_view value, bool is_static, bool replace) {
  CallFrame* f = interp->callframe;
  Var* v = find_var_in_frame(f, name);
  if (v) {
    if (!replace) {
      report_error(interp, "%s: Variable '%.*s' already exists at level %i in %s\r\n", "const", (int)name.size(),
                   name.data(), cur_level(interp), proc_name(interp));
      return 1;
    }
    v->value.assign(value.data(), value.size());
    v->length = static_cast<int>(value.size());
  } else {
    v = new_var(f, name, value);
  }
  v->is_const = true;
  v->is_field = false;
  v->is_static = is_static;
  v->modified = false;
  return 0;
}

bool unlink_var(CallFrame* frame, Var* var) {
  for (Var** pp = &frame->vars; *pp; pp = &(*pp)->next) {
    if (*pp == var) {
      *pp = var->next;
      free_var(var);
      return true;
    }
  }
  return false;
}

void free_var(Var* var) {
  if (!var->link) {
    if (var->elements) {
      var->elements->destroy();
      delete var->elements;
    }
    release_var_extras(var);
  }
  delete var;
}

void push_frame(Interp* interp, std::string_view name) {
  CallFrame* f = new CallFrame;
  f->level = interp->callframe->level + 1;
  f->parent = interp->callframe;
  f->has_proc_name = true;
  f->proc_name.assign(name.data(), name.size());
  interp->callframe = f;
}

void drop_frame(Interp* interp) {
  long saved = g_checkpoint;
  CallFrame* f = interp->callframe;
  if (!f) return;
  for (Var* v = f->vars; v;) {
    Var* next = v->next;
    free_var(v);
    v = next;
  }
  interp->callframe = f->parent;
  delete f;
  g_checkpoint = saved;
}
