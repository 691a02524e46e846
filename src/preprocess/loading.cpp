// Running script text: load, run, source and eval.
#include "preprocess/loading.h"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

#include "interp/arrays.h"
#include "interp/errors.h"
#include "interp/eval.h"
#include "interp/subcommands.h"
#include "interp/vars.h"
#include "platform/console.h"
#include "platform/files.h"
#include "preprocess/preprocess.h"
#include "support/brackets.h"
#include "support/escape.h"

namespace {

// What lies inside the braces that open `w`, up to the brace matching them.
std::string_view inside_braces(std::string_view w) {
  size_t end = matching_close(w, 0, '}');
  return end != std::string_view::npos && end > 1 ? w.substr(1, end - 1) : std::string_view();
}

}  // namespace

// The `eval` command's work: join the words (a braced word gives what lies
// inside its braces) and run the text.
int eval_words(Interp* interp, Words args) {
  const int argc = args.size();
  // One word that needs no braces taken off runs as it stands (no copy, so
  // nested evals do not copy their texts once more at every level).
  // A braced one gives what lies inside its braces, also without a copy.
  if (argc == 2) {
    std::string_view w = word_view(interp, args, 1);
    if (w.empty() || w[0] != '{') {
      if (w.empty()) set_result(interp, "");
      return w.empty() ? RC_OK : eval_word_body(interp, args, w);
    }
    std::string_view body = inside_braces(w);
    if (body.empty()) {
      set_result(interp, "");
      return RC_OK;
    }
    return eval_word_body(interp, args, body);
  }
  std::string text;
  for (int i = 1; i < argc; i++) {
    std::string_view w = word_view(interp, args, i);
    if (!w.empty() && w[0] == '{') w = inside_braces(w);
    if (i > 1) text.push_back(' ');
    text.append(w);
  }
  if (text.empty()) {
    set_result(interp, "");
    return RC_OK;
  }
  return eval(interp, text, false);
}

namespace {

// The script held for `run`.
struct LoadedScript : LayerState {
  bool loaded = false;
  std::string text;
  std::string name;  // the file it came from
};

LoadedScript& loaded_script(Interp* interp) { return layer_state<LoadedScript>(interp, LS_LOADING); }

void forget_loaded(Interp* interp) {
  loaded_script(interp).loaded = false;
  loaded_script(interp).text.clear();
}

// A switch put back when the scope ends, on every path.
class SwitchGuard {
 public:
  explicit SwitchGuard(bool* sw) : sw_(sw), saved_(*sw) {}
  ~SwitchGuard() { *sw_ = saved_; }
  SwitchGuard(const SwitchGuard&) = delete;
  SwitchGuard& operator=(const SwitchGuard&) = delete;

 private:
  bool* sw_;
  bool saved_;
};

// Work on the global frame for the length of a scope.
class GlobalFrame {
 public:
  explicit GlobalFrame(Interp* interp) : interp_(interp), saved_(interp->callframe) {
    interp->callframe = interp->global_frame;
  }
  ~GlobalFrame() { interp_->callframe = saved_; }
  GlobalFrame(const GlobalFrame&) = delete;
  GlobalFrame& operator=(const GlobalFrame&) = delete;

