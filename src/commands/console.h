// What the console commands share with the other families.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Decode Base64, skipping every character outside the alphabet (so line
// breaks are allowed); "=" ends the data. Fewer than four characters decode
// to nothing.
std::vector<uint8_t> decode_base64(std::string_view text);

// The console text as `console get_text` and `clipboard gettext` give it:
// the first 4000 characters of the buffer, trailing blanks cut, in lines of
// 80 joined by CR LF.
std::string console_text();
