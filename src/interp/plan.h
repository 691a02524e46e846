// Compiled scripts: a text parsed once into its tokens and a plan of
// commands and words, so that every evaluation of the same text runs the
// plan instead of parsing again. Made by compile(), held by reference count
// by the script cache, the words that keep a bracketed command or a body
// compiled, and the evaluations running it.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "interp/interp.h"
#include "interp/vars.h"

namespace evalplan {

struct Tok {
  uint8_t type;
  bool has_sub;
  bool literal;    // a word part whose text needs no substitution
  bool late;       // a long literal part: its terminated copy is made when first needed
  uint32_t start;  // offset of the first byte
  uint32_t len;    // bytes of token text
  uint32_t sub_start, sub_len;
  uint32_t member_start, member_len;  // struct member name after "(...)."
  uint32_t lit_off;                   // literal parts: index of their value in Script::lits
                                      // (late ones: index in Script::late, kNoCopy until made)
};

// The command lookup of a command whose word 0 is one literal token,
// validated by the table epoch; with the operator the command runs inline
// when it is one of the built-in operators (see run_inline).
struct CmdCache {
  Interp* owner = nullptr;
  Cmd* cmd = nullptr;
  uint64_t epoch = 0;
  InlineOp op = InlineOp::none;
};

// Where a variable name was last found (see get_var_cached).
enum WordKind : uint8_t {
  WK_LIT,      // one literal token: handed to the command as it stands
  WK_LATE,     // one long literal token: its terminated copy is made when
               // first needed (see push_late)
  WK_VAR,      // one plain variable reference: $name or $::name
  WK_CMD,      // one bracketed command
  WK_GENERIC,  // anything else: expansion, several parts, reference chains,
               // array elements; substituted from its tokens at run time
};

constexpr uint32_t kNoCopy = UINT32_MAX;
// Literal parts longer than this are not copied when the script is
// compiled: a braced body of nested evals would be copied at every level.
constexpr uint32_t kLateLit = 256;

struct Word {
  uint8_t kind = WK_GENERIC;
  bool int_ok = false;         // WK_LIT: the text reads as a plain integer
  uint32_t tok = 0;            // first token of the word
  uint32_t ntok = 0;           // tokens of the word
  const char* text = nullptr;  // WK_LIT: the value's text; WK_LATE: the text in the script;
                               // WK_VAR: the name; WK_CMD: the script
  uint32_t len = 0;
  // WK_LIT: the value handed to the command (the script's own, so the
  // readings a command makes of it stay for the next run); WK_LATE: the
  // same once made (null until then).
  const Text* value = nullptr;
  int64_t ival = 0;              // WK_LIT with int_ok
  VarCache vc;                   // WK_VAR, and literal names of the inline counters
  struct Script* sub = nullptr;  // WK_CMD: the compiled command, held once made
};

struct Command {
  uint32_t first_word = 0;
  uint32_t nwords = 0;
  uint32_t line = 0;     // line of word 0, counted from 1
  bool complete = true;  // false for the words before a parse error
  bool cached = false;   // word 0 is one literal token: its lookup is cached
  bool simple = false;   // every word is WK_LIT or WK_VAR (and word 0 has no "::")
  bool literal = false;  // every word is WK_LIT
  CmdCache cache;
};

// A compiled script: the text, its tokens and its plan of commands and words.
struct Script {
  // The text: its own copy, or, for the command of a bracketed word, a view
  // of the text of the script holding it (which outlives it), so nested
  // brackets cost memory linear in the text.
  std::string_view text;
  std::string own_text;
  // Every literal word part as a value, so a word that is one literal part
  // is handed to its command without a copy. Made when the script is
  // compiled and never grown after, so words may point into it.
  std::vector<Text> lits;
  // The late parts' values made so far; a deque, so the ones made already
  // stay where they are while words point at them.
  std::deque<Text> late;
  std::vector<Tok> toks;
  std::vector<Word> words;
  std::vector<Command> cmds;
  bool parse_error = false;
  bool has_nul = false;      // the text holds a NUL byte (at error_start): none of it runs
  uint32_t error_start = 0;  // where the failing token began
  int refs = 0;              // holders: the caches and the evaluations running it
  ~Script();
};

inline void hold(Script* s) { s->refs++; }
inline void release(Script* s) {
  if (--s->refs == 0) delete s;
}
inline Script::~Script() {
  for (Word& w : words)
    if (w.sub) release(w.sub);
}

}  // namespace evalplan

namespace evalplan {

// Compile a text. With `borrow` the script views the text instead of
// copying it (the text of a bracketed command or a body inside a script
// that outlives it).
Script* compile(std::string_view text, bool borrow = false);
// The value of late literal part `tok`, made on first use and kept with
// the script.
const Text* late_copy(const Script& s, uint32_t tok);
// Line (1-based) of a byte offset in the script's text.
long line_at(const Script& s, size_t offset);
// The offset in the script's text of a pointer into its text or into one
// of its literal values; false for any other pointer.
bool offset_in_script(const Script& s, const char* p, size_t* offset);

}  // namespace evalplan
