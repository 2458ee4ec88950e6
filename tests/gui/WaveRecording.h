// Reads what OpenAL Soft's wave-file backend recorded (16-bit or float, any
// channel count), also while it is still being written.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace wr {

struct Recording {
  int rate = 0;
  int channels = 0;
  std::vector<float> mono;  // channels averaged

  // RMS of [from, to) seconds; 0 outside the recording.
  double Rms(double from, double to) const {
    // Seconds become frame indices, and only the end is clamped to the recording: at rate 48000,
    // Rms(0.5, 1.0) covers frames 24000 up to but not including 48000.
    const size_t a = static_cast<size_t>(std::max(0.0, from) * rate);
    const size_t b = std::min(mono.size(), static_cast<size_t>(std::max(0.0, to) * rate));
    if (b <= a) return 0;
    double sum = 0;
    for (size_t i = a; i < b; ++i) sum += static_cast<double>(mono[i]) * mono[i];
    return std::sqrt(sum / static_cast<double>(b - a));
  }
  double Seconds() const { return rate ? static_cast<double>(mono.size()) / rate : 0; }
};

inline Recording Read(const std::string& path) {
  Recording r;
  std::ifstream in(path, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // A missing, short or non-RIFF file yields the empty Recording; chunks start after the 12-byte
  // RIFF header.
  if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0) return r;
  size_t pos = 12;
  int bits = 0;
  bool isFloat = false;
  auto u16 = [&](size_t p) {
    std::uint16_t v;
    std::memcpy(&v, &bytes[p], 2);
    return v;
  };
  auto u32 = [&](size_t p) {
    std::uint32_t v;
    std::memcpy(&v, &bytes[p], 4);
    return v;
  };
  while (pos + 8 <= bytes.size()) {
    const std::string id(&bytes[pos], 4);
    const std::uint32_t size = u32(pos + 4);
    const size_t body = pos + 8;
    if (id == "fmt " && body + 16 <= bytes.size()) {
      const std::uint16_t tag = u16(body);
      r.channels = u16(body + 2);
      r.rate = static_cast<int>(u32(body + 4));
      bits = u16(body + 14);
      isFloat = tag == 3;
      // The extensible format tag keeps the actual sample format in the first two bytes of its
      // subformat GUID, 24 bytes into the chunk.
      if (tag == 0xFFFE && body + 26 <= bytes.size()) isFloat = u16(body + 24) == 3;
    } else if (id == "data") {
      // While recording, the size field is not final: read to the end.
      const size_t end = bytes.size();
      // Stereo 16-bit gives 2 * 16 / 8 = 4 bytes. It is 0 if no fmt chunk came first, and the loop
      // below could then never advance.
      const int frameBytes = r.channels * bits / 8;
      if (frameBytes <= 0) return r;
      // A last frame that is only partly written is left out.
      for (size_t p = body; p + static_cast<size_t>(frameBytes) <= end; p += static_cast<size_t>(frameBytes)) {
        float sum = 0;
        for (int c = 0; c < r.channels; ++c) {
          const size_t s = p + static_cast<size_t>(c * bits / 8);
          if (isFloat && bits == 32) {
            float f;
            std::memcpy(&f, &bytes[s], 4);
            sum += f;
          } else if (bits == 16) {
            std::int16_t v;
            std::memcpy(&v, &bytes[s], 2);
            sum += static_cast<float>(v) / 32768.0f;
          }
        }
        r.mono.push_back(sum / static_cast<float>(r.channels));
      }
      return r;
    }
    // RIFF pads chunks to an even length: a size of 5 advances by 6.
    pos = body + size + (size & 1);
  }
  return r;
}

}  // namespace wr
