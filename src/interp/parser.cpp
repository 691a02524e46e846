/*
 * Splits script text into tokens, one per parser_next call, after parser_init has set the text.
 * The first byte picks a scanner, which moves p and len forward together and leaves the token's
 * type and its bounds, where end is the last byte included, so an empty token has end one before
 * start. Nothing is copied: tokens point into the caller's text, which must outlive them. The
 * previous token's type and insidequote carry over between calls and decide where a word or
 * comment may begin. A return of 1 reports malformed text.
 */
#include "interp/parser.h"

const char* const kTokenNames[11] = {"PT_ESC", "PT_STR",   "PT_CMD",  "PT_VAR",    "PT_SEP",    "PT_EOL",
                                     "PT_EOF", "PT_FLOAT", "PT_NONE", "PT_EXPAND", "PT_UNKNOWN"};
// Not parallel to kTokenNames: it has no entry for PT_NONE, so "expand" is at index 8 while
// "PT_EXPAND" is at 9.
const char* const kTokenShortNames[10] = {"ESC", "str", "cmd", "var", "sep", "EOL", "EOF", "float", "expand", "ERROR"};

namespace {

// The caller ensures n is at most len; len is unsigned and would wrap.
inline void advance(Parser* ps, size_t n = 1) {
  ps->p += n;
  ps->len -= n;
}

inline bool is_name_byte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_';
}

// Run of blanks (and line breaks) between words.
int parse_sep(Parser* ps) {
  int prev = ps->type;
  ps->start = ps->p;
  bool eol = false;
  while (ps->len > 0) {
    char c = *ps->p;
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
      if (c == '\r' || c == '\n') eol = true;
      advance(ps);
    } else {
      break;
    }
  }
  ps->end = ps->p - 1;
  // Blanks that follow an end of line stay PT_EOL, so an indented "#" at the start of the text
  // still opens a comment.
  ps->type = (eol || prev == PT_EOL) ? PT_EOL : PT_SEP;
  return 0;
}

int parse_eol(Parser* ps) {
  ps->start = ps->p;
  while (ps->len > 0) {
    char c = *ps->p;
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == ';')
      advance(ps);
    else
      break;
  }
  ps->end = ps->p - 1;
  ps->type = PT_EOL;
  return 0;
}

int parse_var(Parser* ps) {
  ps->has_subscript = 0;
  advance(ps);  // the "$"
  // Set before further "$" bytes are skipped, so they belong to the token: "$$a" gives "$a".
  ps->start = ps->p;
  while (ps->len > 0 && *ps->p == '$') advance(ps);
  if (ps->len > 0 && (*ps->p == '(' || *ps->p == ')')) return 1;
  if (ps->len >= 2 && ps->p[0] == ':' && ps->p[1] == ':') advance(ps, 2);
  int depth = 0;
  while (ps->len > 0) {
    char c = *ps->p;
    if (depth > 0) {
      if (c == '{') {
        depth++;
      } else if (c == '}') {
        depth--;
        if (depth == 0) {
          // The closing brace is included, so "${a b}" gives "{a b}". This path returns before the
          // subscript scan.
          ps->end = ps->p;
          advance(ps);
          ps->type = PT_VAR;
          return 0;
        }
      }
      advance(ps);
      continue;
    }
    if (c == '{') {
      depth++;
      advance(ps);
    } else if (is_name_byte(c)) {
      advance(ps);
    } else if (c == ':' && ps->len >= 2 && ps->p[1] == ':' && !(ps->len >= 3 && ps->p[2] == ':')) {
      // A pair of colons joins name parts, but a single colon or a run of three ends the name:
      // "$a:::b" reads "a".
      advance(ps, 2);
    } else {
      break;
    }
  }
  if (depth > 0) return 1;  // end of text inside "${"
  if (ps->p == ps->start) {
    // A lone "$" is an ordinary word part.
    ps->start = ps->p - 1;
    ps->end = ps->p - 1;
    ps->type = PT_STR;
    return 0;
  }
  ps->end = ps->p - 1;
  ps->type = PT_VAR;
  if (ps->len > 0 && *ps->p == '(') {
    // The scan uses its own pointer, so an unclosed "(" stays unread for the next token. For
    // "$a(b(c))" the nested pair is balanced, the subscript is "b(c)" with length 4, and
    // subscript_end points at the final ")", one past the last byte.
    int level = 0;
    const char* q = ps->p;
    size_t left = ps->len;
    while (left > 0) {
      if (*q == '(') {
        level++;
      } else if (*q == ')') {
        if (--level == 0) break;
      }
      q++;
      left--;
    }
    if (left > 0) {
      ps->has_subscript = 1;
      ps->subscript_start = ps->p + 1;
      ps->subscript_end = q;
      ps->subscript_length = static_cast<size_t>(q - (ps->p + 1));
      size_t skip = static_cast<size_t>(q - ps->p) + 1;
      advance(ps, skip);
    }
  }
  return 0;
}

