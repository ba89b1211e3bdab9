#pragma once
// The application folder and the data folder every settings and work file lives in.
#include <filesystem>

namespace qb {

// Folder of the running executable, with a trailing "/".
std::filesystem::path AppDir();

// The data folder, with a trailing "/": the override when set; else $QUORBEL_DATA; else AppDir() +
// "data/" when it exists and is writable; else the per-user folder ($XDG_DATA_HOME/quorbel/, by
// default ~/.local/share/quorbel/), created on first use and seeded from the installed data folder
// (AppDir() + "../share/quorbel/data/") when that exists.
std::filesystem::path DataDir();

// Used by DataDir() from now on (tests, the command line's --data); empty clears it.
void SetDataDirOverride(const std::filesystem::path& dir);

struct TDataDirSources {
  std::filesystem::path appDir;
  std::string quorbelData; // $QUORBEL_DATA
  std::string xdgDataHome; // $XDG_DATA_HOME
  std::string home;        // $HOME
};
// The rule of DataDir() on given inputs; seeds the per-user folder when it picks it.
std::filesystem::path LocateDataDir(const TDataDirSources& src);

// Adds a trailing "/" when missing.
std::filesystem::path WithTrailingSlash(const std::filesystem::path& dir);

} // namespace qb
