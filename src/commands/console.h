// What the console commands share with the other families.
#pragma once

#include <string>

// The console text as `console get_text` and `clipboard gettext` give it:
// the first 4000 characters of the buffer, trailing blanks cut, in lines of
// 80 joined by CR LF.
std::string console_text();