 private:
  Interp* interp_;
  CallFrame* saved_;
};

std::string full_path(const std::string& path) {
  char* real = realpath(path.c_str(), nullptr);
  if (!real) return path;
  std::string out = real;
  free(real);
  return out;
}

bool has_extension(std::string_view name) {
  size_t sep = name.find_last_of("/\\");
  std::string_view base = sep == std::string_view::npos ? name : name.substr(sep + 1);
  return base.find('.') != std::string_view::npos;
}

// A script file name as load uses it: ".tcl" appended when it has no
// extension. The name is never cut: a name too long for the system fails
// to open and the command reports it.
std::string script_file_name(std::string_view name) {
  std::string file(name);
  if (!has_extension(file)) file += ".tcl";
  return file;
}

// A script file with a NUL byte is refused whole, with the byte's offset in
// the file (the evaluator would refuse the prepared text too, but counts in
// that text). False when refused (reported).
bool file_free_of_nul(Interp* interp, const char* who, std::string_view path, std::string_view text) {
  const void* nul = memchr(text.data(), 0, text.size());
  if (!nul) return true;
  fail(interp, "%s: File '%.*s' holds a NUL byte at offset %zu", who, static_cast<int>(path.size()), path.data(),
       static_cast<size_t>(static_cast<const char*>(nul) - text.data()));
  return false;
}

// The whole file as bytes; false when it cannot be opened or read (a path
// too long for the system included).
bool read_file(const std::string& path, std::string* out) {
  out->clear();
  FILE* f = fopen(path.c_str(), "rb");
  if (!f) return false;
  char buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) out->append(buf, n);
  bool ok = !ferror(f);
  fclose(f);
  return ok;
}

// 1234567 as "1,234,567".
std::string grouped(size_t n) {
  std::string digits = std::to_string(n), out;
  for (size_t i = 0; i < digits.size(); i++) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out.push_back(',');
    out.push_back(digits[i]);
  }
  return out;
}

void trim_end(std::string& s) {
  size_t e = s.find_last_not_of(" \t\r\n");
  s.resize(e == std::string::npos ? 0 : e + 1);
}

std::string account_name() {
  if (struct passwd* pw = getpwuid(geteuid()); pw && pw->pw_name) return pw->pw_name;
  const char* u = getenv("USER");
  return u ? u : "";
}

// Members of the groups that may administer the system.
bool is_administrator() {
  int count = getgroups(0, nullptr);
  if (count <= 0) return false;
  std::vector<gid_t> groups(static_cast<size_t>(count));
  count = getgroups(count, groups.data());
  for (int i = 0; i < count; i++) {
    struct group* g = getgrgid(groups[static_cast<size_t>(i)]);
    if (g && g->gr_name &&
        (name_is(g->gr_name, "sudo") || name_is(g->gr_name, "wheel") || name_is(g->gr_name, "admin")))
      return true;
  }
  return false;
}

void set_console_title(const std::string& file) {
  std::string title;
  if (geteuid() == 0)
    title = "Nuvex [Elevated]";
  else
    title = std::string("Nuvex ") + (is_administrator() ? " [Administrator]" : account_name());
  title += " - ";
  title += file.empty() ? std::string("<No file>") : file.substr(0, 80);
  con::set_title(title);
}

// Remove a variable from the current frame whatever its flags.
void remove_var(Interp* interp, std::string_view name) {
  if (Var* v = find_var_in_frame(interp->callframe, name)) unlink_var(interp->callframe, v);
}

// argv rebuilt in the current frame from elements 0, 1, ...; then made
// constant like the start-up argv.
void build_argv(Interp* interp, const std::vector<std::optional<std::string>>& elements) {
  remove_var(interp, "argv");
  for (size_t i = 0; i < elements.size(); i++)
    if (elements[i]) array_set_element(interp, "argv", std::to_string(i), *elements[i]);
  if (Var* v = find_var_in_frame(interp->callframe, "argv")) {
    v->is_const = true;
    v->is_static = true;
    v->int_indexed = true;
  }
}

// argv from a file name and the words after it.
std::vector<std::optional<std::string>> script_argv(std::string_view file, Words words) {
  std::vector<std::optional<std::string>> elements;
  elements.emplace_back(std::string(file));
  for (int i = 0; i < words.size(); i++) elements.emplace_back(escaped_text(words.view(i)));
  return elements;
}

