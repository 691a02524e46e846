// Variable commands: set (also = and variable), const, is_const, is_static,
// upvar, global, uplevel, unset, chain, new.
#include <algorithm>
#include <climits>
#include <cstring>
#include <strings.h>

#include "commands/variables.h"

#include "commands/arrays.h"
#include "commands/commands.h"
#include "commands/structs.h"
#include "interp/arrays.h"
#include "interp/errors.h"
#include "support/hash_table.h"
#include "support/lists.h"
#include "support/numbers.h"
#include "support/wildcard.h"

namespace {

#define LVL cur_level(interp), proc_name(interp)

bool starts_with(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }


int set_element(Interp* interp, const char* cmd, std::string_view name, const char* value) {
  std::string_view array, sub;
  std::string sub_storage;
  if (!split_element_view(name, &array, &sub, &sub_storage)) {
    report_error(interp, "%s: Syntax error '%.*s' at level %i in %s\r\n", cmd, (int)name.size(), name.data(), LVL);
    return RC_ERROR;
  }
  Var* v = get_var(interp, array, -1);
  if (v && v->kind != VK_ARRAY && v->kind != VK_AUTO) {
    report_error(interp, "%s: Variable '%.*s' can't store an array at level %i in %s\r\n", cmd, (int)array.size(),
                 array.data(), LVL);
    return RC_ERROR;
  }
  // The variable found here is the one the element setter and getter would
  // look up again, unless they skip a leading "$" and so name another one.
  bool found_is_target = !array.empty() && array[0] != '$';
  if (value) {
    std::string_view val = value;
    int code = v && found_is_target ? array_set_element_var(interp, v, sub, val)
                                    : array_set_element(interp, array, sub, val);
    set_result(interp, code == RC_OK ? val : std::string_view());
    return code;
  }
  std::string_view out;
  std::string scratch;
  bool have;
  if (found_is_target) {
    have = array_lookup_view(array_target(v), sub, &out, &scratch);
  } else {
    have = array_get_element(interp, array, sub, &scratch);
    out = scratch;
  }
  if (!have) {
    report_error(interp, "%s: No such array element %.*s(%.*s) at level %i in %s\r\n", cmd, (int)array.size(),
                 array.data(), (int)sub.size(), sub.data(), LVL);
    return RC_ERROR;
  }
  set_result(interp, out);
  return RC_OK;
}

// What a kind's read entry gave, as the result of `set`.
int result_of_read(Interp* interp, int code, const std::string& text) {
  set_result(interp, code == RC_OK ? std::string_view(text) : std::string_view());
  return code;
}

}  // namespace

