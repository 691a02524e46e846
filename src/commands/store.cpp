// The text store and clearing variables: `store` keeps named text
// accumulators outside all variables (objects in creation order, found by
// exact name; no name selects the unnamed object), and `clear` removes the
// script's own global variables in one step.
#include <cstring>
#include <optional>

#include "commands/commands.h"
#include "commands/structs.h"
#include "interp/errors.h"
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

#define LVL cur_level(interp), proc_name(interp)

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
int deliver(Interp* interp, const char* var_name, const std::string& text) {
  Var* v = get_var(interp, var_name, -1);
  if (!v) return set_var(interp, var_name, text) == 0 ? RC_OK : RC_ERROR;
  if (!is_plain(v)) {
    report_error(interp, "%s: Variable '%s', object type '%s' not handled at level %i in %s\r\n", "store", var_name,
                 v->is_const ? "const" : kind_name(v->is_field ? VK_FIELD : v->kind), LVL);
    return RC_ERROR;
  }
  // A link to an array element is written by name through set_var, while other plain variables
  // take the text directly through assign_var.
  if (v->link && v->has_subscript) return set_var(interp, var_name, text) == 0 ? RC_OK : RC_ERROR;
  assign_var(interp, v, text);
  return RC_OK;
}

int cmd_store(Interp* interp, int argc, char** argv, void*) {
  if (argc < 2) return arg_check(interp, argc, argv);
  int32_t chunk = kDefaultChunk;
  const char* var_name = nullptr;
  std::vector<const char*> w;  // the form: subcommand and its words
  w.push_back(argv[1]);
  // Options may stand anywhere after the subcommand and are taken out of the form. One that comes
  // last, with no value after it, is kept as an ordinary word.
  for (int i = 2; i < argc; i++) {
    if (!strcmp(argv[i], "-size") && i + 1 < argc) {
      int64_t n = read_int(argv[++i]);
      // The size is held between 1024 and INT32_MAX - 1, so "-size 10" gives 1024.
      chunk = n < kMinChunk ? kMinChunk : n > INT32_MAX - 1 ? INT32_MAX - 1 : static_cast<int32_t>(n);
    } else if (!strcmp(argv[i], "-var") && i + 1 < argc) {
      var_name = argv[++i];
    } else {
      w.push_back(argv[i]);
    }
  }
  std::string_view sub = w[0];
  auto name_at = [&](size_t i) -> std::optional<std::string> {
    // An empty name word counts as no name and selects the unnamed object.
    if (i >= w.size() || !w[i][0]) return std::nullopt;
    return std::string(w[i]);
  };
  // With one word after add, that word is the text for the unnamed object; with two, the first is
  // the name and the second the text. An unknown name creates its object, and only then does -size
  // matter.
  if (sub == "add" && (w.size() == 2 || w.size() == 3)) {
    std::optional<std::string> name = w.size() == 3 ? name_at(1) : std::nullopt;
    const char* text = w.back();
    TextStoreObject* o = find_object(interp, name);
    if (!o) {
      o = &layer_state<TextStore>(interp, LS_STORE).objects.emplace_back(name, chunk);
    }
    o->text.addstr(text);
    return RC_OK;
  }
  if ((sub == "get" || sub == "peek") && w.size() <= 2) {
    TextStoreObject* o = find_object(interp, name_at(1));
    if (!o) {
      report_error(interp, sub == "get" ? "store: Object not found\r\n" : "store: object not found\r\n");
      return RC_ERROR;
    }
    // The text is copied out first because a get erases the object before the result is set. A
    // peek takes the same path but leaves the object in the store.
    std::string text = o->text.text();
    if (var_name) {
      // The object stays when the variable cannot take its text.
      int code = deliver(interp, var_name, text);
      if (code == RC_OK && sub == "get") remove_object(interp, o);
      return code;
    }
    if (sub == "get") remove_object(interp, o);
    set_result(interp, text);
    return RC_OK;
  }
  if (sub == "length" && w.size() <= 2) {
    // Without any store the length is "0" for whatever name was given. Once some object exists, an
    // unknown name is an error.
    if (!store_of(interp)) {
      set_result(interp, "0");
      return RC_OK;
    }
    TextStoreObject* o = find_object(interp, name_at(1));
    if (!o) {
      report_error(interp, "store: Object not found at level %i in %s\r\n", LVL);
      return RC_ERROR;
    }
    set_result_int(interp, static_cast<int64_t>(o->text.total_length()));
    return RC_OK;
  }
  if (sub == "exists" && w.size() <= 2) {
    set_result(interp, find_object(interp, name_at(1)) ? "1" : "0");
    return RC_OK;
  }
  if (sub == "list" && w.size() == 1) {
    std::string out;
    if (TextStore* store = store_of(interp)) {
      // The answer is one flat list of name and length in turn, with the unnamed object shown as
      // an empty element.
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
  if (sub == "clear" && w.size() == 1) {
    store_clear(interp);
    set_result(interp, "0");
    return RC_OK;
  }
  report_error(interp, "%s: Syntax error '%s' at level %i in %s\r\n", "store", argv[1], LVL);
  return RC_ERROR;
}

// clear ?-list?: every global variable that is not static goes; struct
// members go with their struct.
int cmd_clear(Interp* interp, int argc, char** argv, void*) {
  if (cur_level(interp) != 0) {
    report_error(interp, "%s: Valid only at global level at level %i in %s\r\n", argv[0], LVL);
    return RC_ERROR;
  }
  bool as_list = argc > 1 && !strcmp(argv[1], "-list");
  CallFrame* g = interp->global_frame;
  // Names are collected before anything is removed, because unlinking changes the chain being
  // walked. Each name is looked up again later, since releasing a struct may already have taken
  // its members away.
  std::vector<std::string> names;
  for (Var* v = g->vars; v; v = v->next)
    if (!v->is_static) names.push_back(v->name);
  long removed = 0;
  std::string list;
  for (const std::string& name : names) {
    Var* v = find_var_in_frame(g, name);
    if (!v || v->is_static || v->is_field || v->kind == VK_FIELD) continue;
    // Const globals are cleared as well, so the flag is dropped before the variable is released.
    v->is_const = false;
    // Structs and stacks are removed but neither counted nor listed. With one plain variable x and
    // one stack, the answer is 1, or "x" with -list.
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

const CommandDef kDefs[] = {{"store", cmd_store}, {"clear", cmd_clear}};

}  // namespace

NUVEX_FAMILY(kFamilyStore, kDefs);

