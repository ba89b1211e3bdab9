/*
 * Scratch folders, child processes and whole-file access for the tests. Processes are launched in
 * three ways: start only spawns and hands back a process id, run spawns and captures both output
 * streams, and runUnprivileged forks so that a C++ callable can execute under other credentials.
 * The last two share a fixed order: the parent closes its write ends, reads to end of file, and
 * only then reaps the child. A failed launch comes back as -1 in the return value or exitCode,
 * whereas readFile and writeFile throw when a file cannot be opened.
 */
#include "TestSupport.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <grp.h>
#include <poll.h>
#include <spawn.h>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace qtest {
namespace fs = std::filesystem;

static fs::path testRoot() {
  if (const char* t = std::getenv("QUORBEL_TEST_TMP"); t && *t)
    return t;
  return fs::temp_directory_path() / "quorbel-tests";
}

TempDir::TempDir(const std::string& tag) {
  static std::atomic<int> counter{0};
  fs::create_directories(testRoot());
  // create_directory returns false when the name already exists, so the loop moves on to the next
  // counter value, for example from t-4242-0 to t-4242-1.
  for (;;) {
    path_ = testRoot() / (tag + "-" + std::to_string(getpid()) + "-" + std::to_string(counter++));
    if (fs::create_directory(path_))
      break;
  }
}

TempDir::~TempDir() {
  // The error_code overloads keep filesystem errors from throwing out of the destructor. Each
  // entry gets its permissions before the iterator advances, because advancing is what opens a
  // subfolder.
  std::error_code ec;
  // Tests may leave read-only folders behind; make them writable before removing.
  for (auto it = fs::recursive_directory_iterator(path_, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec))
    fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
  fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
  fs::remove_all(path_, ec);
}

std::string findTool(const std::string& name) {
  if (name.find('/') != std::string::npos)
    return access(name.c_str(), X_OK) == 0 ? name : "";
  const char* path = std::getenv("PATH");
  std::stringstream ss(path ? path : "/usr/bin:/bin");
  std::string dir;
  while (std::getline(ss, dir, ':')) {
    // An empty PATH entry means the current folder, so "/usr/bin::/bin" also tries ./name.
    fs::path p = fs::path(dir.empty() ? "." : dir) / name;
    if (access(p.c_str(), X_OK) == 0)
      return p.string();
  }
  return "";
}

int start(const std::vector<std::string>& args, int outFd, const std::string& errFile) {
  std::vector<std::string> a = args;
  std::vector<char*> argv;
  for (auto& s : a)
    argv.push_back(s.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  if (errFile.empty())
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  else
    posix_spawn_file_actions_addopen(&fa, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (outFd >= 0)
    posix_spawn_file_actions_adddup2(&fa, outFd, 1);
  else
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  // posix_spawn does not search PATH and reports failure through its return value. Reaping the
  // returned process is left to the caller.
  const int rc = posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  return rc == 0 ? pid : -1;
}

RunResult run(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
  RunResult r;
  int outp[2], errp[2];
  if (pipe(outp) != 0 || pipe(errp) != 0)
    return r;
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&fa, outp[1], 1);
  posix_spawn_file_actions_adddup2(&fa, errp[1], 2);
  posix_spawn_file_actions_addclose(&fa, outp[0]);
  posix_spawn_file_actions_addclose(&fa, errp[0]);
  std::vector<char*> args;
  for (auto& a : argv)
    args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  std::vector<std::string> envStore;
  for (char** e = environ; *e; ++e)
    envStore.emplace_back(*e);
  for (auto& e : env) {
    // The key keeps its '=', so LANG=C replaces an inherited LANG=de_DE but leaves LANGUAGE=de
    // alone. Entries must have the form KEY=value.
    auto key = e.substr(0, e.find('=') + 1);
    std::erase_if(envStore, [&](const std::string& s) { return s.rfind(key, 0) == 0; });
    envStore.push_back(e);
  }
  std::vector<char*> envp;
  for (auto& e : envStore)
    envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, argv.at(0).c_str(), &fa, nullptr, args.data(), envp.data());
  posix_spawn_file_actions_destroy(&fa);
  // While the parent held these write ends, the reads below would never reach end of file.
  close(outp[1]);
  close(errp[1]);
  if (rc != 0) {
    close(outp[0]);
    close(errp[0]);
    r.err = "cannot start " + argv[0];
    return r;
  }
  pollfd fds[2] = {{outp[0], POLLIN, 0}, {errp[0], POLLIN, 0}};
  int open = 2;
  // Both pipes are drained together, since a program blocked on a full stderr pipe would never
  // finish its stdout.
  while (open > 0) {
    if (poll(fds, 2, -1) < 0)
      break;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
        continue;
      char buf[65536];
      ssize_t n = read(fds[i].fd, buf, sizeof buf);
      if (n > 0) {
        (i == 0 ? r.out : r.err).append(buf, static_cast<size_t>(n));
      } else {
        close(fds[i].fd);
        // poll skips negative descriptors, so the finished stream drops out while the other
        // continues.
        fds[i].fd = -1;
        --open;
      }
    }
  }
  int status = 0;
  waitpid(pid, &status, 0);
  r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

UnprivilegedResult runUnprivileged(const std::function<int(std::string& out)>& body) {
  int fds[2];
  if (::pipe(fds) != 0)
    return {};
  // Unflushed stdio text would be copied into the child and could be printed twice.
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid < 0) {
    ::close(fds[0]);
    ::close(fds[1]);
    return {};
  }
  // The child leaves through _exit, so the parent's TempDir destructors and exit handlers do not
  // run in it. Only the exit status and the text in out travel back; other changes body makes to
  // memory are lost.
  if (pid == 0) {
    ::close(fds[0]);
    int rc = 125;
    // The user id goes last, because after setuid the process may no longer change its groups. If
    // a step fails, body is not run and the exit code stays 125.
    if (::geteuid() != 0 ||
        (::setgroups(0, nullptr) == 0 && ::setgid(kNobody) == 0 && ::setuid(kNobody) == 0)) {
      std::string out;
      try {
        rc = body(out);
      } catch (const std::exception& e) {
        out += e.what();
        rc = 124;
      }
      for (std::size_t done = 0; done < out.size();) {
        ssize_t w = ::write(fds[1], out.data() + done, out.size() - done);
        if (w <= 0)
          break;
        done += static_cast<std::size_t>(w);
      }
    }
    ::_exit(rc);
  }
  ::close(fds[1]);
  UnprivilegedResult r;
  char buf[4096];
  // Waiting before reading could hang, with the child blocked on a full pipe.
  for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;)
    r.out.append(buf, static_cast<std::size_t>(n));
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  // An exit status carries only eight bits, so a body result of 256 arrives as 0.
  r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

std::string readFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in)
    throw std::runtime_error("cannot read " + p.string());
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void writeFile(const fs::path& p, const std::string& bytes) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  if (!out)
    throw std::runtime_error("cannot write " + p.string());
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string cliPath() {
  return std::string(QUORBEL_BIN_DIR) + "/quorbel-convert";
}
fs::path sourceDir() {
  return QUORBEL_SOURCE_DIR;
}

} // namespace qtest
