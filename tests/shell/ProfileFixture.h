// A fresh profile folder for each test: XDG_CONFIG_HOME points into a new
// temporary folder, with the game's company key and application name.
#pragma once

#include <stdlib.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "platform/Message.h"
#include "platform/Profile.h"
#include "tests/shell/TestFiles.h"

class ProfileDir : public ::testing::Test {
 protected:
  void SetUp() override {
    m_dir = testfiles::MakeTempDir("profile");
    setenv("XDG_CONFIG_HOME", m_dir.c_str(), 1);
    plat::SetAppName("ZorvexC");
    plat::SetRegistryKey("wexco");
  }
  void TearDown() override {
    std::filesystem::permissions(m_dir, std::filesystem::perms::owner_all);
    std::filesystem::remove_all(m_dir);
  }
  std::filesystem::path Folder() const { return m_dir / "wexco" / "ZorvexC"; }
  std::filesystem::path m_dir;
};
