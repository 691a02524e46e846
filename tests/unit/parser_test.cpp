// Token streams of the script parser.
#include <gtest/gtest.h>

#include <string>

#include "interp/parser.h"

namespace {

// "TYPE:text" for each token up to and including PT_EOF; "ERR" on a parse
// error.
std::string tokens(const std::string& text) {
  Parser ps;
  parser_init(&ps, text.data(), text.size());
  std::string out;
  // The cap of 200 calls keeps a parser that fails to reach PT_EOF from hanging the test; such a
  // stream comes back ending in " ...".
  for (int guard = 0; guard < 200; guard++) {
    // A nonzero return means a parse error. Tokens gathered so far stay in front of ERR, so "x {*}
    // y" yields "ESC:x sep ERR".
    if (parser_next(&ps)) return out + (out.empty() ? "" : " ") + "ERR";
    if (!out.empty()) out += " ";
    out += ps.type == PT_EXPAND ? "expand" : kTokenShortNames[ps.type];
    if (ps.type != PT_EOF && ps.type != PT_EOL && ps.type != PT_SEP) {
      out += ":";
      // end points at the last character, not past it, hence the + 1. A token with no text has end
      // before start and prints nothing after the colon, as in "expand:".
      if (ps.end >= ps.start) out.append(ps.start, static_cast<size_t>(ps.end - ps.start + 1));
      if (ps.type == PT_VAR && ps.has_subscript)
        out += "(" + std::string(ps.subscript_start, ps.subscript_length) + ")";
    }
    if (ps.type == PT_EOF) return out;
  }
  return out + " ...";
}

struct TokenCase {
  const char* text;
  const char* expected;
};

class ParserTokens : public testing::TestWithParam<TokenCase> {};

TEST_P(ParserTokens, Stream) { EXPECT_EQ(tokens(GetParam().text), GetParam().expected) << GetParam().text; }

INSTANTIATE_TEST_SUITE_P(
    Table, ParserTokens,
    testing::Values(TokenCase{"set a 1;set b 2", "ESC:set sep ESC:a sep ESC:1 EOL ESC:set sep ESC:b sep ESC:2 EOL EOF"},
                    TokenCase{"", "EOF"}, TokenCase{"\t# comment; still\nputs x", "EOL EOL ESC:puts sep ESC:x EOL EOF"},
                    TokenCase{"puts a #b", "ESC:puts sep ESC:a sep ESC:#b EOL EOF"},
                    TokenCase{"puts ${a b}", "ESC:puts sep var:{a b} EOL EOF"},
                    TokenCase{"puts $a{b}", "ESC:puts sep var:a{b} EOL EOF"},
                    TokenCase{"puts $a(x y)", "ESC:puts sep var:a(x y) EOL EOF"},
                    TokenCase{"puts $a(x y", "ESC:puts sep var:a ESC:(x sep ESC:y EOL EOF"},
                    TokenCase{"puts $ x", "ESC:puts sep str:$ sep ESC:x EOL EOF"},
                    TokenCase{"puts [puts {]}]", "ESC:puts sep cmd:puts {]} EOL EOF"},
                    TokenCase{"abc\"d e\" f", "ESC:abc\"d e sep ESC:f EOL EOF"}, TokenCase{"x {*} y", "ESC:x sep ERR"},
                    TokenCase{"x {*}$list", "ESC:x sep expand: var:list EOL EOF"},
                    TokenCase{"x (\"a b\")", "ESC:x sep ESC:(\"a b\" ESC:) EOL EOF"},
                    TokenCase{"puts $(", "ESC:puts sep ERR"}, TokenCase{"puts ${abc", "ESC:puts sep ERR"},
                    TokenCase{"puts $$x", "ESC:puts sep var:$x EOL EOF"},
                    TokenCase{"puts $::g", "ESC:puts sep var:::g EOL EOF"},
                    TokenCase{"puts \"a $b c\"", "ESC:puts sep ESC:a  var:b ESC: c EOL EOF"},
                    TokenCase{"puts {a {b} \"}\"}", "ESC:puts sep str:a {b} \"}\" EOL EOF"},
                    TokenCase{"a\\ b c", "ESC:a\\ b sep ESC:c EOL EOF"},
                    TokenCase{"set x [a [b] c]d", "ESC:set sep ESC:x sep cmd:a [b] c ESC:d EOL EOF"}));

}  // namespace
