// Interpreter state: the `Interp` record, the command table, call frames and
// variables, result codes and the handler contract shared by every command.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "interp/words.h"
#include "support/subcommand_table.h"
#include "support/text.h"

class hash_table;
class Stack;
// The interpreter's version, as `info tclversion` and `tcl_version` give it.
constexpr const char* kNuvexVersion = "1.27";

struct Interp;
struct CallFrame;
struct Var;
struct VarStore;

// Result codes every handler and every evaluation returns.
enum ResultCode : int {
  RC_OK = 0,
  RC_ERROR = 1,
  RC_RETURN = 2,
  RC_BREAK = 3,
  RC_CONTINUE = 4,
  RC_EXIT = 5,
  RC_STOP = 6,
  RC_GOTO = 7,
  RC_DEFINED = 8,
};

// Command handler: the words (word 0 is the command name as written)
// belong to the evaluator; the handler copies what it keeps and leaves its
// result through set_result. See interp/words.h.
using CmdHandler = int (*)(Interp* interp, Words args, void* privdata);

// Flag word of a command-table entry.
constexpr uint16_t CMD_PROC = 1;

struct Cmd {
  std::string name;
  CmdHandler handler = nullptr;
  void* privdata = nullptr;
  uint16_t flags = 0;
  // The fewest and most words the command takes, word 0 counted
  // (kAnyWords: no upper limit). Dispatch runs the argument-count check when
  // the count lies outside, before the handler runs; the defaults take any
  // count (procedures, plug-in commands, aliases of those).
  int min_words = 0;
  int max_words = kAnyWords;
  // The words the command takes, as help shows them ("NAME VALUE ?...?").
  const char* usage = nullptr;
};

// Operators, comparisons and counters the evaluator runs inline on plain
// integers when a command's handler is the built-in one.
enum class InlineOp : uint8_t {
  none,
  add,
  sub,
  mul,
  div,
  mod,
  lt,
  le,
  gt,
  ge,
  eq,
  ne,
  incr,
  decr,
  add_assign,
  sub_assign,
};

// Variable kinds, as stored in Var::kind.
enum VarKind : int {
  VK_AUTO = 0,
  VK_CONST = 1,
  VK_ARRAY = 2,
  VK_STRUCT = 3,
  VK_FIELD = 4,
  VK_POINTER = 5,
  VK_VARIANT = 6,
  VK_DICTIONARY = 7,
  VK_STACK = 8,
  VK_UNKNOWN = 9,
  VK_LIST = 10,
  VK_COUNT  // rows of the typed-variable operations table
};

// ---- typed-variable operations ---------------------------------------------
// One row per variable kind (Interp::var_ops[kind]). The variable code
// dispatches on the row of a variable's kind for what the core cannot do
// itself: the evaluator's $-reads, `set`/`=` and the operators' reads and
// writes, unset, and the text form. A plain variable (VK_AUTO, not a field)
// never goes through the table: its text is its value.
//
// The family that owns a kind fills its row in its install function (see
// NUVEX_FAMILY_WITH_HOOKS in commands/commands.h), e.g.
//   interp->var_ops[VK_DICTIONARY].text_form = dict_text_form;
// Every entry may stay null: a null entry behaves as the core does while
// the kind's commands are absent (given with each entry). Member reads never
// go through a command looked up by name, so a user procedure named `->` or
// `dict` cannot change how `a.b` or `$d` reads. A new kind adds a VarKind
// value before VK_COUNT and fills its own row.
struct VarKindOps {
  // Read a variable of this kind for $name, `set name` and the operators'
  // operands; `name` is the reference as written. RC_OK with *out set, or a
  // failing code after the entry reported. Rows used: VK_FIELD (a struct
  // member held as a variable; null: the empty text, and the operators
  // report a bad rvalue), VK_STRUCT (null: "<struct>"), any other kind
  // (null: the empty text). VK_DICTIONARY uses text_form instead.
  int (*read)(Interp* interp, Var* v, std::string_view name, std::string* out) = nullptr;
  // Write `value` into an existing variable of this kind (`set name value`,
  // the operators' results). RC_OK, or a failing code after the entry
  // reported. Null: `set` reports that the object type is not handled; the
  // operators go through the core setter, which refuses the kind.
  int (*write)(Interp* interp, Var* v, std::string_view name, std::string_view value) = nullptr;
  // Unset: release what the kind keeps beside the variable (struct memory,
  // a stack, a store object) when the variable is freed. Null: the kind
  // keeps nothing of its own.
  void (*release)(Interp* interp, Var* v) = nullptr;
  // The text form of the whole value (what `set d` gives for a
  // dictionary). Null: the empty text.
  bool (*text_form)(Interp* interp, Var* v, std::string* out) = nullptr;
  // The same as a value, which may carry a reading of the structure and
  // write its text only when read ($name of a dictionary). Null: the text
  // form above as text.
  bool (*text_value)(Interp* interp, Var* v, Text* out) = nullptr;
  // Row VK_STRUCT only: read a member reference "name.member" or
  // "name(sub).member" that names no variable of its own. RC_OK with *out,
  // or a failing code after the entry reported. Null: the reference is a
  // missing variable (the normal missing-variable report).
  int (*read_member)(Interp* interp, std::string_view ref, std::string* out) = nullptr;
  // `set name value` where `value` is the result of a command of this kind
  // (Interp::result_kind): make `name` a variable of this kind from the
  // text. Row VK_DICTIONARY. Null: an ordinary assignment.
  int (*assign_result)(Interp* interp, const char* cmd, std::string_view name, std::string_view value) = nullptr;
};

