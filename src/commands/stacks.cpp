// Stack variables: the `stack` ensemble. A stack variable (kind 'stack',
// value "<stack>") holds a fixed-capacity text Stack; entry 0 is the bottom.
// Empty texts are never stored.
#include <cstring>

#include "commands/commands.h"
#include "interp/errors.h"
#include "support/ascii.h"
#include "support/lists.h"
#include "support/numbers.h"
#include "support/stack.h"

namespace {

// Expands to two arguments, the level number and the procedure name, so it fits only a format that
// ends in "level %i in %s" and a scope that has a variable called interp.
#define LVL cur_level(interp), proc_name(interp)

bool has_word(int argc, char** argv, int from, const char* word) {
  for (int i = from; i < argc; i++)
    if (!strcmp(argv[i], word)) return true;
  return false;
}

// The capacity is forced into 1 to INT32_MAX before the narrowing cast, so "0" and "-5" both give
// a stack of one entry.
int capacity_of(const char* word) {
  int64_t n = read_int(word);
  if (n < 1) return 1;
  if (n > INT32_MAX) return INT32_MAX;
  return static_cast<int>(n);
}

int stack_create(Interp* interp, int argc, char** argv) {
  if (argc < 4) return arg_check(interp, argc, argv);
  if (get_var(interp, argv[2], -1)) {
    set_result(interp, "0");
    report_error(interp, "%s %s: Variable '%s' already exists at level %i in %s\r\n", argv[0], argv[1], argv[2], LVL);
    return RC_ERROR;
  }
  // set_var makes an ordinary variable holding the marker text, and the second lookup fetches its
  // Var so that the Stack can be attached.
  Var* v = nullptr;
  if (set_var(interp, argv[2], "<stack>") != 0 || !(v = get_var(interp, argv[2], -1))) {
    report_error(interp, "%s create: '%s' failed at level %i in %s\r\n", argv[0], argv[2], LVL);
    return RC_ERROR;
  }
  v->stack = new Stack(capacity_of(argv[3]), true);
  // The pointer is cleared after the delete and before unlink_var, so that freeing the variable
  // cannot reach the deleted Stack. The kind becomes VK_STACK only once the Stack has proved
  // valid.
  if (!v->stack->is_valid()) {
    delete v->stack;
    v->stack = nullptr;
    unlink_var(interp->callframe, v);
    report_error(interp, "%s create failed at level %i in %s\r\n", argv[0], LVL);
    return RC_ERROR;
  }
  v->kind = VK_STACK;
  v->modified = true;
  set_result(interp, "1");
  return RC_OK;
}

// The entries from the top down (or the bottom up), joined as a list.
std::string entries(const Stack& s, bool top_down) {
  std::string out;
  for (int32_t k = 0; k < s.size(); k++) {
    const std::string* e = s.item(top_down ? s.size() - 1 - k : k);
    if (!e || e->empty()) continue;
    if (!out.empty()) out.push_back(' ');
    list_append_word(out, *e);
  }
  return out;
}

int stack_unset(Interp* interp, int argc, char** argv, Var* v) {
  bool nocomplain = has_word(argc, argv, 3, "-nocomplain");
  std::string_view name = argv[2];
  CallFrame* f = interp->callframe;
  if (name.substr(0, 2) == "::") {
    f = interp->global_frame;
    name.remove_prefix(2);
  }
  // A const variable, or a static one that is not a link, stays in place. With -nocomplain the
  // refusal is silent and returns RC_OK, but the result is still "0".
  if (v->is_const || (v->is_static && !v->link)) {
    if (!nocomplain)
      report_error(interp, "%s %s: Error unsetting '%s' at level %i in %s\r\n", argv[0], argv[1], argv[2], LVL);
    set_result(interp, "0");
    return nocomplain ? RC_OK : RC_ERROR;
  }
  // Freeing the variable frees its stack; a link only lets go of it.
  bool removed = unlink_var(f, v);
  set_result(interp, removed ? "1" : "0");
  return removed || nocomplain ? RC_OK : RC_ERROR;
}

int stack_foreach(Interp* interp, int argc, char** argv, Stack& s) {
  if (argc < 5) return arg_check(interp, argc, argv);
  bool reverse = false;
  for (int i = 5; i < argc; i++)
    if (!strncmp(argv[i], "-r", 2)) reverse = true;
  // The walk visits a snapshot: the body may push or pop.
  std::vector<std::string> items;
  // Every k lies below s.size(), so both index forms stay within the stack and the item can be
  // dereferenced. Past this loop s is not read again, so a body that unsets the stack does not
  // disturb the walk.
  for (int32_t k = 0; k < s.size(); k++) items.push_back(*s.item(reverse ? s.size() - 1 - k : k));
  std::string body = argv[4];
  for (const std::string& e : items) {
    if (set_var(interp, argv[3], e) != 0) return RC_ERROR;
    int code = eval(interp, body);
    // A return in the body ends the walk as a success of this command. Any other code but RC_OK
    // also stops it and goes to the caller unchanged.
    if (code == RC_RETURN) return RC_OK;
    if (code != RC_OK) return code;
  }
  return RC_OK;
}

int cmd_stack(Interp* interp, int argc, char** argv, void*) {
  if (argc < 3) return arg_check(interp, argc, argv);
  const char* sub = argv[1];
  auto is = [&](const char* s) { return ascii_iequal(sub, s); };
  // The lookup comes before the subcommand is examined. For a missing variable only create goes
  // on; with -nocomplain every other word, even an unknown one, answers "1".
  Var* v = get_var(interp, argv[2], -1);
  if (!v) {
    if (is("create")) return stack_create(interp, argc, argv);
    if (has_word(argc, argv, 3, "-nocomplain")) {
      set_result(interp, "1");
      return RC_OK;
    }
    set_result(interp, "0");
    report_error(interp, "%s %s: '%s' not found at level %i in %s\r\n", argv[0], sub, argv[2], LVL);
    return RC_ERROR;
  }
  if (is("create")) {
    if (argc < 4) return arg_check(interp, argc, argv);
    return stack_create(interp, argc, argv);
  }
  if (v->kind != VK_STACK) {
    report_error(interp, "%s %s: '%s' exists and is not a stack variable at level %i in %s\r\n", argv[0], sub,
                 argv[2], LVL);
    return RC_ERROR;
  }
  if (!v->stack) {
    set_result(interp, "0");
    report_error(interp, "%s %s: Stack '%s' not initialised at level %i in %s\r\n", argv[0], sub, argv[2], LVL);
    return RC_ERROR;
  }
  // The reference lasts only as long as the variable, which is why the unset branch returns at
  // once and never comes back to s.
  Stack& s = *v->stack;
  if (is("unset")) return stack_unset(interp, argc, argv, v);
  if (is("push")) {
    if (argc < 4) return arg_check(interp, argc, argv);
    for (int i = 3; i < argc; i++) {
      if (!argv[i][0]) continue;
      // The room check runs per word, so words pushed before an overflow stay: with capacity 2,
      // pushing a b c keeps a and b and then fails. Empty words are skipped and take no room.
      if (s.size() >= s.capacity()) {
        set_result(interp, "Stack overflow");
        return RC_ERROR;
      }
      s.pushstr(argv[i]);
    }
    v->modified = true;
    set_result_int(interp, s.size());
    return RC_OK;
  }
  if (is("item")) {
    if (argc < 4) return arg_check(interp, argc, argv);
    // Index 0 is the bottom entry and negative indexes are raised to 0, while a last word -end
    // selects the top. When there is no such entry the answer is the fifth word if it is a default
    // text, else "{}".
    int64_t index = read_int(argv[3]);
    if (index < 0) index = 0;
    if (!strcmp(argv[argc - 1], "-end")) index = s.size() - 1;
    const std::string* e = index <= INT32_MAX ? s.item(static_cast<int32_t>(index)) : nullptr;
    if (e)
      set_result(interp, *e);
    else
      set_result(interp, argc > 4 && strcmp(argv[4], "-end") ? argv[4] : "{}");
    return RC_OK;
  }
  if (is("foreach")) return stack_foreach(interp, argc, argv, s);
  // The subcommands below take no further words. With an extra word they fall through to the
  // "Unknown argument" report.
  if (argc == 3) {
    if (is("peek") || is("pop")) {
      // The top entry belongs to the stack, so the result is set from it before popstr removes it.
      // On an empty stack both peek and pop answer the empty text with RC_OK.
      const std::string* top = s.peek();
      set_result(interp, top ? *top : std::string());
      if (is("pop") && top) {
        s.popstr();
        v->modified = true;
      }
      return RC_OK;
    }
    if (is("is_empty")) {
      set_result(interp, s.is_empty() ? "1" : "0");
      return RC_OK;
    }
    // Here size means the fixed capacity, while count gives the number of entries held.
    if (is("size")) {
      set_result_int(interp, s.capacity());
      return RC_OK;
    }
    if (is("count")) {
      set_result_int(interp, s.size());
      return RC_OK;
    }
    if (is("clear")) {
      s.clear();
      v->modified = true;
      set_result(interp, "1");
      return RC_OK;
    }
    if (is("list") || is("listr")) {
      set_result(interp, entries(s, is("list")));
      return RC_OK;
    }
  }
  report_error(interp, "%s: Unknown argument '%s' at level %i in %s\r\n", argv[0], sub, LVL);
  return RC_ERROR;
}

// A stack variable (not a link to one) is being freed: its stack goes.
void release_stack(Interp*, Var* var) {
  if (!var->stack) return;
  var->stack->release();
  delete var->stack;
  var->stack = nullptr;
}

// The hook is set per interpreter and indexed by kind, so a variable must carry VK_STACK to be
// matched with release_stack.
void install(Interp* interp) { interp->var_ops[VK_STACK].release = release_stack; }

const CommandDef kDefs[] = {{"stack", cmd_stack}};

}  // namespace

NUVEX_FAMILY_WITH_HOOKS(kFamilyStacks, kDefs, install);
