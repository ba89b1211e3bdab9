/*
 * Finds the program's data folder. LocateDataDir gets its sources as one value, in the order
 * program folder, environment setting, XDG data folder and home folder, so the tests can point it
 * at temporary folders without touching the real environment. The environment setting wins, then a
 * writable "data" beside the program, then a per-user folder that is filled from the installed
 * data when first made. DataDir also obeys an override that is shared by the whole process.
 */
#include "platform/base/public_unit.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace qb;
namespace fs = std::filesystem;

TEST(Folders, AppDirIsTheExecutablesFolderWithSlash) {
  std::string app = AppDir().string();
  ASSERT_FALSE(app.empty());
  EXPECT_EQ(app.back(), '/');
  // Ties the result to the running test binary, so renaming that binary breaks this check.
  EXPECT_TRUE(fs::exists(fs::path(app) / "test_platform_base"));
}

TEST(Folders, EnvironmentOverridesEverything) {
  qtest::TempDir dir;
  fs::create_directories(dir / "app" / "data");
  // The setting wins even though a writable data folder exists beside the program, and it gains
  // the trailing slash.
  EXPECT_EQ(LocateDataDir({dir / "app", "/some/where", "", ""}), fs::path("/some/where/"));
}

TEST(Folders, WritableDataBesideTheProgramWins) {
  qtest::TempDir dir;
  fs::create_directories(dir / "app" / "data");
  EXPECT_EQ(LocateDataDir({dir / "app", "", (dir / "xdg").string(), ""}),
            WithTrailingSlash(dir / "app" / "data"));
  // Picking the folder beside the program must not create the per-user one as a side effect.
  EXPECT_FALSE(fs::exists(dir / "xdg"));
}

TEST(Folders, PerUserFolderIsSeededFromInstalledDataOnce) {
  qtest::TempDir dir;
  // An installed layout: prefix/bin/program, prefix/share/quorbel/data/, no writable bin/data.
  fs::create_directories(dir / "prefix" / "bin");
  fs::create_directories(dir / "prefix" / "share" / "quorbel" / "data" / "config");
  qtest::writeFile(dir / "prefix" / "share" / "quorbel" / "data" / "config" / "config-files.txt",
                   "standard\r\n");
  fs::create_symlink("/usr/bin/tidy", dir / "prefix" / "share" / "quorbel" / "data" / "tidy");
  TDataDirSources src{dir / "prefix" / "bin", "", (dir / "xdg").string(), ""};

  fs::path data = LocateDataDir(src);
  EXPECT_EQ(data, WithTrailingSlash(dir / "xdg" / "quorbel"));
  EXPECT_EQ(qtest::readFile(data / "config" / "config-files.txt"), "standard\r\n");
  // The link itself must be copied. is_symlink does not follow it, so the check passes whether or
  // not tidy is installed.
  EXPECT_TRUE(fs::is_symlink(data / "tidy"));

  // A later start keeps the user's own changes.
  qtest::writeFile(data / "Options.ini", "[General]\r\n");
  // Removing a seeded file tells seeding once apart from topping up at each start: the second call
  // must not bring it back.
  fs::remove(data / "config" / "config-files.txt");
  EXPECT_EQ(LocateDataDir(src), data);
  EXPECT_TRUE(fs::exists(data / "Options.ini"));
  EXPECT_FALSE(fs::exists(data / "config" / "config-files.txt"));
}

TEST(Folders, ReadOnlyDataBesideProgramFallsBackToHome) {
  qtest::TempDir dir;
  fs::create_directories(dir / "app" / "data");
  fs::create_directories(dir / "home");
  ::chmod((dir / "app" / "data").c_str(), 0555);
  // A folder made by root would be closed to the ordinary user below, who has to create
  // .local/share/quorbel inside it.
  if (::geteuid() == 0)
    ASSERT_EQ(::chown((dir / "home").c_str(), qtest::kNobody, qtest::kNobody), 0);
  // As an ordinary user: root could write into the read-only folder.
  auto r = qtest::runUnprivileged([&](std::string& out) {
    // A relative path in the XDG place is skipped, so the search goes on to the home folder.
    out = LocateDataDir({dir / "app", "", "relative/ignored", (dir / "home").string()}).string();
    return fs::is_directory(out) ? 0 : 1;
  });
  ::chmod((dir / "app" / "data").c_str(), 0755);
  EXPECT_EQ(r.exitCode, 0) << r.out;
  EXPECT_EQ(fs::path(r.out), WithTrailingSlash(dir / "home" / ".local" / "share" / "quorbel"));
}

TEST(Folders, OverrideIsUsedUntilCleared) {
  SetDataDirOverride("/tmp/quorbel-test-data");
  EXPECT_EQ(DataDir(), fs::path("/tmp/quorbel-test-data/"));
  // An empty path clears the override; left set, it would redirect DataDir for the tests that
  // follow.
  SetDataDirOverride({});
  EXPECT_NE(DataDir(), fs::path("/tmp/quorbel-test-data/"));
}