struct Var {
  Text value;
  std::string name;
  int kind = VK_AUTO;
  // The size of the block a struct or struct member covers; for other
  // kinds the length the value had when last assigned as text (not kept
  // for a value assigned as a number).
  int length = 0;
  bool is_field = false;
  bool is_const = false;
  bool is_static = false;
  bool int_indexed = false;
  bool nocase = false;             // arrays: subscripts ignore ASCII case
  void* members = nullptr;         // struct member list (struct commands)
  int link_level = 0;              // level of the frame holding a link
  Var* link = nullptr;             // the variable a link stands for
  Stack* stack = nullptr;          // kind 'stack'
  hash_table* elements = nullptr;  // arrays and dictionaries
  // The text form a dictionary hands out for $name, made when first read
  // and kept while its table is unchanged (see var_form_changing).
  Text form;
  Var* next = nullptr;  // next variable of the frame (older)
  bool modified = false;
  bool has_subscript = false;  // link to an array element
  std::string subscript;
};

struct CallFrame {
  // Changes whenever the frame's list of variables changes (and differs
  // between frames that reuse one record), so a cached lookup can be
  // checked with one comparison.
  uint64_t gen = 0;
  int level = 0;
  // The words of the command now running in this frame (`info level`).
  Words words;
  Var* vars = nullptr;  // newest first
  CallFrame* parent = nullptr;
  bool has_proc_name = false;
  std::string proc_name;
  VarStore* store = nullptr;  // the owning interpreter's variable store
};

// Switches of an interpreter (`option`, `autoexec`, `echo`... and the
// script runner set them; a new interpreter made by another one starts with
// a copy of its maker's switches).
struct Switches {
  bool autoexec = true;
  bool console_echo = false;
  bool error_echo = true;
  bool escape = true;
  bool expression = false;
  bool preprocessor = true;
  bool stacktrace = false;
  bool breakpoint = false;
  bool single_step = false;
  bool debug = false;
  bool trace_to_file = false;
  bool quiet = false;        // the next report is silent (catch -quiet)
  bool in_on_error = false;  // an on_error procedure is running
  bool ndebug = false;       // the preprocessor has seen ndebug defined
};

// The call frames and variable records of one interpreter: every live frame
// (links are checked across them, including frames that ran `uplevel` and
// are not reachable through the parents of the current one), the number of
// live links, and the freed records kept for reuse.
struct VarStore {
  Interp* owner = nullptr;  // whose var_ops release the kinds' records
  std::vector<CallFrame*> frames;
  long live_links = 0;
  std::vector<Var*> var_pool;
  std::vector<CallFrame*> frame_pool;
};

// Per-interpreter records of the layers above the core (expression engine,
// command families, preprocessor, plug-in host). Each layer defines its
// record by deriving from LayerState in its own .cpp, reaches it through
// layer_state<T>(interp, its slot), which makes it on first use, and the
// record is deleted with the interpreter. A new layer adds its slot here.
struct LayerState {
  virtual ~LayerState() = default;
};
enum LayerSlot : int {
  LS_EXPR_CALC = 0,  // src/expr/expr_decompose.cpp: calc translations
  LS_EXPR_STACKS,    // src/expr/expr_eval.cpp: operand stacks, operator lookups
  LS_EXPR_EVAL,      // src/expr/expr_eval.cpp: plans
  LS_OPERATORS,      // src/expr/operators.cpp: real-number scratch text
  LS_LISTS,          // src/commands/lists.cpp: split cache
  LS_DEBUG,          // src/commands/debug.cpp: switch values `option` saved
  LS_TIME,           // src/commands/time.cpp: last random values
  LS_LOADING,        // src/preprocess/loading.cpp: the loaded script
  LS_PLUGINS,        // src/plugin_host/lib.cpp: loaded plug-in modules
  LS_CHANNELS,       // src/commands/channels.cpp: open channels by handle
  LS_STORE,          // src/commands/store.cpp: the text store (`run` drops it)
  LS_COUNT
};

