// Substitution of variable references and of words of several parts.
#include "interp/substitute.h"

#include "interp/arrays.h"
#include "interp/error_site.h"
#include "interp/errors.h"
#include "interp/eval.h"
#include "interp/parser.h"
#include "interp/tokenise.h"
#include "interp/vars.h"
#include "platform/console.h"
#include "support/lists.h"

namespace evalplan {

namespace {

std::string collapse_blanks(std::string_view s, bool lines_as_blanks) {
  std::string out;
  bool in_blank = false;
  for (char c : s) {
    if (lines_as_blanks && (c == '\r' || c == '\n')) c = ' ';
    if (c == ' ' || c == '\t') {
      if (!in_blank) out.push_back(' ');
      in_blank = true;
    } else {
      out.push_back(c);
      in_blank = false;
    }
  }
  return out;
}

// The context of a "No variable" report: the script before the term, the
// term itself highlighted.
void print_var_context(const Script& s, uint32_t tok_start, bool lines_as_blanks) {
  uint32_t from = tok_start > 30 ? tok_start - 30 : 0;
  std::string before = collapse_blanks(std::string_view(s.text).substr(from, tok_start - from), lines_as_blanks);
  con::write(before);
  size_t n = 0;
  std::string_view t = s.text;
  while (tok_start + n < t.size() && n < 31) {
    char c = t[tok_start + n];
    if (c == ' ' || c == '\t' || c == '"') break;
    n++;
  }
  con::set_attribute(0xE0);
  con::write(std::string_view(t).substr(tok_start, n));
  con::reset_colour();
  con::write("'\r\n");
  con::flush();
}

// Look a plain variable name up and give its value.
bool plain_value(Interp* interp, std::string_view name, std::string* out) {
  Var* v = get_var(interp, name, -1);
  if (!v) return false;
  if (v->kind == VK_FIELD) {
    // A struct member held as a variable reads through its kind's row.
    auto read = interp->var_ops[VK_FIELD].read;
    return read && read(interp, v, name, out) == RC_OK;
  }
  if (v->kind == VK_DICTIONARY) {
    // A dictionary reads as its text form.
    out->clear();
    auto text_form = interp->var_ops[VK_DICTIONARY].text_form;
    return !text_form || text_form(interp, v, out);
  }
  *out = v->value;
  return true;
}

// Resolve the subscript text of an array reference in words-only mode.
bool subscript_value(Interp* interp, std::string_view raw, std::string* out) {
  size_t b = 0, e = raw.size();
  while (b < e && (raw[b] == ' ' || raw[b] == '\t')) b++;
  while (e > b && (raw[e - 1] == ' ' || raw[e - 1] == '\t')) e--;
  std::string sub;
  sub.reserve(e - b);
  for (size_t i = b; i < e; i++) {
    if (raw[i] == '\\' && i + 1 < e && raw[i + 1] == ' ') {
      sub.push_back(' ');
      i++;
    } else {
      sub.push_back(raw[i]);
    }
  }
  // A plain subscript needs no evaluation.
  bool plain = !sub.empty();
  for (char c : sub)
    if (c == '$' || c == '[' || c == '\\' || c == '{' || c == '"' || c == ' ' || c == '\t' || c == ';' || c == '\n' ||
        c == '\r' || c == '#') {
      plain = false;
      break;
    }
  if (plain) {
    *out = std::move(sub);
    return true;
  }
  // "$name" of a plain variable reads the value the evaluation would give
  // (the text up to any NUL, as a one-word result), without running it.
  if (sub.size() >= 2 && sub[0] == '$' && interp->eval_budget < 0 && interp->eval_state->depth < kMaxEvalDepth) {
    std::string_view name = std::string_view(sub).substr(1);
    bool simple = true;
    for (char c : name)
      if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_')) {
        simple = false;
        break;
      }
    Var* v = simple ? get_var(interp, name, -1) : nullptr;
    if (v && v->kind != VK_FIELD && v->kind != VK_DICTIONARY) {
      CHECKPOINT(interp);
      std::string_view value = v->value;
      out->assign(value.substr(0, value.find('\0')));
      return !out->empty();
    }
  }
  std::string saved = std::move(interp->result);
  int code = eval(interp, sub, true);
  *out = std::move(interp->result);
  interp->result = std::move(saved);
  return code == RC_OK && !out->empty();
}

// Read name(subscript) for a PT_VAR token with a subscript. Returns a code.
int resolve_array(Interp* interp, std::string_view name, std::string_view raw_sub, std::string_view member,
                  std::string* out) {
  std::string sub;
  if (!subscript_value(interp, raw_sub, &sub)) {
    fail(interp, "eval: Error parsing array subscript '%.*s'", (int)raw_sub.size(), raw_sub.data());
    return RC_ERROR;
  }
  if (!array_get_element(interp, name, sub, out)) {
    fail(interp, "eval: No array item '%.*s(%s)'", (int)name.size(), name.data(), sub.c_str());
    return RC_ERROR;
  }
  if (!member.empty()) {
    // Elements holding structs are read through the struct kind's row.
    auto read_member = interp->var_ops[VK_STRUCT].read_member;
    if (!read_member) {
      fail(interp, "evalResolveArray: Unknown error parsing array");
      return RC_ERROR;
    }
    std::string ref = std::string(name) + "(" + sub + ")." + std::string(member);
    std::string member_text;
    int code = read_member(interp, ref, &member_text);
    if (code != RC_OK) return code;
    *out = std::move(member_text);
  }
  return RC_OK;
}

// A failed reference chain: the report names the missing variable; when the
// preprocessor saw "{*}" in the script it points there instead.
int chain_missing(Interp* interp, const Script& s, const Tok& t, long cp, const char* fmt, std::string_view name,
                  bool with_proc) {
  if (interp->expand_hint_line > 0) {
    uint32_t from = t.start > 30 ? t.start - 30 : 0;
    std::string near = collapse_blanks(std::string_view(s.text).substr(from, 30), true);
    report_error(interp,
                 "(%li) eval: No variable '%.*s' at level %li in %s  near term:'%-.30s'...\r\n\tPossible problem {*} "
                 "was found after line %li\r\n",
                 cp, (int)name.size(), name.data(), (long)cur_level(interp), proc_name(interp), near.c_str(),
                 interp->expand_hint_line);
    return RC_ERROR;
  }
  if (with_proc)
    report_error(interp, fmt, cp, (int)name.size(), name.data(), (long)cur_level(interp), proc_name(interp));
  else
    report_error(interp, fmt, cp, (int)name.size(), name.data(), (long)cur_level(interp));
  return RC_ERROR;
}

// Resolve a reference chain: "{name}" or "$...name" token texts.
int resolve_chain(Interp* interp, const Script& s, const Tok& t, std::string* out) {
  std::string_view text = std::string_view(s.text).substr(t.start, t.len);
  size_t dollars = 0;
  while (dollars < text.size() && text[dollars] == '$') dollars++;
  std::string_view rest = text.substr(dollars);
  std::string value;
  if (!rest.empty() && rest[0] == '{') {
    std::string_view inner = rest.substr(1, rest.size() >= 2 ? rest.size() - 2 : 0);
    if (!plain_value(interp, inner, &value))
      return chain_missing(interp, s, t, 2301, "(%li) eval: No variable reference to '%.*s' at level %li in %s\r\n",
                           inner, true);
  } else if (t.has_sub) {
    std::string_view raw = std::string_view(s.text).substr(t.sub_start, t.sub_len);
    std::string sub;
    if (!subscript_value(interp, raw, &sub) || !array_get_element(interp, rest, sub, &value))
      return chain_missing(interp, s, t, 2302, "(%li) eval: No variable reference to '%.*s' at level %li\r\n", rest,
                           false);
  } else {
    if (!plain_value(interp, rest, &value))
      return chain_missing(interp, s, t, 2303, "(%li) eval: No variable reference to '%.*s' at level %li in %s\r\n",
                           rest, true);
  }
  // Each extra dollar sign dereferences once more.
  for (size_t i = 0; i < dollars; i++) {
    std::string name;
    for (size_t k = 0; k < value.size(); k++) {
      if (value[k] == '\\' && k + 1 < value.size() && value[k + 1] == ' ') {
        name.push_back(' ');
        k++;
      } else {
        name.push_back(value[k]);
      }
    }
    std::string next;
    size_t open = name.find('(');
    bool ok;
    if (open != std::string::npos && open > 0 && name.back() == ')') {
      ok = array_get_element(interp, std::string_view(name).substr(0, open),
                             std::string_view(name).substr(open + 1, name.size() - open - 2), &next);
    } else {
      ok = plain_value(interp, name, &next);
    }
    if (!ok)
      return chain_missing(interp, s, t, 2304, "(%li) eval: No variable reference to '%.*s' at level %li in %s\r\n",
                           name, true);
    value = std::move(next);
  }
  *out = std::move(value);
  return RC_OK;
}

}  // namespace

