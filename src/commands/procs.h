// What the procedure commands offer other families.
#pragma once

#include <string>

#include "interp/interp.h"

// The work of `apply` (word 0 "apply"), for families that apply a lambda
// as `apply` does, never through the command table. Fewer than 3 words get
// the argument-count check, as the command does.
int apply_words(Interp* interp, Words args);

// A new GUID text ("XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX", upper-case hex
// digits): the name `apply` gives its temporary procedure and what
// `info guid` gives.
std::string new_guid();
