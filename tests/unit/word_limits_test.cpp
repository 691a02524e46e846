// The word limits of the command rows: each row's usage line is the help
// file's, the fewest words a row takes (and the most, where the row has an
// upper limit) agree with what its usage line says, and dispatch answers a count outside them with the
// argument-count report before the handler runs.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "commands/commands.h"
#include "interp/errors.h"
#include "interp/eval.h"
#include "interp/help_file.h"
#include "interp/interp.h"
#include "interp/vars.h"
#include "platform/console.h"
#include "platform/paths.h"
#include "session/register_all.h"
#include "session/session.h"

namespace {

// Words of a usage line: blanks separate them, except inside braces and
// inside an optional group ?...?, which is one word here.
std::vector<std::string> usage_words(std::string_view u) {
  std::vector<std::string> out;
  std::string cur;
  int braces = 0;
  bool in_option = false;
  for (char c : u) {
    if (c == '{') braces++;
    if (c == '}') braces--;
    if (c == '?' && braces == 0) {
      if (!in_option && cur.empty()) {
        in_option = true;
      } else if (in_option) {
        in_option = false;
      }
    }
    if (c == ' ' && braces == 0 && !in_option) {
      if (!cur.empty()) out.push_back(cur);
      cur.clear();
      continue;
    }
    cur.push_back(c);
  }
  if (!cur.empty()) out.push_back(cur);
  return out;
}

struct Limits {
  int min = 0;
  int max = 0;  // kAnyWords: no limit
};

// The counts a usage line gives, word 0 counted: a plain word is one word, an
// optional group adds at most its words, "..." (alone, or inside a group)
// lifts the upper limit.
Limits usage_limits(std::string_view usage) {
  Limits l{1, 1};
  // Word 0, the command name, is counted already (a name may itself be "?").
  size_t blank = usage.find(' ');
  usage = blank == std::string_view::npos ? std::string_view() : usage.substr(blank + 1);
  auto add_max = [&](int n) {
    if (l.max != kAnyWords) l.max += n;
  };
  for (const std::string& w : usage_words(usage)) {
    if (w.size() >= 2 && w.front() == '?' && w.back() == '?') {
      if (w.find("...") != std::string::npos) {
        l.max = kAnyWords;
        continue;
      }
      // An optional group may itself hold optional parts; each counts at
      // most once.
      int inner = 0;
      std::string body = w.substr(1, w.size() - 2);
      for (const std::string& part : usage_words(body)) {
        (void)part;
        inner++;
      }
      add_max(inner);
      continue;
    }
    if (w == "..." || w.ends_with("...")) {
      l.max = kAnyWords;
      continue;
    }
    l.min++;
    add_max(1);
  }
  return l;
}

std::map<std::string, HelpTopic> help_topics() {
  std::vector<HelpTopic> topics;
  std::string dir = paths::program_dir();
  read_help_file((dir.empty() ? std::string() : dir + "/") + kHelpFileName, &topics);
  std::map<std::string, HelpTopic> by_name;
  for (HelpTopic& t : topics) by_name[t.name] = t;
  return by_name;
}

// Rows whose limits differ from the plain reading of their usage line, and
// why. A row missing here whose limits differ is a wrong limit.
const std::map<std::string_view, std::string_view> kLimitNotes = {
    {"->", "its argument-count report names struct item, so the handler checks the count itself"},
    {"assert", "a disabled assertion does nothing whatever its words: the count is checked after that"},
    {"info", "alone it prints its report; each form has its own limits in the info table"},
    {"lpush",
     "the four queue commands share a handler that tells them apart by its command word; lpush alone needs the value"},
    {"loop", "the counted forms take 3 or 4 words, the variable form at least 5: the handler tells them apart"},
};

TEST(WordLimits, RowsAgreeWithTheirUsageLines) {
  const auto topics = help_topics();
  ASSERT_FALSE(topics.empty()) << "help file not found beside the test program";
  std::string wrong;
  for (const CommandFamily* fam : builtin_families())
    for (size_t i = 0; i < fam->count; i++) {
      const CommandDef& d = fam->defs[i];
      if (!d.handler) continue;
      auto t = topics.find(d.name);
      ASSERT_NE(t, topics.end()) << d.name << " has no help topic";
      ASSERT_NE(d.usage, nullptr) << d.name;
      EXPECT_EQ(std::string_view(d.usage), t->second.words) << d.name;
      // Words past the ones a command reads are ignored by most commands, so
      // only a row that has an upper limit is held to its usage line's.
      // The names this version does not provide answer so whatever their
      // words.
      if (fam == &kFamilyUnavailable) continue;
      Limits want = usage_limits(d.usage);
      bool differs = want.min != d.min_words || (d.max_words != kAnyWords && want.max != d.max_words);
      if (differs && !kLimitNotes.count(d.name))
        wrong += " " + std::string(d.name) + " (row " + std::to_string(d.min_words) + ".." +
                 std::to_string(d.max_words) + ", usage " + std::to_string(want.min) + ".." + std::to_string(want.max) +
                 ")";
    }
  EXPECT_EQ(wrong, "") << "rows whose limits differ from their usage lines:" << wrong;
}

TEST(WordLimits, CountsOutsideTheRowGetTheArgumentCountReport) {
  con::test::reset(80, 25);
  Interp* interp = session_create_empty();
  interp->sw.autoexec = false;
  for (const CommandFamily* fam : builtin_families())
    for (size_t i = 0; i < fam->count; i++) {
      const CommandDef& d = fam->defs[i];
      if (!d.handler) continue;
      std::vector<int> counts;
      if (d.min_words > 1) counts.push_back(d.min_words - 1);
      if (d.max_words != kAnyWords) counts.push_back(d.max_words + 1);
      for (int n : counts) {
        std::string script = std::string("\"") + d.name + "\"";
        for (int k = 1; k < n; k++) script += " w";
        set_var(interp, "::errorCode", "");
        con::test::take_output();
        int code = eval(interp, script);
        std::string out = con::test::take_output();
        EXPECT_EQ(code, RC_STOP) << d.name << " with " << n << " words";
        EXPECT_NE(out.find("Wrong number of args (" + std::to_string(n) + ") for '" + d.name + "'"), std::string::npos)
            << d.name << " with " << n << " words:\n"
            << out;
        Var* ec = get_var(interp, "::errorCode");
        EXPECT_TRUE(ec && ec->value == "6") << d.name;
      }
    }
  interp_destroy(interp);
  delete interp;
  con::test::release();
}

}  // namespace
