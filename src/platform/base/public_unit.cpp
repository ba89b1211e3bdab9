/*
 * Finds the folder of the executable and the one data folder the program works in. DataDir returns
 * the override if one is set, otherwise the result of LocateDataDir, worked out on the first such
 * call and kept. LocateDataDir tries its sources in order and may create and seed the per-user
 * folder on the way. The override and the kept result are shared between threads under gMutex.
 */
#include "platform/base/public_unit.h"

#include <cstdlib>
#include <mutex>
#include <optional>
#include <pwd.h>
#include <random>
#include <system_error>
#include <unistd.h>

namespace qb {

namespace fs = std::filesystem;

namespace {

std::mutex gMutex;
std::optional<fs::path> gOverride;
std::optional<fs::path> gResolved;

std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

// Creating a file in a folder needs write and search permission, so both are asked for.
bool WritableFolder(const fs::path& dir) {
  std::error_code ec;
  return fs::is_directory(dir, ec) && ::access(dir.c_str(), W_OK | X_OK) == 0;
}

std::string HomeFolder(const std::string& home) {
  if (!home.empty())
    return home;
  if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir)
    return pw->pw_dir;
  return "/tmp";
}

// Copies the installed data into a fresh folder next to the target and renames it into place, so
// an interrupted first start never leaves a half-seeded folder behind.
void SeedUserFolder(const fs::path& target, const fs::path& installed) {
  std::error_code ec;
  fs::create_directories(target.parent_path(), ec);
  // Without installed data the user folder just starts empty.
  if (!fs::is_directory(installed, ec)) {
    fs::create_directories(target, ec);
    return;
  }
  std::random_device rd;
  fs::path tmp = target.parent_path() / (".quorbel-seed-" + std::to_string(rd()));
  fs::copy(installed, tmp, fs::copy_options::recursive | fs::copy_options::copy_symlinks, ec);
  if (!ec) {
    fs::rename(tmp, target, ec);
    if (!ec)
      return;
  }
  // Copy or rename failed, for instance because another start filled the target first: the
  // temporary copy goes, and an existing target is left as it is.
  fs::remove_all(tmp, ec);
  fs::create_directories(target, ec);
}

} // namespace

fs::path WithTrailingSlash(const fs::path& dir) {
  std::string s = dir.string();
  if (s.empty() || s.back() != '/')
    s += '/';
  return s;
}

fs::path AppDir() {
  static const fs::path dir = [] {
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec)
      return WithTrailingSlash(fs::current_path(ec));
    return WithTrailingSlash(exe.parent_path());
  }();
  return dir;
}

fs::path LocateDataDir(const TDataDirSources& src) {
  if (!src.quorbelData.empty())
    return WithTrailingSlash(src.quorbelData);
  fs::path beside = src.appDir / "data";
  if (WritableFolder(beside))
    return WithTrailingSlash(beside);
  // Relative values of XDG_DATA_HOME are invalid and ignored.
  fs::path base = (!src.xdgDataHome.empty() && src.xdgDataHome.front() == '/')
                      ? fs::path(src.xdgDataHome)
                      : fs::path(HomeFolder(src.home)) / ".local" / "share";
  fs::path user = base / "quorbel";
  std::error_code ec;
  // A folder that exists is not seeded again, so the user's changes stay.
  if (!fs::exists(user, ec))
    SeedUserFolder(user, (src.appDir / ".." / "share" / "quorbel" / "data").lexically_normal());
  return WithTrailingSlash(user);
}

fs::path DataDir() {
  std::lock_guard lock(gMutex);
  if (gOverride)
    return *gOverride;
  // Setting an override leaves this value alone, so clearing it brings back the same folder.
  if (!gResolved)
    gResolved = LocateDataDir({AppDir(), Env("QUORBEL_DATA"), Env("XDG_DATA_HOME"), Env("HOME")});
  return *gResolved;
}

void SetDataDirOverride(const fs::path& dir) {
  std::lock_guard lock(gMutex);
  if (dir.empty())
    gOverride.reset();
  else
    gOverride = WithTrailingSlash(dir);
}

} // namespace qb