struct EvalState;  // src/interp/eval.cpp: parse cache and word lists

// Where the last error that left a script happened: the failing command and
// the procedure calls that led there. The evaluator records it as the error
// travels out (read it with error_location() in interp/errors.h).
struct ErrorSite {
  std::string proc;  // procedure running there ("root" at the global level)
  int level = 0;     // its frame level
  // Line (1-based) of the command within the script text it belongs to: the
  // text given to eval at that frame (the script file's text at the global
  // level, the procedure's body inside a procedure; a body of if, while,
  // catch... written in the text counts as part of it). 0: not known.
  long line = 0;
  // Inside a procedure: the line of its body's first line in the outermost
  // script text that was running when the procedure was defined (the
  // script file's, for a runner; 0 when not known, e.g. a body built by a
  // command). The command's line there is body_line + line - 1.
  long body_line = 0;
};
struct ErrorLocation {
  // Innermost first: the failing command, then each procedure call on the
  // way out (sites[i + 1] is the call of sites[i].proc). Empty: no error
  // was recorded.
  std::vector<ErrorSite> sites;
  // Bookkeeping of the evaluator while the error travels out.
  int64_t exec_count = -1;     // command count when last extended
  const char* text = nullptr;  // the text the top site's line counts in
  size_t text_size = 0;
};

// Entry points the layers above the core provide. They are set when the
// interpreter is made: register_all runs each family's install function
// (NUVEX_FAMILY_WITH_HOOKS in commands/commands.h), which fills the hooks
// of its family. A null hook means that family is absent; each entry says
// what the core does then. Never set from a static constructor.
struct InterpHooks {
  // Conditions in expression mode (see interp/conditions.h); the expression
  // family. Null: such conditions fail with "Expression engine not
  // available".
  int (*expr_condition)(Interp* interp, std::string_view expression, std::optional<std::string>* value) = nullptr;
  // The expression-function family: true when `name` is one of the
  // functions of expressions (case ignored). Null: no name is a function,
  // so a name followed by "(" ends a direct evaluation with no value.
  bool (*expr_is_function)(std::string_view name) = nullptr;
  // The expression-function family: call the function `name`; *pos is at
  // (or at blanks before) the opening parenthesis in `text` and is left at
  // the closing one. True with *value when the call produced a value.
  // Called only for a name expr_is_function accepted.
  bool (*expr_call_function)(Interp* interp, std::string_view name, std::string_view text, size_t* pos,
                             std::string* value) = nullptr;
  // The channel family: write `text` to the open channel `handle` (as
  // `puts HANDLE text` does). False when no open channel has that handle.
  // Null: no handle names an open channel.
  bool (*channel_write)(Interp* interp, long handle, std::string_view text) = nullptr;
  // Register every built-in command into a new interpreter; register_all
  // sets it to itself, so interpreters made by this one (the preprocessor's,
  // `interp`'s) get the same commands. Null: no built-ins.
  void (*register_builtins)(Interp* interp) = nullptr;
};

struct Interp {
  int32_t reserved_level = 0;
  CallFrame* callframe = nullptr;
  std::vector<Cmd*> commands;  // sorted by byte-wise name comparison
  bool commands_sorted = false;
  Text result;
  int64_t exec_count = 0;
  std::string trace_line;
  bool trace_on = false;
  std::vector<std::string> trace_names;
  bool watch_on = false;
  std::vector<std::string> watch_names;
  int subst_code = 0;
  int result_kind = 0;
  // The handler nesting count of the command that set result_kind: the hint
  // belongs to that command's result, so a command around it (catch, time)
  // that returns drops it.
  int result_kind_nesting = 0;
  CallFrame* global_frame = nullptr;
  // Set when the argument-count check returned `stop`, cleared by the `stop`
  // command: the script runner tells a failed command from a requested stop.
  bool stop_from_arg_check = false;
  // Source of the frames' generations: each new frame takes the next one.
  uint64_t frame_serial = 0;
  // Built-in operator handlers the evaluator may run inline.
  std::vector<std::pair<const void*, InlineOp>> inline_ops;
  // The built-in `eval` handler: the evaluator hands it a long braced word
  // as a view of the script's text (see eval_word_body).
  const void* eval_handler = nullptr;

