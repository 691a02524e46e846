// The grouping pass: the only precedence the expression engine has.
//
// Both translators apply operators strictly from left to right. Before
// `expr`, `calc` and `explain` translate a text, this pass inserts
// parentheses so that "*", "/" and "**" bind tighter than "+" and "-"
// ("2 + 3 * 4" becomes "2 +( 3 * 4)") and wraps the two sides of every
// "&&" and "||" ("a && b" becomes "(a )&&( b)"). Nothing else gets any
// precedence: comparisons, "%", bit and string operators stay left to right.
#include <cstring>
#include <string>

#include "expr/expr.h"
#include "platform/console.h"
#include "support/stack.h"

namespace {

// The top text of a stack, removed (empty when there is none).
std::string pop_text(Stack& st) {
  std::optional<std::string> v = st.popstr();
  return v ? std::move(*v) : std::string();
}

constexpr int32_t kTokenCapacity = 2000;
constexpr int kMaxDepth = 1000;
constexpr long kPosInvalidCombination = 3201;

// Each token is kept in the stacks as one kind character and its text.
enum Kind : char {
  K_OPERAND = 'o',   // operand word, signed operand or function call
  K_OPERATOR = 'x',  // operator characters
  K_BLANK = 'b',     // a run of blanks
  K_OPEN = '(',      // '(' of a parenthesised group
  K_CLOSE = ')',     // ')' of a parenthesised group
  K_INSERTED = 'i',  // '(' placed by the multiplicative rule
  K_GROUP = 'g',     // bracketed command, brace group, inside of a group
};

inline bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
inline bool is_digit(char c) { return c >= '0' && c <= '9'; }
inline bool is_alnum(char c) { return is_alpha(c) || is_digit(c); }
inline bool is_blank(char c) { return c == ' ' || c == '\t'; }
inline bool in_set(const char* set, char c) { return c != '\0' && strchr(set, c) != nullptr; }
inline bool is_operand_char(char c) { return is_alnum(c) || c == '$' || c == '.' || c == ':' || c == '_'; }

inline char kind_of(const std::string& tok) { return tok[0]; }
inline std::string_view text_of(const std::string& tok) { return std::string_view(tok).substr(1); }

bool add(Stack& st, char kind, std::string_view text) {
  if (st.size() >= st.capacity()) return false;
  std::string tok;
  tok.reserve(text.size() + 1);
  tok += kind;
  tok.append(text);
  st.pushstr(tok);
  return true;
}

bool has_sign_run(std::string_view t) {
  int run = 0;
  for (char c : t) {
    run = (c == '+' || c == '-') ? run + 1 : 0;
    if (run >= 3) return true;
  }
  return false;
}

// "&&" and "||" outside brackets, braces and parentheses: each side becomes a
// parenthesised group. Operators inside a parenthesised group are wrapped
// when that group is grouped in its turn.
bool wrap_logical(std::string* text) {
  const std::string& t = *text;
  bool any = false;
  int depth = 0;
  for (size_t i = 0; i + 1 < t.size(); i++) {
    char c = t[i];
    if (c == '\\') {
      i++;
    } else if (c == '[' || c == '{' || c == '(') {
      depth++;
    } else if (c == ']' || c == '}' || c == ')') {
      if (depth > 0) depth--;
    } else if (depth == 0 && (c == '&' || c == '|') && t[i + 1] == c) {
      any = true;
      break;
    }
  }
  if (!any) return false;
  std::string out;
  out.reserve(t.size() + 16);
  bool open = false;
  depth = 0;
  for (size_t i = 0; i < t.size(); i++) {
    char c = t[i] == '\t' ? ' ' : t[i];
    if (c == '\\') {
      out += c;
      if (i + 1 < t.size()) out += t[++i];
      continue;
    }
    if (c == '[' || c == '{' || c == '(') {
      depth++;
    } else if (c == ']' || c == '}' || c == ')') {
      if (depth > 0) depth--;
    } else if (depth == 0 && (c == '&' || c == '|') && i + 1 < t.size() && t[i + 1] == c) {
      if (open) out += ')';
      std::string wrapped;
      wrapped.reserve(out.size() + 6);
      wrapped += '(';
      wrapped += out;
      wrapped += ')';
      wrapped += c;
      wrapped += c;
      wrapped += '(';
      out = std::move(wrapped);
      open = true;
      i++;
      continue;
    }
    out += c;
  }
  if (open) out += ')';
  *text = std::move(out);
  return true;
}

int group_text(std::string* text, int depth);

// True when the last token that is not blanks is an operator, or there is
// none: a sign there belongs to the operand after it.
bool sign_may_join(const Stack& toks) {
  for (int32_t k = toks.size() - 1; k >= 0; k--) {
    char kind = kind_of(*toks.item(k));
    if (kind == K_BLANK) continue;
    return kind == K_OPERATOR;
  }
  return true;
}

int tokenise(std::string_view t, Stack& toks, int depth) {
  size_t n = t.size();
  size_t i = 0;
  while (i < n) {
    char c = t[i];
    char c1 = i + 1 < n ? t[i + 1] : '\0';
    bool ok = true;
    if (c == '[' || c == '{') {
      size_t close = expr_match_close(t, i, c, c == '[' ? ']' : '}');
      if (close == std::string_view::npos) {
        i++;  // no partner: dropped
        continue;
      }
      ok = add(toks, K_GROUP, t.substr(i, close - i + 1));
      i = close + 1;
    } else if (c == '(') {
      size_t close = expr_match_close(t, i, '(', ')');
      if (close == std::string_view::npos) {
        i++;
        continue;
      }
      std::string inside(t.substr(i + 1, close - i - 1));
      int rc = group_text(&inside, depth + 1);
      if (rc != GROUP_OK) {
        con::write("aop@" + std::to_string(kPosInvalidCombination) + ": FATAL: Invalid +/- combination in '" + inside +
                   "'\r\n");
        return rc;
      }
      const std::string* prev = toks.peek();
      if (prev && kind_of(*prev) == K_OPERAND && is_alpha(text_of(*prev)[0])) {
        std::string call(text_of(*prev));
        call += '(';
        call += inside;
        call += ')';
        toks.popstr();
        ok = add(toks, K_OPERAND, call);
      } else {
        ok = add(toks, K_OPEN, "(") && (inside.empty() || add(toks, K_GROUP, inside)) && add(toks, K_CLOSE, ")");
      }
      i = close + 1;
    } else if (is_alnum(c) || c == '$' || c == ':' || (c == '.' && is_digit(c1))) {
      size_t j = i + 1;
      while (j < n && is_operand_char(t[j])) j++;
      ok = add(toks, K_OPERAND, t.substr(i, j - i));
      i = j;
    } else if ((c == '+' || c == '-') && (is_alnum(c1) || c1 == '$') && sign_may_join(toks)) {
      size_t j = i + 2;
      while (j < n && is_operand_char(t[j])) j++;
      ok = add(toks, K_OPERAND, c == '-' ? t.substr(i, j - i) : t.substr(i + 1, j - i - 1));
      i = j;
    } else if ((c == '*' && c1 == '*') || (c == '<' && c1 == '<') || (c == '>' && c1 == '>') ||
               (c == '&' && c1 == '&') || (c == '|' && c1 == '|') || (in_set("+-*/^%&|!><", c) && c1 == '=')) {
      ok = add(toks, K_OPERATOR, t.substr(i, 2));
      i += 2;
    } else if (in_set("+-*/&|^%><!=,?~", c) || c == kTernaryMark) {
      // '~' and the preprocessor's ternary mark are operators too.
      ok = add(toks, K_OPERATOR, t.substr(i, 1));
      i++;
    } else if (is_blank(c)) {
      size_t j = i;
      while (j < n && is_blank(t[j])) j++;
      ok = add(toks, K_BLANK, std::string(j - i, ' '));
      i = j;
    } else {
      i++;  // any other character is dropped
    }
    if (!ok) return GROUP_FAILED;
  }
  return GROUP_OK;
}

inline bool is_multiplicative(const std::string& tok) {
  if (kind_of(tok) != K_OPERATOR) return false;
  std::string_view s = text_of(tok);
  return s == "*" || s == "/" || s == "**";
}

inline bool is_additive(const std::string& tok) {
  if (kind_of(tok) != K_OPERATOR) return false;
  std::string_view s = text_of(tok);
  return s == "+" || s == "-";
}

// Tokens that let a following multiplicative operator join the group the
// previous one opened.
inline bool continues_run(const std::string& tok) {
  std::string_view s = text_of(tok);
  if (s.empty()) return false;
  char c = s[0];
  if (is_alnum(c) || c == '$' || c == '*' || c == '/') return true;
  return (c == '+' || c == '-') && s.size() > 1 && is_alnum(s[1]);
}

// The first '?' outside brackets, braces and parentheses.
size_t top_level_question(std::string_view t) {
  int depth = 0;
  for (size_t i = 0; i < t.size(); i++) {
    char c = t[i];
    if (c == '\\') {
      i++;
    } else if (c == '[' || c == '{' || c == '(') {
      depth++;
    } else if (c == ']' || c == '}' || c == ')') {
      if (depth > 0) depth--;
    } else if (c == '?' && depth == 0) {
      return i;
    }
  }
  return std::string_view::npos;
}

int group_text(std::string* text, int depth) {
  if (depth > kMaxDepth) return GROUP_FAILED;
  if (text->find_first_of("+-&|") == std::string::npos) return GROUP_OK;
  if (has_sign_run(*text)) return GROUP_IMPROPER_SIGNS;

  // A ternary binds loosest: its condition and its two branches are grouped
  // each on its own, so no group reaches across the '?' or the ':'.
  size_t q = top_level_question(*text);
  size_t sep = q == std::string::npos ? q : find_ternary_separator(*text, q + 1);
  if (sep != std::string::npos) {
    std::string parts[3] = {text->substr(0, q), text->substr(q + 1, sep - q - 1), text->substr(sep + 1)};
    for (std::string& part : parts) {
      int rc = group_text(&part, depth + 1);
      if (rc != GROUP_OK) return rc;
    }
    *text = parts[0] + (*text)[q] + parts[1] + (*text)[sep] + parts[2];
    return GROUP_OK;
  }

  wrap_logical(text);

  Stack toks(kTokenCapacity, true);
  int rc = tokenise(*text, toks, depth);
  if (rc != GROUP_OK) return rc;

  // Multiplicative operators open a group back to the last '+' or '-'.
  Stack out(kTokenCapacity, true);
  bool run = false;
  for (int32_t k = 0; k < toks.size(); k++) {
    const std::string& tok = *toks.item(k);
    if (is_multiplicative(tok)) {
      if (!run) {
        Stack moved(kTokenCapacity, true);
        int parens = 0;
        while (!out.is_empty()) {
          const std::string& last = *out.peek();
          if (parens == 0 && is_additive(last)) break;
          char kind = kind_of(last);
          if (kind == K_CLOSE) {
            parens++;
          } else if (kind == K_OPEN || kind == K_INSERTED) {
            parens--;
          }
          moved.pushstr(pop_text(out));
        }
        if (!out.is_empty() && !add(out, K_INSERTED, "(")) return GROUP_FAILED;
        while (!moved.is_empty()) {
          if (out.size() >= out.capacity()) return GROUP_FAILED;
          out.pushstr(pop_text(moved));
        }
      }
      if (out.size() >= out.capacity()) return GROUP_FAILED;
      out.pushstr(tok);
      run = true;
      continue;
    }
    if (out.size() >= out.capacity()) return GROUP_FAILED;
    out.pushstr(tok);
    if (!continues_run(tok)) run = false;
  }

  // Join; a leading minus gets a 0 in front; each '+' or '-' closes the
  // groups opened before it.
  std::string result;
  result.reserve(text->size() + 8);
  int open = 0;
  bool first = true;
  for (int32_t k = 0; k < out.size(); k++) {
    const std::string& tok = *out.item(k);
    char kind = kind_of(tok);
    std::string_view s = text_of(tok);
    if (first && kind != K_BLANK) {
      first = false;
      if (s == "-" || (s.size() > 1 && s[0] == '-' && (is_alnum(s[1]) || s[1] == '('))) result += '0';
    }
    if (is_additive(tok)) {
      result.append(static_cast<size_t>(open), ')');
      open = 0;
    }
    if (kind == K_INSERTED) open++;
    result.append(s);
  }
  result.append(static_cast<size_t>(open), ')');
  *text = std::move(result);
  return GROUP_OK;
}

}  // namespace

size_t expr_match_close(std::string_view t, size_t open, char opener, char closer, const uint32_t* skip) {
  int depth = 0;
  for (size_t i = open; i < t.size(); i++) {
    if (skip && skip[i]) continue;
    char c = t[i];
    // A backslash hides the next character, except inside parentheses.
    if (c == '\\' && opener != '(') {
      i++;
      continue;
    }
    if (c == opener) {
      depth++;
    } else if (c == closer) {
      if (--depth == 0) return i;
    }
  }
  return std::string_view::npos;
}

int group_expression(std::string* text) { return group_text(text, 0); }
