// The names of the built-in commands, built or not.
#pragma once

#include <string_view>
#include <vector>

// The sorted list of every built-in command name.
const std::vector<std::string_view>& builtin_command_names();
