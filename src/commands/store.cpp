// The text store and clearing variables: `store` keeps named text
// accumulators outside all variables (objects in creation order, found by
// exact name; no name selects the unnamed object), and `clear` removes the
// script's own global variables in one step.
#include <optional>

#include "commands/commands.h"
#include "commands/structs.h"
#include "interp/errors.h"
#include "interp/subcommands.h"
#include "interp/vars.h"
#include "support/buffer.h"
#include "support/lists.h"
#include "support/numbers.h"

namespace {

// The chunk is handed to the Buffer once, at construction, so a later add to the same object does
// not change it.
struct TextStoreObject {
  std::optional<std::string> name;  // none for the unnamed object
  Buffer text;
  TextStoreObject(std::optional<std::string> n, int32_t chunk) : name(std::move(n)), text(chunk) {}
};

// The interpreter's store; it exists only while it holds objects.
struct TextStore : LayerState {
  std::vector<TextStoreObject> objects;
};

TextStore* store_of(Interp* interp) { return static_cast<TextStore*>(interp->layers[LS_STORE].get()); }

void store_clear(Interp* interp) { interp->layers[LS_STORE].reset(); }

constexpr int32_t kDefaultChunk = 1048576;
constexpr int32_t kMinChunk = 1024;

// Two absent names compare equal and an absent name never equals a present one, so nullopt finds
// just the unnamed object. The pointer leads into the vector and is stale after an object is added
// or removed.
TextStoreObject* find_object(Interp* interp, const std::optional<std::string>& name) {
  TextStore* store = store_of(interp);
  if (!store) return nullptr;
  for (TextStoreObject& o : store->objects)
    if (o.name == name) return &o;
  return nullptr;
}

// The object must be an element of the store's vector, as its index comes from pointer
// subtraction. Removing the last object drops the whole store, which keeps "a store exists" equal
// to "it holds objects".
void remove_object(Interp* interp, TextStoreObject* o) {
  auto& objects = store_of(interp)->objects;
  objects.erase(objects.begin() + (o - objects.data()));
  if (objects.empty()) store_clear(interp);
}

bool is_plain(const Var* v) { return v->kind == VK_AUTO && !v->is_field && !v->is_const; }

// Deliver a text to the -var variable: a new variable is created, a plain one
// overwritten; any other variable cannot take it (reported, code error).
int deliver(Interp* interp, const Text& var_name, const std::string& text) {
  Var* v = get_var(interp, var_name, -1);
  if (!v) return set_var(interp, var_name, text) == 0 ? RC_OK : RC_ERROR;
  if (!is_plain(v))
    return fail(interp, "%s: Variable '%s', object type '%s' not handled", "store", var_name.c_str(),
                v->is_const ? "const" : kind_name(v->is_field ? VK_FIELD : v->kind));
  if (v->link && v->has_subscript) return set_var(interp, var_name, text) == 0 ? RC_OK : RC_ERROR;
  assign_var(interp, v, text);
  return RC_OK;
}

// What the options gave: the chunk size of a new object and the variable
// that takes a text instead of the result (null: the result).
struct StoreOpts {
  int32_t chunk = kDefaultChunk;
  const Text* var_name = nullptr;
};

// A subcommand gets the form: word 0, the subcommand and the words that
// are not options or their values.
using SubFn = int (*)(Interp* interp, Words form, const StoreOpts& opts);

// The object name word i of the form selects; none (the unnamed object)
// when it is missing or empty.
std::optional<std::string> name_at(Words form, int i) {
  if (i >= form.size() || form[i].empty()) return std::nullopt;
  return std::string(form.view(i));
}

int store_add(Interp* interp, Words form, const StoreOpts& opts) {
  std::optional<std::string> name = form.size() == 4 ? name_at(form, 2) : std::nullopt;
  TextStoreObject* o = find_object(interp, name);
  if (!o) o = &layer_state<TextStore>(interp, LS_STORE).objects.emplace_back(name, opts.chunk);
  o->text.addstr(form.view(form.size() - 1));
  return RC_OK;
}

// get (the object goes) and peek (it stays); the two name a missing object
// in their own words, without the level.
int take_text(Interp* interp, Words form, const StoreOpts& opts, bool take) {
  TextStoreObject* o = find_object(interp, name_at(form, 2));
  if (!o) {
    report_error(interp, take ? "store: Object not found\r\n" : "store: object not found\r\n");
    return RC_ERROR;
  }
  std::string text = o->text.text();
  if (opts.var_name) {
    // The object stays when the variable cannot take its text.
    int code = deliver(interp, *opts.var_name, text);
    if (code == RC_OK && take) remove_object(interp, o);
    return code;
  }
  if (take) remove_object(interp, o);
  set_result(interp, text);
  return RC_OK;
}

int store_get(Interp* interp, Words form, const StoreOpts& opts) { return take_text(interp, form, opts, true); }
int store_peek(Interp* interp, Words form, const StoreOpts& opts) { return take_text(interp, form, opts, false); }

int store_length(Interp* interp, Words form, const StoreOpts&) {
  if (!store_of(interp)) {
    set_result(interp, "0");
    return RC_OK;
  }
  TextStoreObject* o = find_object(interp, name_at(form, 2));
  if (!o) return fail(interp, "store: Object not found");
  set_result_int(interp, static_cast<int64_t>(o->text.total_length()));
  return RC_OK;
}

int store_exists(Interp* interp, Words form, const StoreOpts&) {
  set_result(interp, find_object(interp, name_at(form, 2)) ? "1" : "0");
  return RC_OK;
}

int store_list(Interp* interp, Words, const StoreOpts&) {
  std::string out;
  if (TextStore* store = store_of(interp)) {
    for (const TextStoreObject& o : store->objects) {
      if (!out.empty()) out.push_back(' ');
      element_append(out, o.name ? *o.name : std::string());
      out.push_back(' ');
      out += std::to_string(o.text.total_length());
    }
  }
  set_result(interp, out);
  return RC_OK;
}

int store_clear_all(Interp* interp, Words, const StoreOpts&) {
  store_clear(interp);
  set_result(interp, "0");
  return RC_OK;
}

// Word counts of the form, word 0 counted. A form outside them is the
// command's syntax error, not the argument-count check.
constexpr auto kSubs = make_subcommands<SubFn>({
    {"add", store_add, 3, 4, NameCase::exact},
    {"get", store_get, 2, 3, NameCase::exact},
    {"peek", store_peek, 2, 3, NameCase::exact},
    {"length", store_length, 2, 3, NameCase::exact},
    {"exists", store_exists, 2, 3, NameCase::exact},
    {"list", store_list, 2, 2, NameCase::exact},
    {"clear", store_clear_all, 2, 2, NameCase::exact},
});

int cmd_store(Interp* interp, Words args, void*) {
  const int argc = args.size();
  StoreOpts opts;
  std::vector<const Text*> form = {&args[0], &args[1]};
  for (int i = 2; i < argc; i++) {
    std::string_view w = args.view(i);
    if (name_is(w, "-size") && i + 1 < argc) {
      int64_t n = read_int(args.view(++i));
      opts.chunk = n < kMinChunk ? kMinChunk : n > INT32_MAX - 1 ? INT32_MAX - 1 : static_cast<int32_t>(n);
    } else if (name_is(w, "-var") && i + 1 < argc) {
      opts.var_name = &args[++i];
    } else {
      form.push_back(&args[i]);
    }
  }
  Words words(form.data(), static_cast<int>(form.size()));
  const auto* row = kSubs.find(words.view(1));
  if (!row || !row->takes(words.size())) return fail(interp, "%s: Syntax error '%s'", "store", args.c(1));
  return row->fn(interp, words, opts);
}

// clear ?-list?: every global variable that is not static goes; struct
// members go with their struct.
int cmd_clear(Interp* interp, Words args, void*) {
  if (cur_level(interp) != 0) return fail(interp, "%s: Valid only at global level", args.c(0));
  bool as_list = args.size() > 1 && name_is(args.view(1), "-list");
  CallFrame* g = interp->global_frame;
  std::vector<std::string> names;
  for (Var* v = g->vars; v; v = v->next)
    if (!v->is_static) names.push_back(v->name);
  long removed = 0;
  std::string list;
  for (const std::string& name : names) {
    Var* v = find_var_in_frame(g, name);
    if (!v || v->is_static || v->is_field || v->kind == VK_FIELD) continue;
    v->is_const = false;
    if (v->kind == VK_STRUCT) {
      struct_release(interp, g, v, false);
      continue;
    }
    if (v->kind == VK_STACK) {
      unlink_var(g, v);
      continue;
    }
    if (unlink_var(g, v)) {
      removed++;
      if (!list.empty()) list.push_back(' ');
      element_append(list, name);
    }
  }
  if (as_list)
    set_result(interp, list.empty() ? std::string("{}") : list);
  else
    set_result_int(interp, removed);
  return RC_OK;
}

const CommandDef kDefs[] = {
    {"store", cmd_store, 2, kAnyWords, "store subcommand ?arg ...?"},
    {"clear", cmd_clear, 1, kAnyWords, "clear ?-list?"},
};

}  // namespace

NUVEX_FAMILY(kFamilyStore, kDefs);
