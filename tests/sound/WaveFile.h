// Hand-made wave files for the sound tests, and a temporary folder for them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zt {

// Little-endian byte building.
struct Bytes {
  std::vector<std::uint8_t> b;
  Bytes& U16(std::uint16_t v);
  Bytes& U32(std::uint32_t v);
  Bytes& Tag(const char* four);
  Bytes& Raw(const std::vector<std::uint8_t>& more);
};

// The 16 bytes of a PCM "fmt " chunk's data.
std::vector<std::uint8_t> FmtData(std::uint16_t tag, std::uint16_t channels, std::uint32_t rate, std::uint16_t bits);
// A chunk: id, size (the data's length unless given), data, pad byte when odd.
std::vector<std::uint8_t> Chunk(const char* id, const std::vector<std::uint8_t>& data, std::int64_t size = -1,
                                bool pad = true);
// "RIFF" <size> <form> followed by the chunks; size is the real one unless given.
std::vector<std::uint8_t> Riff(const std::vector<std::vector<std::uint8_t>>& chunks, const char* form = "WAVE",
                               std::int64_t size = -1);
// A mono 16-bit wave file of the given samples.
std::vector<std::uint8_t> Wave16(const std::vector<std::int16_t>& samples, std::uint32_t rate);

std::vector<std::int16_t> Sine(double hz, std::uint32_t rate, std::size_t frames, double amplitude);
// Sample k holds the value k: the rendered value tells the play position.
std::vector<std::int16_t> Ramp(std::size_t frames);

// A fresh folder below the system's temporary folder, removed with the object.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return m_path; }
  // Writes a file into the folder; returns its full path.
  std::string Write(const std::string& name, const std::vector<std::uint8_t>& bytes) const;

 private:
  std::string m_path;
};

}  // namespace zt