// Read, prepare and keep (or store in a variable) a script file.
int load_file(Interp* interp, const char* cmd, std::string_view name, bool quiet, const Text* varname) {
  std::string file = script_file_name(name);
  std::string path = files::sys_path(file);
  std::string text;
  if (holds_nul(path) || !read_file(path, &text) || text.empty())
    return fail(interp, "%s: Error reading source file '%s'", cmd, file.c_str());
  SwitchGuard escape(&interp->sw.escape);
  interp->sw.escape = true;
  interp->sw.ndebug = false;
  interp->script_name = full_path(path);
  if (interp->sw.preprocessor) {
    long r = prepare_script(interp, &text, true);
    if (r < 0 && r != -12) {
      if (r == -8) return fail(interp, "%s: %s File '%s' is empty", cmd, "Error", file.c_str());
      return fail(interp, "%s: %s preprocessing file '%s'", cmd, "Error", file.c_str());
    }
    literal_pass(&text);
  }
  trim_end(text);
  if (!quiet) con::write("Loaded " + file + " OK " + grouped(text.size()) + " byte(s)\r\n");
  if (varname) {
    forget_loaded(interp);
    return set_var(interp, *varname, text);
  }
  loaded_script(interp).loaded = true;
  loaded_script(interp).text = std::move(text);
  loaded_script(interp).name = file;
  set_console_title(file);
  return RC_OK;
}

// load ?file? ?-quiet? ?varname?, or load -clear.
int cmd_load(Interp* interp, Words args, void*) {
  if (interp->script_running) return fail(interp, "%s: Command is only available from the CLI", args.c(0));
  set_result(interp, "");
  if (args.size() < 2) {
    if (loaded_script(interp).loaded)
      con::write(loaded_script(interp).name + " - " + grouped(loaded_script(interp).text.size()) + " byte(s)\r\n");
    else
      con::write("No script loaded\r\n");
    return RC_OK;
  }
  if (name_is(args[1], "-clear", NameCase::exact)) {
    forget_loaded(interp);
    return RC_OK;
  }
  bool quiet = false;
  const Text* varname = nullptr;
  for (int i = 2; i < args.size(); i++) {
    if (name_is(args[i], "-quiet", NameCase::exact))
      quiet = true;
    else if ((args[i].empty() || args[i][0] != '-') && !varname)
      varname = &args[i];
  }
  return load_file(interp, args.c(0), args.view(1), quiet, varname);
}

// run ?file ?arg ...??
int cmd_run(Interp* interp, Words args, void*) {
  if (interp->script_running) {
    report_error(interp, "%s: A script is running. [run] is blocked. [run] is a CLI command\r\n", args.c(0));
    return RC_ERROR;
  }
  const bool with_file = args.size() >= 2;
  std::string file;
  if (with_file) {
    forget_loaded(interp);
    file = script_file_name(args.view(1));
    if (load_file(interp, args.c(0), args.view(1), true, nullptr) != RC_OK) {
      set_result(interp, "run: load program failed");
      return RC_ERROR;
    }
  }
  if (!loaded_script(interp).loaded || loaded_script(interp).text.empty()) {
    con::write("No script loaded\r\n");
    return RC_ERROR;
  }
  interp->script_running = true;
  interp->layers[LS_STORE].reset();  // the text store starts empty
  {
    GlobalFrame global(interp);
    remove_var(interp, "argv");
    remove_var(interp, "argv0");
    remove_var(interp, "argc");
    create_const(interp, "argv0", "", true, true);
    create_const(interp, "argc", "0", true, true);
    if (with_file) {
      std::vector<std::optional<std::string>> elements = script_argv(file, args.from(2));
      build_argv(interp, elements);
      create_const(interp, "argv0", file, true, true);
      create_const(interp, "argc", std::to_string(elements.size()), true, true);
    }
    // The other variables go as the `clear` command removes them: the
    // command is found by name, so a script's own `clear` is the one run
    // (none at all clears nothing).
    Cmd* clear = get_command(interp, "clear");
    if (clear && call_handler(interp, clear, WordArray("clear")) != RC_OK) {
      report_error(interp, "%s: Failed to clear variable(s)\r\n", args.c(0));
      interp->script_running = false;
      return RC_ERROR;
    }
  }
  std::string saved_name = loaded_script(interp).name;
  int code;
  {
    SwitchGuard autoexec(&interp->sw.autoexec);
    SwitchGuard escape(&interp->sw.escape);
    interp->sw.autoexec = false;
    interp->sw.escape = true;
    set_var(interp, "::errorCode", "0");
    set_var(interp, "::errorInfo", "");
    set_var(interp, "::errorLine", "0");
    set_var(interp, "::errorMsg", "");
    std::string script = loaded_script(interp).text;
    code = eval(interp, script);
  }
  loaded_script(interp).name = saved_name;
  if (code != RC_OK && code != RC_EXIT) con::write(interp->result + "\r\n");
  interp->script_running = false;
  return RC_OK;
}

