// Small files for the shell and menu tests: a temporary folder and mono
// 16-bit WAV clips.
#pragma once

#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace testfiles {

inline std::filesystem::path MakeTempDir(const std::string& tag) {
  std::string templ = (std::filesystem::temp_directory_path() / ("zc-" + tag + "-XXXXXX")).string();
  char* made = mkdtemp(templ.data());
  return made ? std::filesystem::path(made) : std::filesystem::path();
}

// A 16-bit sine; with channels = 2 the same samples in both channels (a
// file the game refuses: its sounds must be mono).
inline void WriteWav(const std::filesystem::path& path, int rate = 22050, double seconds = 0.2, double hz = 440,
                     double amplitude = 8000, std::uint16_t channels = 1) {
  std::filesystem::create_directories(path.parent_path());
  const auto frames = static_cast<std::uint32_t>(rate * seconds);
  std::vector<std::int16_t> samples(static_cast<std::size_t>(frames) * channels);
  for (std::uint32_t i = 0; i < frames; ++i)
    for (std::uint16_t c = 0; c < channels; ++c)
      samples[static_cast<std::size_t>(i) * channels + c] =
          static_cast<std::int16_t>(amplitude * std::sin(2 * M_PI * hz * i / rate));
  const std::uint32_t dataBytes = frames * 2 * channels;
  std::ofstream out(path, std::ios::binary);
  auto u32 = [&](std::uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
  auto u16 = [&](std::uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
  out.write("RIFF", 4);
  u32(36 + dataBytes);
  out.write("WAVEfmt ", 8);
  u32(16);
  u16(1);
  u16(channels);
  u32(static_cast<std::uint32_t>(rate));
  u32(static_cast<std::uint32_t>(rate * 2 * channels));
  u16(static_cast<std::uint16_t>(2 * channels));
  u16(16);
  out.write("data", 4);
  u32(dataBytes);
  out.write(reinterpret_cast<const char*>(samples.data()), dataBytes);
}

// The nine menu sounds under a base folder.
inline void WriteMenuSounds(const std::filesystem::path& base) {
  for (const char* name :
       {"menu/Title.zsd", "menu/tutorial.zsd", "menu/game.zsd", "menu/NetRecord.zsd", "menu/Challenger.zsd",
        "menu/Country.zsd", "menu/update.zsd", "menu/end.zsd", "opning.zsd", "keys/help_menu.zsd"})
    WriteWav(base / "sound" / name);
  for (int level = 0; level <= 10; ++level) {
    WriteWav(base / "sound" / "keys" / ("speech" + std::to_string(level) + ".zsd"));
    WriteWav(base / "sound" / "keys" / ("effects" + std::to_string(level) + ".zsd"));
  }
}

}  // namespace testfiles