int subst_var(Interp* interp, const Script& s, const Tok& t, std::string* out) {
  std::string_view text = std::string_view(s.text).substr(t.start, t.len);
  if (!text.empty() && (text[0] == '$' || text[0] == '{')) return resolve_chain(interp, s, t, out);
  if (t.has_sub)
    return resolve_array(interp, text, std::string_view(s.text).substr(t.sub_start, t.sub_len),
                         std::string_view(s.text).substr(t.member_start, t.member_len), out);
  if (plain_value(interp, text, out)) return RC_OK;
  long cp = 2305;
  report_error(interp, "(%li) eval: No variable '%.*s' at level %li in %s near term:\r\n'", cp, (int)text.size(),
               text.data(), (long)cur_level(interp), proc_name(interp));
  if (interp->last_report_printed) {
    print_var_context(s, t.start, false);
    if (interp->expand_hint_line > 0) con::write("Check for problematic {*} operator\r\n");
  }
  return RC_ERROR;
}

int subst_generic(Interp* interp, std::string_view text, const Script& s, const Word& wd, WordList& words) {
  const Tok* toks = s.toks.data();
  int prev = PT_SEP;
  bool expand = false;
  std::string value;
  for (uint32_t k = wd.tok; k < wd.tok + wd.ntok; k++) {
    const Tok& t = toks[k];
    int type = t.type;
    if (type == PT_EXPAND) {
      if (!(t.start < s.text.size() && s.text[t.start] == '"')) {
        expand = true;
        prev = PT_SEP;
        continue;
      }
      type = PT_STR;  // "{*}" before a quoted word is taken as it stands
    }
    std::string_view tt(s.text.data() + t.start, t.len);
    bool new_word = prev == PT_SEP;
    prev = type;
    if (type == PT_ESC && new_word) expand = false;
    if (type == PT_ESC || type == PT_STR) {
      if (new_word && !expand) {
        words.push_ref(t.late ? late_copy(s, k) : &s.lits[t.lit_off]);
        continue;
      }
      if (!new_word) {
        if (words.empty()) words.push();
        words.back().append(tt);
        continue;
      }
      value.assign(tt);
    } else if (type == PT_VAR) {
      // A plain variable inside a word is appended to it directly.
      if (!new_word && !words.empty() && !t.has_sub && !tt.empty() && tt[0] != '$' && tt[0] != '{') {
        Var* v = get_var(interp, tt, -1);
        if (v && v->kind != VK_FIELD && v->kind != VK_DICTIONARY) {
          words.back() += v->value.str();
          continue;
        }
      }
      int c = subst_var(interp, s, t, &value);
      if (c != RC_OK) {
        interp->result.clear();
        if (c == RC_ERROR || c == RC_STOP) note_failure(interp, text, s, t.start, {});
        return c;
      }
    } else {  // PT_CMD
      if (!tt.empty() && tt[0] >= '0' && tt[0] <= '9') {
        value.assign(tt);
      } else {
        int c = eval(interp, tt, false);
        if (c == RC_OK || c == RC_RETURN || c == RC_BREAK) {
          interp->subst_code = c;
          value.assign(interp->result);
        } else {
          if (c == RC_ERROR || c == RC_STOP) note_failure(interp, text, s, t.start, {});
          return c;
        }
      }
    }
    if (!new_word) {
      if (words.empty()) words.push();
      words.back() += value;
      continue;
    }
    if (expand) {
      expand = false;
      interp->result = value;
      interp->subst_code = 0;
      for (std::string& e : list_tokenise(value)) {
        Text& w = words.push();
        if (e.empty())
          w = "{}";
        else
          w.swap(e);
      }
      continue;
    }
    if (value.size() < 64)
      words.push().assign(value);
    else
      words.push().swap(value);
  }
  return RC_OK;
}

}  // namespace evalplan
