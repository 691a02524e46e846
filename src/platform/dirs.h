// Directories and disks: the stand-ins for the Windows directory, drive and
// free-space services (the paths and files themselves are in
// platform/files.h). A "drive" is any path: the disk queries answer for
// the file system holding it. Failures record errno (platform/last_error.h).
#pragma once

#include <cstdint>
#include <string>

namespace dirs {

// Change the current directory.
bool change_dir(const std::string& path);
// Remove one empty directory.
bool remove_dir(const std::string& path);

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

}  // namespace dirs
