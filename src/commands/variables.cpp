// Variable commands: set (also = and variable), const, is_const, is_static,
// upvar, global, uplevel, unset, chain, new.
#include <algorithm>
#include <array>
#include <climits>

#include "commands/variables.h"

#include "commands/arrays.h"
#include "commands/commands.h"
#include "commands/structs.h"
#include "interp/arrays.h"
#include "interp/errors.h"
#include "interp/eval.h"
#include "interp/subcommands.h"
#include "interp/vars.h"
#include "support/hash_table.h"
#include "support/lists.h"
#include "support/numbers.h"
#include "support/wildcard.h"

namespace {

// substr stops at the end of s, so a text shorter than the prefix compares unequal instead of
// reading past its end.
bool starts_with(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

// A word that is an option (or meant as one): it begins with "-".
bool is_option(std::string_view w) { return !w.empty() && w[0] == '-'; }

// Reads or writes `name(subscript)` for set_or_get; a missing value means read. A variable of a
// kind other than array or plain is refused in both cases.
int set_element(Interp* interp, const char* cmd, std::string_view name, std::optional<std::string_view> value) {
  std::string_view array, sub;
  std::string sub_storage;
  if (!split_element_view(name, &array, &sub, &sub_storage))
    return fail(interp, "%s: Syntax error '%.*s'", cmd, (int)name.size(), name.data());
  Var* v = get_var(interp, array, -1);
  if (v && v->kind != VK_ARRAY && v->kind != VK_AUTO)
    return fail(interp, "%s: Variable '%.*s' can't store an array", cmd, (int)array.size(), array.data());
  // The variable found here is the one the element setter and getter would
  // look up again, unless they skip a leading "$" and so name another one.
  bool found_is_target = !array.empty() && array[0] != '$';
  if (value) {
    std::string_view val = *value;
    // Without a usable variable at hand the setter is given the array's name and does its own
    // lookup. Otherwise the variable already found is passed on, which saves a second search.
    int code =
        v && found_is_target ? array_set_element_var(interp, v, sub, val) : array_set_element(interp, array, sub, val);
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
  if (!have)
    return fail(interp, "%s: No such array element %.*s(%.*s)", cmd, (int)array.size(), array.data(), (int)sub.size(),
                sub.data());
  set_result(interp, out);
  return RC_OK;
}

// What a kind's read entry gave, as the result of `set`.
int result_of_read(Interp* interp, int code, const std::string& text) {
  // Text left behind by a failed read is dropped, so an error does not leave half a value as the
  // result.
  set_result(interp, code == RC_OK ? std::string_view(text) : std::string_view());
  return code;
}

}  // namespace

CallFrame* frame_of_name(Interp* interp, std::string_view* name) {
  // The prefix is cut from the caller's own view, because find_var_in_frame and the pattern match
  // in unset_words expect the bare name: "::x" gives the global frame and leaves "x".
  if (starts_with(*name, "::")) {
    name->remove_prefix(2);
    return interp->global_frame;
  }
  return interp->callframe;
}

int set_or_get(Interp* interp, std::string_view name, std::optional<std::string_view> value, const Text* value_text) {
  // The common path of set, "=" and variable, also used by item and by `global -value`. The order
  // matters: escapes are resolved first, since they can change what the name is, then the
  // dictionary hint is used up, then elements branch off, and only then is the variable looked up
  // and handled by kind. Reports say "set" whichever command was called.
  const char* cmd = "set";
  // One pass over the name finds escapes and a "(".
  bool escaped = false, element = false;
  for (char c : name) {
    if (c == '\\') escaped = true;
    if (c == '(') element = true;
  }
  // A lone "-" succeeds without reading or writing a variable, and leaves the result and the hint
  // as they were.
  if (name == "-") return RC_OK;
  if (name.empty()) return fail(interp, "%s: Variable name is empty", cmd);
  // The name is copied only when it has escapes to resolve.
  std::string name_buf;
  if (escaped) {
    // From here on name is a view of name_buf, which is therefore declared for the whole function.
    // The search for "(" is repeated on the resolved text.
    name_buf.assign(name);
    unescape(name_buf);
    name = name_buf;
    element = name.find('(') != std::string_view::npos;
  }
  std::string text_out;
  // The hint stands for the result of the command just run: it applies
  // when that result is the value being set (`set d [dict create ...]`),
  // not to a later `set` of some other text.
  if (interp->result_kind == VK_DICTIONARY && value && std::string_view(interp->result) == *value) {
    // The hint is cleared before the assignment and again below when it does not apply, so it
    // never outlives one call that gets this far.
    interp->result_kind = 0;
    if (auto assign = interp->var_ops[VK_DICTIONARY].assign_result) return assign(interp, cmd, name, *value);
  }
  interp->result_kind = 0;
  if (element) return set_element(interp, cmd, name, value);
  Var* v = get_var(interp, name, -1);
  // No value means read. An empty but present value is still a write, which is why the value is
  // optional and not merely tested for emptiness.
  if (!value) {
    if (!v) {
      // A struct member that is no variable of its own.
      auto read_member = interp->var_ops[VK_STRUCT].read_member;
      if (read_member && name.find('.') != std::string_view::npos)
        return result_of_read(interp, read_member(interp, name, &text_out), text_out);
      fail(interp, "%s: Variable '%.*s' not found", cmd, (int)name.size(), name.data());
      // Emptied after the report, so a failed read leaves no text as its result.
      set_result(interp, "");
      return RC_ERROR;
    }
    switch (v->kind) {
      case VK_AUTO:
        // A field can carry the plain kind; is_field then sends it to the field's read entry
        // instead of its stored value.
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
        // The range is tested before kind is used as an index into var_ops. A kind without a read
        // entry gives "<struct>" or an empty result, not an error.
        if (v->kind >= 0 && v->kind < VK_COUNT)
          if (auto read = interp->var_ops[v->kind].read)
            return result_of_read(interp, read(interp, v, name, &text_out), text_out);
        set_result(interp, v->kind == VK_STRUCT ? "<struct>" : "");
        return RC_OK;
    }
  }
  std::string_view val = *value;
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
      // Both calls come before the delete, while the variable still holds the table and its
      // address is still valid.
      var_form_changing(owner);
      forget_table(interp, table);
      table->destroy();
      delete table;
    }
    // Walks from v to the owner and turns each one into an empty plain variable, so none on the
    // way keeps a pointer to the deleted table. The loop stops at the owner because the owner may
    // itself be a link to an array element. Control then goes on to the plain assignment below.
    for (Var* w = v;; w = w->link) {
      w->elements = nullptr;
      w->kind = VK_AUTO;
      w->value.clear();
      w->subscript.clear();
      if (w == owner) break;
    }
  }
  // Such a link keeps its own copy of the element's text, so the copy and the element are both
  // written. An empty value goes to the array as "{}".
  if (v->kind == VK_AUTO && v->link && v->has_subscript) {
    v->value.assign(val);
    v->length = static_cast<int>(val.size());
    v->modified = true;
    array_set_element_var(interp, v->link, v->subscript, val.empty() ? std::string_view("{}") : val);
    return RC_OK;
  }
  if (v->kind == VK_AUTO && !v->is_field && !v->is_const) {
    // Only a caller holding the word itself, such as cmd_set, passes value_text; the others take
    // the path below with plain text.
    if (value_text) {
      // The word itself goes into the variable and the result, with the
      // readings it carries (a list's slices, a number not yet written).
      assign_var(interp, v, *value_text);
      interp->result.adopt(*value_text);
      return RC_OK;
    }
    assign_var(interp, v, val);
    set_result(interp, val);
    return RC_OK;
  }
  // A field uses the field's write entry even when its kind is plain. Const variables that get
  // this far skip the write entries and end in the report below, which names their type as
  // "const".
  int row = v->is_field ? VK_FIELD : v->kind;
  if (!v->is_const && row >= 0 && row < VK_COUNT)
    if (auto write = interp->var_ops[row].write) {
      int code = write(interp, v, name, val);
      set_result(interp, code == RC_OK ? val : std::string_view());
      return code;
    }
  fail(interp, "%s: Variable '%.*s', object type '%s' not handled", cmd, (int)name.size(), name.data(),
       v->is_const ? "const" : kind_name(v->kind));
  set_result(interp, "");
  return RC_ERROR;
}

