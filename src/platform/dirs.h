// Directories and disks: the stand-ins for the Windows directory, drive and
// free-space services. A "drive" is any path: the disk queries answer for
// the file system holding it. Failures record errno (platform/last_error.h).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace dirs {

// The current directory; false when it cannot be read.
bool current_dir(std::string* out);
bool change_dir(const std::string& path);

// True when the name is taken (a dangling link counts).
bool exists(const std::string& path);
bool is_dir(const std::string& path);
// Create one directory level / remove one empty directory.
bool make_dir(const std::string& path);
bool remove_dir(const std::string& path);

struct Entry {
  std::string name;
  bool is_dir = false;
};
// The entries of a directory in the file system's order, "." and ".."
// left out. A link counts as what it points to. False when it cannot be
// read.
bool list_dir(const std::string& path, std::vector<Entry>* out);

// The absolute form of a path (against the current directory, lexically
// normalised: "." and ".." folded, no links resolved).
std::string absolute(const std::string& path);

// The folder for temporary names: $TMPDIR when set, else /tmp.
std::string temp_dir();

// Bytes free to the caller on the file system holding path.
bool free_bytes(const std::string& path, uint64_t* out);

// The drive-type code of the file system holding path: 0 unknown, 1 the
// path does not exist, 2 removable, 3 fixed, 4 remote, 5 optical, 6 RAM.
int drive_type(const std::string& path);
// The source a remote file system is mounted from ("server:/export",
// "//server/share"); empty for a local one. False when the path does not
// exist.
bool network_name(const std::string& path, std::string* out);

// The target of a symbolic link; false when path is no link.
bool link_target(const std::string& path, std::string* out);

// The whole content of a file; false when it cannot be opened or read.
bool read_all(const std::string& path, std::string* out);

}  // namespace dirs