  Switches sw;
  // Number of command handlers currently running.
  int nesting = 0;
  // The checkpoint word printed by exception reports (and by the fatal
  // signal handler while this interpreter is the one running).
  long checkpoint = 0;
  // Bumped by every change of the command table, so cached lookups can be
  // validated cheaply.
  uint64_t cmd_epoch = 1;
  // The call-stack record kept while the stack trace switch is on.
  std::vector<std::string> call_stack;
  // Set by the reporter: whether the most recent report reached the console.
  bool last_report_printed = false;
  // The reporter is storing ::errorMsg (a report made meanwhile is not
  // stored again).
  bool storing_error_msg = false;
  // The hint about unknown commands and the host shell was shown.
  bool shell_hint_shown = false;
  // The process exit status `exit` asked for (-1: none).
  int exit_status = -1;
  // Full path of the script being prepared or run (#__FILE__, info script);
  // empty when none is known.
  std::string script_name;
  // The name the runner gives its script in messages (a file name, or "-c"
  // for a script given on the command line); the interpreter only keeps it.
  std::string source_name;
  // Where the last error leaving a script happened (see ErrorLocation).
  ErrorLocation error_location;
  // The line (1-based) where the preprocessor last saw the "{*}" operator,
  // for the evaluator's hint on failed variable references; 0: never seen.
  long expand_hint_line = 0;
  // Direct expression evaluations running.
  int expr_nesting = 0;
  // Constant folding of the prefix translator (`explain` turns it off while
  // it runs).
  bool expr_fold = true;
  // The script held for `run` is running.
  bool script_running = false;
  // Script evaluations left before every evaluation fails at once, so a
  // runaway loop ends (the fuzzing harness sets it); negative: no limit.
  int64_t eval_budget = -1;
  // Outside programs may not run: the external-command runner refuses them
  // (the fuzzing harness sets it).
  bool no_outside_programs = false;

  InterpHooks hooks;
  VarKindOps var_ops[VK_COUNT];
  VarStore vars;
  EvalState* eval_state = nullptr;
  std::unique_ptr<LayerState> layers[LS_COUNT];
};

// The record of a layer above the core, made on first use.
template <class T>
T& layer_state(Interp* interp, LayerSlot slot) {
  std::unique_ptr<LayerState>& p = interp->layers[slot];
  if (!p) p = std::make_unique<T>();
  return static_cast<T&>(*p);
}

// ---- life cycle -----------------------------------------------------------
void interp_init(Interp* interp);
void interp_destroy(Interp* interp);

// A new interpreter made by `maker` (the preprocessor's private one,
// `interp`'s): initialised, with a copy of the maker's switches and the
// built-in commands of the maker's program (hooks.register_builtins).
Interp* interp_new_child(const Interp* maker);

// Start-up variables from the program's words (program path first).
void define_startup_vars(Interp* interp, int count, char** words);

// ---- result ----------------------------------------------------------------
// Replace the result. A length below 1 takes the text up to its terminator;
// a positive length copies exactly that many bytes.
int set_result(Interp* interp, const char* text, long length);
inline void set_result(Interp* interp, std::string_view text) { interp->result.assign(text); }
// Share a value with the result: no copy of the text.
inline void set_result(Interp* interp, const Text& text) { interp->result = text; }
inline void set_result(Interp* interp, const std::string& text) { interp->result.assign(text); }
inline void set_result(Interp* interp, const char* text) { interp->result.assign(std::string_view(text ? text : "")); }
inline void set_result_int(Interp* interp, int64_t v) { interp->result.assign_int(v); }

// ---- command table ---------------------------------------------------------
// Add a command. The word limits (word 0 counted) and the usage line are
// the row's (see Cmd); the defaults take any count.
int register_command(Interp* interp, const char* name, CmdHandler handler, void* privdata, uint16_t flags,
                     int min_words = 0, int max_words = kAnyWords, const char* usage = nullptr);
// Register `name` as a further command with the row of `model`: the same
// handler, private data, flags, word limits and usage (`alias`).
int register_like(Interp* interp, const char* name, const Cmd* model);
// Call a command's handler with the words given, after the row's word-count
// check (no other dispatch bookkeeping): one family running a command
// another family registered.
int call_handler(Interp* interp, const Cmd* cmd, Words args);
// The handler of a command as an identity (the inline-operator and eval
// marks compare it).
inline const void* handler_id(const Cmd* cmd) { return reinterpret_cast<const void*>(cmd->handler); }
Cmd* get_command(Interp* interp, std::string_view name);
int remove_command(Interp* interp, std::string_view name);
// Binary search of a sorted command array: 1-based index or 0.
int find_command_index(Cmd* const* commands, int count, const char* name);
// Rename an entry in place and re-sort.
void rename_command_entry(Interp* interp, Cmd* cmd, std::string_view new_name);

// Record a source line in the interpreter's checkpoint word.
#define CHECKPOINT(interp) ((interp)->checkpoint = __LINE__)
