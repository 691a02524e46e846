/*
 * Expands script text in one pass from left to right, replacing $name, ${name} and [command] and
 * copying other bytes as they stand. subst_text finds the extent of each piece; resolve_reference
 * turns a variable reference into its value, and bracketed text goes to eval, whose result is read
 * from the interpreter. Inserted values are not scanned again. A failed reference or command stops
 * the pass with false, leaving in the output what was built so far.
 */
#include "interp/subst.h"

#include <cctype>

#include "interp/arrays.h"
#include "interp/errors.h"
#include "interp/eval.h"
#include "interp/vars.h"
#include "support/brackets.h"

namespace {

// Parentheses and the dot belong to a reference, so $a(1) is taken whole. A $ does not, so a chain
// of them needs the braced form.
bool ref_byte(char c) {
  return isalnum(static_cast<unsigned char>(c)) || c == '\t' || c == ':' || c == '&' || c == '_' || c == '.' ||
         c == '(' || c == ')';
}

}  // namespace

bool resolve_reference(Interp* interp, std::string_view ref, std::string* out) {
  if (ref.size() >= 2 && ref.front() == '{' && ref.back() == '}')
    return resolve_reference(interp, ref.substr(1, ref.size() - 2), out);
  // Each leading $ adds one more lookup by value: for $x, where x holds y, the name x is read
  // first and the loop at the end then reads y.
  size_t dollars = 0;
  while (dollars < ref.size() && ref[dollars] == '$') dollars++;
  std::string name(ref.substr(dollars));
  std::string value;
  size_t open = name.find('(');
  // Splits a(b) into array a and element b; an opening parenthesis at the very start makes it a
  // plain name.
  if (open != std::string::npos && open > 0 && name.back() == ')') {
    if (!array_get_element(interp, std::string_view(name).substr(0, open),
                           std::string_view(name).substr(open + 1, name.size() - open - 2), &value))
      return false;
  } else {
    Var* v = get_var(interp, name, -1);
    if (!v) return false;
    // Members and dictionaries read through their kinds' rows.
    const VarKindOps& ops = interp->var_ops[v->kind >= 0 && v->kind < VK_COUNT ? v->kind : VK_AUTO];
    if (v->kind == VK_FIELD && ops.read) {
      if (ops.read(interp, v, name, &value) != RC_OK) return false;
    } else if (v->kind == VK_DICTIONARY && ops.text_form) {
      ops.text_form(interp, v, &value);
    } else {
      value = v->kind == VK_STRUCT ? std::string("<struct>") : v->value.str();
    }
  }
  for (size_t i = 0; i < dollars; i++) {
    Var* v = get_var(interp, value, -1);
    if (!v) return false;
    value = v->value;
  }
  *out = std::move(value);
  return true;
}

bool subst_text(Interp* interp, std::string_view text, const SubstOptions& opts, std::string* out) {
  out->clear();
  size_t i = 0, n = text.size();
  while (i < n) {
    char c = text[i];
    if (opts.variables && c == '$' && i + 1 < n) {
      if (text[i + 1] == '{') {
        size_t j = matching_close(text, i + 1, '}');
        if (j == std::string_view::npos) {
          out->push_back(c);
          i++;
          continue;
        }
        // Skips the $ and the opening brace: for ${ab} at 0, j is 4 and the reference is the 2
        // bytes ab.
        std::string_view ref = text.substr(i + 2, j - i - 2);
        std::string value;
        if (!resolve_reference(interp, ref, &value)) {
          report_error(interp, "%s: Variable '%.*s' not found at level %i in '%s'\r\n", "subst", (int)ref.size(),
                       ref.data(), cur_level(interp), proc_name(interp));
          return false;
        }
        if (opts.unescape_braced) unescape(value);
        *out += value;
        i = j + 1;
        continue;
      }
      size_t j = i + 1;
      while (j < n && ref_byte(text[j])) j++;
      if (j > i + 1) {
        std::string_view ref = text.substr(i + 1, j - i - 1);
        std::string value;
        if (!resolve_reference(interp, ref, &value)) {
          fail(interp, "%s: Variable '%.*s' not found", "subst", (int)ref.size(), ref.data());
          return false;
        }
        // Values of unbraced references are always unescaped; braced ones only when the options
        // ask for it.
        unescape(value);
        *out += value;
        i = j;
        continue;
      }
    }
    if (opts.commands && c == '[' && (i == 0 || text[i - 1] != '\\')) {
      size_t j = matching_close(text, i, ']');
      // An empty [] has only 2 bytes and is copied as text, as is a bracket without its close.
      if (j != std::string_view::npos && j - i + 1 >= 3) {
        std::string script(text.substr(i + 1, j - i - 1));
        int code = eval(interp, script, false);
        if (code != RC_OK && code != RC_RETURN && code != RC_CONTINUE) return false;
        *out += interp->result;
        i = j + 1;
        continue;
      }
    }
    out->push_back(c);
    i++;
  }
  return true;
}
