/*
 * Builds RIFF wave files in memory, byte by byte, and puts them on disk in a temporary folder.
 * Bytes appends little-endian fields and returns itself so calls chain; FmtData and Chunk use it
 * for the parts, and Riff wraps finished chunks. Wave16 joins these steps for samples such as
 * those from Sine or Ramp, and TempDir::Write stores the result.
 */
#include "WaveFile.h"

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace zt {

Bytes& Bytes::U16(std::uint16_t v) {
  b.push_back(static_cast<std::uint8_t>(v & 0xFF));
  b.push_back(static_cast<std::uint8_t>(v >> 8));
  return *this;
}
Bytes& Bytes::U32(std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>((v >> (8 * i)) & 0xFF));
  return *this;
}
// Reads exactly four characters and writes no terminator, so short ids need padding, as in "fmt ".
Bytes& Bytes::Tag(const char* four) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(four[i]));
  return *this;
}
Bytes& Bytes::Raw(const std::vector<std::uint8_t>& more) {
  b.insert(b.end(), more.begin(), more.end());
  return *this;
}

std::vector<std::uint8_t> FmtData(std::uint16_t tag, std::uint16_t channels, std::uint32_t rate, std::uint16_t bits) {
  // Bytes per frame: mono 16-bit gives 1 * 16 / 8 = 2, so a rate of 44100 yields 88200 bytes per
  // second.
  const std::uint16_t align = static_cast<std::uint16_t>(channels * bits / 8);
  return Bytes{}.U16(tag).U16(channels).U32(rate).U32(rate * align).U16(align).U16(bits).b;
}

std::vector<std::uint8_t> Chunk(const char* id, const std::vector<std::uint8_t>& data, std::int64_t size, bool pad) {
  Bytes out;
  out.Tag(id).U32(static_cast<std::uint32_t>(size < 0 ? static_cast<std::int64_t>(data.size()) : size)).Raw(data);
  // The pad follows the real data length, even when another size is stated, and is not counted in
  // the size field.
  if (pad && (data.size() & 1)) out.b.push_back(0);
  return out.b;
}

std::vector<std::uint8_t> Riff(const std::vector<std::vector<std::uint8_t>>& chunks, const char* form,
                               std::int64_t size) {
  Bytes body;
  body.Tag(form);
  for (const auto& c : chunks) body.Raw(c);
  Bytes out;
  // The size covers the form tag and chunks but not these eight header bytes: two Wave16 samples
  // give 4 + 24 + 12 = 40.
  out.Tag("RIFF").U32(static_cast<std::uint32_t>(size < 0 ? static_cast<std::int64_t>(body.b.size()) : size));
  return out.Raw(body.b).b;
}

std::vector<std::uint8_t> Wave16(const std::vector<std::int16_t>& samples, std::uint32_t rate) {
  Bytes data;
  for (std::int16_t s : samples) data.U16(static_cast<std::uint16_t>(s));
  return Riff({Chunk("fmt ", FmtData(1, 1, rate, 16)), Chunk("data", data.b)});
}

std::vector<std::int16_t> Sine(double hz, std::uint32_t rate, std::size_t frames, double amplitude) {
  std::vector<std::int16_t> s(frames);
  for (std::size_t i = 0; i < frames; ++i) {
    s[i] = static_cast<std::int16_t>(
        std::lround(amplitude * 32767.0 * std::sin(2.0 * M_PI * hz * static_cast<double>(i) / rate)));
  }
  return s;
}

std::vector<std::int16_t> Ramp(std::size_t frames) {
  std::vector<std::int16_t> s(frames);
  // Value and index agree up to 32767, the largest 16-bit sample.
  for (std::size_t i = 0; i < frames; ++i) s[i] = static_cast<std::int16_t>(i);
  return s;
}

TempDir::TempDir() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "zc_sound_XXXXXX").string();
  // mkdtemp replaces the X's in place, so tmpl then holds the real name.
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  m_path = tmpl;
}

TempDir::~TempDir() {
  std::error_code ec;
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::filesystem::remove_all(m_path, ec);
}

std::string TempDir::Write(const std::string& name, const std::vector<std::uint8_t>& bytes) const {
  const std::string full = m_path + "/" + name;
  std::ofstream f(full, std::ios::binary | std::ios::trunc);
  f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return full;
}

}  // namespace zt