int set_or_get_var(Interp* interp, const char* name, const char* value, int complain) {
  (void)complain;
  // A null value means read, while an empty string is a write. A null name becomes an empty one
  // and gets the usual report from set_or_get.
  return set_or_get(interp, name ? std::string_view(name) : std::string_view(),
                    value ? std::optional<std::string_view>(value) : std::nullopt);
}

namespace {

int cmd_set(Interp* interp, Words args, void*) {
  // Three words are a write, and the word object goes along so that its readings can be kept. Two
  // words are a read.
  if (args.size() == 3) return set_or_get(interp, args.view(1), args.view(2), &args[2]);
  return set_or_get(interp, args.view(1), std::nullopt);
}

int cmd_const(Interp* interp, Words args, void*) {
  bool nocomplain = false;
  for (int i = 3; i < args.size(); i++)
    if (name_is(args.view(i), "-nocomplain")) nocomplain = true;
  return create_const(interp, args.view(1), args.view(2), false, nocomplain);
}

// "1" when the variable `name` of the current frame has the flag, else "0".
int flag_result(Interp* interp, std::string_view name, bool Var::*flag) {
  // Looks in the current frame only. A missing variable answers "0" like one without the flag, so
  // the script sees no error.
  Var* v = find_var_in_frame(interp->callframe, name);
  set_result(interp, v && v->*flag ? "1" : "0");
  return RC_OK;
}

// `is_const` without a name is "0"; `is_static` needs one (its row).
int cmd_is_const(Interp* interp, Words args, void*) {
  if (args.size() < 2) {
    set_result(interp, "0");
    return RC_OK;
  }
  return flag_result(interp, args.view(1), &Var::is_const);
}

int cmd_is_static(Interp* interp, Words args, void*) { return flag_result(interp, args.view(1), &Var::is_static); }

// Make a link named `local` in the current frame to `target`.
Var* make_link(Interp* interp, std::string_view local, Var* target) {
  // The link starts with a copy of the target's text and flags, but members, elements and stack
  // are copied as pointers: both variables then refer to the same data. Code that frees such data
  // has to find the owner through link, as set_or_get does for dictionaries, and must not free it
  // once per name.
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
  // This is the level the link lives at, not the level of its target.
  l->link_level = cur_level(interp);
  l->modified = true;
  // Registered last, when kind, pointers and link are all filled in.
  register_link(interp, l);
  return l;
}

// `my` is the local name when one was given (null: the array's name).
int upvar_element(Interp* interp, const char* cmd, int level, std::string_view other, const std::string* my) {
  // Links a local name to one element of an array at another level. The element is created empty
  // if it does not exist, and the link records the array variable plus the subscript, not the
  // element itself.
  std::string_view array;
  std::string sub;
  if (!split_element_name(other, &array, &sub) || sub.empty())
    return fail(interp, "%s: Invalid array subscript '%.*s'", cmd, (int)other.size(), other.data());
  CallFrame* f = interp->callframe;
  while (f && f->level != level) f = f->parent;
  if (!f) {
    fail(interp, "%s: Error processing %.*s", cmd, (int)other.size(), other.data());
    set_result(interp, "");
    return RC_ERROR;
  }
  // The array functions look names up from the current frame, so f is made current while they run.
  // The saved frame has to be put back on each way out; a return added before the restore would
  // leave the interpreter in the wrong frame.
  CallFrame* saved = interp->callframe;
  interp->callframe = f;
  std::string value;
  bool have = array_get_element(interp, array, sub, &value);
  // The element is read first so that an existing value is kept, and only a missing one is
  // written.
  if (!have && array_set_element(interp, array, sub, "") != RC_OK) {
    interp->callframe = saved;
    return fail(interp, "%s: Can't create new parent var '%.*s'", cmd, (int)other.size(), other.data());
  }
  Var* av = find_var_in_frame(f, array);
  interp->callframe = saved;
  if (!av || av->kind != VK_ARRAY)
    return fail(interp, "%s: Variable '%.*s' not found (can't be created)", cmd, (int)other.size(), other.data());
  // A local name cannot hold a subscript. With `upvar @0 a(x)` the caller passes "a(x)" as the
  // local name too, and the link is called "a".
  std::string_view name = (!my || my->find('(') != std::string::npos) ? array : std::string_view(*my);
  Var* l = new_var(interp->callframe, name, value);
  // link together with has_subscript is what marks an element link. Other code tests both to send
  // writes through the array's setter.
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
int level_word(Interp* interp, std::string_view w) {
  // At level 3, "1" gives 2, "5" gives 0 and "@1" gives 1. The caller still has to check that a
  // frame with that level exists.
  auto clamp = [](int64_t v) { return static_cast<int>(std::clamp<int64_t>(v, INT_MIN, INT_MAX)); };
  if (!w.empty() && w[0] == '@') return clamp(read_decimal(w.substr(1)));
  int64_t here = cur_level(interp);
  int64_t back = read_decimal(w);
  if (back >= here) return 0;
  // back < here: here - back overflows only for a very negative back.
  return back < here - INT_MAX ? INT_MAX : clamp(here - back);
}

// Sorts the words into level, target name and local name, finds or creates the target in the frame
// of that level, then links to it. count includes the command word, so 2, 3 and 4 mean one, two
// and three words given.
int do_upvar(Interp* interp, Words args) {
  const char* cmd = args.c(0);
  bool nocomplain = false;
  // Word 0 and the positional words among words 1 to 3 (options go last).
  std::array<std::string_view, 4> pos;
  int count = 0;
  pos[count++] = args.view(0);
  for (int i = 1; i < args.size(); i++) {
    std::string_view w = args.view(i);
    if (is_option(w)) {
      if (name_is(w, "-nocomplain")) nocomplain = true;
      continue;
    }
    // The limit on i also keeps pos, which has four places, from overflowing.
    if (i <= 3) pos[count++] = w;
  }
  // Options do not count as words here, so the row cannot hold this rule.
  if (count < 2) return arg_check(interp, args);
  int here = cur_level(interp);
  int level;
  std::string other, my;
  bool check_my = false;
  auto name_form = [&](std::string_view o) {
    // Without a level word the target is one level up, never below 0, or at level 0 when the name
    // begins with "::". The lambda sets both level and other, so a branch that does not call it
    // must set them itself.
    level = starts_with(o, "::") ? 0 : (here - 1 < 0 ? 0 : here - 1);
    other = o;
  };
  if (count == 2) {
    name_form(pos[1]);
    my = starts_with(other, "::") ? other.substr(2) : other;
    check_my = true;
  } else if (count == 3) {
    std::string_view w = pos[1];
    // Two words are ambiguous, and the first character decides: `upvar 1 x` links x from one level
    // up under the same name, while `upvar x y` links x from one level up as y.
    if (!w.empty() && (w[0] == '@' || (w[0] >= '0' && w[0] <= '9'))) {
      level = level_word(interp, w);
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
    level = level_word(interp, pos[1]);
    other = pos[2];
    my = pos[3];
    check_my = true;
  }
  // Elements leave here, before the check for an existing local name, because upvar_element
  // chooses the local name itself.
  if (other.find('(') != std::string::npos) return upvar_element(interp, cmd, level, other, count >= 3 ? &my : nullptr);
  if (check_my && find_var_in_frame(interp->callframe, my))
    return fail(interp, "%s: '%s' already exists", cmd, my.c_str());
  std::string_view target_name = other;
  if (starts_with(other, "::")) {
    // The prefix already means level 0, so `upvar @2 ::x y` contradicts itself and is refused. The
    // prefix is then cut, because the frame is searched by bare name.
    if (level > 0)
      return fail(interp, "%s: Conflict between requested level %i and global var prefix '%s'", cmd, level,
                  other.c_str());
    target_name.remove_prefix(2);
  }
  CallFrame* f = interp->callframe;
  while (f && f->level != level) f = f->parent;
  if (!f) {
    // With -nocomplain a missing level counts as success, although no link is made.
    if (nocomplain) return RC_OK;
    report_error(interp, "%s: Variable '%s' not found at uplevel %i in %s\r\n", cmd, other.c_str(), level,
                 proc_name(interp));
    return RC_ERROR;
  }
  Var* target = find_var_in_frame(f, target_name);
  // A missing target is created empty in its own frame, so a procedure can use the link to hand
  // back a variable its caller has not set yet.
  if (!target) target = new_var(f, target_name, "");
  // At the global level `upvar @0 x` finds x itself as the target. There is nothing to link then,
  // and the variable stays as it is.
  if (target == find_var_in_frame(interp->callframe, my) && f == interp->callframe) return RC_OK;
  make_link(interp, my, target);
  return RC_OK;
}

int cmd_upvar(Interp* interp, Words args, void*) { return do_upvar(interp, args); }

}  // namespace

// `upvar @0 name local` as `global` and `static` use it (the link is made
// as upvar makes it).
int upvar_global(Interp* interp, const char* cmd, const std::string& name, const std::string& local) {
  return do_upvar(interp, WordArray(cmd, "@0", name, local));
}

namespace {

int cmd_global(Interp* interp, Words args, void*) {
  const int argc = args.size();
  int last = argc;
  std::optional<std::string_view> value;
  // "-value" counts only as the second to last word; it and the value after it are left out of the
  // names.
  if (argc >= 3 && name_is(args.view(argc - 2), "-value")) {
    value = args.view(argc - 1);
    last = argc - 2;
  }
  for (int i = 1; i < last; i++) {
    std::string name(args.view(i));
    // Asked before the link is made, because upvar creates a missing global and it would seem to
    // exist afterwards. The value thus goes only to globals this command creates.
    bool existed = find_var_in_frame(interp->global_frame, starts_with(name, "::") ? name.substr(2) : name) != nullptr;
    // The local name is the part after the last "::", so "::a::b" is linked locally as "b".
    size_t cut = name.rfind("::");
    std::string local = cut == std::string::npos ? name : name.substr(cut + 2);
    int code = upvar_global(interp, args.c(0), name, local);
    // The first failure ends the command, and names already linked stay linked.
    if (code != RC_OK) {
      fail(interp, "%s: %s setting variable '%s'", args.c(0), "Error", args.c(1));
      set_result(interp, "0");
      return code;
    }
    // Written through the new local link. The result this leaves is replaced by "1" at the end.
    if (value && !existed) set_or_get(interp, local, value);
  }
  set_result(interp, "1");
  return RC_OK;
}

int cmd_uplevel(Interp* interp, Words args, void*) {
  // Without a level word the script runs at level 0, the global one, not one level up as upvar
  // would take it.
  int target = args.size() == 3 ? level_word(interp, args.view(1)) : 0;
  CallFrame* f = interp->callframe;
  while (f && f->level != target) f = f->parent;
  if (!f) return fail(interp, "%s: Callframe %i not found", args.c(0), target);
  CallFrame* saved = interp->callframe;
  // Commands in the script see f as their current frame. The old frame is restored whatever code
  // eval gives, and that code is passed on unchanged.
  interp->callframe = f;
  const Text script = args[args.size() - 1];
  int code = eval(interp, script, false);
  interp->callframe = saved;
  return code;
}

// Gathered from all the words before the first name is handled, so an option works the same before
// or after the names.
struct UnsetOpts {
  bool glob = false, nocomplain = false, with_const = false, nocase = false;
};

// Remove one variable found by name. Returns true when removed.
bool unset_one(Interp* interp, const char* cmd, Var* v, CallFrame* f, const UnsetOpts& o, int* code) {
  // The protections are tested before the kind, so a refusal leaves the variable untouched. A
  // variable that is both static and const follows the const rule alone, and -const is enough to
  // remove it.
  if (v->is_field) {
    set_error_code(interp, 6, cmd);
    *code = RC_ERROR;
    return false;
  }
  if (v->is_const && !o.with_const) {
    if (!o.nocomplain) fail(interp, "%s %s: Can't unset const '%s' (use -const)", cmd, "Error", v->name.c_str());
    *code = RC_ERROR;
    return false;
  }
  if (v->is_static && !v->is_const) {
    if (!o.nocomplain) fail(interp, "%s: Static variable '%s' is protected", cmd, v->name.c_str());
    *code = RC_ERROR;
    return false;
  }
  switch (v->kind) {
    case VK_AUTO:
    case VK_POINTER:
    case VK_DICTIONARY:
    case VK_STRUCT: unlink_var(f, v); return true;
    case VK_ARRAY: {
      // An array is removed as `array unset` removes it; through a link
      // that empties the linked array.
      std::string w2 = (f == interp->global_frame && f != interp->callframe ? "::" : "") + v->name;
      WordArray words("array", "unset", w2, "-const");
      // "-const" is the fourth word and is passed on only when the caller gave it; otherwise the
      // count of 3 cuts it off.
      if (array_words(interp, words.words(o.with_const ? 4 : 3)) != RC_OK) {
        if (!o.nocomplain) fail(interp, "%s: Failed to unset array '%s'", cmd, w2.c_str());
        *code = RC_ERROR;
        return false;
      }
      return true;
    }
    default:
      if (!o.nocomplain) fail(interp, "%s: Unhandled var type '%s' for '%s'", cmd, kind_name(v->kind), v->name.c_str());
      *code = RC_ERROR;
      return false;
  }
}

}  // namespace

int unset_words(Interp* interp, Words args) {
  const int argc = args.size();
  const char* cmd = args.c(0);
  UnsetOpts o;
  for (int i = 1; i < argc; i++) {
    std::string_view w = args.view(i);
    if (name_is(w, "-glob")) o.glob = true;
    if (name_is(w, "-nocomplain")) o.nocomplain = true;
    if (name_is(w, "-const")) o.with_const = true;
    if (name_is(w, "-nocase")) o.nocase = true;
  }
  bool all_removed = true, glob_matched = false;
  int code = RC_OK;
  for (int i = 1; i < argc; i++) {
    if (is_option(args.view(i))) continue;
    std::string name(args.view(i));
    if (name.find('\\') != std::string::npos) unescape(name);
    if (name.find('(') != std::string::npos) {
      std::string_view array;
      std::string sub;
      bool ok = false;
      // Fails when the name does not split, when no array of that name is found or when the
      // element is not removed. With -nocomplain these all count as success.
      if (split_element_name(name, &array, &sub)) {
        Var* av = get_var_glob(interp, array, o.nocase, -1);
        ok = av && av->kind == VK_ARRAY && array_remove_element(interp, av, sub);
      }
      // An element name ends the command either way, so names after it are not visited.
      if (ok || o.nocomplain) {
        set_result(interp, "1");
        return RC_OK;
      }
      fail(interp, "%s: %s unsetting array element '%s'", cmd, "Error", name.c_str());
      set_result(interp, "0");
      return RC_ERROR;
    }
    if (o.glob) {
      std::string_view pat = name;
      // A pattern may begin with "::" to search the global frame; it is compared with the names
      // without that prefix.
      CallFrame* f = frame_of_name(interp, &pat);
      for (Var* v = f->vars; v;) {
        // Fetched before the variable can be unlinked, since v may no longer be usable after that.
        Var* next = v->next;
        if (wildcard_match(pat, v->name, o.nocase)) {
          // Set for a match even when the variable is then kept, and enough to make the final
          // result "1".
          glob_matched = true;
          if (v->is_const && !o.with_const) {
            if (!o.nocomplain) {
              fail(interp, "%s %s: Can't unset const '%s' (use -const)", cmd, "Error", v->name.c_str());
              set_result(interp, "0");
              return RC_ERROR;
            }
          } else if ((v->kind == VK_AUTO || v->kind == VK_POINTER) && v->is_static && !v->is_const) {
            if (!o.nocomplain) {
              fail(interp, "%s: Static variable '%s' is protected", cmd, v->name.c_str());
              set_result(interp, "");
              return RC_ERROR;
            }
          } else if (v->kind == VK_AUTO || v->kind == VK_POINTER) {
            unlink_var(f, v);
          } else if (v->kind == VK_ARRAY) {
            if (!o.nocomplain) {
              fail(interp, "%s: Can't unset array '%s' (use array unset)", cmd, v->name.c_str());
              set_result(interp, "0");
              return RC_ERROR;
            }
          }
        }
        v = next;
      }
      continue;
    }
    std::string_view n = name;
    CallFrame* f = frame_of_name(interp, &n);
    Var* v = find_var_in_frame(f, n);
    if (!v) {
      // A missing name does not stop the command: the names after it are still removed, and the
      // failure shows in the final result.
      all_removed = false;
      if (!o.nocomplain) fail(interp, "%s: '%s' not found", cmd, name.c_str());
      continue;
    }
    if (!unset_one(interp, cmd, v, f, o, &code)) all_removed = false;
  }
  // A pattern that matches nothing does not clear all_removed, so on its own it still gives "1".
  if (o.nocomplain || glob_matched || all_removed) {
    set_result(interp, "1");
    return RC_OK;
  }
  set_result(interp, "0");
  return RC_ERROR;
}

namespace {

int cmd_unset(Interp* interp, Words args, void*) { return unset_words(interp, args); }

int cmd_chain(Interp* interp, Words args, void*) {
  const int argc = args.size();
  long depth = 0;
  const Text* dflt = nullptr;
  for (int i = 2; i < argc; i++) {
    // "-depth" needs a word after it; as the last word it is taken as the default if none was
    // given. A depth of 0 means no limit, and a negative one is treated the same.
    if (name_is(args.view(i), "-depth") && i + 1 < argc) {
      depth = static_cast<long>(read_decimal(args.view(++i)));
      if (depth < 0) depth = 0;
    } else if (!dflt) {
      dflt = &args[i];
    }
  }
  std::string cur(args.view(1));
  Var* v = get_var(interp, cur, -1);
  if (!v) {
    // The default stands in only when the first name has no variable. A chain that breaks later
    // gives the last name it reached.
    if (dflt) {
      set_result(interp, *dflt);
      return RC_OK;
    }
    set_result(interp, "");
    return fail(interp, "%s: No intermediate variable '%s'", args.c(0), args.c(1));
  }
  long steps = 0;
  // A cycle of names would never end; the number of variables a name can
  // reach (the current frame and, through "::", the global one) bounds any
  // chain that does not repeat.
  long guard = 0;
  // Counted once before the walk, which changes no variables.
  for (Var* w = interp->callframe->vars; w; w = w->next) guard++;
  if (interp->global_frame != interp->callframe)
    for (Var* w = interp->global_frame->vars; w; w = w->next) guard++;
  // With x holding "y", y holding "z" and no variable z, the result is "z"; a depth of 1 gives
  // "y". If a and b hold each other's names and are the only variables, guard is 2 and the walk
  // from a stops after three steps with "b".
  while (v && (depth == 0 || steps < depth) && steps <= guard) {
    cur = v->value;
    steps++;
    v = get_var(interp, cur, -1);
  }
  set_result(interp, cur);
  return RC_OK;
}

int cmd_new(Interp* interp, Words args, void*) {
  // The new name is checked in the current frame before the template is looked up, so a name
  // already taken is reported first.
  if (Var* v = find_var_in_frame(interp->callframe, args.view(2)))
    return fail(interp, v->is_const ? "%s: Constant '%s' already exists" : "%s: Variable '%s' already exists",
                args.c(0), args.c(2));
  Var* t = get_var(interp, args.view(1), -1);
  if (!t || t->kind != VK_STRUCT) return fail(interp, "%s: Source template '%s' not found", args.c(0), args.c(1));
  int code = RC_ERROR;
  // True means the declaration was carried out, so its code is returned even if it is an error;
  // the report below is for a template that cannot be used at all.
  if (struct_new(interp, t, args.c(2), &code)) return code;
  return fail(interp, "%s: %s source struct", args.c(0), "Invalid");
}

// set, "=" and variable share one handler. Their maximum of 3 lets cmd_set tell a write from a
// read by the count alone, so a value with spaces must arrive as one word.
const CommandDef kDefs[] = {
    {"set", cmd_set, 2, 3, "set varName ?value?"},
    {"=", cmd_set, 2, 3, "= varName ?value?"},
    {"variable", cmd_set, 2, 3, "variable name ?value?"},
    {"const", cmd_const, 3, kAnyWords, "const name value ?-nocomplain?"},
    {"is_const", cmd_is_const, 1, kAnyWords, "is_const ?name?"},
    {"is_static", cmd_is_static, 2, kAnyWords, "is_static name"},
    {"upvar", cmd_upvar, 2, kAnyWords, "upvar ?level? otherVar ?myVar?"},
    {"global", cmd_global, 2, kAnyWords, "global name ?name ...? ?-value value?"},
    {"uplevel", cmd_uplevel, 2, 3, "uplevel ?level? script"},
    {"unset", cmd_unset, 2, kAnyWords, "unset name ?name ...? ?-nocomplain?"},
    {"chain", cmd_chain, 2, kAnyWords, "chain name ?default? ?-depth n?"},
    {"new", cmd_new, 3, kAnyWords, "new template name"},
};

}  // namespace

NUVEX_FAMILY(kFamilyVariables, kDefs);