// The core of `set`, also slot 16 of the plug-in routines: with a value
// assign, without one put the variable's value in the result.
int set_or_get_var(Interp* interp, const char* name_in, const char* value, int complain) {
  (void)complain;
  const char* cmd = "set";
  // One pass over the name measures it and finds escapes and a "(".
  const char* end = name_in;
  bool escaped = false, element = false;
  for (; *end; end++) {
    if (*end == '\\') escaped = true;
    if (*end == '(') element = true;
  }
  std::string_view name(name_in, static_cast<size_t>(end - name_in));
  if (name == "-") return RC_OK;
  if (name.empty()) {
    report_error(interp, "%s: Variable name is empty at level %i in %s\r\n", cmd, LVL);
    return RC_ERROR;
  }
  // The name is copied only when it has escapes to resolve.
  std::string name_buf;
  if (escaped) {
    name_buf.assign(name);
    unescape(name_buf);
    name = name_buf;
    element = name.find('(') != std::string_view::npos;
  }
  std::string text_out;
  // The hint stands for the result of the command just run: it applies
  // when that result is the value being set (`set d [dict create ...]`),
  // not to a later `set` of some other text.
  if (interp->result_kind == VK_DICTIONARY && value && std::string_view(interp->result) == value) {
    interp->result_kind = 0;
    if (auto assign = interp->var_ops[VK_DICTIONARY].assign_result) return assign(interp, cmd, name, value);
  }
  interp->result_kind = 0;
  if (element) return set_element(interp, cmd, name, value);
  Var* v = get_var(interp, name, -1);
  if (!value) {
    if (!v) {
      // A struct member that is no variable of its own.
      auto read_member = interp->var_ops[VK_STRUCT].read_member;
      if (read_member && name.find('.') != std::string_view::npos)
        return result_of_read(interp, read_member(interp, name, &text_out), text_out);
      report_error(interp, "%s: Variable '%.*s' not found at level %i in %s\r\n", cmd, (int)name.size(), name.data(),
                     LVL);
      set_result(interp, "");
      return RC_ERROR;
    }
    switch (v->kind) {
      case VK_AUTO:
        if (!v->is_field) {
          set_result(interp, v->value);
          return RC_OK;
        }
        [[fallthrough]];
      case VK_FIELD:
        if (auto read = interp->var_ops[VK_FIELD].read)
          return result_of_read(interp, read(interp, v, name, &text_out), text_out);
        set_result(interp, "");
        return RC_OK;
      case VK_DICTIONARY:
        if (auto text_form = interp->var_ops[VK_DICTIONARY].text_form) text_form(interp, v, &text_out);
        set_result(interp, text_out);
        return RC_OK;
      default:
        if (v->kind >= 0 && v->kind < VK_COUNT)
          if (auto read = interp->var_ops[v->kind].read)
            return result_of_read(interp, read(interp, v, name, &text_out), text_out);
        set_result(interp, v->kind == VK_STRUCT ? "<struct>" : "");
        return RC_OK;
    }
  }
  std::string_view val = value;
  if (!v) {
    set_var(interp, name, val);
    set_result(interp, val);
    return RC_OK;
  }
  if (v->kind == VK_DICTIONARY) {
    // The dictionary is destroyed where it lives: a link shares its
    // target's table, so the table is freed once and every variable that
    // held it lets go of it.
    Var* owner = v;
    while (owner->link && !owner->has_subscript) owner = owner->link;
    if (hash_table* table = owner->elements) {
      forget_table(interp, table);
      table->destroy();
      delete table;
    }
    for (Var* w = v;; w = w->link) {
      w->elements = nullptr;
      w->kind = VK_AUTO;
      w->value.clear();
      w->subscript.clear();
      if (w == owner) break;
    }
  }
  if (v->kind == VK_AUTO && v->link && v->has_subscript) {
    v->value.assign(val);
    v->length = static_cast<int>(val.size());
    v->modified = true;
    array_set_element_var(interp, v->link, v->subscript, val.empty() ? std::string_view("{}") : val);
    return RC_OK;
  }
  if (v->kind == VK_AUTO && !v->is_field && !v->is_const) {
    assign_var(interp, v, val);
    set_result(interp, val);
    return RC_OK;
  }
  int row = v->is_field ? VK_FIELD : v->kind;
  if (!v->is_const && row >= 0 && row < VK_COUNT)
    if (auto write = interp->var_ops[row].write) {
      int code = write(interp, v, name, val);
      set_result(interp, code == RC_OK ? val : std::string_view());
      return code;
    }
  report_error(interp, "%s: Variable '%.*s', object type '%s' not handled at level %i in %s\r\n", cmd, (int)name.size(),
               name.data(), v->is_const ? "const" : kind_name(v->kind), LVL);
  set_result(interp, "");
  return RC_ERROR;
}

