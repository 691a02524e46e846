// The prefix translator: infix text into nested bracketed prefix commands.
//
// The text is read from left to right, alternating between operands and
// operators. Operands and operators go onto a token stack so that the
// stack holds them in postfix order: an operand is slipped under the
// operator on top, an operator goes on top. The postfix tokens are then
// folded into "[op A B]" texts on an operand stack. A result made only of
// constants is run once (constant folding) and replaced by its value.
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "expr/expr.h"
#include "interp/errors.h"
#include "interp/eval.h"
#include "platform/console.h"
#include "support/pair_list.h"
#include "support/stack.h"

namespace {

// The top text of a stack, removed (empty when there is none).
std::string pop_text(Stack& st) {
  std::optional<std::string> v = st.popstr();
  return v ? std::move(*v) : std::string();
}

// This one limit serves three things: the postfix tokens of one translation, the operands while
// folding, and the '!' and '~' marks waiting for an operand.
constexpr int32_t kStackCapacity = 1000;
// Comma pieces, parentheses, call arguments and ternary branches each recurse into translate with
// depth + 1, so this bounds the native stack a text can use.
constexpr int kMaxDepth = 1000;
constexpr long kPosTranslate = 3301;
constexpr long kPosFold = 3302;

inline bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
inline bool is_digit(char c) { return c >= '0' && c <= '9'; }
inline bool is_alnum(char c) { return is_alpha(c) || is_digit(c); }
inline bool is_blank(char c) { return c == ' ' || c == '\t'; }
inline bool is_word_char(char c) { return is_alnum(c) || c == '.' || c == '$' || c == ':' || c == '_'; }

bool verbose(const Interp* interp) { return interp && (interp->sw.error_echo || interp->sw.debug); }

// Skip a group starting at t[i] (bracket, brace, parenthesis or double
// quote); returns the position of its last character.
size_t skip_group(std::string_view t, size_t i) {
  size_t close = std::string_view::npos;
  switch (t[i]) {
    case '[': close = expr_match_close(t, i, '[', ']'); break;
    case '{': close = expr_match_close(t, i, '{', '}'); break;
    case '(': close = expr_match_close(t, i, '(', ')'); break;
    case '"':
      for (size_t j = i + 1; j < t.size(); j++) {
        // The character after a backslash is passed over, so an escaped quote does not close the
        // string.
        if (t[j] == '\\') {
          j++;
        } else if (t[j] == '"') {
          close = j;
          break;
        }
      }
      break;
    default: return i;
  }
  // An unclosed group counts as reaching the end of the text, so a caller that steps past the
  // returned position simply finishes its loop.
  return close == std::string_view::npos ? t.size() - 1 : close;
}

// Commas that separate whole pieces: outside parentheses, brackets, braces
// and double quotes.
std::vector<size_t> top_level_commas(std::string_view t) {
  std::vector<size_t> at;
  for (size_t i = 0; i < t.size(); i++) {
    char c = t[i];
    if (c == '\\') {
      i++;
    } else if (c == '(' || c == '[' || c == '{' || c == '"') {
      i = skip_group(t, i);
    } else if (c == ',') {
      at.push_back(i);
    }
  }
  return at;
}

// Characters a constant translation may hold.
bool foldable(const Interp* interp, std::string_view t) {
  // Letters, '$' and quotes are absent, so a variable, a name or a word operator such as "eq"
  // blocks folding: "[+ 1 2]" passes, "[+ $x 2]" stops at the '$'.
  static const char kAllowed[] = "0123456789.+-/\\*^()[]~!&|%<>=? \t";
  for (size_t i = 0; i < t.size(); i++) {
    char c = t[i];
    // strchr also finds the terminating zero of kAllowed, so a zero byte in the text has to be
    // ruled out first.
    if (c != '\0' && strchr(kAllowed, c)) continue;
    // The word "funct" is let through only when blanks and the name of a known function follow;
    // the arguments after the name are then checked like other text.
    if (t.substr(i, 5) == "funct" && i + 5 < t.size() && is_blank(t[i + 5])) {
      size_t j = i + 5;
      while (j < t.size() && is_blank(t[j])) j++;
      size_t k = j;
      while (k < t.size() && (is_alnum(t[k]) || t[k] == '_')) k++;
      if (k > j && expr_has_function(interp, t.substr(j, k - j))) {
        // The loop's own increment moves on to the character just after the name.
        i = k - 1;
        continue;
      }
    }
    return false;
  }
  return true;
}

void print_if_verbose(Interp* interp, const char* text) {
  if (verbose(interp)) con::write(text);
}

int translate(Interp* interp, std::string_view t, std::string* out, const PairList* defs, int depth);

// Postfix tokens to the prefix text.
int to_prefix(Interp* interp, const Stack& toks, std::string* out) {
  Stack operands(kStackCapacity, true);
  for (int32_t k = 0; k < toks.size(); k++) {
    const std::string& tok = *toks.item(k);
    // Operators were stored with a leading ':' by push_operator; a token without it, or a lone
    // ':', is an operand.
    if (tok.size() < 2 || tok[0] != ':') {
      if (operands.size() >= operands.capacity()) return 1;
      operands.pushstr(tok);
      continue;
    }
    std::string_view op = std::string_view(tok).substr(1);
    int arity = operator_arity(op);
    if (arity < 1 || arity > 3) {
      print_if_verbose(interp, "decompose_expression: Unknown arity");
      return 1;
    }
    if (operands.size() < arity) {
      print_if_verbose(interp, "decompose_expression: Mismatched arguments");
      return 1;
    }
    // Operands come off in reverse order, so the first one popped is written last. For "c ? x : y"
    // the tokens are c, x, y, ":?"; the pops give y, x, c and the text becomes "[? c x y]".
    std::string b = pop_text(operands);
    std::string cmd = "[";
    cmd.append(op);
    cmd += ' ';
    if (arity == 1) {
      cmd += b;
    } else {
      std::string a = pop_text(operands);
      if (arity == 3) {
        cmd += pop_text(operands);
        cmd += ' ';
      }
      cmd += a;
      cmd += ' ';
      cmd += b;
    }
    cmd += ']';
    operands.pushstr(cmd);
  }
  if (operands.is_empty()) {
    print_if_verbose(interp, "decompose_expression: Not enough args");
    return 1;
  }
  out->clear();
  // Several operands may remain when no operator joined them; they are written side by side with
  // blanks between, in the order they were read.
  for (int32_t k = 0; k < operands.size(); k++) {
    if (k && !(out->size() && out->back() == '[')) *out += ' ';
    *out += *operands.item(k);
  }
  return 0;
}

// Splits at the given commas and joins the translated pieces with blanks, which turns the
// arguments of a call into separate words. Empty pieces leave no trace: "$a,,$b" gives "$a $b".
int translate_pieces(Interp* interp, std::string_view t, const std::vector<size_t>& commas, std::string* out,
                     const PairList* defs, int depth) {
  out->clear();
  size_t from = 0;
  // There is one piece more than there are commas; the last runs to the end of the text, and is
  // empty after a trailing comma.
  for (size_t k = 0; k <= commas.size(); k++) {
    size_t to = k < commas.size() ? commas[k] : t.size();
    std::string piece;
    if (translate(interp, t.substr(from, to - from), &piece, defs, depth + 1) != 0) return 1;
    if (!piece.empty()) {
      if (!out->empty()) *out += ' ';
      *out += piece;
    }
    from = to + 1;
  }
  return 0;
}

int translate(Interp* interp, std::string_view t, std::string* out, const PairList* defs, int depth) {
  out->clear();
  if (depth > kMaxDepth) return 1;
  if (t.empty()) return 0;
  std::vector<size_t> commas = top_level_commas(t);
  if (!commas.empty()) return translate_pieces(interp, t, commas, out, defs, depth);
  if (t.size() >= 2 && t.front() == '"' && t.back() == '"') t = t.substr(1, t.size() - 2);

  Stack toks(kStackCapacity, true);
  bool full = false;
  // Prefix '!' and '~' written before an operand apply to that operand.
  std::string prefixes;
  auto push_operand = [&](std::string s) {
    if (s.empty()) return;
    while (!prefixes.empty()) {
      s = std::string("[") + prefixes.back() + ' ' + s + ']';
      prefixes.pop_back();
    }
    if (toks.size() + 1 > toks.capacity()) {
      full = true;
      return;
    }
    const std::string* top = toks.peek();
    if (top && top->size() > 1 && (*top)[0] == ':') {
      std::string op = pop_text(toks);
      toks.pushstr(s);
      toks.pushstr(op);
    } else {
      toks.pushstr(s);
    }
  };
  auto push_operator = [&](std::string_view op) {
    if (toks.size() >= toks.capacity()) {
      full = true;
      return;
    }
    std::string s = ":";
    s.append(op);
    toks.pushstr(s);
  };

  size_t n = t.size();
  size_t i = 0;
  bool want_operand = true;
  std::string sub;
  while (i < n && !full) {
    char c = t[i];
    if (is_blank(c)) {
      i++;
      continue;
    }
    if (c == '[' || c == '{') {
      size_t close = expr_match_close(t, i, c, c == '[' ? ']' : '}');
      if (close == std::string_view::npos) return 1;
      push_operand(std::string(t.substr(i, close - i + 1)));
      want_operand = false;
      i = close + 1;
      continue;
    }
    if (c == '(') {
      size_t close = expr_match_close(t, i, '(', ')');
      if (close == std::string_view::npos) return 1;
      if (translate(interp, t.substr(i + 1, close - i - 1), &sub, defs, depth + 1) != 0) return 1;
      push_operand(sub);
      want_operand = false;
      i = close + 1;
      continue;
    }
    if (want_operand) {
      if (is_alpha(c)) {
        size_t j = i;
        while (j < n && (is_alnum(t[j]) || t[j] == '_')) j++;
        if (j < n && t[j] == '(' && expr_has_function(interp, t.substr(i, j - i))) {
          size_t close = expr_match_close(t, j, '(', ')');
          if (close == std::string_view::npos) return 1;
          if (translate(interp, t.substr(j + 1, close - j - 1), &sub, defs, depth + 1) != 0) return 1;
          std::string call = "[funct ";
          call.append(t.substr(i, j - i));
          if (!sub.empty()) {
            call += ' ';
            call += sub;
          }
          call += ']';
          push_operand(call);
          want_operand = false;
          i = close + 1;
          continue;
        }
      }
      if (is_alnum(c) || c == '+' || c == '-' || c == '.' || c == '$' || c == '_') {
        size_t j = i + 1;
        while (j < n) {
          if (t[j - 1] == '$' && t[j] == '{') {
            size_t close = expr_match_close(t, j, '{', '}');
            if (close == std::string_view::npos) return 1;
            j = close + 1;
          } else if (is_word_char(t[j])) {
            j++;
          } else {
            break;
          }
        }
        std::string word(t.substr(c == '+' ? i + 1 : i, c == '+' ? j - i - 1 : j - i));
        if (j < n && t[j] == '(') {
          size_t close = expr_match_close(t, j, '(', ')');
          if (close == std::string_view::npos) return 1;
          std::string_view inside = t.substr(j + 1, close - j - 1);
          if (translate(interp, inside, &sub, defs, depth + 1) != 0) {
            con::write("MPP: Fatal error processing '" + std::string(inside) + "' at line " +
                       std::to_string(kPosTranslate) + " (code 1)\r\n");
            con::write("MPP: Result was '" + sub + "'\r\n");
            return 1;
          }
          word += '(';
          word += sub;
          word += ')';
          j = close + 1;
        }
        push_operand(word);
        want_operand = false;
        i = j;
        continue;
      }
      if (c == '!' || c == '~') {
        if (prefixes.size() >= static_cast<size_t>(kStackCapacity)) return 1;
        prefixes += c;
      }
      i++;  // anything else is skipped (the ternary mark among them)
      continue;
    }
    OpToken op;
    if (read_operator(t, i, &op) && op.start == i) {
      int arity = operator_arity(op.view());
      if (arity == 0) return 1;
      push_operator(op.view());
      i = op.start + op.length;
      if (arity == 3) {
        // The middle part up to its separator and the rest of the text are
        // the two branches, each translated on its own.
        size_t sep = find_ternary_separator(t, i);
        if (sep == std::string_view::npos) return 1;
        std::string other;
        if (translate(interp, t.substr(i, sep - i), &sub, defs, depth + 1) != 0) return 1;
        if (translate(interp, t.substr(sep + 1), &other, defs, depth + 1) != 0) return 1;
        push_operand(sub);
        push_operand(other);
        i = n;
        break;
      }
      want_operand = true;
      continue;
    }
    i++;
  }
  if (full) return 1;
  if (to_prefix(interp, toks, out) != 0) return 1;

  // Without an interpreter folding is on (and reported as impossible below).
  if ((!interp || interp->expr_fold) && !out->empty() && foldable(interp, *out)) {
    if (!interp) {
      char line[128];
      snprintf(line, sizeof line, "DecomposeExpression@%li: FATAL Interpreter not intialised (0x%x)\r\n", kPosFold, 0u);
      con::write(line);
      return 1;
    }
    interp->result.clear();
    int code = eval(interp, *out);
    if (code != RC_OK) {
      report_error(interp, "DecomposeExpression: Error %i: while optimising '%s' (Check /NEO /NES)\r\n", code,
                   out->c_str());
      return 1;
    }
    *out = interp->result;
  }
  return 0;
}

// Translations of `calc` texts: they depend only on the text, the command
// table (folding runs operator commands) and the folding switch.
struct CalcEntry {
  std::string prefix;
  uint64_t epoch;
  bool fold;
};
struct CalcCache : LayerState {
  std::unordered_map<std::string, CalcEntry> entries;
};
constexpr size_t kCalcCacheLimit = 1024;

}  // namespace

