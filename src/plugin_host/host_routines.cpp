// The host side of the plug-in interface: C-linkage wrappers around the
// interpreter's own operations, handed to plug-ins by `lib`.
#include "plugin_host/host_routines.h"

#include <cstdlib>
#include <cstring>

#include "commands/variables.h"
#include "interp/arrays.h"
#include "interp/interp.h"
#include "interp/tokenise.h"
#include "interp/vars.h"
#include "support/hash_table.h"
#include "support/lists.h"

namespace {

// A null name yields null here, so get_var only ever receives a real string.
Var* r_get_var(Interp* interp, const char* name, int scope) { return name ? get_var(interp, name, scope) : nullptr; }

// Returns 1 for a null name and otherwise whatever set_var returns. A null value is stored as the
// empty string, and the last argument is ignored.
int r_set_var(Interp* interp, const char* name, const char* value, int) {
  if (!name) return 1;
  return set_var(interp, name, value ? value : "");
}

// Here maxlen caps the bytes added, not the total length, and zero or less means no cap. With "ab"
// in *text, "cdef" to add and maxlen 3, have is 2 and n is 3, so six bytes are requested and the
// result is "abcde".
char* r_text_append(char** text, const char* add, long maxlen) {
  if (!text) return nullptr;
  size_t have = *text ? strlen(*text) : 0;
  size_t n = add ? strlen(add) : 0;
  if (maxlen > 0 && n > static_cast<size_t>(maxlen)) n = static_cast<size_t>(maxlen);
  // The block may move, so *text must come from malloc's family and older copies of the pointer go
  // stale. A null *text makes this a plain allocation.
  char* grown = static_cast<char*>(realloc(*text, have + n + 1));
  // A failed realloc leaves the old block valid, so the caller keeps its text unchanged.
  if (!grown) return *text;
  if (n) memcpy(grown + have, add, n);
  grown[have + n] = '\0';
  *text = grown;
  return grown;
}

void r_text_free(char** text) {
  if (!text) return;
  free(*text);
  *text = nullptr;
}

CallFrame* r_frame_at_level(Interp* interp, int level) { return frame_at_level(interp, level); }

// Binary search of a contiguous array of command records sorted by name.
int r_find_command_index(Cmd* commands, int count, const char* name) {
  // The result is one-based so that 0 can mean not found. For five records and a name at index 3,
  // mid is 2, then lo becomes 3, mid is 3 and 4 is returned.
  if (!commands || count <= 0 || !name) return 0;
  int lo = 0, hi = count - 1;
  while (lo <= hi) {
    int mid = lo + (hi - lo) / 2;
    int c = commands[mid].name.compare(name);
    if (c == 0) return mid + 1;
    if (c < 0)
      lo = mid + 1;
    else
      hi = mid - 1;
  }
  return 0;
}

Cmd* r_get_command(Interp* interp, const char* name) { return name ? get_command(interp, name) : nullptr; }

char* dup_text(const std::string& s) {
  char* p = static_cast<char*>(malloc(s.size() + 1));
  if (p) memcpy(p, s.c_str(), s.size() + 1);
  return p;
}

// The array and each word are separate heap blocks that the caller releases through r_free_argv
// with the returned count. The extra calloc slot leaves a null pointer after the last word.
int r_tokenise(const char* text, char*** words, int) {
  if (!words) return 0;
  std::vector<std::string> parts = list_tokenise(text ? text : "");
  char** arr = static_cast<char**>(calloc(parts.size() + 1, sizeof(char*)));
  if (!arr) return 0;
  for (size_t i = 0; i < parts.size(); i++) arr[i] = dup_text(parts[i]);
  *words = arr;
  return static_cast<int>(parts.size());
}

void r_free_argv(char*** words, int count) {
  if (!words || !*words) return;
  for (int i = 0; i < count; i++) free((*words)[i]);
  free(*words);
  *words = nullptr;
}

int r_set_result(Interp* interp, const char* text, long length) { return set_result(interp, text, length); }

void* r_mem_alloc(size_t bytes) { return malloc(bytes); }
void r_mem_free(void* block) { free(block); }

// On success *value points into the element's own storage, so the caller must not free it. Passing
// a null value just tests whether the element exists.
int r_get_array_element(Interp* interp, const char* array, const char* subscript, char** value, int) {
  if (!array || !subscript) return 0;
  std::string_view name = array;
  if (!name.empty() && name[0] == '$') name.remove_prefix(1);
  Var* v = get_var(interp, name, -1);
  while (v && v->link && !v->has_subscript) v = v->link;
  if (!v || v->kind != VK_ARRAY || !v->elements) return 0;
  hash_node* node = v->elements->find(subscript);
  if (!node) return 0;
  if (value) *value = node->value.data();
  return 1;
}

int r_set_array_element(Interp* interp, const char* array, const char* subscript, const char* value, int, int flag1,
                        int flag2) {
  if (!array || !subscript) return 1;
  // Sampled before the store, because afterwards a new array would look like an old one. The two
  // flags therefore apply only to an array this call creates.
  bool existed = get_var(interp, array, -1) != nullptr;
  int code = array_set_element(interp, array, subscript, value ? value : "");
  if (code == RC_OK && !existed) {
    if (Var* v = get_var(interp, array, -1)) {
      v->is_const = flag1 != 0;
      v->nocase = flag2 != 0;
    }
  }
  return code == RC_OK ? 0 : 1;
}

// Returns the new count, or the old one when nothing is added. With count 2, source_count 5 and
// limit 3, copies fill slots 2 to 4, slot 5 is null and 5 is returned.
int r_argv_append(char*** words, int count, char** source, int source_count, int limit) {
  if (!words) return count;
  int n = source_count;
  if (limit > 0 && n > limit) n = limit;
  if (n <= 0 || !source) return count;
  char** grown = static_cast<char**>(realloc(*words, sizeof(char*) * static_cast<size_t>(count + n + 1)));
  if (!grown) return count;
  for (int i = 0; i < n; i++) grown[count + i] = dup_text(source[i] ? source[i] : "");
  grown[count + n] = nullptr;
  *words = grown;
  return count + n;
}

// A plain name is looked up in the current frame, while "::x" drops the colons and looks for x in
// the global frame. Returns 1 only if a variable was found and unlinked.
int r_unset_var(Interp* interp, const char* name) {
  if (!name) return 0;
  std::string_view n = name;
  CallFrame* f = interp->callframe;
  if (n.size() >= 2 && n[0] == ':' && n[1] == ':') {
    n.remove_prefix(2);
    f = interp->global_frame;
  }
  Var* v = find_var_in_frame(f, n);
  return v && unlink_var(f, v) ? 1 : 0;
}

int r_set_or_get_var(Interp* interp, const char* name, const char* value, int complain) {
  return name ? set_or_get_var(interp, name, value, complain) : RC_ERROR;
}

}  // namespace

const HostRoutines& host_routines() {
  static const HostRoutines r = {
      r_get_var,           r_set_var,           r_text_append, r_text_free,  r_frame_at_level, r_find_command_index,
      r_get_command,       r_tokenise,          r_free_argv,   r_set_result, r_mem_alloc,      r_mem_free,
      r_get_array_element, r_set_array_element, r_argv_append, r_unset_var,  r_set_or_get_var};
  return r;
}
