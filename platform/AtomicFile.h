// Files that are written first and only then given their name, so that a
// crash or a signal while one is written leaves nothing behind, and a file
// that is replaced is either all old or all new. Downloads, the profile and
// the updater's links all take their names this way.
#pragma once

#include <cstddef>
#include <string>

#include "platform/File.h"

namespace plat {

class AtomicFile {
 public:
  AtomicFile() = default;
  ~AtomicFile();
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;

  // A new, empty file (mode mode) in folder dir that will take the name
  // name there. It has no name at all while it is written; where the file
  // system cannot do that, it gets a hidden part name, and the parts that
  // earlier runs left behind for the same name are removed first.
  bool Create(const std::string& dir, const std::string& name, unsigned mode = 0644);

  bool IsOpen() const { return m_fd != kNoFile; }
  FileHandle Handle() const { return m_fd; }

  // Appends all of data; false when the disk refused some of it.
  bool Write(const void* data, std::size_t size);
  // The bytes written so far are on the disk.
  bool Sync();
  // Sets the file's permission bits (0755: executable).
  bool SetMode(unsigned mode);

  // Trades our handle for one that can only read: once no writable handle
  // is left, the bytes can no longer change under a check, and the file
  // can be executed.
  bool MakeReadOnly();

  // Gives the file its name, replacing whatever had that name. The handle
  // stays open.
  bool Link();

  // Closes the handle; a file that has not been linked is gone.
  void Close();

 private:
  bool LinkCopy(const std::string& target);

  std::string m_dir;
  std::string m_name;
  std::string m_partPath;  // only where unnamed files are not possible
  unsigned m_mode = 0644;
  FileHandle m_fd = kNoFile;
  bool m_linked = false;
};

// Removes what earlier runs may have left of files being written under name
// in dir: the hidden parts and link steps of AtomicFile and
// ReplaceWithSymlink, and the part files of older launchers
// ("name.partXXXXXX").
void RemoveStaleParts(const std::string& dir, const std::string& name);

// Makes dir/name a symbolic link to target, replacing what had that name in
// one step: the name always points at something complete.
bool ReplaceWithSymlink(const std::string& dir, const std::string& name, const std::string& target);

// Makes the names in folder durable: after this a power cut cannot undo a
// rename or a new entry there.
bool SyncFolder(const std::string& folder);

// The file or folder at path (never followed if it is a link) is on disk.
bool SyncPath(const std::string& path);

// Trades the names of two paths of one file system in one step.
bool ExchangePaths(const std::string& a, const std::string& b);

// A new file prefix + something unique (mode 0600, made exclusively) that
// holds contents; its path in path. False (nothing left behind) when it
// cannot be made or written in full.
bool WriteUniqueFile(const std::string& prefix, const std::string& contents, std::string& path);

// A name for a passing file that nobody can guess: length letters and
// digits from the system's random source. Unpredictable names only make a
// clash unlikely; exclusive creation is what keeps a planted file or link
// from being used.
std::string RandomName(std::size_t length = 10);

}  // namespace plat
