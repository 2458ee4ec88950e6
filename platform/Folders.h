// Folders: where the user's settings live, making folders, what we may do
// in them, and the lock that keeps a second updater waiting.
#pragma once

#include <string>

#include "platform/File.h"

namespace plat {

// The folder that holds the user's settings of all programs: on Linux
// $XDG_CONFIG_HOME, else ~/.config, with the home folder taken from the
// password database when HOME does not name one. Empty when there is no
// home folder at all: settings are then kept nowhere rather than in
// whatever folder the program was started from.
std::string UserConfigFolder();

// Makes the folder with permission bits mode; true when it was made or
// was there already (errno says why not).
bool MakeFolder(const std::string& path, unsigned mode);
// The same for every folder along an absolute path.
bool MakeFolders(const std::string& path, unsigned mode);
// A new folder path = prefix + something unique, only ours (mode 0700).
bool MakeUniqueFolder(const std::string& prefix, std::string& path);

// The permission bits the system takes away from every file and folder
// this process makes (the umask on Linux; 0 where there is none), read
// without changing it.
unsigned CreationMask();

// Whether this process may create files in folder.
bool CanWriteIn(const std::string& folder);
// Whether this process may start the file at path.
bool IsExecutable(const std::string& path);

// A lock on a file (created when missing) that only one process holds at a
// time; taking it waits for the holder. Released when this goes. The holder
// may remove the file: whoever waited for it takes the lock on the file
// that has the name afterwards.
class FileLock {
 public:
  FileLock() = default;
  ~FileLock();
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

  // False (errno says why) when the file cannot be made or locked.
  bool Take(const std::string& path);
  // The same without waiting: false at once when another process holds it.
  bool TryTake(const std::string& path);

 private:
  bool Lock(const std::string& path, bool wait);

  FileHandle m_fd = kNoFile;
};

}  // namespace plat
