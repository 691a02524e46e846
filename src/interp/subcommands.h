// Subcommands of an ensemble (`array`, `dict`, `string`, `info`, `file`,
// `stack`, ...): one row type, one table sorted when it is compiled, one
// lookup by binary search, and the one comparison of a word with a name.
//
// A family writes its rows in any order:
//   constexpr SubcommandTable kSubs = make_subcommands<SubFn>({
//       {"create", sub_create, 4, 4},
//       {"push", sub_push, 4, kAnyWords},
//   });
// and dispatches with
//   const auto* row = kSubs.find(args.view(1));
//   if (!row) return fail(interp, "%s: Unknown argument '%s'", ...);
//   if (int code; !words_fit(interp, args, *row, &code)) return code;
//   return row->fn(interp, args, ...);
#pragma once

#include <string_view>

#include "interp/errors.h"
#include "interp/interp.h"
#include "support/subcommand_table.h"

// name_is (support/subcommand_table.h) for a word that is a value: a
// number whose text is not written yet is compared without writing it when the name cannot be a number's
// text (any character but a digit or "-"), as for every option name.
inline bool name_is(const Text& word, std::string_view name, NameCase rule = NameCase::exact) {
  if (word.text_pending())
    for (char c : name)
      if (c != '-' && (c < '0' || c > '9')) return false;
  return name_is(std::string_view(word), name, rule);
}

// The row's word limits, checked as dispatch checks a command's row. False
// when the count lies outside them: *code is then what the argument-count
// check gave (stop, or the code of the help it showed for "/?" and
// "--help") and the subcommand must not run. Every ensemble checks its
// subcommands' counts here.
template <class Fn>
bool words_fit(Interp* interp, Words args, const SubcommandDef<Fn>& row, int* code) {
  if (row.takes(args.size())) return true;
  *code = arg_check(interp, args);
  return false;
}

// True when `word` is one of the words args[from] .. args[args.size() - 1],
// each compared whole and exactly (option words).
inline bool has_option(Words args, int from, std::string_view word) {
  for (int i = from; i < args.size(); i++)
    if (name_is(args[i], word)) return true;
  return false;
}
