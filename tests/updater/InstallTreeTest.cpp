// The per-user installation through its updates: a plain folder becomes a
// link to a version folder, each update keeps the version it replaced and
// drops older ones, a rollback goes back one step, and what an interrupted
// run left is cleared by the next.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include "platform/Folders.h"
#include "updater/InstallTree.h"
#include "updater/UpdateLeftovers.h"

namespace {

namespace fs = std::filesystem;

class InstallTreeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "tree-test-XXXXXX").string();
    ASSERT_TRUE(::mkdtemp(tmpl.data()));
    m_root = tmpl;
    m_lib = m_root / "lib";
    m_link = m_lib / "zorvexc";
    m_versions = m_lib / "zorvexc-versions";
    MakeBase(m_link, "1.0.0");
  }
  void TearDown() override { fs::remove_all(m_root); }

  static void MakeBase(const fs::path& folder, const std::string& version) {
    fs::create_directories(folder);
    std::ofstream(folder / "version") << version << "\n";
    std::ofstream(folder / "ZorvexC") << "game " << version;
    fs::permissions(folder / "ZorvexC", fs::perms(0755));
  }

  // What the player's command would start: the link's game and its version.
  std::string Current() const {
    std::ifstream in(m_link / "version");
    std::string v;
    std::getline(in, v);
    return v;
  }
  std::vector<std::string> Kept() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(m_versions))
      if (e.path().filename() != ".lock") names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  // One update to version, through the steps the updater takes.
  void Update(const std::string& version) {
    InstallTree tree;
    ASSERT_TRUE(tree.Open(m_link.string())) << tree.m_error;
    std::string staging;
    ASSERT_TRUE(tree.MakeStaging(staging)) << tree.m_error;
    MakeBase(staging, version);
    ASSERT_TRUE(tree.Install(staging, version)) << tree.m_error;
  }

  fs::path m_root, m_lib, m_link, m_versions;
};

// Whether some process waits for a lock on path (the kernel lists the
// waiters of each lock after "->").
bool SomeoneWaitsFor(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return false;
  const std::string ino = ":" + std::to_string(st.st_ino) + " ";
  std::ifstream locks("/proc/locks");
  for (std::string line; std::getline(locks, line);)
    if (line.find("->") != std::string::npos && line.find(ino) != std::string::npos) return true;
  return false;
}

TEST_F(InstallTreeTest, UpdatesKeepOnePreviousVersionAndRollBackToIt) {
  const fs::path plainFolder = fs::canonical(m_link);
  Update("1.0.1");
  // The plain folder has become the kept version 1.0.0 (the same folder,
  // moved), and the link points at the new one.
  EXPECT_TRUE(fs::is_symlink(m_link));
  EXPECT_EQ(fs::read_symlink(m_link), "zorvexc-versions/1.0.1");
  EXPECT_EQ(Current(), "1.0.1");
  EXPECT_EQ(Kept(), (std::vector<std::string>{"1.0.0", "1.0.1"}));

  Update("1.1.0");
  EXPECT_EQ(Current(), "1.1.0");
  EXPECT_EQ(Kept(), (std::vector<std::string>{"1.0.1", "1.1.0"}));

  {
    // Started from the current folder, as the launcher there would.
    InstallTree tree;
    ASSERT_TRUE(tree.Open((m_versions / "1.1.0").string())) << tree.m_error;
    std::string to;
    ASSERT_TRUE(tree.Rollback(to)) << tree.m_error;
    EXPECT_EQ(to, "1.0.1");
    EXPECT_EQ(Current(), "1.0.1");
    // Nothing older is left to go back to.
    EXPECT_FALSE(tree.Rollback(to));
    EXPECT_EQ(Current(), "1.0.1");
  }

  // The release that was rolled back comes again as a fresh copy.
  Update("1.1.0");
  EXPECT_EQ(Current(), "1.1.0");
  EXPECT_EQ(Kept(), (std::vector<std::string>{"1.0.1", "1.1.0"}));
}

TEST_F(InstallTreeTest, WhatAnInterruptedRunLeftIsClearedAndTheGameStays) {
  Update("1.0.1");
  // A half-unpacked release, a link step and a conversion link that never
  // made it, as a killed updater leaves them.
  fs::create_directories(m_versions / ".staging-abc123/sound");
  fs::create_symlink("zorvexc-versions/9.9.9", m_lib / ".zorvexc.new-abc");
  fs::create_symlink("zorvexc-versions/9.9.8", m_versions / "9.9.8");
  InstallTree tree;
  ASSERT_TRUE(tree.Open(m_link.string())) << tree.m_error;
  EXPECT_EQ(Kept(), (std::vector<std::string>{"1.0.0", "1.0.1"}));
  EXPECT_FALSE(fs::exists(fs::symlink_status(m_lib / ".zorvexc.new-abc")));
  EXPECT_EQ(Current(), "1.0.1");
}

