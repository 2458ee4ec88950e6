// The per-user installation as the updater sees it, and the few steps that
// change it. Every step leaves a runnable program behind, whenever it is
// cut off:
//
//   <lib>/zorvexc                  -> zorvexc-versions/1.2.3   (a symlink)
//   <lib>/zorvexc-versions/1.2.3/  the current base folder
//   <lib>/zorvexc-versions/1.2.2/  the one before, kept for a rollback
//
// A fresh install has a plain folder <lib>/zorvexc; the first update turns
// it into the layout above with one atomic exchange of names.
#pragma once

#include <string>
#include <vector>

#include "platform/Folders.h"

class InstallTree {
 public:
  InstallTree() = default;
  ~InstallTree();
  InstallTree(const InstallTree&) = delete;
  InstallTree& operator=(const InstallTree&) = delete;

  // Finds the installation whose base folder is startFolder (where the
  // launcher that started us lives), takes the update lock and removes what
  // interrupted runs left. False with m_error when startFolder is not
  // the current folder of an installation we can change.
  bool Open(const std::string& startFolder);

  // The current base folder (its real path) and its version ("1.2.3").
  const std::string& CurrentFolder() const { return m_current; }
  const std::string& InstalledVersion() const { return m_version; }
  // The path players start from: <lib>/zorvexc.
  const std::string& LinkPath() const { return m_link; }
  const std::string& VersionsDir() const { return m_versions; }
  // Whether another updater changed the installation between our start
  // and the lock: its work is done, and it has started the game.
  bool ChangedSinceStart() const { return m_changedSinceStart; }

  // A new, empty folder to unpack a release into; it is removed by the
  // next Open when it never becomes a version.
  bool MakeStaging(std::string& path);

  // Makes the unpacked release in staging the current version (given as
  // version) and keeps only it and the one it replaced.
  bool Install(const std::string& staging, const std::string& version);

  // Goes back to the version kept by the last update. Sets the version now
  // current in toVersion.
  bool Rollback(std::string& toVersion);

  std::string m_error;

 private:
  bool ConvertToVersioned();
  bool SwitchTo(const std::string& version);
  std::vector<std::string> KeptVersions() const;

  std::string m_lib;   // the folder that holds the link
  std::string m_name;  // the link's name ("zorvexc")
  std::string m_link;
  std::string m_versions;  // <lib>/<name>-versions
  std::string m_current;
  std::string m_version;
  bool m_versioned = false;
  bool m_changedSinceStart = false;
  plat::FileLock m_lock;
};

// Whether folder holds a complete base folder of version: its version file
// says so and the game is there to start.
bool IsCompleteBaseFolder(const std::string& folder, const std::string& version);