size_t find_ternary_separator(std::string_view t, size_t from) {
  // Counts inner '?' marks whose separator is still to come. In "$a ? $b ? 1 : 2 : 3", scanned
  // after the first '?', the second '?' raises it to 1, the first ':' lowers it to 0 and the
  // second ':' is returned.
  int pending = 0;
  for (size_t i = from; i < t.size(); i++) {
    char c = t[i];
    if (c == '\\') {
      i++;
      continue;
    }
    if (c == '(' || c == '[' || c == '{' || c == '"') {
      i = skip_group(t, i);
      continue;
    }
    bool sep = c == kTernaryMark;
    if (c == ':') {
      char before = i > 0 ? t[i - 1] : ' ';
      char after = i + 1 < t.size() ? t[i + 1] : ' ';
      // Colons of a "::" qualifier, as in "$::x" or "a::b", are not separators.
      sep = before != '$' && before != ':' && after != ':';
    }
    if (c == '?') {
      pending++;
    } else if (sep) {
      if (pending == 0) return i;
      pending--;
    }
  }
  return std::string_view::npos;
}

// Does no grouping of its own, unlike compile_calc. After a nonzero return the content of *prefix
// is not a translation: it may be empty or hold the text whose folding failed.
int DecomposeExpression(Interp* interp, std::string_view infix, std::string* prefix, const PairList* defs) {
  return translate(interp, infix, prefix, defs, 0);
}