// Two updaters at once: the second reads the installation only once the
// first is done, finds the new version, keeps the old one, and knows the
// work was done by the other.
TEST_F(InstallTreeTest, ASecondUpdaterFindsTheFirstOnesWork) {
  auto first = std::make_unique<InstallTree>();
  ASSERT_TRUE(first->Open(m_link.string())) << first->m_error;
  auto second = std::async(std::launch::async, [&] {
    InstallTree tree;
    const bool opened = tree.Open(m_link.string());
    return std::make_tuple(opened, tree.InstalledVersion(), tree.ChangedSinceStart(), tree.m_error);
  });
  for (int i = 0; i < 500 && !SomeoneWaitsFor(m_versions / ".lock"); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(SomeoneWaitsFor(m_versions / ".lock")) << "the second updater does not wait for the lock";
  std::string staging;
  ASSERT_TRUE(first->MakeStaging(staging));
  MakeBase(staging, "1.0.1");
  ASSERT_TRUE(first->Install(staging, "1.0.1")) << first->m_error;
  first.reset();

  const auto [opened, version, changed, error] = second.get();
  ASSERT_TRUE(opened) << error;
  EXPECT_EQ(version, "1.0.1");
  EXPECT_TRUE(changed);
  EXPECT_EQ(Current(), "1.0.1");
  EXPECT_EQ(Kept(), (std::vector<std::string>{"1.0.0", "1.0.1"}));

  InstallTree alone;
  ASSERT_TRUE(alone.Open(m_link.string()));
  EXPECT_FALSE(alone.ChangedSinceStart());
}

// The game's start clears what a cut-off update left, the lock too, unless
// an updater holds it; a first update that never switched leaves nothing.
TEST_F(InstallTreeTest, TheGamesStartClearsLeftoversUnlessAnUpdaterWorks) {
  fs::create_directories(m_versions / ".staging-abc123/sound");
  std::ofstream(m_versions / ".lock");
  RemoveUpdateLeftovers(m_link.string());
  EXPECT_FALSE(fs::exists(m_versions));
  EXPECT_EQ(Current(), "1.0.0");

  Update("1.0.1");
  const auto plant = [&] {
    fs::create_directories(m_versions / ".staging-def456/image");
    fs::create_symlink("zorvexc-versions/9.9.9", m_lib / ".zorvexc.new-abc");
  };
  plant();
  {
    plat::FileLock updater;
    ASSERT_TRUE(updater.Take((m_versions / ".lock").string()));
    RemoveUpdateLeftovers((m_versions / "1.0.1").string());
    EXPECT_TRUE(fs::exists(m_versions / ".staging-def456"));
    EXPECT_TRUE(fs::exists(fs::symlink_status(m_lib / ".zorvexc.new-abc")));
  }
  RemoveUpdateLeftovers((m_versions / "1.0.1").string());
  EXPECT_EQ(Kept(), (std::vector<std::string>{"1.0.0", "1.0.1"}));
  EXPECT_FALSE(fs::exists(m_versions / ".lock"));
  EXPECT_FALSE(fs::exists(fs::symlink_status(m_lib / ".zorvexc.new-abc")));
  EXPECT_EQ(Current(), "1.0.1");
}

TEST_F(InstallTreeTest, RefusesFoldersItCannotOrMustNotChange) {
  {
    // A plain install has nothing to go back to.
    InstallTree tree;
    std::string to;
    ASSERT_TRUE(tree.Open(m_link.string()));
    EXPECT_FALSE(tree.Rollback(to));
  }

  struct Case {
    const char* name;
    fs::path folder;
  };
  fs::create_directories(m_root / "build");
  Update("1.0.1");
  const Case cases[] = {
      {"not an installed game (no version file)", m_root / "build"},
      {"a kept version that is not the current one", m_versions / "1.0.0"},
      {"missing", m_root / "nowhere"},
  };
  for (const Case& c : cases) {
    InstallTree other;  // (each one's lock is gone with it)
    EXPECT_FALSE(other.Open(c.folder.string())) << c.name;
    EXPECT_FALSE(other.m_error.empty()) << c.name;
  }

  // An unpacked release that is not the version it claims is not installed.
  InstallTree current;
  ASSERT_TRUE(current.Open(m_link.string()));
  std::string staging;
  ASSERT_TRUE(current.MakeStaging(staging));
  MakeBase(staging, "1.0.2");
  EXPECT_FALSE(current.Install(staging, "1.0.3"));
  EXPECT_EQ(Current(), "1.0.1");
}

}  // namespace
