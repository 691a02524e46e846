/*
 * Measures the formatted text, then writes it.
 */
#include "support/strprintf.h"

#include <cstdarg>
#include <cstdio>

std::string vstrprintf(const char* format, va_list ap) {
  va_list again;
  // The measuring call uses up ap; writing needs a copy.
  va_copy(again, ap);
  int n = vsnprintf(nullptr, 0, format, ap);
  std::string out;
  if (n > 0) {
    // One extra byte for vsnprintf's NUL, cut off below.
    out.resize(static_cast<size_t>(n) + 1);
    vsnprintf(out.data(), out.size(), format, again);
    out.resize(static_cast<size_t>(n));
  }
  va_end(again);
  return out;
}

std::string strprintf(const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  std::string out = vstrprintf(format, ap);
  va_end(ap);
  return out;
}
