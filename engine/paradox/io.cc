/*
 * Wraps the POSIX calls that open, read, write, flush, truncate, rename and remove files, turning
 * failures into an EngineError that names the path. Writes, flushes, truncations, renames and
 * removals first pass Step, a process-wide countdown. After InjectFaultAt(n), the n-th such call
 * throws, and every later one does too until ClearFaults, so a test can stop a sequence of file
 * steps at any point. FlushCount counts flushes of files and directories.
 */
#include "engine/paradox/io.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "engine/paradox/file_names.h"
#include "engine/types.h"

namespace tablorix::paradox {

namespace {
std::atomic<long> fault_countdown{0};  // 0 = no fault planned
std::atomic<bool> fault_fired{false};

// With InjectFaultAt(3), the first two steps pass and the third throws and sets fault_fired. From
// then on, each step throws before touching the file.
void Step(const std::string& what, const std::string& path) {
  if (fault_fired) throw EngineError(path + ": " + what + " failed (injected fault)");
  if (fault_countdown > 0 && --fault_countdown == 0) {
    fault_fired = true;
    throw EngineError(path + ": " + what + " failed (injected fault)");
  }
}

[[noreturn]] void Fail(const std::string& path, const char* what) {
  // Reads errno, so it must be called before anything else can change it.
  throw EngineError(PathText(path) + ": " + what + " failed: " + std::strerror(errno));
}
}  // namespace

void InjectFaultAt(long n) {
  fault_fired = false;
  fault_countdown = n;
}
void ClearFaults() {
  fault_fired = false;
  fault_countdown = 0;
}
bool FaultFired() { return fault_fired; }

int OpenForWrite(const std::string& path, bool create) {
  int fd =
      ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | (create ? O_CREAT | O_EXCL : 0), 0644);
  if (fd < 0) {
    // O_NOFOLLOW makes a symbolic link in the last component fail with ELOOP. With O_CREAT |
    // O_EXCL, however, an existing link reports EEXIST, so lstat tells the two cases apart.
    if (errno == ELOOP)
      throw EngineError(PathText(path) +
                        ": is a symbolic link; files are never written through one");
    if (create && errno == EEXIST) {
      struct stat st;
      if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode))
        throw EngineError(PathText(path) +
                          ": is a symbolic link; files are never written through one");
    }
    Fail(path, create ? "creating the file" : "opening the file for writing");
  }
  return fd;
}

int OpenForReadNoFollow(const std::string& path) {
  // O_NONBLOCK keeps the open of a FIFO from waiting for a writer before fstat rejects it.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) {
    if (errno == ELOOP) throw EngineError(PathText(path) + ": is a symbolic link");
    Fail(path, "opening the file");
  }
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    throw EngineError(PathText(path) + ": is not a regular file");
  }
  return fd;
}

void CloseFd(int fd) {
  if (fd >= 0) ::close(fd);
}

void WriteAt(int fd, uint64_t offset, const void* data, size_t n, const std::string& path) {
  // Takes one step per call, checked before any byte is written; the loop then continues after
  // short writes and interrupted calls.
  Step("writing", path);
  const char* p = static_cast<const char*>(data);
  while (n > 0) {
    ssize_t w = ::pwrite(fd, p, n, off_t(offset));
    if (w < 0) {
      if (errno == EINTR) continue;
      Fail(path, "writing");
    }
    p += w;
    n -= size_t(w);
    offset += uint64_t(w);
  }
}

void ReadFdAt(int fd, uint64_t offset, void* data, size_t n, const std::string& path) {
  char* p = static_cast<char*>(data);
  while (n > 0) {
    ssize_t r = ::pread(fd, p, n, off_t(offset));
    if (r < 0) {
      if (errno == EINTR) continue;
      Fail(path, "reading");
    }
    if (r == 0) throw EngineError(path + ": is truncated");
    p += r;
    n -= size_t(r);
    offset += uint64_t(r);
  }
}

namespace {
long flush_count = 0;
}  // namespace

long FlushCount() { return flush_count; }

void SyncFd(int fd, const std::string& path) {
  Step("flushing", path);
  // Counted before the call, so a failed fdatasync counts too, while an injected fault does not.
  ++flush_count;
  if (::fdatasync(fd) != 0) Fail(path, "flushing");
}

void TruncateFd(int fd, uint64_t size, const std::string& path) {
  Step("truncating", path);
  if (::ftruncate(fd, off_t(size)) != 0) Fail(path, "truncating");
}

uint64_t FdSize(int fd, const std::string& path) {
  struct stat st;
  if (::fstat(fd, &st) != 0) Fail(path, "reading the size");
  return uint64_t(st.st_size);
}

void RenameFile(const std::string& from, const std::string& to) {
  Step("renaming", from);
  if (::rename(from.c_str(), to.c_str()) != 0) Fail(from, "renaming");
}

void RemoveFile(const std::string& path) {
  Step("removing", path);
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) Fail(path, "removing");
}

// Renames, creations and removals in a directory become durable only once the directory itself is
// flushed.
void SyncDirectory(const std::string& dir) {
  Step("flushing", dir);
  ++flush_count;
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) Fail(dir, "opening the directory");
  ::fsync(fd);
  ::close(fd);
}

bool FileExists(const std::string& path) {
  struct stat st;
  // stat follows links, so a dangling link does not exist here, while EntryExists, using lstat,
  // sees it.
  return ::stat(path.c_str(), &st) == 0;
}

bool EntryExists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

std::string RenameAside(const std::string& path, const std::string& suffix) {
  Step("renaming", path);
  for (int n = 1; n < 1000; ++n) {
    const std::string to = path + suffix + (n == 1 ? std::string() : "." + std::to_string(n));
    // RENAME_NOREPLACE fails with EEXIST instead of replacing, so the names tried run from
    // path+suffix through ".2" up to ".999". For example, "T.DB" with ".bad" already taken becomes
    // "T.DB.bad.2", and the returned name has no directory.
    if (::renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
      return NameOf(to);
    if (errno == EEXIST) continue;
    if (errno == EINVAL || errno == ENOSYS) {
      // A file system without RENAME_NOREPLACE: look first, then rename.
      if (EntryExists(to)) continue;
      if (::rename(path.c_str(), to.c_str()) == 0) return NameOf(to);
    }
    Fail(path, "setting the file aside");
  }
  errno = EEXIST;
  Fail(path, "setting the file aside");
}

}  // namespace tablorix::paradox
