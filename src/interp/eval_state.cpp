// The evaluator's state: script cache, recent texts, word lists.
#include "interp/eval_state.h"

#include <cstring>

#include "interp/eval.h"

namespace evalplan {

void cache_clear(ScriptCache& cache) {
  for (auto& e : cache) release(e.second);
  cache.clear();
}

WordList& word_list_for_depth(EvalState& es, int depth) {
  while (es.word_lists.size() <= static_cast<size_t>(depth)) es.word_lists.push_back(std::make_unique<WordList>());
  WordList& wl = *es.word_lists[depth];
  wl.clear();
  return wl;
}

// The compiled form of a text, held once for the caller.
Script* get_script(EvalState& es, std::string_view text) {
  size_t slot = (reinterpret_cast<uintptr_t>(text.data()) >> 3 ^ text.size()) % kRecentSlots;
  RecentEntry& r = es.recent[slot];
  if (r.data == text.data() && r.size == text.size() && r.script &&
      memcmp(r.script->text.data(), text.data(), text.size()) == 0) {
    hold(r.script);
    return r.script;
  }
  Script* s;
  if (text.size() > kCacheMaxText) {
    s = compile(text);
    hold(s);
    return s;
  }
  auto it = es.cache.find(text);
  if (it != es.cache.end()) {
    s = it->second;
  } else {
    if (es.cache.size() >= kCacheLimit) cache_clear(es.cache);
    s = compile(text);
    hold(s);
    es.cache.emplace(std::string_view(s->text), s);
  }
  if (r.script) release(r.script);
  r.data = text.data();
  r.size = text.size();
  r.script = s;
  hold(s);  // the recent slot
  hold(s);  // the caller
  return s;
}

}  // namespace evalplan

using namespace evalplan;

EvalState* eval_state_new() { return new EvalState; }
void eval_state_free(EvalState* state) { delete state; }

void eval_cache_clear(Interp* interp) { cache_clear(interp->eval_state->cache); }

std::string_view word_view(Interp* interp, Words args, int index) {
  EvalState& es = *interp->eval_state;
  if (index >= 0 && index < args.size() && es.depth >= 0 && static_cast<size_t>(es.depth) < es.word_lists.size()) {
    const WordList& wl = *es.word_lists[static_cast<size_t>(es.depth)];
    if (wl.body && args.data()[index] == &wl.body_placeholder) return std::string_view(wl.body->text, wl.body->len);
  }
  return index >= 0 && index < args.size() ? args.view(index) : std::string_view();
}
