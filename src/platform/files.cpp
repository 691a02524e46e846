/*
 * Gives scripts their file operations on top of POSIX descriptors and C runtime streams. Path
 * texts pass through sys_path before they reach the system, and failures pass through fail, which
 * keeps errno in g_errno and hands it to syserr. Whole-file replacement and copying meet in
 * replace_through_temp, which builds the new content beside the target and renames it into place
 * as the last step. Streams are heap objects, apart from the three standard ones, and a
 * ChannelTable maps script handles to them until close_stream ends them.
 */
#include "platform/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/last_error.h"

namespace files {

// The standard flag marks the three entries of g_std, which live in static storage. close_stream
// must neither fclose nor delete those.
struct Stream {
  FILE* fp = nullptr;
  bool standard = false;
};

namespace {

// A copy of errno, because clean-up calls such as close and unlink may change errno before the
// caller asks. A later success does not reset it.
int g_errno = 0;

// Call it directly after the failing call, while errno still belongs to that call. The false it
// returns lets callers write "return fail()".
bool fail() {
  g_errno = errno;
  syserr::record(g_errno);
  return false;
}

Stream g_std[3] = {{stdin, true}, {stdout, true}, {stderr, true}};

// The folder part of a system path ("." for a plain name, "/" for the root).
std::string folder_of(const std::string& p) {
  size_t slash = p.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return p.substr(0, slash);
}

std::string name_of(const std::string& p) {
  size_t slash = p.rfind('/');
  return slash == std::string::npos ? p : p.substr(slash + 1);
}

// write may take only part of the data, so the loop goes on from done until all bytes are out. A
// signal arriving before anything was written (EINTR) just repeats the call.
bool write_all(int fd, std::string_view data) {
  size_t done = 0;
  while (done < data.size()) {
    ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail();
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

bool close_checked(int fd) {
  // Linux has released the descriptor even when close reports EINTR. That case therefore counts as
  // closed, and a second close could hit a descriptor opened since.
  if (::close(fd) != 0 && errno != EINTR) return fail();
  return true;
}

// The permission bits a new file gets from the process's umask.
mode_t new_file_mode() {
  // The umask can only be read by setting it, so it is put back at once. With a mask of 022 the
  // result is 0666 & ~022 = 0644. It is needed because mkostemp creates its file as 0600.
  mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

// A temporary file beside the target; fd and name are set on success.
bool make_temp_beside(const std::string& target, int* fd, std::string* temp) {
  // The temporary must be in the target's own folder, since rename cannot cross file systems. For
  // "d/a.txt" the template is "d/.a.txt.XXXXXX", and mkostemp replaces the X's in place, so tmpl
  // then holds the real name.
  std::string tmpl = folder_of(target) + "/." + name_of(target) + ".XXXXXX";
  *fd = mkostemp(tmpl.data(), O_CLOEXEC);
  if (*fd < 0) return fail();
  *temp = tmpl;
  return true;
}

// Write data (or, with from_fd >= 0, that file's bytes) into a temporary
// file beside target, give it mode (and owner, when old is given) and rename
// it over target.
bool replace_through_temp(const std::string& target, std::string_view data, int from_fd, mode_t mode,
                          const struct stat* old = nullptr) {
  int fd;
  std::string temp;
  if (!make_temp_beside(target, &fd, &temp)) return false;
  bool ok = true;
  // The replacement keeps the owner of the file it replaces where the
  // process may give it (a file of another user written by root).
  // Where that is not allowed (EPERM) the new file stays the writer's own.
  if (old && (old->st_uid != geteuid() || old->st_gid != getegid()) && fchown(fd, old->st_uid, old->st_gid) != 0 &&
      errno != EPERM)
    ok = fail();
  if (from_fd >= 0) {
    char buf[65536];
    for (;;) {
      ssize_t n = ::read(from_fd, buf, sizeof buf);
      if (n < 0) {
        if (errno == EINTR) continue;
        ok = fail();
        break;
      }
      if (n == 0) break;
      if (!write_all(fd, std::string_view(buf, static_cast<size_t>(n)))) {
        ok = false;
        break;
      }
    }
  } else {
    ok = write_all(fd, data);
  }
  // The mode is set after fchown, because a change of owner can clear the set-user-ID and
  // set-group-ID bits.
  if (ok && fchmod(fd, mode) != 0) ok = fail();
  // The data must reach the disk before the rename; otherwise a crash could leave the target's
  // name on an empty or partial file.
  if (ok && fsync(fd) != 0) ok = fail();
  if (!close_checked(fd)) ok = false;
  if (ok && rename(temp.c_str(), target.c_str()) != 0) ok = fail();
  // The temporary is removed on each failure after its creation. The errno is recorded again after
  // unlink, and write_file reads it from g_errno to choose its fallback.
  if (!ok) {
    int saved = g_errno;
    unlink(temp.c_str());
    g_errno = saved;
    syserr::record(saved);
  }
  return ok;
}

bool write_in_place(const std::string& p, std::string_view data) {
  int fd = ::open(p.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
  if (fd < 0) return fail();
  bool ok = write_all(fd, data);
  // close_checked stands first so that the descriptor is closed even when the write failed.
  return close_checked(fd) && ok;
}

// The file a path finally names when it is a link (the link itself is kept
// when the file is replaced).
std::string link_target(const std::string& p) {
  char* real = realpath(p.c_str(), nullptr);
  if (!real) return p;
  std::string out = real;
  free(real);
  return out;
}

}  // namespace

std::string sys_path(std::string_view path) {
  std::string p(path);
  for (char& c : p)
    if (c == '\\') c = '/';
  return p;
}

int last_errno() { return g_errno; }
std::string last_error() { return strerror(g_errno); }

// ---------------------------------------------------------------- paths

std::string current_dir() {
  char* cwd = getcwd(nullptr, 0);
  if (!cwd) {
    fail();
    return "";
  }
  std::string out = cwd;
  free(cwd);
  return out;
}

// The parts are views into p, so p must stay unchanged until out is built. "/a/./b//../c" collects
// a and b, drops b at "..", adds c and gives "/a/c". A ".." at the root has nothing to drop and is
// ignored.
std::string full_path(std::string_view path) {
  std::string p = sys_path(path);
  if (p.empty() || p[0] != '/') {
    std::string cwd = current_dir();
    if (cwd.empty()) return "";
    p = cwd + "/" + p;
  }
  std::vector<std::string_view> parts;
  std::string_view rest(p);
  while (!rest.empty()) {
    size_t slash = rest.find('/');
    std::string_view part = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
      continue;
    }
    parts.push_back(part);
  }
  std::string out;
  for (std::string_view part : parts) {
    out += '/';
    out += part;
  }
  return out.empty() ? "/" : out;
}

// ---------------------------------------------------------------- examining

namespace {
// Leaves is_link alone, because st may describe the link's target; the callers set that flag from
// their own lstat result.
void fill_info(const struct stat& st, Info* out) {
  out->is_dir = S_ISDIR(st.st_mode);
  out->is_regular = S_ISREG(st.st_mode);
  out->size = static_cast<int64_t>(st.st_size);
  out->atime = static_cast<int64_t>(st.st_atime);
  out->mtime = static_cast<int64_t>(st.st_mtime);
  out->ctime = static_cast<int64_t>(st.st_ctime);
  out->dev = st.st_dev;
  out->rdev = st.st_rdev;
  out->ino = st.st_ino;
  out->mode = st.st_mode;
  out->nlink = static_cast<uint32_t>(st.st_nlink);
  out->uid = st.st_uid;
  out->gid = st.st_gid;
}
}  // namespace

bool stat_path(std::string_view path, Info* out) {
  std::string p = sys_path(path);
  struct stat lst, st;
  if (lstat(p.c_str(), &lst) != 0) return fail();
  *out = Info();
  if (S_ISLNK(lst.st_mode)) {
    out->is_link = true;
    // A dangling link is still there: it is examined as itself.
    if (stat(p.c_str(), &st) != 0) st = lst;
  } else {
    st = lst;
  }
  fill_info(st, out);
  return true;
}

bool exists(std::string_view path) {
  Info i;
  return stat_path(path, &i);
}

bool is_directory(std::string_view path) {
  Info i;
  return stat_path(path, &i) && i.is_dir;
}

namespace {
bool access_ok(std::string_view path, int how) {
  std::string p = sys_path(path);
  if (access(p.c_str(), how) != 0) return fail();
  return true;
}
}  // namespace

bool can_read(std::string_view path) { return access_ok(path, R_OK); }
bool can_write(std::string_view path) { return access_ok(path, W_OK); }
bool can_execute(std::string_view path) { return access_ok(path, X_OK); }

bool list_dir(std::string_view dir, std::vector<Entry>* out) {
  std::string d = sys_path(dir);
  if (d.empty()) d = ".";
  DIR* h = opendir(d.c_str());
  if (!h) return fail();
  int dfd = dirfd(h);
  // readdir returns null both at the end and on an error, and only errno tells them apart. It is
  // cleared here and again after each entry, since the fstatat calls in the loop may set it.
  errno = 0;
  while (struct dirent* e = readdir(h)) {
    if (!strcmp(e->d_name, ".") || !strcmp(e->d_name, "..")) continue;
    Entry en;
    en.name = e->d_name;
    struct stat lst, st;
    // Names are examined relative to the open directory, so no full path has to be built. An entry
    // that cannot be examined, for example because it was just deleted, is still listed, with a
    // default Info.
    if (fstatat(dfd, e->d_name, &lst, AT_SYMLINK_NOFOLLOW) == 0) {
      if (S_ISLNK(lst.st_mode)) {
        en.info.is_link = true;
        if (fstatat(dfd, e->d_name, &st, 0) != 0) st = lst;
      } else {
        st = lst;
      }
      bool link = en.info.is_link;
      fill_info(st, &en.info);
      en.info.is_link = link;
    }
    out->push_back(std::move(en));
    errno = 0;
  }
  bool ok = errno == 0;
  // Recorded before closedir, which may change errno.
  if (!ok) fail();
  closedir(h);
  return ok;
}

// ---------------------------------------------------------------- whole files

bool read_file(std::string_view path, int64_t max, std::string* out) {
  std::string p = sys_path(path);
  int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail();
  struct stat st;
  // The size only serves to reserve memory. The loop reads on until read returns 0, because files
  // such as those in /proc report size 0 and others may grow meanwhile.
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
    int64_t want = st.st_size;
    if (max >= 0 && max < want) want = max;
    out->reserve(static_cast<size_t>(want));
  }
  char buf[65536];
  bool ok = true;
  while (max < 0 || static_cast<int64_t>(out->size()) < max) {
    size_t want = sizeof buf;
    // The last request is trimmed to what max still allows: starting from an empty out with max
    // 70000, the reads ask for at most 65536 and then 4464 bytes.
    if (max >= 0 && static_cast<int64_t>(want) > max - static_cast<int64_t>(out->size()))
      want = static_cast<size_t>(max - static_cast<int64_t>(out->size()));
    ssize_t n = ::read(fd, buf, want);
    if (n < 0) {
      if (errno == EINTR) continue;
      ok = fail();
      break;
    }
    if (n == 0) break;
    out->append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return ok;
}

bool write_file(std::string_view path, std::string_view data) {
  std::string p = sys_path(path);
  struct stat st;
  if (lstat(p.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    p = link_target(p);
    if (lstat(p.c_str(), &st) != 0) {
      // A dangling link: the file it names is created through it.
      int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
      if (fd < 0) return fail();
      bool ok = write_all(fd, data);
      return close_checked(fd) && ok;
    }
  }
  if (lstat(p.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) {
      errno = EISDIR;
      return fail();
    }
    // A rename would put a regular file in the place of a device or pipe, so these are written
    // through their existing name.
    if (!S_ISREG(st.st_mode)) return write_in_place(p, data);
    // Replacing a file the user may not write is refused, as an open for
    // writing would refuse it.
    if (access(p.c_str(), W_OK) != 0) return fail();
    // The mask drops the file type bits and keeps the permissions: 0100644 becomes 0644. Passing
    // st also carries the old owner over.
    if (replace_through_temp(p, data, -1, st.st_mode & 07777, &st)) return true;
    if (g_errno != EACCES && g_errno != EPERM) return false;
    // The folder takes no new file, but the file itself may be written:
    // it is written in place.
    return write_in_place(p, data);
  }
  // Only ENOENT shows that the name is free. Other errors, such as an unsearchable folder, are
  // reported instead of being taken for a new file.
  if (errno != ENOENT) return fail();
  return replace_through_temp(p, data, -1, new_file_mode());
}

bool append_file(std::string_view path, std::string_view data) {
  std::string p = sys_path(path);
  int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
  if (fd < 0) return fail();
  bool ok = write_all(fd, data);
  return close_checked(fd) && ok;
}

bool copy_file(std::string_view from, std::string_view to, bool overwrite) {
  std::string src = sys_path(from), dst = sys_path(to);
  int in = ::open(src.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return fail();
  struct stat sst, dst_st;
  bool ok = true;
  if (fstat(in, &sst) != 0) {
    ok = fail();
  } else if (!S_ISREG(sst.st_mode)) {
    errno = EINVAL;
    ok = fail();
  } else if (stat(dst.c_str(), &dst_st) == 0) {
    // Device and inode together identify a file, so hard links and other spellings of the path are
    // caught too. The test comes before the overwrite test, so copying a file onto itself gives
    // EINVAL in either case.
    if (dst_st.st_dev == sst.st_dev && dst_st.st_ino == sst.st_ino) {
      errno = EINVAL;
      ok = fail();
    } else if (!overwrite) {
      errno = EEXIST;
      ok = fail();
    } else if (S_ISDIR(dst_st.st_mode)) {
      errno = EISDIR;
      ok = fail();
    } else {
      dst = link_target(dst);
    }
  }
  if (ok) ok = replace_through_temp(dst, {}, in, sst.st_mode & 07777);
  ::close(in);
  return ok;
}

bool move_file(std::string_view from, std::string_view to, bool replace) {
  std::string src = sys_path(from), dst = sys_path(to);
  int r = replace ? rename(src.c_str(), dst.c_str())
                  : renameat2(AT_FDCWD, src.c_str(), AT_FDCWD, dst.c_str(), RENAME_NOREPLACE);
  if (r == 0) return true;
  // RENAME_NOREPLACE makes the check and the rename one step, so no file created in between can be
  // overwritten. EINVAL is the answer of file systems that do not support the flag.
  if (!replace && errno == EINVAL) {
    // The file system cannot refuse a target by itself: a hard link does
    // (it fails on an existing name), then the old name goes.
    if (link(src.c_str(), dst.c_str()) == 0) {
      if (unlink(src.c_str()) == 0) return true;
      // The old name could not be removed, so the new one is taken back and the file keeps a
      // single name. The errno of the first unlink is the one reported.
      int saved = errno;
      unlink(dst.c_str());
      errno = saved;
      return fail();
    }
  }
  // Reached with the errno of the rename or of the failed link. Only EXDEV, a target on another
  // file system, goes on to the copy; an existing target ends here with EEXIST.
  if (errno != EXDEV) return fail();
  struct stat st;
  if (lstat(src.c_str(), &st) != 0) return fail();
  // lstat does not follow links, so a symbolic link is refused here like a folder or device, with
  // the original EXDEV.
  if (!S_ISREG(st.st_mode)) {
    errno = EXDEV;
    return fail();
  }
  if (!copy_file(src, dst, replace)) return false;
  // The source goes only after the copy is complete. If it cannot be removed, both files remain
  // and the move reports failure.
  if (unlink(src.c_str()) != 0) return fail();
  return true;
}

bool make_dir(std::string_view path) {
  std::string p = sys_path(path);
  if (mkdir(p.c_str(), 0777) != 0) return fail();
  return true;
}

bool remove_file(std::string_view path) {
  std::string p = sys_path(path);
  if (unlink(p.c_str()) != 0) return fail();
  return true;
}

bool read_head(std::string_view path, std::string* out, size_t count) {
  std::string p = sys_path(path);
  int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail();
  out->assign(count, '\0');
  ssize_t n = ::read(fd, out->data(), count);
  bool ok = n >= 0;
  if (!ok) fail();
  out->resize(ok ? static_cast<size_t>(n) : 0);
  ::close(fd);
  return ok;
}

// ---------------------------------------------------------------- streams

Stream* open_stream(std::string_view path, std::string_view mode, bool* access_denied) {
  *access_denied = false;
  std::string p = sys_path(path);
  std::string m(mode);
  // "t" (text mode) has no meaning here; bytes pass unchanged either way.
  std::string cm;
  for (char c : m)
    if (c != 't') cm.push_back(c);
  // The "e" must come last, since the first letter of a mode string selects the access: "rt"
  // becomes "re".
  cm += 'e';  // close-on-exec: child processes do not inherit channels
  FILE* fp = fopen(p.c_str(), cm.c_str());
  if (!fp) {
    fail();
    *access_denied = g_errno == EACCES || g_errno == EPERM;
    return nullptr;
  }
  struct stat st;
  if (fstat(fileno(fp), &st) == 0 && S_ISDIR(st.st_mode)) {
    // A folder opens for reading but reads nothing: refuse it here.
    fclose(fp);
    // Set after fclose, which may itself change errno.
    errno = EISDIR;
    fail();
    return nullptr;
  }
  return new Stream{fp, false};
}

Stream* std_stream(int which) { return which >= 0 && which <= 2 ? &g_std[which] : nullptr; }

bool close_stream(Stream* s) {
  // A standard stream is only flushed and stays usable, as the process goes on sharing it.
  if (s->standard) return fflush(s->fp) == 0 || fail();
  bool ok = fclose(s->fp) == 0;
  if (!ok) fail();
  // fclose ends the FILE even when it reports an error, so the Stream is freed either way and s
  // must not be used again.
  delete s;
  return ok;
}

size_t read_bytes(Stream* s, int64_t count, std::string* out) {
  size_t total = 0;
  char buf[65536];
  while (count > 0) {
    size_t want = count < static_cast<int64_t>(sizeof buf) ? static_cast<size_t>(count) : sizeof buf;
    size_t n = fread(buf, 1, want, s->fp);
    out->append(buf, n);
    total += n;
    count -= static_cast<int64_t>(n);
    // fread returns less than asked only at the end of the file or on an error. Both end the loop,
    // and the bytes already read still count.
    if (n < want) {
      if (ferror(s->fp)) fail();
      break;
    }
  }
  return total;
}

bool write_bytes(Stream* s, std::string_view data) {
  if (data.empty()) return true;
  // The bytes may only have reached the stream's buffer, so a full disk can show up as late as the
  // flush or the close.
  if (fwrite(data.data(), 1, data.size(), s->fp) != data.size()) return fail();
  return true;
}

// The indicator is set only once a read has run into the end; having read exactly the last byte
// does not set it.
bool at_eof(Stream* s) { return feof(s->fp) != 0; }

bool has_error(Stream* s) { return ferror(s->fp) != 0; }

bool flush_stream(Stream* s) { return fflush(s->fp) == 0 || fail(); }

bool rewind_stream(Stream* s) {
  rewind(s->fp);
  return ftello(s->fp) == 0;
}

int64_t tell_stream(Stream* s) {
  off_t pos = ftello(s->fp);
  if (pos < 0) fail();
  return static_cast<int64_t>(pos);
}

bool seek_stream(Stream* s, int64_t offset, int origin) {
  // An origin other than 1 or 2 counts from the start.
  int whence = origin == 1 ? SEEK_CUR : origin == 2 ? SEEK_END : SEEK_SET;
  if (fseeko(s->fp, static_cast<off_t>(offset), whence) != 0) return fail();
  return true;
}

int64_t stream_size(Stream* s) {
  struct stat st;
  if (fstat(fileno(s->fp), &st) != 0) {
    fail();
    return -1;
  }
  // Only a regular file's st_size is a length; pipes and terminals give -1.
  return S_ISREG(st.st_mode) ? static_cast<int64_t>(st.st_size) : -1;
}

bool read_line(Stream* s, size_t limit, int tab_width, bool skip_rest, std::string* out) {
  out->clear();
  int c = getc(s->fp);
  if (c == EOF) return false;
  bool cut = false;
  for (; c != EOF; c = getc(s->fp)) {
    if (c == '\n') break;
    if (c == '\r') continue;
    // Tested after LF and CR, so a line of exactly limit characters is not cut and its LF is
    // consumed. With limit 3, "abc\n" is read whole, while "abcd\n" is cut at "d".
    if (out->size() >= limit) {
      cut = true;
      break;
    }
    if (c == '\t' && tab_width > 0) {
      for (int i = 0; i < tab_width && out->size() < limit; i++) out->push_back(' ');
    } else {
      out->push_back(static_cast<char>(c));
    }
  }
  if (cut) {
    if (skip_rest) {
      // Read to the real end of the line, however long it is.
      while (c != EOF && c != '\n') c = getc(s->fp);
    } else {
      // The first character that did not fit goes back, so the next call continues with it: with
      // limit 3, "abcdef" is read as "abc" and then "def".
      ungetc(c, s->fp);
    }
  }
  return true;
}

// ---------------------------------------------------------------- channels

int64_t add_channel(ChannelTable* t, Stream* s) {
  int64_t h = t->next++;
  t->open[h] = s;
  return h;
}

Stream* find_channel(const ChannelTable* t, int64_t handle) {
  if (!t) return nullptr;
  auto it = t->open.find(handle);
  return it == t->open.end() ? nullptr : it->second;
}

bool close_channel(ChannelTable* t, int64_t handle) {
  auto it = t->open.find(handle);
  if (it == t->open.end()) return false;
  Stream* s = it->second;
  // The entry goes before the close, because close_stream frees the Stream even on failure and the
  // table must not keep the dead pointer.
  t->open.erase(it);
  return close_stream(s);
}

void close_all_channels(ChannelTable* t) {
  for (auto& [h, s] : t->open) close_stream(s);
  // next is left as it is, so handles given out later still differ from the old ones.
  t->open.clear();
}

}  // namespace files
