// The script parser: splits script text into tokens one call at a time. It
// never allocates and never copies; a token is a pair of positions into the
// caller's text and a type.
#pragma once

#include <cstddef>

enum TokenType : int {
  PT_ESC = 0,
  PT_STR = 1,
  PT_CMD = 2,
  PT_VAR = 3,
  PT_SEP = 4,
  PT_EOL = 5,
  PT_EOF = 6,
  PT_FLOAT = 7,
  PT_NONE = 8,
  PT_EXPAND = 9,
  PT_UNKNOWN = 10,
};

extern const char* const kTokenNames[11];
extern const char* const kTokenShortNames[10];

struct Parser {
  const char* text = nullptr;
  const char* p = nullptr;
  size_t len = 0;
  const char* start = nullptr;
  const char* end = nullptr;  // inclusive; empty token when end < start
  int type = PT_EOL;
  int insidequote = 0;
  int has_subscript = 0;
  const char* subscript_start = nullptr;
  const char* subscript_end = nullptr;
  size_t subscript_length = 0;
};

void parser_init(Parser* ps, const char* text, size_t length);
// 0 with the next token described by the state, or 1 for a parse error.
int parser_next(Parser* ps);
