// The evaluator's state of one interpreter: the compiled scripts (a cache by
// text and a table of recently run texts) and one word list per evaluation
// depth, where the words of the command being assembled are kept.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "interp/plan.h"

namespace evalplan {

// The words of the command being assembled. One list per evaluation depth is
// kept and reused, so words, their buffers and the argument array are not
// allocated again for every command.
//
// A word is a value (Text). A literal word of the script is the script's own
// value: the list points at it. Any other word is made in a slot of the
// list: a variable's value or a command's result is shared (its buffer and
// readings) when it is long or has a list reading, else its bytes and its
// integer reading are copied, which is cheaper than sharing for short texts.
// A shared buffer is let go when the command is done, so a command that
// changes the variable afterwards does not copy it. Handlers never write
// into their words, so the shared text stays intact.
struct WordList {
  std::vector<Text> w;           // the words made here
  std::vector<const Text*> ref;  // null: word i is w[i]; else the script's value
  std::vector<uint8_t> shared;   // w[i] shares a buffer with a variable or result
  size_t n = 0;
  size_t cap = 0;  // entries of w, ref and shared
  size_t shared_count = 0;
  std::vector<const Text*> argv;   // the words as the handler sees them
  const Script* script = nullptr;  // the script evaluated at this depth
  const char* text = nullptr;      // and the text eval was given for it
  const Command* cmd = nullptr;    // its command now dispatched
  // Word 1 of the command, when it is a late literal handed to the built-in
  // eval as a view of the script's text (see eval_word_body): the handler
  // sees the empty placeholder, and asks for the view.
  const Word* body = nullptr;
  Text body_placeholder;
  bool empty() const { return n == 0; }
  size_t size() const { return n; }
  void clear() {
    if (shared_count) {
      for (size_t i = 0; i < n; i++)
        if (shared[i]) {
          w[i] = Text();
          shared[i] = 0;
        }
      shared_count = 0;
    }
    // A word's ref entry is reset when the word is pushed again.
    n = 0;
    body = nullptr;
  }
  // One more entry in each of w, ref and shared: out of the way of the
  // pushes, which run for every word of every command.
  [[gnu::noinline]] void grow() {
    w.emplace_back();
    ref.emplace_back();
    shared.emplace_back();
    cap++;
  }
  void push_ref(const Text* t) {
    if (n == cap) [[unlikely]]
      grow();
    ref[n++] = t;
  }
  const Text* ptr(size_t i) const { return ref[i] ? ref[i] : &w[i]; }
  std::string_view view(size_t i) const { return *ptr(i); }
  // The words of a command that are all literal parts.
  void push_literals(const Word* words, uint32_t count) {
    while (cap < n + count) grow();
    const Text** r = ref.data() + n;
    for (uint32_t i = 0; i < count; i++) r[i] = words[i].value;
    n += count;
  }
  Text& push() {
    if (n == cap) [[unlikely]] {
      grow();
    } else {
      w[n].clear();
      ref[n] = nullptr;
    }
    return w[n++];
  }
  // A word that is a value held elsewhere (a variable's, the result).
  void push_value(const Text& v) {
    if (n == cap) [[unlikely]]
      grow();
    ref[n] = nullptr;
    w[n].adopt(v);
    if (w[n].shares(v) && !shared[n]) {
      shared[n] = 1;
      shared_count++;
    }
    n++;
  }
  // Make word i a value of its own (a literal is copied first).
  void own(size_t i) {
    if (ref[i]) {
      w[i].assign_value(*ref[i]);
      ref[i] = nullptr;
    }
  }
  Text& back() {
    own(n - 1);
    return w[n - 1];
  }
  Text& operator[](size_t i) {
    own(i);
    return w[i];
  }
  // The words as the handler sees them.
  Words words() {
    argv.resize(n);
    for (size_t i = 0; i < n; i++) argv[i] = ptr(i);
    return Words(argv.data(), static_cast<int>(n));
  }
};

struct SvHash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};
struct SvEq {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const { return a == b; }
};

constexpr size_t kCacheLimit = 4096;
constexpr size_t kCacheMaxText = 1 << 20;

using ScriptCache = std::unordered_map<std::string_view, Script*, SvHash, SvEq>;  // keys view the script's own text

// Loop bodies and conditions come back with the same text at the same
// address on every pass: a small table keyed by the address finds them
// without hashing; the text is still compared, so a reused address with
// other contents simply misses.
struct RecentEntry {
  const char* data = nullptr;
  size_t size = 0;
  Script* script = nullptr;
};
constexpr size_t kRecentSlots = 256;

// Nested evaluations without procedure frames (a script that evals itself)
// are bounded, well within the interpreter thread's stack.
constexpr int kMaxEvalDepth = 100000;

// Release every script of the cache.
void cache_clear(ScriptCache& cache);
// The word list of an evaluation depth, cleared.
WordList& word_list_for_depth(EvalState& es, int depth);
// The compiled form of a text, held once for the caller.
Script* get_script(EvalState& es, std::string_view text);

}  // namespace evalplan

// The evaluator's state of one interpreter: the compiled scripts, the table
// of recently run texts and one word list per evaluation depth.
struct EvalState {
  using WordList = evalplan::WordList;
  using ScriptCache = evalplan::ScriptCache;
  using RecentEntry = evalplan::RecentEntry;
  std::vector<std::unique_ptr<WordList>> word_lists;
  int depth = 0;
  ScriptCache cache;
  RecentEntry recent[evalplan::kRecentSlots];
  ~EvalState() {
    evalplan::cache_clear(cache);
    for (RecentEntry& r : recent)
      if (r.script) evalplan::release(r.script);
  }
};

// The state of a new interpreter (made by interp_init, freed by
// interp_destroy).
EvalState* eval_state_new();
void eval_state_free(EvalState* state);
