// Stack variables: the `stack` ensemble. A stack variable (kind 'stack',
// value "<stack>") holds a fixed-capacity text Stack; entry 0 is the bottom.
// Empty texts are never stored.
#include "commands/commands.h"
#include "commands/variables.h"
#include "interp/errors.h"
#include "interp/eval.h"
#include "interp/subcommands.h"
#include "interp/vars.h"
#include "support/lists.h"
#include "support/numbers.h"
#include "support/stack.h"

namespace {

int capacity_of(std::string_view word) {
  int64_t n = read_int(word);
  if (n < 1) return 1;
  if (n > INT32_MAX) return INT32_MAX;
  return static_cast<int>(n);
}

// A subcommand gets the words of the whole command (word 2 the variable's
// name) and the variable: a stack variable with its Stack, except for
// `create`, which gets whatever has the name (null: nothing).
using SubFn = int (*)(Interp* interp, Words args, Var* v);

int stack_create(Interp* interp, Words args, Var* v) {
  if (v) {
    set_result(interp, "0");
    return fail(interp, "%s %s: Variable '%s' already exists", args.c(0), args.c(1), args.c(2));
  }
  if (set_var(interp, args.view(2), "<stack>") != 0 || !(v = get_var(interp, args.view(2), -1)))
    return fail(interp, "%s create: '%s' failed", args.c(0), args.c(2));
  v->stack = new Stack(capacity_of(args.view(3)), true);
  if (!v->stack->is_valid()) {
    delete v->stack;
    v->stack = nullptr;
    unlink_var(interp->callframe, v);
    return fail(interp, "%s create failed", args.c(0));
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

int stack_unset(Interp* interp, Words args, Var* v) {
  bool nocomplain = has_option(args, 3, "-nocomplain");
  std::string_view name = args.view(2);
  CallFrame* f = frame_of_name(interp, &name);
  if (v->is_const || (v->is_static && !v->link)) {
    if (!nocomplain) fail(interp, "%s %s: Error unsetting '%s'", args.c(0), args.c(1), args.c(2));
    set_result(interp, "0");
    return nocomplain ? RC_OK : RC_ERROR;
  }
  // Freeing the variable frees its stack; a link only lets go of it.
  bool removed = unlink_var(f, v);
  set_result(interp, removed ? "1" : "0");
  return removed || nocomplain ? RC_OK : RC_ERROR;
}

int stack_push(Interp* interp, Words args, Var* v) {
  Stack& s = *v->stack;
  for (int i = 3; i < args.size(); i++) {
    if (args[i].empty()) continue;
    if (s.size() >= s.capacity()) {
      set_result(interp, "Stack overflow");
      return RC_ERROR;
    }
    s.pushstr(args.view(i));
  }
  v->modified = true;
  set_result_int(interp, s.size());
  return RC_OK;
}

int stack_item(Interp* interp, Words args, Var* v) {
  const Stack& s = *v->stack;
  int64_t index = read_int(args.view(3));
  if (index < 0) index = 0;
  if (name_is(args.view(args.size() - 1), "-end")) index = s.size() - 1;
  const std::string* e = index <= INT32_MAX ? s.item(static_cast<int32_t>(index)) : nullptr;
  if (e)
    set_result(interp, *e);
  else if (args.size() > 4 && !name_is(args.view(4), "-end"))
    set_result(interp, args[4]);
  else
    set_result(interp, "{}");
  return RC_OK;
}

int stack_foreach(Interp* interp, Words args, Var* v) {
  const Stack& s = *v->stack;
  bool reverse = false;
  for (int i = 5; i < args.size(); i++)
    if (name_is(args.view(i).substr(0, 2), "-r")) reverse = true;
  // The walk visits a snapshot: the body may push or pop.
  std::vector<std::string> items;
  for (int32_t k = 0; k < s.size(); k++) items.push_back(*s.item(reverse ? s.size() - 1 - k : k));
  const Text body = args[4];
  for (const std::string& e : items) {
    if (set_var(interp, args.view(3), e) != 0) return RC_ERROR;
    int code = eval(interp, body);
    if (code == RC_RETURN) return RC_OK;
    if (code != RC_OK) return code;
  }
  return RC_OK;
}

// peek and pop: the top entry, removed by pop.
int top_entry(Interp* interp, Var* v, bool remove) {
  Stack& s = *v->stack;
  const std::string* top = s.peek();
  set_result(interp, top ? *top : std::string());
  if (remove && top) {
    s.popstr();
    v->modified = true;
  }
  return RC_OK;
}

int stack_peek(Interp* interp, Words, Var* v) { return top_entry(interp, v, false); }
int stack_pop(Interp* interp, Words, Var* v) { return top_entry(interp, v, true); }

int stack_is_empty(Interp* interp, Words, Var* v) {
  set_result(interp, v->stack->is_empty() ? "1" : "0");
  return RC_OK;
}

int stack_size(Interp* interp, Words, Var* v) {
  set_result_int(interp, v->stack->capacity());
  return RC_OK;
}

int stack_count(Interp* interp, Words, Var* v) {
  set_result_int(interp, v->stack->size());
  return RC_OK;
}

int stack_clear(Interp* interp, Words, Var* v) {
  v->stack->clear();
  v->modified = true;
  set_result(interp, "1");
  return RC_OK;
}

int stack_list(Interp* interp, Words, Var* v) {
  set_result(interp, entries(*v->stack, true));
  return RC_OK;
}

int stack_listr(Interp* interp, Words, Var* v) {
  set_result(interp, entries(*v->stack, false));
  return RC_OK;
}

// Word counts of the whole command; the command's row asks for 3 words. A
// subcommand whose most is 3 takes no further word: with more it is no
// subcommand at all (the unknown-argument report), while too few words for
// the others is the argument-count report.
constexpr auto kSubs = make_subcommands<SubFn>({
    {"create", stack_create, 4, kAnyWords},
    {"unset", stack_unset, 3, kAnyWords},
    {"push", stack_push, 4, kAnyWords},
    {"item", stack_item, 4, kAnyWords},
    {"foreach", stack_foreach, 5, kAnyWords},
    {"peek", stack_peek, 3, 3},
    {"pop", stack_pop, 3, 3},
    {"is_empty", stack_is_empty, 3, 3},
    {"size", stack_size, 3, 3},
    {"count", stack_count, 3, 3},
    {"clear", stack_clear, 3, 3},
    {"list", stack_list, 3, 3},
    {"listr", stack_listr, 3, 3},
});

// Run a subcommand whose row was found.
int run_sub(Interp* interp, Words args, const SubcommandDef<SubFn>& row, Var* v) {
  if (int code; !words_fit(interp, args, row, &code)) return code;
  return row.fn(interp, args, v);
}

int cmd_stack(Interp* interp, Words args, void*) {
  const auto* row = kSubs.find(args.view(1));
  const bool create = row && row->fn == stack_create;
  // What the name holds is looked at before the subcommand's words.
  Var* v = get_var(interp, args.view(2), -1);
  if (!v) {
    if (create) return run_sub(interp, args, *row, nullptr);
    if (has_option(args, 3, "-nocomplain")) {
      set_result(interp, "1");
      return RC_OK;
    }
    set_result(interp, "0");
    return fail(interp, "%s %s: '%s' not found", args.c(0), args.c(1), args.c(2));
  }
  if (create) return run_sub(interp, args, *row, v);
  if (v->kind != VK_STACK)
    return fail(interp, "%s %s: '%s' exists and is not a stack variable", args.c(0), args.c(1), args.c(2));
  if (!v->stack) {
    set_result(interp, "0");
    return fail(interp, "%s %s: Stack '%s' not initialised", args.c(0), args.c(1), args.c(2));
  }
  if (!row || (row->max_words != kAnyWords && args.size() > row->max_words))
    return fail(interp, "%s: Unknown argument '%s'", args.c(0), args.c(1));
  return run_sub(interp, args, *row, v);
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

const CommandDef kDefs[] = {{"stack", cmd_stack, 3, kAnyWords, "stack subcommand name ?arg ...?"}};

}  // namespace

NUVEX_FAMILY_WITH_HOOKS(kFamilyStacks, kDefs, install);
