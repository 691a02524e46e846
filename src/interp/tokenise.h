// The list tokeniser as the commands use it: the notices it makes about
// bracketed sections are printed on the console.
#pragma once

#include <string>
#include <string_view>
#include <vector>

std::vector<std::string> list_tokenise(std::string_view text);
size_t list_tokenise_count(std::string_view text);
