#include "support/strprintf.h"

#include <cstdarg>
#include <cstdio>

std::string strprintf(const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  int n = vsnprintf(nullptr, 0, format, ap);
  va_end(ap);
  if (n <= 0) return std::string();
  std::string out(static_cast<size_t>(n) + 1, '\0');
  va_start(ap, format);
  vsnprintf(out.data(), out.size(), format, ap);
  va_end(ap);
  out.resize(static_cast<size_t>(n));
  return out;
}
