// Base64 (alphabet A-Z a-z 0-9 + /, "=" padding): the encoder that `base64`
// and the console's attribute dump share, and its decoder.
#pragma once

#include <string>
#include <string_view>

// Four output characters for every three bytes. With a line width of 4 or
// more the width is rounded up to a multiple of 4 and CR LF follows every
// `width` characters of complete groups (also at the end when the complete
// groups fill the last line exactly); a final padded group is never
// followed by a break. Widths below 4 give one line.
std::string base64_encode(std::string_view bytes, long long width = 0);

// Every character outside the alphabet is skipped (so line breaks may stand
// anywhere); "=" ends the data. A text shorter than four characters decodes
// to nothing. Every decoded byte is kept, zero bytes included.
std::string base64_decode(std::string_view text);
