// Processes and process facts: the stand-ins for COMSPEC /C, CreateProcess
// with pipes, the environment, account identifiers and memory counters.
// Failures record errno (platform/last_error.h).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace proc {

// Run a command line through $COMSPEC (or /bin/sh) with "-c", standard
// handles inherited, and wait for it. An empty line starts the shell
// itself. Returns false when the process could not be started; otherwise
// *exit_code holds its exit status (128 + signal when it was killed).
bool run_shell(const std::string& line, int* exit_code);

// The same for the `shell` command: an empty line starts an interactive
// shell only when standard input is a terminal (otherwise the shell reads
// from /dev/null and ends at once). while_waiting runs about every 10 ms
// until the child has ended.
bool run_shell_waiting(const std::string& line, const std::function<void()>& while_waiting);

// Start a program (looked up on PATH) with exactly these arguments, no shell
// between. Its standard output and standard error go into one pipe, standard
// input is ours; every piece read is handed to on_output as it arrives.
// Waits for the end. False when the program could not be started.
bool spawn_capture(const std::vector<std::string>& args, const std::function<void(std::string_view)>& on_output,
                   int* exit_code);

// Start a program in a process group of its own and return at once. It is
// started through an intermediate process that ends at once, so it never
// becomes our child (nothing is left to reap). False when it could not be
// started.
bool spawn_detached(const std::vector<std::string>& args);

uint64_t process_id();
uint64_t thread_id();

// An environment variable; false when it is not set.
bool get_env(const std::string& name, std::string* value);
// Set (or replace) one; false when the name is refused.
bool set_env(const std::string& name, const std::string& value);

// The security identifier of a local account in text form: "S-1-22-1-<uid>"
// (the common mapping of Unix users). False for an unknown account.
bool account_sid(const std::string& account, std::string* sid);
// True when running with an effective user id of 0.
bool is_root();

// The resident size of a process in bytes: -3 when the process cannot be
// read.
int64_t resident_bytes(uint64_t pid);
// The peak resident size of this process in bytes.
uint64_t peak_resident_bytes();

}  // namespace proc
