#include "platform/base/AtomicOutput.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <mutex>
#include <pthread.h>
#include <random>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace qb {

namespace fs = std::filesystem;

// Every temporary file not yet committed, for the signal handler: a list changed only with the
// handled signals blocked, so the handler never sees it half-linked.
struct TAtomicOutput::TNode {
  char* path;
  TNode* prev;
  TNode* next;
};

namespace {

TAtomicOutput::TNode* gPending = nullptr;
std::mutex gPendingLock; // between threads; the handled signals are blocked besides

// A process forked while other threads write outputs (a batch job started beside the formatter
// runs) gets the list unlocked, and empty: the files on it are the parent's, never the child's to
// remove.
extern "C" void LockPendingForFork() {
  gPendingLock.lock();
}
extern "C" void UnlockPendingAfterFork() {
  gPendingLock.unlock();
}
extern "C" void ForgetPendingInChild() {
  gPending = nullptr;
  gPendingLock.unlock();
}
[[maybe_unused]] const int kForkHandlers =
    ::pthread_atfork(LockPendingForFork, UnlockPendingAfterFork, ForgetPendingInChild);
constexpr int kCleanupSignals[] = {SIGTERM, SIGHUP, SIGPIPE, SIGSEGV, SIGBUS, SIGFPE, SIGABRT};

class TSignalsBlocked {
public:
  TSignalsBlocked() {
    sigset_t set;
    sigemptyset(&set);
    for (int s : kCleanupSignals)
      sigaddset(&set, s);
    pthread_sigmask(SIG_BLOCK, &set, &old_);
  }
  ~TSignalsBlocked() { pthread_sigmask(SIG_SETMASK, &old_, nullptr); }

private:
  sigset_t old_;
};

// Commits in a TCommitTogether scope, and an ending signal that came during them.
std::atomic<int> gCommitting{0};
std::atomic<int> gDeferredSignal{0};

bool Deferrable(int sig) {
  return sig == SIGTERM || sig == SIGHUP || sig == SIGPIPE;
}

extern "C" void RemovePendingAndEnd(int sig) {
  // Looked at again once noted: the commits may have ended in between (on another thread), and
  // then no one else acts on it.
  if (Deferrable(sig) && gCommitting.load() > 0) {
    gDeferredSignal.store(sig);
    if (gCommitting.load() > 0)
      return;
  }
  for (TAtomicOutput::TNode* n = gPending; n; n = n->next)
    ::unlink(n->path);
  ::signal(sig, SIG_DFL);
  ::raise(sig);
}

mode_t NewFileMode() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

// Replaces the six characters before the template's last one with random letters and digits.
void RandomName(std::string& name) {
  static constexpr char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  // One generator per thread, seeded anew in a forked process so that jobs draw different names.
  thread_local std::mt19937_64 random;
  thread_local pid_t seededFor = 0;
  if (seededFor != ::getpid()) {
    seededFor = ::getpid();
    random.seed((static_cast<std::uint64_t>(std::random_device{}()) << 32) ^
                static_cast<std::uint64_t>(seededFor));
  }
  for (std::size_t i = name.size() - 7; i < name.size() - 1; ++i)
    name[i] = kChars[random() % (sizeof kChars - 1)];
}

// Creates the temporary file of the name template ("...XXXXXX~"), as mkstemps does, and returns
// it open. The file is made unnamed and then linked under its name: the file system then looks for
// a free inode without holding the folder's lock, which every other output being created in that
// folder at the same time waits for (a batch's jobs all write into one folder).
// The path of an open file through /proc, for this process.
std::string SelfPath(int fd) {
  return "/proc/self/fd/" + std::to_string(fd);
}

// Links the open unnamed file under a free name of the template; false (errno set) when it cannot.
bool LinkUnder(int fd, std::string& name) {
  const std::string self = SelfPath(fd), pattern = name;
  for (int attempt = 0; attempt < 100; ++attempt) {
    RandomName(name);
    if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0)
      return true;
    if (errno != EEXIST)
      break;
  }
  name = pattern;
  return false;
}

