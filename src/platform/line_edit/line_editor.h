// Line editing for the interactive prompt: a terminal line editor with
// history kept in a file, and Ctrl-C turned into a request to stop.
#pragma once

#include <csignal>
#include <string>

struct LineEditor;

// Start editing on the terminal of standard input. History is read from and
// saved to `history_path` (its folder is created; an empty path keeps no
// file). Null when the terminal cannot be used.
LineEditor* line_editor_open(const std::string& history_path);
void line_editor_close(LineEditor* ed);

enum class LineRead { line, interrupted, end };
// Show the prompt and read one line (without its line feed). `interrupted`
// when Ctrl-C was pressed while reading, `end` on Ctrl-D at an empty line or
// when input ends.
LineRead line_editor_read(LineEditor* ed, const char* prompt, std::string* line);
// Add an entry to the history and save the history file.
void line_editor_remember(LineEditor* ed, const std::string& entry);

// Ctrl-C (SIGINT) sets `*flag`; a second Ctrl-C while the flag is still set
// restores the terminal and ends the process with status 130, for a command
// that never looks at the flag.
void catch_interrupts(volatile sig_atomic_t* flag);

// The history file of a program: $XDG_DATA_HOME/PROGRAM/history, else
// ~/.local/share/PROGRAM/history; empty when neither is known.
std::string history_file(const char* program);