// Brackets within braces do not count, so "[set a {]}]" gives "set a {]}"; brackets within quotes
// do. Text that ends before the closing bracket still yields a token.
int parse_cmd(Parser* ps) {
  advance(ps);  // the "["
  ps->start = ps->p;
  int level = 1, blevel = 0;
  bool quoted = false;
  while (ps->len > 0) {
    char c = *ps->p;
    if (c == '\\' && ps->len >= 2) {
      advance(ps, 2);
      continue;
    }
    if (c == '"') {
      quoted = !quoted;
    } else if (!quoted && c == '{') {
      blevel++;
    } else if (!quoted && c == '}') {
      if (blevel > 0) blevel--;
    } else if (blevel == 0) {
      if (c == '[') {
        level++;
      } else if (c == ']') {
        if (--level == 0) break;
      }
    }
    advance(ps);
  }
  ps->end = ps->p - 1;
  ps->type = PT_CMD;
  if (ps->len > 0 && *ps->p == ']') advance(ps);
  return 0;
}

// Braces between double quotes are not counted, and backslashes stay in the token. Without a
// closing brace the token runs to the end of the text.
int parse_brace(Parser* ps) {
  advance(ps);  // the "{"
  ps->start = ps->p;
  int level = 1;
  bool quoted = false;
  while (ps->len > 0) {
    char c = *ps->p;
    if (c == '\\' && ps->len >= 2) {
      advance(ps, 2);  // "\\" pair or backslash-quoted byte
      continue;
    }
    if (c == '"') {
      quoted = !quoted;
    } else if (!quoted && c == '{') {
      level++;
    } else if (!quoted && c == '}') {
      if (--level == 0) {
        ps->end = ps->p - 1;
        advance(ps);
        ps->type = PT_STR;
        return 0;
      }
    }
    advance(ps);
  }
  ps->end = ps->p - 1;
  ps->type = PT_STR;
  return 0;
}

int parse_word(Parser* ps) {
  int prev = ps->type;
  // After a variable or command token, "{" is an ordinary byte of the same word.
  bool new_word = prev == PT_ESC || prev == PT_STR || prev == PT_SEP || prev == PT_EOL || prev == PT_EXPAND;
  if (new_word && *ps->p == '{') {
    if (ps->len >= 3 && ps->p[1] == '*' && ps->p[2] == '}') {
      advance(ps, 3);
      if (ps->len > 0 && (*ps->p == ' ' || *ps->p == '\t')) return 1;
      ps->start = ps->p;
      ps->end = ps->p - 1;
      ps->type = PT_EXPAND;
      return 0;
    }
    return parse_brace(ps);
  }
  if (new_word && *ps->p == '"') {
    ps->insidequote = 1;
    advance(ps);
  }
  ps->start = ps->p;
  while (ps->len > 0) {
    char c = *ps->p;
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == ';') {
      if (!ps->insidequote) {
        ps->end = ps->p - 1;
        ps->type = PT_ESC;
        return 0;
      }
    } else if (c == '"') {
      if (ps->insidequote) {
        ps->end = ps->p - 1;
        if (ps->len >= 2 && ps->p[1] == ')') ps->end = ps->p;
        advance(ps);
        ps->insidequote = 0;
        ps->type = PT_ESC;
        return 0;
      }
      ps->insidequote = 1;
    } else if (c == '$' || c == '[') {
      if (!(ps->len >= 2 && ps->p[1] == '"')) {
        // The token may be empty: a quoted "$a" yields an empty PT_ESC, the variable, then another
        // empty PT_ESC at the closing quote.
        ps->end = ps->p - 1;
        ps->type = PT_ESC;
        return 0;
      }
    } else if (c == '\\' && ps->len >= 2) {
      char n = ps->p[1];
      if (ps->insidequote) {
        switch (n) {
          case ' ':
          case '"':
          case '$':
          case '(':
          case ')':
          case '[':
          case '\\':
          case ']':
          case '{':
          // Skipping the pair keeps an escaped quote, "$" or "[" from ending the token; continue
          // goes to the while loop, past the single advance below.
          case '}': advance(ps, 2); continue;
          default: break;
        }
      } else {
        advance(ps, 2);
        if (n == ' ' && ps->len > 0) advance(ps);
        continue;
      }
    }
    advance(ps);
  }
  ps->end = ps->p - 1;
  ps->type = PT_ESC;
  return 0;
}

}  // namespace

void parser_init(Parser* ps, const char* text, size_t length) {
  *ps = Parser{};
  ps->text = text;
  ps->p = text;
  ps->len = text ? length : 0;
  // Starting as if after a line end lets a "#" in first position open a comment.
  ps->type = PT_EOL;
}

int parser_next(Parser* ps) {
  while (ps->p && ps->len > 0) {
    char c = *ps->p;
    switch (c) {
      case ' ':
      case '\t':
      case '\r':
        if (ps->insidequote) return parse_word(ps);
        return parse_sep(ps);
      case '\n':
      case ';':
        if (ps->insidequote) return parse_word(ps);
        return parse_eol(ps);
      case '#':
        // Only at the start of a command is "#" a comment; in "set a #b" it begins a word. The
        // newline is left for parse_eol.
        if (ps->type == PT_EOL) {
          while (ps->len > 0 && *ps->p != '\n') advance(ps);
          continue;
        }
        return parse_word(ps);
      case '$': return parse_var(ps);
      case '[': return parse_cmd(ps);
      default: return parse_word(ps);
    }
  }
  ps->start = ps->end = ps->p;
  if (ps->end) ps->end--;
  // An unfinished last command first gets a PT_EOL: "set a" ends with PT_EOL, then PT_EOF on the
  // next call.
  ps->type = (ps->type == PT_EOL || ps->type == PT_EOF) ? PT_EOF : PT_EOL;
  return 0;
}