namespace {

int cmd_set(Interp* interp, int argc, char** argv, void*) {
  if (argc != 2 && argc != 3) return arg_check(interp, argc, argv);
  return set_or_get_var(interp, argv[1], argc == 3 ? argv[2] : nullptr, 1);
}

int cmd_const(Interp* interp, int argc, char** argv, void*) {
  if (argc < 3) return arg_check(interp, argc, argv);
  bool nocomplain = false;
  for (int i = 3; i < argc; i++)
    if (strcmp(argv[i], "-nocomplain") == 0) nocomplain = true;
  return create_const(interp, argv[1], argv[2], false, nocomplain);
}

int cmd_is_const_static(Interp* interp, int argc, char** argv, void*) {
  bool want_static = strcmp(argv[0], "is_static") == 0;
  if (argc < 2) {
    if (want_static) return arg_check(interp, argc, argv);
    set_result(interp, "0");
    return RC_OK;
  }
  Var* v = find_var_in_frame(interp->callframe, argv[1]);
  bool yes = v && (want_static ? v->is_static : v->is_const);
  set_result(interp, yes ? "1" : "0");
  return RC_OK;
}

// Make a link named `local` in the current frame to `target`.
Var* make_link(Interp* interp, std::string_view local, Var* target) {
  Var* l = new_var(interp->callframe, local, target->value);
  l->kind = target->kind;
  l->length = target->length;
  l->is_field = target->is_field;
  l->is_const = target->is_const;
  l->is_static = target->is_static;
  l->members = target->members;
  l->elements = target->elements;
  l->stack = target->stack;
  l->link = target;
  l->link_level = cur_level(interp);
  l->modified = true;
  register_link(interp, l);
  return l;
}

int upvar_element(Interp* interp, const char* cmd, int level, std::string_view other, const char* my) {
  std::string_view array;
  std::string sub;
  if (!split_element_name(other, &array, &sub) || sub.empty()) {
    report_error(interp, "%s: Invalid array subscript '%.*s' at level %i in %s\r\n", cmd, (int)other.size(),
                 other.data(), LVL);
    return RC_ERROR;
  }
  CallFrame* f = interp->callframe;
  while (f && f->level != level) f = f->parent;
  if (!f) {
    report_error(interp, "%s: Error processing %.*s at level %i in %s\r\n", cmd, (int)other.size(), other.data(), LVL);
    set_result(interp, "");
    return RC_ERROR;
  }
  CallFrame* saved = interp->callframe;
  interp->callframe = f;
  std::string value;
  bool have = array_get_element(interp, array, sub, &value);
  if (!have && array_set_element(interp, array, sub, "") != RC_OK) {
    interp->callframe = saved;
    report_error(interp, "%s: Can't create new parent var '%.*s' at level %i in %s\r\n", cmd, (int)other.size(),
                 other.data(), LVL);
    return RC_ERROR;
  }
  Var* av = find_var_in_frame(f, array);
  interp->callframe = saved;
  if (!av || av->kind != VK_ARRAY) {
    report_error(interp, "%s: Variable '%.*s' not found (can't be created) at level %i in %s\r\n", cmd,
                 (int)other.size(), other.data(), LVL);
    return RC_ERROR;
  }
  std::string_view name = (!my || strchr(my, '(')) ? array : std::string_view(my);
  Var* l = new_var(interp->callframe, name, value);
  l->link = av;
  l->has_subscript = true;
  l->subscript = sub;
  l->link_level = cur_level(interp);
  register_link(interp, l);
  return RC_OK;
}

// The frame level a level word names: "@N" is the absolute level N, a plain
// number counts back from the current level (never below 0). Numbers beyond
// the range of levels name no frame instead of overflowing.
int level_word(Interp* interp, const char* w) {
  auto clamp = [](int64_t v) { return static_cast<int>(std::clamp<int64_t>(v, INT_MIN, INT_MAX)); };
  if (w[0] == '@') return clamp(read_decimal(w + 1));
  int64_t here = cur_level(interp);
  int64_t back = read_decimal(w);
  if (back >= here) return 0;
  // back < here: here - back overflows only for a very negative back.
  return back < here - INT_MAX ? INT_MAX : clamp(here - back);
}

int do_upvar(Interp* interp, int argc, char** argv) {
  const char* cmd = argv[0];
  bool nocomplain = false;
  std::vector<char*> pos;
  pos.push_back(argv[0]);
  for (int i = 1; i < argc; i++) {
    if (argv[i][0] == '-') {
      if (strcmp(argv[i], "-nocomplain") == 0) nocomplain = true;
      continue;
    }
    if (i <= 3) pos.push_back(argv[i]);
  }
  int count = static_cast<int>(pos.size());
  if (count < 2) return arg_check(interp, argc, argv);
  int here = cur_level(interp);
  int level;
  std::string other, my;
  bool check_my = false;
  auto rel_or_abs = [&](const char* w) { return level_word(interp, w); };
  auto name_form = [&](const char* o) {
    if (starts_with(o, "::")) {
      level = 0;
      other = o;
    } else {
      level = here - 1 < 0 ? 0 : here - 1;
      other = o;
    }
  };
  if (count == 2) {
    name_form(pos[1]);
    my = starts_with(other, "::") ? other.substr(2) : other;
    check_my = true;
  } else if (count == 3) {
    const char* w = pos[1];
    if (w[0] == '@' || (w[0] >= '0' && w[0] <= '9')) {
      level = rel_or_abs(w);
      other = pos[2];
      // The local name is the variable's name without a global prefix: a
      // local called "::x" could never be read.
      my = starts_with(other, "::") ? other.substr(2) : other;
    } else {
      name_form(pos[1]);
      my = pos[2];
      check_my = true;
    }
  } else {
    level = rel_or_abs(pos[1]);
    other = pos[2];
    my = pos[3];
    check_my = true;
  }
  if (other.find('(') != std::string::npos)
    return upvar_element(interp, cmd, level, other, count >= 3 ? my.c_str() : nullptr);
  if (check_my && find_var_in_frame(interp->callframe, my)) {
    report_error(interp, "%s: '%s' already exists at level %i in %s\r\n", cmd, my.c_str(), LVL);
    return RC_ERROR;
  }
  std::string_view target_name = other;
  if (starts_with(other, "::")) {
    if (level > 0) {
      report_error(interp, "%s: Conflict between requested level %i and global var prefix '%s' at level %i in %s\r\n",
                   cmd, level, other.c_str(), LVL);
      return RC_ERROR;
    }
    target_name.remove_prefix(2);
  }
  CallFrame* f = interp->callframe;
  while (f && f->level != level) f = f->parent;
  if (!f) {
    if (nocomplain) return RC_OK;
    report_error(interp, "%s: Variable '%s' not found at uplevel %i in %s\r\n", cmd, other.c_str(), level,
                 proc_name(interp));
    return RC_ERROR;
  }
  Var* target = find_var_in_frame(f, target_name);
  if (!target) target = new_var(f, target_name, "");
  if (target == find_var_in_frame(interp->callframe, my) && f == interp->callframe) return RC_OK;
  make_link(interp, my, target);
  return RC_OK;
}

int cmd_upvar(Interp* interp, int argc, char** argv, void*) { return do_upvar(interp, argc, argv); }

}  // namespace