// Needs an interpreter, since the cache and its validity checks are read from it. Returns GROUP_OK
// or the code of the step that failed; failures are not cached.
int compile_calc(Interp* interp, std::string_view infix, std::string* prefix, const PairList* defs) {
  std::string key(infix);
  auto& calc_cache = layer_state<CalcCache>(interp, LS_EXPR_CALC).entries;
  auto it = calc_cache.find(key);
  if (it != calc_cache.end() && it->second.epoch == interp->cmd_epoch && it->second.fold == interp->expr_fold) {
    *prefix = it->second.prefix;
    return GROUP_OK;
  }
  // Grouping rewrites its argument, so it works on a copy and the cache key stays the text the
  // caller gave.
  std::string grouped = key;
  int rc = group_expression(&grouped);
  if (rc != GROUP_OK) return rc;
  if (DecomposeExpression(interp, grouped, prefix, defs) != 0) return GROUP_UNTRANSLATABLE;
  // A full table is emptied as a whole, which invalidates the iterator found above; it is not used
  // past this point. An outdated entry is replaced by the assignment that follows.
  if (calc_cache.size() >= kCalcCacheLimit) calc_cache.clear();
  calc_cache[key] = CalcEntry{*prefix, interp->cmd_epoch, interp->expr_fold};
  return GROUP_OK;
}
