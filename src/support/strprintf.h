// printf into a std::string of whatever length the text needs.
#pragma once

#include <cstdarg>
#include <string>

std::string strprintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The same with the arguments already gathered.
std::string vstrprintf(const char* format, va_list ap);