// An unnamed file in dir that this process can open again by its /proc path; -1 when the file
// system or /proc do not allow it.
int CreateUnnamed(const fs::path& dir) {
  const int fd = ::open(dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  if (fd >= 0 && ::access(SelfPath(fd).c_str(), W_OK) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

int CreateTemporary(const fs::path& dir, std::string& name) {
  if (const int fd = CreateUnnamed(dir); fd >= 0) {
    if (LinkUnder(fd, name))
      return fd;
    ::close(fd);
  }
  // No unnamed files on this file system, or no /proc to link them through.
  return ::mkstemps(name.data(), 1);
}

[[noreturn]] void Fail(int err, const fs::path& target) {
  throw std::system_error(err, std::generic_category(), target.string());
}

} // namespace

TAtomicOutput::TAtomicOutput(fs::path target, TTemporary temporary) : target_(std::move(target)) {
  // A device or pipe cannot be replaced: it is written as it is (/dev/stdout, a FIFO).
  struct stat existing {};
  const bool exists = ::lstat(target_.c_str(), &existing) == 0;
  const bool replaces = exists && S_ISREG(existing.st_mode);
  if (exists && !replaces && !S_ISLNK(existing.st_mode) && !S_ISDIR(existing.st_mode)) {
    temp_ = target_;
    committed_ = true;
    direct_ = true;
    return;
  }
  // A file its owner made read-only stays as it is, as it would when written in place.
  if (replaces && ::access(target_.c_str(), W_OK) != 0)
    Fail(errno, target_);
  const fs::path dir = target_.parent_path().empty() ? fs::path(".") : target_.parent_path();
  // An output replacing a file keeps that file's permissions; a new one gets the usual ones.
  const mode_t mode = replaces ? (existing.st_mode & 07777) : NewFileMode();
  if (temporary == TTemporary::Unnamed) {
    unnamed_ = CreateUnnamed(dir);
    if (unnamed_ >= 0) {
      ::fchmod(unnamed_, mode);
      temp_ = SelfPath(unnamed_);
      return;
    }
  }
  std::string name = TemporaryName();
  const int fd = CreateTemporary(dir, name);
  if (fd < 0)
    Fail(errno, target_);
  ::fchmod(fd, mode);
  ::close(fd);
  temp_ = name;
  Register(name);
}

std::string TAtomicOutput::TemporaryName() const {
  const fs::path dir = target_.parent_path().empty() ? fs::path(".") : target_.parent_path();
  return (dir / ("." + TemporaryStem(target_.filename().string()) + ".XXXXXX~")).string();
}

void TAtomicOutput::Register(const std::string& name) {
  std::lock_guard g(gPendingLock);
  TSignalsBlocked blocked;
  node_ = new TNode{::strdup(name.c_str()), nullptr, gPending};
  if (gPending)
    gPending->prev = node_;
  gPending = node_;
}

TAtomicOutput::~TAtomicOutput() {
  Discard();
}

int TAtomicOutput::OpenFlags() const {
  return O_WRONLY | O_CREAT | O_CLOEXEC | (direct_ ? O_TRUNC : 0);
}

void TAtomicOutput::Open(std::ofstream& stream) const {
  // A stream leaves a file untruncated only when it reads it too; the mode of a replaced file that
  // denies its owner reading falls back to truncating.
  if (!direct_)
    stream.open(temp_, std::ios::binary | std::ios::in | std::ios::out);
  if (!stream.is_open())
    stream.open(temp_, std::ios::binary | std::ios::trunc);
}

std::unique_ptr<std::ostream> TAtomicOutput::OpenStream() const {
  auto f = std::make_unique<std::ofstream>();
  Open(*f);
  if (!f->is_open())
    Fail(errno ? errno : EIO, target_);
  return f;
}

void TAtomicOutput::Commit() {
  if (unnamed_ >= 0) {
    // A new target is the file's first name; one that exists is replaced by a rename from a name
    // beside it, which is on the list of files to remove until then.
    if (::linkat(AT_FDCWD, temp_.c_str(), AT_FDCWD, target_.c_str(), AT_SYMLINK_FOLLOW) != 0) {
      if (errno != EEXIST)
        Fail(errno, target_);
      std::string name = TemporaryName();
      if (!LinkUnder(unnamed_, name))
        Fail(errno, target_);
      Register(name);
      temp_ = name;
      ::close(unnamed_);
      unnamed_ = -1;
    } else {
      committed_ = true;
      Discard();
      return;
    }
  }
  if (committed_ || !node_)
    return;
  if (::rename(temp_.c_str(), target_.c_str()) != 0)
    Fail(errno, target_);
  committed_ = true;
  Discard();
}

void TAtomicOutput::Discard() {
  if (unnamed_ >= 0) {
    ::close(unnamed_);
    unnamed_ = -1;
  }
  if (!node_)
    return;
  {
    std::lock_guard g(gPendingLock);
    TSignalsBlocked blocked;
    if (node_->prev)
      node_->prev->next = node_->next;
    else
      gPending = node_->next;
    if (node_->next)
      node_->next->prev = node_->prev;
  }
  if (!committed_)
    ::unlink(node_->path);
  std::free(node_->path);
  delete node_;
  node_ = nullptr;
}

TCommitTogether::TCommitTogether() {
  ++gCommitting;
}

TCommitTogether::~TCommitTogether() {
  if (--gCommitting == 0)
    if (const int sig = gDeferredSignal.exchange(0); sig != 0)
      RemovePendingAndEnd(sig);
}

void RemovePendingOutputsOnSignal() {
  struct sigaction sa {};
  sa.sa_handler = RemovePendingAndEnd;
  sigemptyset(&sa.sa_mask);
  for (int s : kCleanupSignals)
    sigaddset(&sa.sa_mask, s);
  for (int s : kCleanupSignals)
    ::sigaction(s, &sa, nullptr);
}

std::string TemporaryStem(const std::string& targetFileName) {
  constexpr std::size_t kRoom = NAME_MAX - 9; // "." before, "." + six characters + "~" after
  return targetFileName.substr(0, std::min(targetFileName.size(), kRoom));
}

bool IsPendingOutputName(const std::string& name, const std::string& targetFileName) {
  const std::string prefix = "." + TemporaryStem(targetFileName) + ".";
  return name.size() == prefix.size() + 7 && name.compare(0, prefix.size(), prefix) == 0 &&
         name.back() == '~';
}

} // namespace qb
