// Reading a RIFF WAVE sound file: the chunk walk and the checks the player
// makes before it turns a file into a sound. Works on any byte source, so it
// can be run on a file or on a block of memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/File.h"
#include "sound/SoundBuffer.h"

namespace snd {

// Random access to the bytes of a file or of a block of memory.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  virtual std::uint64_t Size() const = 0;
  // Copies up to n bytes from offset; returns how many were there.
  virtual std::size_t ReadAt(std::uint64_t offset, void* dst, std::size_t n) = 0;
};

class MemorySource : public ByteSource {
 public:
  MemorySource(const void* data, std::size_t size) : m_data(static_cast<const std::uint8_t*>(data)), m_size(size) {}
  std::uint64_t Size() const override { return m_size; }
  std::size_t ReadAt(std::uint64_t offset, void* dst, std::size_t n) override;

 private:
  const std::uint8_t* m_data;
  std::size_t m_size;
};

class FileSource : public ByteSource {
 public:
  // nullptr when the path is not a regular file that can be opened.
  static std::unique_ptr<FileSource> Open(const std::string& path);
  std::uint64_t Size() const override { return m_size; }
  std::size_t ReadAt(std::uint64_t offset, void* dst, std::size_t n) override;

 private:
  FileSource(plat::InputFile file, std::uint64_t size) : m_file(std::move(file)), m_size(size) {}
  plat::InputFile m_file;
  std::uint64_t m_size;
};

struct WaveResult {
  bool ok = false;
  // The message box to show for this failure; nullptr when it fails silently.
  const char* message = nullptr;
  const char* caption = "";
  WaveFormat format;  // cbSize is always 0
  std::vector<std::uint8_t> samples;
};

// The message texts, as the player shows them.
extern const char* const kMsgNotWave;
extern const char* const kCaptionNotWave;
extern const char* const kMsgNoFmt;
extern const char* const kMsgFmtRead;
extern const char* const kMsgNotPcm;
extern const char* const kMsgNotMono;
extern const char* const kMsgNoData;

// Walks the file: a "RIFF" chunk of form "WAVE", then its "fmt " chunk, then
// a "data" chunk after it. The samples are what the file holds of the "data"
// chunk, never more than the file's own size. A source larger than maxBytes
// is refused (silently, as an unreadable file) before any of it is read.
WaveResult ReadWave(ByteSource& src, std::uint64_t maxBytes);

}  // namespace snd
