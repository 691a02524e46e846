// Files: the stand-in for the Windows file functions and the C runtime's
// streams behind channels.
//
// Path texts come from scripts: `\` and `/` are both separators (every `\`
// becomes `/` before a path reaches the system). No path is ever cut: a path
// the system refuses fails, and the failure's errno is kept for last_error().
// Sizes and offsets are 64-bit throughout.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace files {

// The path the system is given for a script's path text: `\` becomes `/`.
std::string sys_path(std::string_view path);

// The errno of the last failing call of this layer, and its text.
int last_errno();
std::string last_error();

// ---------------------------------------------------------------- paths

// The current directory ("" when it cannot be determined).
std::string current_dir();
// Lexical full path: relative paths are joined to the current directory,
// "." and ".." and doubled separators are resolved in the text, links are not
// followed. Separators in the result are `/`; no trailing `/` except for "/".
std::string full_path(std::string_view path);

// ---------------------------------------------------------------- examining

struct Info {
  bool is_dir = false;
  bool is_regular = false;
  bool is_link = false;  // the name itself is a symbolic link
  int64_t size = 0;
  int64_t atime = 0, mtime = 0, ctime = 0;
  uint64_t dev = 0, rdev = 0, ino = 0;
  uint32_t mode = 0, nlink = 0, uid = 0, gid = 0;
};
// Examine a path (links followed; is_link from the name itself). False when
// nothing is there.
bool stat_path(std::string_view path, Info* out);
bool exists(std::string_view path);
bool is_directory(std::string_view path);
// Access tests for the current user.
bool can_read(std::string_view path);
bool can_write(std::string_view path);
bool can_execute(std::string_view path);

// One entry of a directory (never "." or "..").
struct Entry {
  std::string name;
  Info info;
};
// The entries of a directory in the order the file system enumerates them.
// False when the directory cannot be read.
bool list_dir(std::string_view dir, std::vector<Entry>* out);

// ---------------------------------------------------------------- whole files

// Read a file's bytes (at most max bytes when max >= 0). False when it cannot
// be opened or a read fails.
bool read_file(std::string_view path, int64_t max, std::string* out);
// Replace a file's content. A regular file (or a new one) is written to a
// temporary file in the same folder, flushed, closed and renamed over the
// target, so a failure at any step leaves the old file as it was; a link is
// followed and the file it names is replaced. A target that exists and is
// not a regular file (a device, a pipe) is written directly. False when any
// step failed.
bool write_file(std::string_view path, std::string_view data);
// Append bytes to a file (created when missing). False when any step failed.
bool append_file(std::string_view path, std::string_view data);
// Copy a regular file's bytes and permissions through a temporary file and a
// rename. Refused (false, errno EEXIST) when the target exists and overwrite
// is not given, and (false, errno EINVAL) when source and target are the same
// file.
bool copy_file(std::string_view from, std::string_view to, bool overwrite);
// Rename; refuses an existing target (errno EEXIST) unless replace is given.
// Across file systems the file is copied, then the source removed.
bool move_file(std::string_view from, std::string_view to, bool replace);
// Create one directory level.
bool make_dir(std::string_view path);
// Remove a file (not a directory).
bool remove_file(std::string_view path);
// The first 4 bytes of a file (fewer when it is shorter); false when it
// cannot be read.
bool read_head(std::string_view path, std::string* out, size_t count);

// ---------------------------------------------------------------- streams

// A buffered byte stream of the C runtime.
struct Stream;

// Open with a C runtime mode string ("r", "w", "a", with "+" and "b"/"t").
// Null on failure; access_denied tells whether the system refused access.
Stream* open_stream(std::string_view path, std::string_view mode, bool* access_denied);
// The standard streams: 0 input, 1 output, 2 error (never closed).
Stream* std_stream(int which);
bool close_stream(Stream* s);
// Read up to count bytes, appending to out; the number read.
size_t read_bytes(Stream* s, int64_t count, std::string* out);
bool write_bytes(Stream* s, std::string_view data);
bool at_eof(Stream* s);
// True when a read or write of the stream has failed.
bool has_error(Stream* s);
bool flush_stream(Stream* s);
// Back to the start, indicators cleared; true when the position is then 0.
bool rewind_stream(Stream* s);
int64_t tell_stream(Stream* s);
// origin 0 start, 1 current, 2 end.
bool seek_stream(Stream* s, int64_t offset, int origin);
// The size of the file behind a stream (-1 when unknown).
int64_t stream_size(Stream* s);

// One line read: up to limit characters, until LF or end of file. CR is
// dropped; with tab_width > 0 a tab becomes that many spaces (within the
// limit); the LF is not stored. With skip_rest a line cut by the limit has
// the rest of its line read and discarded. False at end of file before
// anything was read.
bool read_line(Stream* s, size_t limit, int tab_width, bool skip_rest, std::string* out);

// ---------------------------------------------------------------- channels

// The open streams of one interpreter, by handle. Handles are positive and
// never reused, so a closed handle names nothing.
struct ChannelTable {
  std::unordered_map<int64_t, Stream*> open;
  int64_t next = 1;
};
int64_t add_channel(ChannelTable* t, Stream* s);
// The stream of a handle, null when it names no open stream.
Stream* find_channel(const ChannelTable* t, int64_t handle);
// Close and forget a handle's stream; false when it failed to close.
bool close_channel(ChannelTable* t, int64_t handle);
// Close every stream of the table.
void close_all_channels(ChannelTable* t);

}  // namespace files
