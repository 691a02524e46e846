// Substitution of the words of a compiled command: variable references
// (plain names, array elements, reference chains, struct members after an
// element) and words made of several parts or expanded with {*}.
#pragma once

#include <string>
#include <string_view>

#include "interp/eval_state.h"

namespace evalplan {

// The value of variable token `t` of script `s` into *out; on failure the
// report is made and the code returned.
int subst_var(Interp* interp, const Script& s, const Tok& t, std::string* out);
// Substitute a word that is not one simple part, replaying its tokens as
// the token walk does: parts are joined into one word, an expansion prefix
// splits the first part's value as a list into several words (and later
// parts join the last of them). `text` is what the script was given as.
// Returns a code; words may gain no word.
int subst_generic(Interp* interp, std::string_view text, const Script& s, const Word& wd, WordList& words);

}  // namespace evalplan
