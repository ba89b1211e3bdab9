#include "convert/RunFolder.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace qconv {

namespace fs = std::filesystem;

namespace {

constexpr const char* kPrefix = "run-";

struct TIdentity {
  dev_t dev = 0;
  ino_t ino = 0;
  bool operator==(const TIdentity&) const = default;
};

bool IdentityOf(const char* p, TIdentity& id) {
  struct stat st {};
  if (::lstat(p, &st) != 0 || !S_ISDIR(st.st_mode))
    return false;
  id = {st.st_dev, st.st_ino};
  return true;
}

bool IdentityOf(int fd, TIdentity& id) {
  struct stat st {};
  if (::fstat(fd, &st) != 0)
    return false;
  id = {st.st_dev, st.st_ino};
  return true;
}

// A folder whose lock nobody holds belongs to a run that has ended without removing it.
void RemoveAbandoned(const fs::path& printer) {
  std::error_code ec;
  for (fs::directory_iterator it(printer, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.rfind(kPrefix, 0) != 0)
      continue;
    const int fd = ::open(it->path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
      continue;
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
      TIdentity a, b;
      std::error_code rec;
      if (IdentityOf(fd, a) && IdentityOf(it->path().c_str(), b) && a == b)
        fs::remove_all(it->path(), rec);
    }
    ::close(fd);
  }
}

// mkdtemp under parent, locked; empty when it cannot be made there.
fs::path MakeLocked(const fs::path& parent, const std::string& prefix, int& lock) {
  for (int attempt = 0; attempt < 8; ++attempt) {
    std::string name = (parent / (prefix + "XXXXXX")).string();
    if (!::mkdtemp(name.data()))
      return {};
    const int fd = ::open(name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
    TIdentity a, b;
    // Another run's clean-up may have taken it between mkdtemp and the lock.
    if (fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0 && IdentityOf(fd, a) && IdentityOf(name.c_str(), b) &&
        a == b) {
      lock = fd;
      return name;
    }
    if (fd >= 0)
      ::close(fd);
  }
  return {};
}

// Removes what a folder holds with system calls only (the watcher is forked and may not allocate).
void RemoveContents(int dirfd, int depth) {
  alignas(8) char buf[4096];
  for (;;) {
    const long n = ::syscall(SYS_getdents64, dirfd, buf, sizeof buf);
    if (n <= 0)
      return;
    bool removed = false;
    for (long off = 0; off < n;) {
      struct TDirent {
        ino64_t ino;
        off64_t next;
        unsigned short reclen;
        unsigned char type;
        char name[1];
      };
      const auto* e = reinterpret_cast<const TDirent*>(buf + off);
      off += e->reclen;
      if (std::strcmp(e->name, ".") == 0 || std::strcmp(e->name, "..") == 0)
        continue;
      if (::unlinkat(dirfd, e->name, 0) == 0) {
        removed = true;
        continue;
      }
      if (depth < 8) {
        const int sub = ::openat(dirfd, e->name, O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
        if (sub >= 0) {
          RemoveContents(sub, depth + 1);
          ::close(sub);
        }
      }
      if (::unlinkat(dirfd, e->name, AT_REMOVEDIR) == 0)
        removed = true;
    }
    if (removed)
      ::lseek(dirfd, 0, SEEK_SET); // the listing changed under the reads
  }
}

// A process of its own that waits for the run's lock, which is free once the run and every worker
// holding it have ended, and then removes the folder if it is still there.
void WatchFolder(const fs::path& dir, int lock) {
  TIdentity id;
  if (!IdentityOf(lock, id))
    return;
  const char* path = dir.c_str();
  // Forked twice, so that the watcher belongs to no one who would have to wait for it.
  const pid_t pid = ::fork();
  if (pid > 0) {
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    return;
  }
  if (pid < 0)
    return; // unwatched: the next run removes the folder if this one is killed
  if (::fork() != 0)
    ::_exit(0);
  ::setsid();
  for (int s : {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGQUIT})
    ::signal(s, SIG_IGN);
  // Nothing of the run's stays open here: no pipe of a caller waits for this process.
  const int null = ::open("/dev/null", O_RDWR);
  for (int fd = 0; fd < 3; ++fd)
    ::dup2(null, fd);
  ::close_range(3, ~0U, 0);
  const int fd = ::open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0)
    ::_exit(0);
  while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) {
  }
  TIdentity now, there;
  if (IdentityOf(fd, now) && now == id && IdentityOf(path, there) && there == id) {
    RemoveContents(fd, 0);
    ::rmdir(path);
  }
  ::_exit(0);
}

} // namespace

TRunWorkFolder::TRunWorkFolder(const fs::path& dataDir) {
  const fs::path printer = dataDir / "Printer";
  std::error_code ec;
  fs::create_directories(printer, ec);
  if (!ec) {
    RemoveAbandoned(printer);
    dir_ = MakeLocked(printer, kPrefix, lock_);
  }
  if (dir_.empty()) {
    const char* tmp = std::getenv("TMPDIR");
    const fs::path base = tmp && *tmp ? fs::path(tmp) : fs::path("/tmp");
    dir_ = MakeLocked(base, "quorbel-run-", lock_);
    if (dir_.empty())
      throw std::runtime_error("Cannot create a work folder in \"" + printer.string() + "\" or \"" +
                               base.string() + "\": " + std::strerror(errno));
  }
  WatchFolder(dir_, lock_);
}

TRunWorkFolder::~TRunWorkFolder() {
  std::error_code ec;
  fs::remove_all(dir_, ec);
  if (lock_ >= 0)
    ::close(lock_);
}

} // namespace qconv
