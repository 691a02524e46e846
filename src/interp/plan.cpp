// Compiling a script: tokens from the parser, words and commands from the
// tokens, the literal parts as values.
#include "interp/plan.h"

#include <cstring>

#include "interp/parser.h"
#include "support/numbers.h"

namespace evalplan {

namespace {

// The kind of a word from its tokens.
void classify(Script* s, Word& w) {
  const char* base = s->text.data();
  if (w.ntok != 1) return;
  const Tok& t = s->toks[w.tok];
  if ((t.type == PT_ESC || t.type == PT_STR) && t.late) {
    w.kind = WK_LATE;
    w.text = base + t.start;
    w.len = t.len;
  } else if (t.type == PT_ESC || t.type == PT_STR) {
    w.kind = WK_LIT;
    w.value = &s->lits[t.lit_off];
    w.text = w.value->c_str();
    w.len = t.len;
    w.int_ok = read_plain_int(std::string_view(w.text, w.len), &w.ival);
  } else if (t.type == PT_VAR && !t.has_sub && t.len > 0 && base[t.start] != '$' && base[t.start] != '{') {
    w.kind = WK_VAR;
    w.text = base + t.start;
    w.len = t.len;
  } else if (t.type == PT_CMD) {
    w.kind = WK_CMD;
    w.text = base + t.start;
    w.len = t.len;
  }
}

// Split the tokens into commands and words. A word starts at a token that
// follows a separator or the end of a command; an expansion prefix belongs
// to the word after it.
void plan(Script* s) {
  const size_t ntoks = s->toks.size();
  const char* base = s->text.data();
  uint32_t line = 1;
  uint32_t line_pos = 0;  // newlines counted up to here
  auto line_at = [&](uint32_t pos) {
    for (; line_pos < pos && line_pos < s->text.size(); line_pos++)
      if (base[line_pos] == '\n') line++;
    return line;
  };
  Command cur;
  bool in_cmd = false;
  int prev = PT_EOL;
  auto finish = [&](bool complete) {
    if (!in_cmd) return;
    cur.complete = complete;
    cur.nwords = static_cast<uint32_t>(s->words.size()) - cur.first_word;
    cur.simple = true;
    cur.literal = true;
    for (uint32_t i = 0; i < cur.nwords; i++) {
      classify(s, s->words[cur.first_word + i]);
      uint8_t k = s->words[cur.first_word + i].kind;
      if (k != WK_LIT && k != WK_VAR) cur.simple = false;
      if (k != WK_LIT) cur.literal = false;
    }
    const Word& w0 = s->words[cur.first_word];
    cur.cached = w0.kind == WK_LIT && s->toks[w0.tok].literal;
    // A word 0 with the global prefix runs its command in the global frame:
    // only the dispatch does that.
    if (w0.kind == WK_LIT && w0.len >= 2 && w0.text[0] == ':' && w0.text[1] == ':') cur.simple = false;
    s->cmds.push_back(cur);
    in_cmd = false;
  };
  for (size_t k = 0; k < ntoks; k++) {
    const Tok& t = s->toks[k];
    int type = t.type;
    if (type == PT_EOF) break;
    if (type == PT_EOL) {
      finish(true);
      prev = PT_EOL;
      continue;
    }
    if (type == PT_SEP) {
      prev = PT_SEP;
      continue;
    }
    bool new_word = prev == PT_SEP || prev == PT_EOL || prev == PT_EXPAND;
    bool is_expand = type == PT_EXPAND && !(t.start < s->text.size() && base[t.start] == '"');
    if (new_word && prev != PT_EXPAND) {
      if (!in_cmd) {
        cur = Command{};
        cur.first_word = static_cast<uint32_t>(s->words.size());
        cur.line = line_at(t.start);
        in_cmd = true;
      }
      Word w;
      w.tok = static_cast<uint32_t>(k);
      w.ntok = 1;
      s->words.push_back(w);
    } else {
      s->words.back().ntok++;
    }
    prev = is_expand ? PT_EXPAND : type;
  }
  // Commands cut short by a parse error still substitute their words.
  finish(false);
}

}  // namespace

Script* compile(std::string_view text, bool borrow) {
  Script* s = new Script;
  if (borrow) {
    s->text = text;
  } else {
    s->own_text.assign(text.data(), text.size());
    s->text = s->own_text;
  }
  const char* base = s->text.data();
  // Words reach their commands as terminated texts, so a NUL byte would cut
  // the script where it stands: such a text is refused whole.
  if (const void* nul = memchr(base, 0, s->text.size())) {
    s->parse_error = s->has_nul = true;
    s->error_start = static_cast<uint32_t>(static_cast<const char*>(nul) - base);
    return s;
  }
  Parser ps;
  parser_init(&ps, base, s->text.size());
  for (;;) {
    if (parser_next(&ps)) {
      s->parse_error = true;
      s->error_start = static_cast<uint32_t>((ps.start ? ps.start : ps.p) - base);
      break;
    }
    Tok t{};
    t.type = static_cast<uint8_t>(ps.type);
    t.start = static_cast<uint32_t>(ps.start - base);
    t.len = ps.end >= ps.start ? static_cast<uint32_t>(ps.end - ps.start + 1) : 0;
    if (ps.type == PT_VAR && ps.has_subscript) {
      t.has_sub = true;
      t.sub_start = static_cast<uint32_t>(ps.subscript_start - base);
      t.sub_len = static_cast<uint32_t>(ps.subscript_length);
      // A "." right after the subscript names a struct member.
      if (ps.len > 0 && *ps.p == '.') {
        const char* q = ps.p + 1;
        const char* e = base + s->text.size();
        while (q < e && !strchr(" \r\n\\\"", *q)) q++;
        t.member_start = static_cast<uint32_t>(ps.p + 1 - base);
        t.member_len = static_cast<uint32_t>(q - (ps.p + 1));
        size_t skip = static_cast<size_t>(q - ps.p);
        ps.p += skip;
        ps.len -= skip;
      }
    }
    if (ps.type == PT_STR) t.literal = true;
    if (ps.type == PT_ESC) t.literal = memchr(base + t.start, '\\', t.len) == nullptr;
    if ((ps.type == PT_STR || ps.type == PT_ESC) && t.len > kLateLit) {
      t.late = true;
      t.lit_off = kNoCopy;
    } else if (ps.type == PT_STR || ps.type == PT_ESC) {
      t.lit_off = static_cast<uint32_t>(s->lits.size());
      s->lits.emplace_back(std::string_view(base + t.start, t.len));
    }
    s->toks.push_back(t);
    if (ps.type == PT_EOF) break;
  }
  plan(s);
  return s;
}

// The value of late literal part `tok`, made on first use and kept with
// the script.
const Text* late_copy(const Script& cs, uint32_t tok) {
  Script& s = const_cast<Script&>(cs);
  Tok& t = s.toks[tok];
  if (t.lit_off == kNoCopy) {
    s.late.emplace_back(s.text.substr(t.start, t.len));
    t.lit_off = static_cast<uint32_t>(s.late.size() - 1);
  }
  return &s.late[t.lit_off];
}

long line_at(const Script& s, size_t offset) {
  if (offset > s.text.size()) offset = s.text.size();
  long line = 1;
  for (size_t i = 0; i < offset; i++)
    if (s.text[i] == '\n') line++;
  return line;
}

// The offset in the script's text of a pointer into its text or into the
// copy of one of its literal word parts; false for any other pointer.
bool offset_in_script(const Script& s, const char* p, size_t* offset) {
  const char* text = s.text.data();
  if (p >= text && p <= text + s.text.size()) {
    *offset = static_cast<size_t>(p - text);
    return true;
  }
  for (const Tok& t : s.toks) {
    if ((t.type != PT_STR && t.type != PT_ESC) || t.lit_off == kNoCopy) continue;
    const Text& c = t.late ? s.late[t.lit_off] : s.lits[t.lit_off];
    if (!c.empty() && p >= c.data() && p <= c.data() + c.size()) {
      *offset = t.start + static_cast<size_t>(p - c.data());
      return true;
    }
  }
  return false;
}

}  // namespace evalplan