// `upvar @0 name local` as `global` and `static` use it (the link is made
// as upvar makes it).
int upvar_global(Interp* interp, const char* cmd, const std::string& name, const std::string& local) {
  std::string w0 = cmd, w1 = "@0", w2 = name, w3 = local;
  char* argv[] = {w0.data(), w1.data(), w2.data(), w3.data(), nullptr};
  return do_upvar(interp, 4, argv);
}

namespace {

int cmd_global(Interp* interp, int argc, char** argv, void*) {
  if (argc < 2) return arg_check(interp, argc, argv);
  int last = argc;
  const char* value = nullptr;
  if (argc >= 3 && strcmp(argv[argc - 2], "-value") == 0) {
    value = argv[argc - 1];
    last = argc - 2;
  }
  for (int i = 1; i < last; i++) {
    std::string name = argv[i];
    bool existed = find_var_in_frame(interp->global_frame, starts_with(name, "::") ? name.substr(2) : name) != nullptr;
    size_t cut = name.rfind("::");
    std::string local = cut == std::string::npos ? name : name.substr(cut + 2);
    int code = upvar_global(interp, argv[0], name, local);
    if (code != RC_OK) {
      report_error(interp, "%s: %s setting variable '%s' at level %i in %s\r\n", argv[0], "Error", argv[1], LVL);
      set_result(interp, "0");
      return code;
    }
    if (value && !existed) set_or_get_var(interp, local.c_str(), value, 1);
  }
  set_result(interp, "1");
  return RC_OK;
}

int cmd_uplevel(Interp* interp, int argc, char** argv, void*) {
  if (argc != 2 && argc != 3) return arg_check(interp, argc, argv);
  int target = 0;
  if (argc == 3) {
    target = level_word(interp, argv[1]);
  }
  CallFrame* f = interp->callframe;
  while (f && f->level != target) f = f->parent;
  if (!f) {
    report_error(interp, "%s: Callframe %i not found at level %i in %s\r\n", argv[0], target, LVL);
    return RC_ERROR;
  }
  CallFrame* saved = interp->callframe;
  interp->callframe = f;
  std::string script = argv[argc - 1];
  int code = eval(interp, script, false);
  interp->callframe = saved;
  return code;
}

struct UnsetOpts {
  bool glob = false, nocomplain = false, with_const = false, nocase = false;
};

// Remove one variable found by name. Returns true when removed.
bool unset_one(Interp* interp, const char* cmd, Var* v, CallFrame* f, const UnsetOpts& o, int* code) {
  if (v->is_field) {
    set_error_code(interp, 6, cmd);
    *code = RC_ERROR;
    return false;
  }
  if (v->is_const && !o.with_const) {
    if (!o.nocomplain)
      report_error(interp, "%s %s: Can't unset const '%s' (use -const) at level %i in %s\r\n", cmd, "Error",
                   v->name.c_str(), LVL);
    *code = RC_ERROR;
    return false;
  }
  if (v->is_static && !v->is_const) {
    if (!o.nocomplain)
      report_error(interp, "%s: Static variable '%s' is protected at level %i in %s\r\n", cmd, v->name.c_str(), LVL);
    *code = RC_ERROR;
    return false;
  }
  switch (v->kind) {
    case VK_AUTO:
    case VK_POINTER:
    case VK_DICTIONARY:
    case VK_STRUCT:
      unlink_var(f, v);
      return true;
    case VK_ARRAY: {
      // An array is removed as `array unset` removes it; through a link
      // that empties the linked array.
      std::string w2 = (f == interp->global_frame && f != interp->callframe ? "::" : "") + v->name;
      WordArray words("array", "unset", w2, "-const");
      if (array_words(interp, words.words(o.with_const ? 4 : 3)) != RC_OK) {
        if (!o.nocomplain)
          report_error(interp, "%s: Failed to unset array '%s' at level %i in %s\r\n", cmd, w2.c_str(), LVL);
        *code = RC_ERROR;
        return false;
      }
      return true;
    }
    default:
      if (!o.nocomplain)
        report_error(interp, "%s: Unhandled var type '%s' for '%s' at level %i in %s\r\n", cmd, kind_name(v->kind),
                     v->name.c_str(), LVL);
      *code = RC_ERROR;
      return false;
  }
}

int cmd_unset(Interp* interp, int argc, char** argv, void*);

}  // namespace

