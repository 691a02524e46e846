// One-shot substitution of a text: variables, bracketed commands, or both.
// Used by `subst`, by procedure defaults and by goto_block labels.
#pragma once

#include <string>
#include <string_view>

#include "interp/interp.h"

struct SubstOptions {
  bool variables = true;
  bool commands = true;
  bool unescape_braced = false;  // unescape values of ${...} references
};

// Returns false when a reference or a command failed (already reported);
// *out holds the text built so far.
bool subst_text(Interp* interp, std::string_view text, const SubstOptions& opts, std::string* out);

// Resolve a variable reference as the substitution and the evaluator's
// reference chains do: a braced part recursively, "$name" by value, a
// name(subscript) as an array element. False when it cannot be resolved.
bool resolve_reference(Interp* interp, std::string_view ref, std::string* out);
