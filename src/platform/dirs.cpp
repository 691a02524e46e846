/*
 * Answers questions about directories, links and the file system that holds a path. Drive type and
 * network name both rest on find_mount, which matches the path's device number against the mount
 * table read afresh from /proc/self/mountinfo. Failed system calls go through fail(), which
 * records errno before anything else can change it and returns false, so callers can write "call
 * == 0 || fail()".
 */
#include "platform/dirs.h"

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "platform/files.h"
#include "platform/last_error.h"

namespace dirs {

namespace {

bool fail() {
  syserr::record_errno();
  return false;
}

// One line of /proc/self/mountinfo.
struct Mount {
  unsigned major = 0, minor = 0;
  std::string point, type, source;
};

// Mount points escape blanks, tabs, newlines and backslashes as \ooo.
std::string unescape_octal(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); i++) {
    // All three digits must be present, and a first digit of at most 3 keeps the value within a
    // byte: \040 gives 0 * 64 + 4 * 8 + 0 = 32, a blank. Any other backslash is copied as it
    // stands.
    if (s[i] == '\\' && i + 3 < s.size()) {
      const char* d = s.c_str() + i + 1;
      if (d[0] >= '0' && d[0] <= '3' && d[1] >= '0' && d[1] <= '7' && d[2] >= '0' && d[2] <= '7') {
        out.push_back(static_cast<char>((d[0] - '0') * 64 + (d[1] - '0') * 8 + (d[2] - '0')));
        i += 3;
        continue;
      }
    }
    out.push_back(s[i]);
  }
  return out;
}

std::vector<Mount> read_mounts() {
  std::vector<Mount> out;
  std::ifstream f("/proc/self/mountinfo");
  std::string line;
  while (std::getline(f, line)) {
    std::istringstream in(line);
    std::string id, parent, dev, root, point, opts, field;
    if (!(in >> id >> parent >> dev >> root >> point >> opts)) continue;
    // A varying number of optional fields precedes the lone "-"; the type and source come right
    // after it.
    while (in >> field && field != "-") {}
    Mount m;
    if (!(in >> m.type >> m.source)) continue;
    if (sscanf(dev.c_str(), "%u:%u", &m.major, &m.minor) != 2) continue;
    m.point = unescape_octal(point);
    m.source = unescape_octal(m.source);
    out.push_back(std::move(m));
  }
  return out;
}

// The mount holding path: the last mount of its device, else the longest
// mount point that is a prefix of its real path.
bool find_mount(const std::string& path, Mount* out) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return fail();
  std::vector<Mount> mounts = read_mounts();
  // Points into mounts, so the vector must not change until the entry is copied out.
  const Mount* best = nullptr;
  for (const Mount& m : mounts) {
    if (m.major == major(st.st_dev) && m.minor == minor(st.st_dev)) best = &m;
  }
  // Some file systems, btrfs subvolumes among them, report a device number that the mount table
  // doesn't list.
  if (!best) {
    char* real = realpath(path.c_str(), nullptr);
    std::string r = real ? real : files::full_path(path);
    free(real);
    size_t best_len = 0;
    for (const Mount& m : mounts) {
      const std::string& p = m.point;
      // The prefix must end at a path separator: /mnt holds /mnt/a but not /mnt2. The root is a
      // case of its own because its slash is already part of the prefix.
      bool prefix = r.compare(0, p.size(), p) == 0 && (p == "/" || r.size() == p.size() || r[p.size()] == '/');
      // With >= the later of two mounts on the same point wins, which is the one on top.
      if (prefix && p.size() >= best_len) {
        best = &m;
        best_len = p.size();
      }
    }
  }
  // No errno is recorded here, as no system call failed.
  if (!best) return false;
  *out = *best;
  return true;
}

bool is_remote_type(const std::string& t) {
  static const char* const kRemote[] = {"nfs",   "nfs4",       "cifs",  "smb3",       "smbfs",     "9p",
                                        "afs",   "ceph",       "ncpfs", "fuse.sshfs", "glusterfs", "fuse.glusterfs",
                                        "davfs", "fuse.rclone"};
  for (const char* r : kRemote)
    if (t == r) return true;
  return false;
}

// True when the block device (or the disk a partition belongs to) is marked
// removable.
bool is_removable(unsigned maj, unsigned min) {
  std::string base = "/sys/dev/block/" + std::to_string(maj) + ":" + std::to_string(min);
  // A partition's directory has no such file, so the second path climbs from it to the disk. The
  // first file that can be read decides.
  for (const char* rel : {"/removable", "/../removable"}) {
    std::ifstream f(base + rel);
    char c = 0;
    if (f >> c) return c == '1';
  }
  return false;
}

}  // namespace

bool change_dir(const std::string& path) { return chdir(path.c_str()) == 0 || fail(); }

bool remove_dir(const std::string& path) { return rmdir(path.c_str()) == 0 || fail(); }

std::string temp_dir() {
  const char* t = getenv("TMPDIR");
  return t && *t ? t : "/tmp";
}

// Counts the blocks open to unprivileged users: 1000 blocks of 4096 bytes give 4096000. The cast
// comes first so the product is formed in 64 bits.
bool free_bytes(const std::string& path, uint64_t* out) {
  struct statvfs sv;
  if (statvfs(path.c_str(), &sv) != 0) return fail();
  *out = static_cast<uint64_t>(sv.f_bavail) * sv.f_frsize;
  return true;
}

// The first match decides: a missing path gives 1, no mount found 0, and whatever passes all the
// tests 3. Major number 0 marks file systems without a block device, so these skip the removable
// check.
int drive_type(const std::string& path) {
  if (!files::exists(path)) return 1;
  Mount m;
  if (!find_mount(path, &m)) return 0;
  if (m.type == "tmpfs" || m.type == "ramfs") return 6;
  if (is_remote_type(m.type)) return 4;
  if (m.type == "iso9660" || m.type == "udf") return 5;
  if (m.major != 0 && is_removable(m.major, m.minor)) return 2;
  return 3;
}

// A local path succeeds with an empty name; false means that the mount could not be found.
bool network_name(const std::string& path, std::string* out) {
  Mount m;
  if (!find_mount(path, &m)) return false;
  out->clear();
  if (is_remote_type(m.type)) *out = m.source;
  return true;
}

bool link_target(const std::string& path, std::string* out) {
  std::string buf(256, '\0');
  for (;;) {
    ssize_t n = readlink(path.c_str(), buf.data(), buf.size());
    if (n < 0) return fail();
    // readlink cuts long targets without an error, so a completely filled buffer may be
    // incomplete. A target of exactly 256 bytes is read again with 512.
    if (static_cast<size_t>(n) < buf.size()) {
      buf.resize(static_cast<size_t>(n));
      *out = std::move(buf);
      return true;
    }
    buf.resize(buf.size() * 2);
  }
}

}  // namespace dirs
