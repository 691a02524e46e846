// Call frames and variables: lookup with link refresh, the internal setter,
// constants, frame push and drop.
#include "interp/vars.h"

#include <cstring>
#include <vector>

#include "interp/arrays.h"
#include "interp/errors.h"
#include "interp/interp.h"
#include "support/hash_table.h"
#include "support/poison.h"
#include "support/wildcard.h"

const char* kind_name(int kind) {
  static const char* const names[] = {"auto",    "const",      "array", "struct",  "field", "pointer",
                                      "variant", "dictionary", "stack", "unknown", "list"};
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

namespace {
// The frame search itself, inlined into the lookups of this file.
inline Var* search_frame(CallFrame* frame, std::string_view name) {
  // The first byte is compared before the call to memcmp: most names in a
  // frame differ there, and one-letter names need no call at all.
  size_t n = name.size();
  if (n == 0) {
    for (Var* v = frame ? frame->vars : nullptr; v; v = v->next)
      if (v->name.empty()) return v;
    return nullptr;
  }
  const char* s = name.data();
  for (Var* v = frame ? frame->vars : nullptr; v; v = v->next) {
    const std::string& vn = v->name;
    if (vn.size() == n && vn[0] == s[0] && (n == 1 || memcmp(vn.data() + 1, s + 1, n - 1) == 0)) return v;
  }
  return nullptr;
}
}  // namespace

Var* find_var_in_frame(CallFrame* frame, std::string_view name) { return search_frame(frame, name); }

namespace {

// A link read from another level takes a fresh copy of its target's value;
// a link to an array element copies the element, not the array's "<array>".
void refresh_from_target(Var* v) {
  if (v->has_subscript) {
    std::string element;
    if (!array_lookup(array_target(v->link), v->subscript, &element)) return;
    if (element.empty())
      v->value = "{}";
    else
      v->value.assign(element);
    return;
  }
  const Text& t = v->link->value;
  if (t.empty())
    v->value = "{}";
  else
    v->value = t;
}

inline void refresh_link(Interp* interp, Var* v) {
  if (v->link && v->link_level != cur_level(interp)) refresh_from_target(v);
}

// Links and the frames that may hold them. A link stands for a variable of
// its own frame or of one of its callers, so dropping frames never frees a
// variable that a live link stands for; unset can. When it does, the links
// that stood for it become plain variables of their own frames instead of
// pointing at freed memory. The store lists every frame because a frame
// that ran `uplevel` is alive but not reachable through the parents of the
// current frame; live_links counts the links made (0: no scan is needed).
void detach_link(VarStore* store, Var* l) {
  l->link = nullptr;
  l->has_subscript = false;
  l->subscript.clear();
  // Tables, stacks and members were the target's; they went with it.
  l->elements = nullptr;
  l->stack = nullptr;
  l->members = nullptr;
  if (l->kind != VK_AUTO) {
    l->kind = VK_AUTO;
    l->value.clear();
    l->length = 0;
  }
  if (store->live_links > 0) store->live_links--;
}

void detach_links_to(VarStore* store, const Var* target) {
  for (CallFrame* f : store->frames)
    for (Var* l = f->vars; l; l = l->next)
      if (l->link == target) detach_link(store, l);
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
    fail(interp, "getvar: NULL callframe");
    return nullptr;
  }
  CallFrame* f = scope_frame(interp, name, scope);
  Var* v = search_frame(f, name);
  if (v) refresh_link(interp, v);
  return v;
}

void refresh_link_value(Interp* interp, Var* var) { refresh_link(interp, var); }

Var* get_var_cached_slow(Interp* interp, std::string_view name, VarCache* cache) {
  CallFrame* f = interp->callframe;
  if (!f) return get_var(interp, name, -1);
  bool global = name.size() >= 2 && name[0] == ':' && name[1] == ':';
  if (global) {
    f = interp->global_frame;
    name.remove_prefix(2);
  }
  Var* v = name.empty() ? nullptr : search_frame(f, name);
  cache->owner = interp;
  cache->global = global;
  cache->frame = f;
  cache->gen = f->gen;
  cache->var = v;
  if (v) refresh_link(interp, v);
  return v;
}

Var* get_var_glob(Interp* interp, std::string_view pattern, bool nocase, int scope) {
  if (pattern.empty()) return nullptr;
  if (!interp->callframe) {
    fail(interp, "getVarGlob: NULL callframe");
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

// Procedure calls create and free their frames and parameters all the
// time: freed records (and the buffers of their names and values) are kept
// for reuse. A pooled record is poisoned for the address sanitizer until it
// is taken again, so a use after free is caught on the pooled path too.
namespace {
constexpr size_t kVarPoolMax = 4096;
constexpr size_t kFramePoolMax = 1024;

Var* take_pooled(std::vector<Var*>& pool) {
  Var* v = pool.back();
  pool.pop_back();
  unpoison_memory(v, sizeof *v);
  return v;
}

CallFrame* take_pooled(std::vector<CallFrame*>& pool) {
  CallFrame* f = pool.back();
  pool.pop_back();
  unpoison_memory(f, sizeof *f);
  return f;
}

void recycle_var(VarStore* store, Var* v) {
  if (!store || store->var_pool.size() >= kVarPoolMax) {
    delete v;
    return;
  }
  // Back to a fresh record; the name, value and subscript keep their
  // buffers (a value buffer only when nothing else shares it).
  v->value.clear();
  v->name.clear();
  v->subscript.clear();
  v->kind = VK_AUTO;
  v->length = 0;
  v->is_field = v->is_const = v->is_static = v->int_indexed = v->nocase = false;
  v->members = nullptr;
  v->link_level = 0;
  v->link = nullptr;
  v->stack = nullptr;
  v->elements = nullptr;
  v->next = nullptr;
  v->modified = false;
  v->has_subscript = false;
#ifdef NUVEX_ADDRESS_SANITIZER
  // The leak checker does not look inside poisoned records: buffers kept
  // there would count as lost.
  v->value = Text();
  std::string().swap(v->name);
  std::string().swap(v->subscript);
#endif
  store->var_pool.push_back(v);
  poison_memory(v, sizeof *v);
}
}  // namespace

Var* new_var(CallFrame* frame, std::string_view name, const Text& value) {
  Var* v = new_var(frame, name, std::string_view());
  v->value.adopt(value);
  return v;
}

Var* new_var(CallFrame* frame, std::string_view name, std::string_view value) {
  Var* v;
  VarStore* store = frame->store;
  if (store && !store->var_pool.empty()) {
    v = take_pooled(store->var_pool);
  } else {
    v = new Var;
  }
  v->name.assign(name.data(), name.size());
  v->value.assign(value.data(), value.size());
  v->length = static_cast<int>(value.size());
  v->link_level = frame->level;
  v->modified = true;
  v->next = frame->vars;
  frame->vars = v;
  frame->gen++;
  return v;
}

void assign_var_int(Interp* interp, Var* var, int64_t value) {
  (void)interp;
  // The number is kept; its text is written when something reads it.
  for (Var* l = var->link; l; l = l->link) {
    l->value.assign_int(value);
    l->modified = true;
  }
  var->value.assign_int(value);
  var->modified = true;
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

void assign_var(Interp* interp, Var* var, const Text& value) {
  (void)interp;
  for (Var* l = var->link; l; l = l->link) {
    l->value.adopt(value);
    l->modified = true;
  }
  var->value.adopt(value);
  var->modified = true;
}

int set_var(Interp* interp, std::string_view name, std::string_view value) {
  CallFrame* f = scope_frame(interp, name, -1);
  if (!f) return 1;
  Var* v = search_frame(f, name);
  if (!v) {
    new_var(f, name, value);
    return 0;
  }
  if (v->kind == VK_DICTIONARY) {
    fail(interp, "set_var: Can't assign to '%.*s' (type %s)", (int)name.size(), name.data(), kind_name(v->kind));
    return 1;
  }
  if (v->kind != VK_AUTO) {
    fail(interp, "set_var: Bad variable type '%.*s' (type %s)", (int)name.size(), name.data(), kind_name(v->kind));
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
      fail(interp, "%s: Variable '%.*s' already exists", "const", (int)name.size(), name.data());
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
      frame->gen++;
      if (frame->store && frame->store->live_links > 0) detach_links_to(frame->store, var);
      free_var(frame->store, var);
      return true;
    }
  }
  return false;
}

void register_link(Interp* interp, Var* link) {
  if (link && link->link) interp->vars.live_links++;
}

void forget_table(Interp* interp, const hash_table* table) {
  if (!table || interp->vars.live_links == 0) return;
  for (CallFrame* f : interp->vars.frames)
    for (Var* l = f->vars; l; l = l->next)
      if (l->link && l->elements == table) {
        l->elements = nullptr;
        if (l->kind == VK_ARRAY || l->kind == VK_DICTIONARY) {
          l->kind = VK_AUTO;
          l->value.clear();
          l->length = 0;
        }
      }
}

void var_form_changing(Var* owner) { owner->form.release_source(); }

void free_var(VarStore* store, Var* var) {
  if (var->link) {
    if (store && store->live_links > 0) store->live_links--;
  } else {
    var_form_changing(var);
    if (var->elements) {
      var->elements->destroy();
      delete var->elements;
    }
    // What the kind keeps beside the variable goes with it.
    if (store && store->owner && var->kind >= 0 && var->kind < VK_COUNT)
      if (auto release = store->owner->var_ops[var->kind].release) release(store->owner, var);
  }
  recycle_var(store, var);
}

void push_frame(Interp* interp, std::string_view name) {
  CallFrame* f;
  VarStore& store = interp->vars;
  if (!store.frame_pool.empty()) {
    f = take_pooled(store.frame_pool);
  } else {
    f = new CallFrame;
  }
  // A frame record may be reused: its generations start where no earlier
  // use of the record reached.
  f->gen = ++interp->frame_serial << 32;
  f->level = interp->callframe->level + 1;
  f->parent = interp->callframe;
  f->has_proc_name = true;
  f->proc_name.assign(name.data(), name.size());
  f->store = &store;
  interp->callframe = f;
  store.frames.push_back(f);
}

void drop_frame(Interp* interp) {
  long saved = interp->checkpoint;
  CallFrame* f = interp->callframe;
  if (!f) return;
  // Each variable leaves the list before it is freed, so the frame never
  // lists a freed variable.
  VarStore& store = interp->vars;
  while (Var* v = f->vars) {
    f->vars = v->next;
    free_var(&store, v);
  }
  f->gen++;
  interp->callframe = f->parent;
  std::vector<CallFrame*>& frames = store.frames;
  if (!frames.empty() && frames.back() == f) {
    frames.pop_back();
  } else {
    for (size_t i = frames.size(); i-- > 0;)
      if (frames[i] == f) {
        frames.erase(frames.begin() + static_cast<long>(i));
        break;
      }
  }
  if (store.frame_pool.size() < kFramePoolMax) {
    std::string name = std::move(f->proc_name);
    name.clear();
    *f = CallFrame{};
#ifndef NUVEX_ADDRESS_SANITIZER
    f->proc_name = std::move(name);  // kept buffers would hide from the leak checker
#endif
    store.frame_pool.push_back(f);
    poison_memory(f, sizeof *f);
  } else {
    delete f;
  }
  interp->checkpoint = saved;
}

void var_store_release(VarStore* store) {
  while (!store->var_pool.empty()) delete take_pooled(store->var_pool);
  while (!store->frame_pool.empty()) delete take_pooled(store->frame_pool);
  store->var_pool.clear();
  store->frame_pool.clear();
  store->frames.clear();
  store->live_links = 0;
}
