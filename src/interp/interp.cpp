// Interpreter life cycle, the result text and the sorted command table.
#include "interp/interp.h"

#include <unistd.h>
#include <algorithm>
#include <cstring>

#include "interp/arrays.h"
#include "interp/errors.h"
#include "interp/eval.h"
#include "interp/eval_state.h"
#include "interp/procs.h"
#include "interp/vars.h"
#include "platform/paths.h"
#include "support/escape.h"
#include "support/hash_table.h"

// Expects a fresh record: the global frame and the evaluator state are allocated here, and their
// pointers replace whatever the fields held. The command table starts empty and unsorted, so
// get_command answers null until the first registration sets commands_sorted.
void interp_init(Interp* interp) {
  interp->reserved_level = 0;
  interp->global_frame = new CallFrame;
  // The increment runs before the shift, so the first frame gets 1 << 32 = 4294967296: the serial
  // fills the high half and the low 32 bits start at zero.
  interp->global_frame->gen = ++interp->frame_serial << 32;
  interp->vars.owner = interp;
  interp->global_frame->store = &interp->vars;
  interp->vars.frames.push_back(interp->global_frame);
  interp->eval_state = eval_state_new();
  interp->callframe = interp->global_frame;
  interp->commands.clear();
  interp->commands_sorted = false;
  interp->exec_count = 0;
  interp->trace_on = false;
  interp->result.clear();
}

// The caller owns the new record. When the maker has no register_builtins hook, the child is left
// with an empty command table.
Interp* interp_new_child(const Interp* maker) {
  Interp* child = new Interp;
  interp_init(child);
  child->sw = maker->sw;
  if (maker->hooks.register_builtins) maker->hooks.register_builtins(child);
  return child;
}

// Null text clears the result, whatever the length. The return value is 0 (RC_OK) on both paths,
// so a handler can end by returning this call.
int set_result(Interp* interp, const char* text, long length) {
  if (!text) {
    interp->result.clear();
    return 0;
  }
  if (length < 1)
    interp->result.assign(text);
  else
    interp->result.assign(text, static_cast<size_t>(length));
  return 0;
}

