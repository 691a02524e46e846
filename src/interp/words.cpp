// Words as texts: the unescape operation and joining words as a list.
#include "interp/words.h"

#include <algorithm>
#include <cstring>

size_t unescape(char* text, size_t length) {
  size_t r = 0, w = 0;
  while (r < length) {
    char c = text[r];
    if (c == '\\' && r + 1 < length) {
      char n = text[r + 1];
      switch (n) {
        case 'r': text[w++] = '\r'; break;
        case 'n': text[w++] = '\n'; break;
        case 't': text[w++] = '\t'; break;
        default: text[w++] = n; break;
      }
      r += 2;
      continue;
    }
    text[w++] = c;
    r++;
  }
  if (w < length) text[w] = '\0';
  return w;
}

void unescape(std::string& text) { text.resize(unescape(text.data(), text.size())); }

std::string join_words(Words words) {
  if (words.size() == 1) return words[0].str();
  std::string out;
  for (int i = 0; i < words.size(); i++) {
    if (i) out.push_back(' ');
    std::string_view w = words[i];
    // As a C text: a word is read up to its first NUL byte.
    w = w.substr(0, std::min(w.find('\0'), w.size()));
    if (w.empty()) {
      out += "{}";
    } else if (w.find(' ') != std::string_view::npos) {
      out.push_back('{');
      out += w;
      out.push_back('}');
    } else {
      out += w;
    }
  }
  return out;
}