// source file ?word ...?
int cmd_source(Interp* interp, Words args, void*) {
  SwitchGuard preprocessor(&interp->sw.preprocessor);
  interp->sw.preprocessor = true;
  std::string path = files::sys_path(args.view(1));
  struct stat st;
  if (holds_nul(path) || stat(path.c_str(), &st) != 0)
    return fail(interp, "%s: File '%s' not found", args.c(0), args.c(1));
  std::string text;
  if (!read_file(path, &text)) return fail(interp, "eval: Error reading file '%s'", args.c(1));
  if (!file_free_of_nul(interp, args.c(0), args.view(1), text)) return RC_ERROR;
  interp->sw.escape = true;
  if (text.empty()) {
    set_result(interp, "");
    return RC_OK;
  }
  interp->script_name = full_path(path);
  if (prepare_script(interp, &text, true) > 0) literal_pass(&text);
  int saved_subst = interp->subst_code;

  // argc and argv describe the sourced file while it runs.
  std::optional<std::string> saved_argc;
  std::vector<std::optional<std::string>> saved_argv;
  if (Var* v = get_var(interp, "argc")) {
    saved_argc = v->value;
    long count = strtol(v->value.c_str(), nullptr, 10);
    for (long i = 0; i < count; i++) {
      std::string element;
      if (array_get_element(interp, "argv", std::to_string(i), &element))
        saved_argv.emplace_back(element);
      else
        saved_argv.emplace_back(std::nullopt);
    }
  }
  build_argv(interp, script_argv(args.view(1), args.from(2)));
  create_const(interp, "argc", std::to_string(args.size() - 1), true, true);

  set_result(interp, "");
  int code = eval(interp, text);
  std::string result = interp->result;
  if (saved_argc) {
    build_argv(interp, saved_argv);
    create_const(interp, "argc", *saved_argc, true, true);
  }
  interp->subst_code = saved_subst;
  set_result(interp, result);
  return code == RC_RETURN ? RC_OK : code;
}

int cmd_eval(Interp* interp, Words args, void*) { return eval_words(interp, args); }

const CommandDef kDefs[] = {
    {"eval", cmd_eval, 2, kAnyWords, "eval text ?text ...?"},
    {"load", cmd_load, 1, kAnyWords, "load ?file? ?-quiet? ?varname?"},
    {"run", cmd_run, 1, kAnyWords, "run ?file?"},
    {"source", cmd_source, 2, kAnyWords, "source file ?word ...?"},
};

// The evaluator knows the built-in eval by its handler.
void mark_eval_handler(Interp* interp) { interp->eval_handler = reinterpret_cast<const void*>(cmd_eval); }

}  // namespace

NUVEX_FAMILY_WITH_HOOKS(kFamilyLoading, kDefs, mark_eval_handler);

int run_script_file(Interp* interp, const std::string& path, std::string text, bool* rejected) {
  SwitchGuard preprocessor(&interp->sw.preprocessor);
  interp->sw.preprocessor = true;
  interp->sw.escape = true;
  interp->script_name = full_path(files::sys_path(path));
  *rejected = false;
  if (!file_free_of_nul(interp, "nuvex", path, text)) {
    *rejected = true;
    return RC_ERROR;
  }
  long prepared = prepare_script(interp, &text, true);
  if (prepared < 0 && prepared != -12) {
    *rejected = true;
    return RC_ERROR;
  }
  literal_pass(&text);
  return eval_global(interp, text);
}
