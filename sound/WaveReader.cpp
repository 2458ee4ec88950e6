#include "sound/WaveReader.h"

#include <algorithm>
#include <cstring>

#include "platform/Translate.h"

namespace snd {

const char* const kMsgNotWave = ZC_TR_NOOP("これはWAVファイルではありません");
const char* const kCaptionNotWave = " lol ";
const char* const kMsgNoFmt = ZC_TR_NOOP("fmt チャンクが見つかりません");
const char* const kMsgFmtRead = ZC_TR_NOOP("WAVフォーマットの読み込み失敗");
const char* const kMsgNotPcm = ZC_TR_NOOP("リニアPCMフォーマットを想定しています");
const char* const kMsgNotMono = ZC_TR_NOOP("音源はモノラルである必要があります");
const char* const kMsgNoData = ZC_TR_NOOP("dataチャンクが見つかりません");

std::size_t MemorySource::ReadAt(std::uint64_t offset, void* dst, std::size_t n) {
  if (offset >= m_size || n == 0) return 0;
  const std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(n, m_size - offset));
  std::memcpy(dst, m_data + offset, count);
  return count;
}

std::unique_ptr<FileSource> FileSource::Open(const std::string& path) {
  plat::InputFile file;
  std::uint64_t size = 0;
  if (file.Open(path) != plat::FileOpen::Ok || !plat::FileSize(file.Handle(), size)) return nullptr;
  return std::unique_ptr<FileSource>(new FileSource(std::move(file), size));
}

std::size_t FileSource::ReadAt(std::uint64_t offset, void* dst, std::size_t n) {
  const long long got = plat::ReadAt(m_file.Handle(), offset, dst, n);
  return got > 0 ? static_cast<std::size_t>(got) : 0;
}

namespace {

constexpr std::uint32_t FourCC(const char (&s)[5]) {
  return static_cast<std::uint32_t>(static_cast<std::uint8_t>(s[0])) |
         (static_cast<std::uint32_t>(static_cast<std::uint8_t>(s[1])) << 8) |
         (static_cast<std::uint32_t>(static_cast<std::uint8_t>(s[2])) << 16) |
         (static_cast<std::uint32_t>(static_cast<std::uint8_t>(s[3])) << 24);
}

std::uint32_t U32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
std::uint16_t U16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }

struct Chunk {
  std::uint32_t id = 0;
  std::uint32_t size = 0;
  std::uint32_t form = 0;
  std::uint64_t dataOffset = 0;
};

// The chunk walk of a RIFF file: a read position, entering the first chunk,
// finding a chunk by id inside a parent, and leaving a chunk.
class RiffWalker {
 public:
  explicit RiffWalker(ByteSource& src) : m_src(src) {}

  bool DescendFirst(Chunk& ck) {
    std::uint8_t head[8];
    if (m_src.ReadAt(m_pos, head, 8) != 8) return false;
    ck.id = U32(head);
    ck.size = U32(head + 4);
    ck.dataOffset = m_pos + 8;
    m_pos = ck.dataOffset;
    if (ck.id == FourCC("RIFF") || ck.id == FourCC("LIST")) {
      std::uint8_t form[4];
      if (m_src.ReadAt(m_pos, form, 4) != 4) return false;
      ck.form = U32(form);
      m_pos += 4;
    }
    return true;
  }

  // Searches from the read position to the end of the parent (or of the
  // file, when the parent claims more than the file has). Every chunk that
  // is stepped over is followed by its pad byte when its size is odd.
  bool Find(Chunk& ck, std::uint32_t id, const Chunk& parent) {
    const std::uint64_t end = std::min<std::uint64_t>(parent.dataOffset + parent.size, m_src.Size());
    std::uint64_t pos = m_pos;
    while (pos + 8 <= end) {
      std::uint8_t head[8];
      if (m_src.ReadAt(pos, head, 8) != 8) return false;
      const std::uint32_t size = U32(head + 4);
      if (U32(head) == id) {
        ck.id = id;
        ck.size = size;
        ck.form = 0;
        ck.dataOffset = pos + 8;
        m_pos = ck.dataOffset;
        return true;
      }
      pos += 8 + static_cast<std::uint64_t>(size) + (size & 1u);
    }
    return false;
  }

  // Moves past the chunk and its pad byte. Offsets are signed 32-bit in the
  // file functions this mirrors, so a chunk that ends beyond that cannot be
  // left.
  bool Ascend(const Chunk& ck) {
    const std::uint64_t end = ck.dataOffset + ck.size + (ck.size & 1u);
    if (end > 0x7FFFFFFFu) return false;
    m_pos = end;
    return true;
  }

  std::size_t Read(void* dst, std::size_t n) {
    const std::size_t got = m_src.ReadAt(m_pos, dst, n);
    m_pos += got;
    return got;
  }

 private:
  ByteSource& m_src;
  std::uint64_t m_pos = 0;
};

WaveResult Fail(const char* message = nullptr, const char* caption = "") {
  WaveResult r;
  r.message = message;
  r.caption = caption;
  return r;
}

}  // namespace

WaveResult ReadWave(ByteSource& src, std::uint64_t maxBytes) {
  if (src.Size() > maxBytes) return Fail();
  RiffWalker walk(src);
  Chunk riff;
  if (!walk.DescendFirst(riff)) return Fail();
  if (riff.id != FourCC("RIFF") || riff.form != FourCC("WAVE")) return Fail(kMsgNotWave, kCaptionNotWave);

  Chunk fmt;
  if (!walk.Find(fmt, FourCC("fmt "), riff)) return Fail(kMsgNoFmt);
  // 18 bytes whatever the chunk's size: the last two may belong to what
  // follows a 16-byte chunk and are dropped below.
  std::uint8_t raw[18];
  if (walk.Read(raw, sizeof raw) < sizeof raw) return Fail(kMsgFmtRead);
  WaveFormat f;
  f.wFormatTag = U16(raw);
  f.nChannels = U16(raw + 2);
  f.nSamplesPerSec = U32(raw + 4);
  f.nAvgBytesPerSec = U32(raw + 8);
  f.nBlockAlign = U16(raw + 12);
  f.wBitsPerSample = U16(raw + 14);
  f.cbSize = 0;
  if (f.wFormatTag != 1) return Fail(kMsgNotPcm);
  if (f.nChannels > 1) return Fail(kMsgNotMono);
  if (!walk.Ascend(fmt)) return Fail();

  Chunk data;
  if (!walk.Find(data, FourCC("data"), riff)) return Fail(kMsgNoData);
  // A "data" chunk may claim more than the file holds (a cut-off download);
  // take what is there and never reserve memory for what is not.
  const std::uint64_t available = src.Size() > data.dataOffset ? src.Size() - data.dataOffset : 0;
  const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(data.size, available));
  WaveResult r;
  r.samples.resize(want);
  r.samples.resize(walk.Read(r.samples.data(), want));
  r.format = f;
  r.ok = true;
  return r;
}

}  // namespace snd