namespace {

bool name_less(const Cmd* a, const Cmd* b) {
  // Byte-wise unsigned comparison.
  return a->name < b->name;
}

// Must give the same order as name_less, or the binary search would miss entries. memcmp decides
// over the shared length and a tie puts the shorter name first: "set" against "setx" is equal over
// 3 bytes, then 3 < 4 gives -1.
int compare_name(std::string_view a, std::string_view b) {
  size_t n = std::min(a.size(), b.size());
  int c = memcmp(a.data(), b.data(), n);
  if (c) return c;
  return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

void resort(Interp* interp) {
  interp->commands_sorted = false;
  std::sort(interp->commands.begin(), interp->commands.end(), name_less);
  interp->commands_sorted = true;
  interp->cmd_epoch++;
}

// Position of a name in the sorted table, or -1.
long find_pos(const std::vector<Cmd*>& cmds, std::string_view name) {
  // Positions are signed because hi can reach -1, both for an empty table and when the name sorts
  // before entry 0. With five entries the first mid is 2; if that entry is smaller, lo becomes 3
  // and the next mid is 3.
  long lo = 0, hi = static_cast<long>(cmds.size()) - 1;
  if (hi < 0) return -1;
  if (compare_name(cmds[0]->name, name) == 0) return 0;
  if (compare_name(cmds[hi]->name, name) == 0) return hi;
  while (lo <= hi) {
    long mid = lo + (hi - lo) / 2;
    int c = compare_name(cmds[mid]->name, name);
    if (c == 0) return mid;
    if (c < 0)
      lo = mid + 1;
    else
      hi = mid - 1;
  }
  return -1;
}

}  // namespace

namespace {

// Lookup ignores a leading "::", so the table holds names without it: a
// command registered as "::name" is found as "name" and as "::name".
std::string_view table_name(std::string_view name) {
  // One prefix is cut and no more: "::a::b" becomes "a::b", and "::" alone becomes the empty name.
  if (name.size() >= 2 && name[0] == ':' && name[1] == ':') name.remove_prefix(2);
  return name;
}

}  // namespace

namespace {

// Gives null for a null name or for one already present once the prefix is cut, so "::set"
// collides with "set". The new entry has default fields, which the caller fills in. Each entry is
// allocated on its own, so its address holds while the vector grows.
Cmd* add_command(Interp* interp, const char* name_in) {
  if (!name_in) return nullptr;
  std::string_view name = table_name(name_in);
  if (interp->commands_sorted && find_pos(interp->commands, name) >= 0) return nullptr;
  if (!interp->commands_sorted) {
    for (Cmd* c : interp->commands)
      if (c->name == name) return nullptr;
  }
  Cmd* c = new Cmd;
  c->name = name;
  // Insert at the sorted position: the table stays sorted without a full
  // re-sort, which is what lookup needs.
  auto it = std::lower_bound(interp->commands.begin(), interp->commands.end(), c, name_less);
  interp->commands.insert(it, c);
  interp->commands_sorted = true;
  interp->cmd_epoch++;
  return c;
}

}  // namespace

// A duplicate name returns RC_DEFINED and leaves the existing row untouched. The usage pointer is
// stored as it is, so its text must live as long as the entry.
int register_command(Interp* interp, const char* name, CmdHandler handler, void* privdata, uint16_t flags,
                     int min_words, int max_words, const char* usage) {
  if (!name) return 1;
  Cmd* c = add_command(interp, name);
  if (!c) return RC_DEFINED;
  c->handler = handler;
  c->privdata = privdata;
  c->flags = flags;
  c->min_words = min_words;
  c->max_words = max_words;
  c->usage = usage;
  return 0;
}

// The row is copied at this moment; later changes to the model's fields do not reach the new
// entry. The model must not be null.
int register_like(Interp* interp, const char* name, const Cmd* model) {
  if (!name) return 1;
  Cmd* c = add_command(interp, name);
  if (!c) return RC_DEFINED;
  c->handler = model->handler;
  c->privdata = model->privdata;
  c->flags = model->flags;
  c->min_words = model->min_words;
  c->max_words = model->max_words;
  c->usage = model->usage;
  return 0;
}

Cmd* get_command(Interp* interp, std::string_view name) {
  if (name.data() == nullptr || interp->commands.empty() || !interp->commands_sorted) return nullptr;
  if (name.size() >= 2 && name[0] == ':' && name[1] == ':') name.remove_prefix(2);
  long pos = find_pos(interp->commands, name);
  return pos < 0 ? nullptr : interp->commands[pos];
}

// The array must already be in name order. Positions are shifted by one so that 0 can mean "not
// found": a match at position 0 returns 1. A leading "::" is not cut here.
int find_command_index(Cmd* const* commands, int count, const char* name) {
  if (!commands || count <= 0 || !name) return 0;
  std::vector<Cmd*> view(commands, commands + count);
  long pos = find_pos(view, name);
  return pos < 0 ? 0 : static_cast<int>(pos + 1);
}

// Returns 1 when an entry was removed and 0 when none matched, unlike registration, where 0 means
// success. The linear walk does not depend on the sorted flag, and erasing keeps the remaining
// entries in order.
int remove_command(Interp* interp, std::string_view name) {
  name = table_name(name);
  for (size_t i = 0; i < interp->commands.size(); i++) {
    Cmd* c = interp->commands[i];
    if (c->name == name) {
      // The entry leaves the table and the epoch moves before the record is freed, so the table
      // never holds a pointer to a deleted command.
      interp->commands.erase(interp->commands.begin() + static_cast<long>(i));
      interp->cmd_epoch++;
      if (c->flags & CMD_PROC) free_proc_definition(interp, c);
      delete c;
      return 1;
    }
  }
  return 0;
}

// The name is the sort key, so changing it in place can break the order the binary search relies
// on until resort has run. The record keeps its address.
void rename_command_entry(Interp* interp, Cmd* cmd, std::string_view new_name) {
  new_name = table_name(new_name);
  cmd->name.assign(new_name.data(), new_name.size());
  resort(interp);
}

namespace {

void startup_const(Interp* interp, std::string_view name, std::string_view value) {
  create_const(interp, name, value, true, true);
}

}  // namespace

extern char** environ;

void define_startup_vars(Interp* interp, int count, char** words) {
  std::string exe = paths::program_path();
  if (!exe.empty()) startup_const(interp, "exe_name", escaped_text(exe));
  startup_const(interp, "argv0", count > 0 ? words[0] : "");
  startup_const(interp, "argc", std::to_string(count > 0 ? count : 0));
  if (count > 0) {
    // The program itself is counted: for the words "prog a b", argc is "3" and argv has the
    // elements 0 to 2, with "prog" at 0.
    for (int i = 0; i < count; i++) array_set_element(interp, "argv", std::to_string(i), escaped_text(words[i]));
    if (Var* v = find_var_in_frame(interp->callframe, "argv")) {
      v->is_const = true;
      v->is_static = true;
      v->int_indexed = true;
    }
  }
  bool any_env = false;
  for (char** e = environ; e && *e; e++) {
    const char* eq = strchr(*e, '=');
    // Entries without "=" or with an empty name are skipped. The split is at the first "=", so
    // "A=b=c" gives the element A with the value "b=c".
    if (!eq || eq == *e) continue;
    array_set_element(interp, "env", std::string_view(*e, static_cast<size_t>(eq - *e)), escaped_text(eq + 1));
    any_env = true;
  }
  if (any_env) {
    if (Var* v = find_var_in_frame(interp->callframe, "env")) {
      v->is_const = true;
      v->is_static = true;
      v->int_indexed = true;
    }
  }
  startup_const(interp, "tcl_precision", "2");
  startup_const(interp, "tcl_version", kNuvexVersion);
  startup_const(interp, "tcl_threaded", "0");
  startup_const(interp, "tcl_cli", "0");
  startup_const(interp, "tcl_date", "2023/May/14@21:31:01");
  startup_const(interp, "win64", "False");
  startup_const(interp, "NAN", "-1.#IND00000000000");
  startup_const(interp, "pi", "3.14159265358979323");
  startup_const(interp, "qbf", "The quick brown fox jumps over the lazy dog");
  startup_const(interp, "eof", "-1");
  startup_const(interp, "true", "1");
  startup_const(interp, "false", "0");
  // These two are set as ordinary variables, not through startup_const like the values above.
  set_var(interp, "autoexec_ran", "0");
  set_var(interp, "tcl_cgi", "0");
}

// Frames go first, while var_ops and the layer records still exist, because freeing a variable may
// call its kind's release entry. The variable store is released after the frames and layers. The
// Interp record itself is not deleted here; that stays with its owner.
void interp_destroy(Interp* interp) {
  while (interp->callframe && interp->callframe != interp->global_frame) drop_frame(interp);
  if (interp->global_frame) {
    interp->callframe = interp->global_frame;
    drop_frame(interp);
  }
  for (Cmd* c : interp->commands) {
    if (c->flags & CMD_PROC) free_proc_definition(interp, c);
    delete c;
  }
  interp->commands.clear();
  interp->result.clear();
  interp->trace_names.clear();
  interp->watch_names.clear();
  interp->callframe = nullptr;
  interp->global_frame = nullptr;
  for (auto& layer : interp->layers) layer.reset();
  var_store_release(&interp->vars);
  eval_state_free(interp->eval_state);
  interp->eval_state = nullptr;
  interp->call_stack.clear();
}
