// The closer that matches an opener, counted without regard to quotes or
// backslashes: the rule of the texts that nest one kind of bracket plainly
// (a braced variable reference, a bracketed command, a braced word's body).
#pragma once
#include <cstddef>
#include <string_view>

// Position of the `close` byte that brings the nesting begun by the opener
// text[open] back to zero: each further opener byte nests one level, each
// close byte ends one (a close byte equal to the opener ends the first
// level: the next one matches). npos when the text ends first.
size_t matching_close(std::string_view text, size_t open, char close);
