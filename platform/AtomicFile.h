// A file that is written first and only then given its name, so that a
// crash or a signal while it is being written leaves nothing behind.
#pragma once

#include <string>

class TempFile {
 public:
  TempFile() = default;
  ~TempFile();
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;

  // A new, empty file (mode mode) in folder dir that will take the name
  // name there. It has no name at all while it is written; where the file
  // system cannot do that, it gets a hidden part name, and the parts that
  // earlier runs left behind for the same name are removed first.
  bool Create(const std::string& dir, const std::string& name, unsigned mode = 0644);

  bool IsOpen() const { return m_fd >= 0; }
  int fd() const { return m_fd; }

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
  std::string m_dir;
  std::string m_name;
  std::string m_partPath;  // only where unnamed files are not possible
  int m_fd = -1;
  bool m_linked = false;
};

// Removes what earlier runs may have left of files being written under name
// in dir: the hidden parts and link steps of TempFile, and the part files
// of older launchers ("name.partXXXXXX").
void RemoveStaleParts(const std::string& dir, const std::string& name);
