// The help file: nuvex.man beside the program holds, for each built-in
// command, its words and one line on what it does. `help NAME` shows that
// topic; the argument-count check's "/?" and "--help" lead here too.
#pragma once

#include <string>
#include <string_view>

#include "interp/interp.h"

// The name the help file has beside the program.
constexpr const char* kHelpFileName = "nuvex.man";

struct HelpTopic {
  std::string name;
  std::string words;
  std::string what;
};

// Read the topics of a help file (lines "name TAB words TAB what"; lines
// beginning with # and blank lines are skipped). False when it cannot be
// read.
bool read_help_file(const std::string& path, std::vector<HelpTopic>* topics);

// `help ?name?`: the topic's words and description, or the list of topics.
int cmd_help(Interp* interp, Words args, void* privdata);