int unset_words(Interp* interp, Words args) {
  LegacyArgs a(args);
  return cmd_unset(interp, a.argc(), a.argv(), nullptr);
}

namespace {

int cmd_unset(Interp* interp, int argc, char** argv, void*) {
  if (argc < 2) return arg_check(interp, argc, argv);
  const char* cmd = argv[0];
  UnsetOpts o;
  for (int i = 1; i < argc; i++) {
    if (strcmp(argv[i], "-glob") == 0) o.glob = true;
    if (strcmp(argv[i], "-nocomplain") == 0) o.nocomplain = true;
    if (strcmp(argv[i], "-const") == 0) o.with_const = true;
    if (strcmp(argv[i], "-nocase") == 0) o.nocase = true;
  }
  bool all_removed = true, glob_matched = false;
  int code = RC_OK;
  for (int i = 1; i < argc; i++) {
    if (argv[i][0] == '-') continue;
    std::string name = argv[i];
    if (name.find('\\') != std::string::npos) unescape(name);
    if (name.find('(') != std::string::npos) {
      std::string_view array;
      std::string sub;
      bool ok = false;
      if (split_element_name(name, &array, &sub)) {
        Var* av = get_var_glob(interp, array, o.nocase, -1);
        ok = av && av->kind == VK_ARRAY && array_remove_element(interp, av, sub);
      }
      if (ok) {
        set_result(interp, "1");
        return RC_OK;
      }
      if (o.nocomplain) {
        set_result(interp, "1");
        return RC_OK;
      }
      report_error(interp, "%s: %s unsetting array element '%s' at level %i in %s\r\n", cmd, "Error", name.c_str(),
                   LVL);
      set_result(interp, "0");
      return RC_ERROR;
    }
    if (o.glob) {
      CallFrame* f = interp->callframe;
      std::string_view pat = name;
      if (starts_with(pat, "::")) {
        f = interp->global_frame;
        pat.remove_prefix(2);
      }
      for (Var* v = f->vars; v;) {
        Var* next = v->next;
        if (wildcard_match(pat, v->name, o.nocase)) {
          glob_matched = true;
          if (v->is_const && !o.with_const) {
            if (!o.nocomplain) {
              report_error(interp, "%s %s: Can't unset const '%s' (use -const) at level %i in %s\r\n", cmd, "Error",
                           v->name.c_str(), LVL);
              set_result(interp, "0");
              return RC_ERROR;
            }
          } else if ((v->kind == VK_AUTO || v->kind == VK_POINTER) && v->is_static && !v->is_const) {
            if (!o.nocomplain) {
              report_error(interp, "%s: Static variable '%s' is protected at level %i in %s\r\n", cmd,
                           v->name.c_str(), LVL);
              set_result(interp, "");
              return RC_ERROR;
            }
          } else if (v->kind == VK_AUTO || v->kind == VK_POINTER) {
            unlink_var(f, v);
          } else if (v->kind == VK_ARRAY) {
            if (!o.nocomplain) {
              report_error(interp, "%s: Can't unset array '%s' (use array unset) at level %i in %s\r\n", cmd,
                           v->name.c_str(), LVL);
              set_result(interp, "0");
              return RC_ERROR;
            }
          }
        }
        v = next;
      }
      continue;
    }
    CallFrame* f = interp->callframe;
    std::string_view n = name;
    if (starts_with(n, "::")) {
      f = interp->global_frame;
      n.remove_prefix(2);
    }
    Var* v = find_var_in_frame(f, n);
    if (!v) {
      all_removed = false;
      if (!o.nocomplain)
        report_error(interp, "%s: '%s' not found at level %i in %s\r\n", cmd, name.c_str(), LVL);
      continue;
    }
    if (!unset_one(interp, cmd, v, f, o, &code)) all_removed = false;
  }
  if (o.nocomplain || glob_matched || all_removed) {
    set_result(interp, "1");
    return RC_OK;
  }
  set_result(interp, "0");
  return RC_ERROR;
}

int cmd_chain(Interp* interp, int argc, char** argv, void*) {
  if (argc < 2) return arg_check(interp, argc, argv);
  long depth = 0;
  const char* dflt = nullptr;
  for (int i = 2; i < argc; i++) {
    if (strcmp(argv[i], "-depth") == 0 && i + 1 < argc) {
      depth = static_cast<long>(read_decimal(argv[++i]));
      if (depth < 0) depth = 0;
    } else if (!dflt) {
      dflt = argv[i];
    }
  }
  std::string cur = argv[1];
  Var* v = get_var(interp, cur, -1);
  if (!v) {
    if (dflt) {
      set_result(interp, dflt);
      return RC_OK;
    }
    set_result(interp, "");
    report_error(interp, "%s: No intermediate variable '%s' at level %i in %s\r\n", argv[0], argv[1], LVL);
    return RC_ERROR;
  }
  long steps = 0;
  // A cycle of names would never end; the number of variables a name can
  // reach (the current frame and, through "::", the global one) bounds any
  // chain that does not repeat.
  long guard = 0;
  for (Var* w = interp->callframe->vars; w; w = w->next) guard++;
  if (interp->global_frame != interp->callframe)
    for (Var* w = interp->global_frame->vars; w; w = w->next) guard++;
  while (v && (depth == 0 || steps < depth) && steps <= guard) {
    cur = v->value;
    steps++;
    v = get_var(interp, cur, -1);
  }
  set_result(interp, cur);
  return RC_OK;
}

int cmd_new(Interp* interp, int argc, char** argv, void*) {
  if (argc < 3) return arg_check(interp, argc, argv);
  if (Var* v = find_var_in_frame(interp->callframe, argv[2])) {
    report_error(interp, v->is_const ? "%s: Constant '%s' already exists at level %i in %s\r\n"
                                     : "%s: Variable '%s' already exists at level %i in %s\r\n",
                 argv[0], argv[2], LVL);
    return RC_ERROR;
  }
  Var* t = get_var(interp, argv[1], -1);
  if (!t || t->kind != VK_STRUCT) {
    report_error(interp, "%s: Source template '%s' not found at level %i in %s\r\n", argv[0], argv[1], LVL);
    return RC_ERROR;
  }
  int code = RC_ERROR;
  if (struct_new(interp, t, argv[2], &code)) return code;
  report_error(interp, "%s: %s source struct at level %i in %s\r\n", argv[0], "Invalid", LVL);
  return RC_ERROR;
}

const CommandDef kDefs[] = {
    {"set", cmd_set},          {"=", cmd_set},         {"variable", cmd_set},
    {"const", cmd_const},      {"is_const", cmd_is_const_static}, {"is_static", cmd_is_const_static},
    {"upvar", cmd_upvar},      {"global", cmd_global}, {"uplevel", cmd_uplevel},
    {"unset", cmd_unset},      {"chain", cmd_chain},   {"new", cmd_new},
};

}  // namespace

NUVEX_FAMILY(kFamilyVariables, kDefs);
