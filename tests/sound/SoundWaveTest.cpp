// The wave reader through the player: which files load, which are refused
// with which message, which fail silently.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/Message.h"
#include "sound/SoundBuffer.h"
#include "sound/SoundPlay.h"
#include "sound/SoundSettings.h"
#include "sound/WaveReader.h"
#include "SoundEnv.h"
#include "WaveFile.h"
#include "../BytesRead.h"

namespace {

using zt::Bytes;
using zt::Chunk;
using zt::FmtData;
using zt::Riff;

const std::string kNone;  // no message

// The value of the filler bytes is irrelevant: the table checks how many frames load, not how they
// sound.
std::vector<std::uint8_t> Samples(std::size_t n) { return std::vector<std::uint8_t>(n, 0x10); }
// Mono 16-bit PCM at 22050 Hz, so one frame is two bytes and a data chunk of 200 bytes holds 100
// frames.
std::vector<std::uint8_t> Fmt16() { return Chunk("fmt ", FmtData(1, 1, 22050, 16)); }
std::vector<std::uint8_t> Data(std::size_t n) { return Chunk("data", Samples(n)); }
// Shortens a finished file without touching the sizes in its headers. Cut points are sums of
// parts: 12 bytes of RIFF header, 8 of each chunk header, then the chunk's contents.
std::vector<std::uint8_t> Cut(std::vector<std::uint8_t> v, std::size_t n) {
  v.resize(n);
  return v;
}

// One file and its outcome. With frames at 0 the message tells the two kinds of failure apart: a
// text is expected to be shown, an empty one means that the load fails silently.
struct Case {
  const char* name;
  std::vector<std::uint8_t> bytes;
  std::size_t frames;  // 0: not loaded
  std::string message;
  std::string caption;
};

// The blank lines in the table separate files that load, files refused with a message and files
// that fail silently. Some entries fix the order of the checks: a file that is neither PCM nor
// mono gets the PCM message, and a data chunk in front of fmt counts as not found.
std::vector<Case> Cases() {
  // The 18-byte form is the 16-byte one followed by a 16-bit count of extra format bytes, here
  // zero.
  const std::vector<std::uint8_t> fmt18 = Bytes{}.Raw(FmtData(1, 1, 22050, 16)).U16(0).b;
  const std::vector<std::uint8_t> good = Riff({Fmt16(), Data(200)});
  // Sizes that claim too much are limited to what the file holds: 40 bytes announced as 5000 give
  // 20 frames. Half a sample is dropped, so 5 bytes give 2 frames. The cut at 12 + 24 + 8 ends
  // right after the data header, leaving no sample to play.
  return {
      {"plain 16-byte fmt", good, 100, kNone, ""},
      {"18-byte fmt", Riff({Chunk("fmt ", fmt18), Data(200)}), 100, kNone, ""},
      {"8-bit", Riff({Chunk("fmt ", FmtData(1, 1, 8000, 8)), Data(50)}), 50, kNone, ""},
      {"odd chunk with pad byte first", Riff({Chunk("LIST", Samples(3)), Fmt16(), Chunk("junk", Samples(1)), Data(8)}),
       4, kNone, ""},
      {"odd data size drops the half sample", Riff({Fmt16(), Data(5)}), 2, kNone, ""},
      {"RIFF size beyond the file", Riff({Fmt16(), Data(200)}, "WAVE", 1000000), 100, kNone, ""},
      {"data size beyond the file", Riff({Fmt16(), Chunk("data", Samples(40), 5000)}), 20, kNone, ""},
      {"huge data size", Riff({Fmt16(), Chunk("data", Samples(40), 0xFFFFFFF0)}), 20, kNone, ""},

      {"ends after a 16-byte fmt", Riff({Fmt16()}), 0, "WAVフォーマットの読み込み失敗", ""},
      {"fmt cut short", Cut(Riff({Fmt16()}), 12 + 8 + 10), 0, "WAVフォーマットの読み込み失敗", ""},
      {"stereo", Riff({Chunk("fmt ", FmtData(1, 2, 22050, 16)), Data(200)}), 0, "音源はモノラルである必要があります",
       ""},
      {"float samples", Riff({Chunk("fmt ", FmtData(3, 1, 22050, 32)), Data(200)}), 0,
       "リニアPCMフォーマットを想定しています", ""},
      {"format checked before channels", Riff({Chunk("fmt ", FmtData(2, 2, 22050, 4)), Data(200)}), 0,
       "リニアPCMフォーマットを想定しています", ""},
      {"data before fmt", Riff({Data(200), Fmt16(), Chunk("LIST", Samples(4))}), 0, "dataチャンクが見つかりません", ""},
      {"no data", Riff({Fmt16(), Chunk("LIST", Samples(20))}), 0, "dataチャンクが見つかりません", ""},
      {"fmt claims past the end", Riff({Chunk("fmt ", FmtData(1, 1, 22050, 16), 0x10000), Data(8)}), 0,
       "dataチャンクが見つかりません", ""},
      {"no fmt", Riff({Data(200)}), 0, "fmt チャンクが見つかりません", ""},
      {"fmt outside a short RIFF size", Riff({Fmt16(), Data(200)}, "WAVE", 4), 0, "fmt チャンクが見つかりません", ""},
      {"another RIFF form", Riff({Fmt16(), Data(200)}, "AVI "), 0, "これはWAVファイルではありません", " lol "},
      {"not RIFF", Bytes{}.Tag("RIFX").U32(4).Tag("WAVE").b, 0, "これはWAVファイルではありません", " lol "},
      {"eight bytes of something else", Bytes{}.Tag("JUNK").U32(0).b, 0, "これはWAVファイルではありません", " lol "},

      {"empty file", {}, 0, kNone, ""},
      {"shorter than a chunk header", Cut(good, 5), 0, kNone, ""},
      {"RIFF without its form", Cut(good, 8), 0, kNone, ""},
      {"fmt too large to leave", Riff({Chunk("fmt ", FmtData(1, 1, 22050, 16), 0x7FFFFFF0), Data(8)}), 0, kNone, ""},
      {"zero-length data", Riff({Fmt16(), Data(0)}), 0, kNone, ""},
      {"data cut off before its first sample", Cut(Riff({Fmt16(), Data(200)}), 12 + 24 + 8), 0, kNone, ""},
      {"no channels", Riff({Chunk("fmt ", FmtData(1, 0, 22050, 16)), Data(200)}), 0, kNone, ""},
      {"24-bit", Riff({Chunk("fmt ", FmtData(1, 1, 22050, 24)), Data(300)}), 0, kNone, ""},
      {"rate 0", Riff({Chunk("fmt ", FmtData(1, 1, 0, 16)), Data(200)}), 0, kNone, ""},
  };
}

class WaveReaderTest : public zt::LoopbackTest {
 protected:
  zt::TempDir m_dir;
};

TEST_F(WaveReaderTest, EachFileLoadsOrFailsAsItShould) {
  int n = 0;
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.name);
    // A number in the name gives each case its own file.
    const std::string path = m_dir.Write("case" + std::to_string(n++) + ".zsd", c.bytes);
    CSoundPlay p;
    p.m_nDevice = SOUND_DEVICE_PAN;
    ASSERT_TRUE(p.CreateDevice(Window()));
    p.AddSoundFile(path, 1);
    // Capturing starts after the device is made and anew for each case, so only messages from
    // loading this file are counted.
    plat::MessageCapture messages;
    // Twice: a failed load is tried again, and says so again.
    for (int attempt = 0; attempt < 2; ++attempt) {
      const bool played = p.PlaySound(1, 0);
      EXPECT_EQ(played, c.frames > 0);
      EXPECT_EQ(p.m_pBuffer[1] != nullptr, c.frames > 0);
    }
    if (c.frames) {
      EXPECT_EQ(p.m_pBuffer[1]->Frames(), c.frames);
      EXPECT_TRUE(messages.messages.empty());
    } else if (c.message.empty()) {
      EXPECT_TRUE(messages.messages.empty());
    } else {
      // One message for each of the two attempts: a failed load is not remembered.
      ASSERT_EQ(messages.messages.size(), 2u);
      for (const auto& m : messages.messages) {
        EXPECT_EQ(m.text, c.message);
        EXPECT_EQ(m.caption, c.caption);
      }
    }
  }
}

TEST_F(WaveReaderTest, TheSamplesArePlayedAsTheFileHoldsThem) {
  // 16-bit little-endian and unsigned 8-bit both arrive at the same level.
  const std::string wide =
      m_dir.Write("wide.zsd", Riff({Chunk("fmt ", FmtData(1, 1, zt::kRate, 16)),
                                    Chunk("data", Bytes{}.U16(0x4000).U16(0xC000).U16(0x4000).U16(0xC000).b)}));
  // Unsigned 8-bit samples are centred on 128: 0xC0 is 64 above it and 64 / 128 is 0.5, while 0x40
  // gives -0.5. The 16-bit 0x4000 and 0xC000 are 16384 and -16384, and dividing by 32768 gives the
  // same levels.
  const std::string narrow = m_dir.Write(
      "narrow.zsd", Riff({Chunk("fmt ", FmtData(1, 1, zt::kRate, 8)), Chunk("data", {0xC0, 0x40, 0xC0, 0x40})}));
  for (const std::string& file : {wide, narrow}) {
    CSoundPlay p;
    // The pan slot starts a fresh sound at volume -1, which would turn 0.5 into about 0.4994 and
    // fail the exact comparisons below.
    p.CreateDevice(Window());  // the centred slot: full volume on a fresh load
    p.AddSoundFile(file, 0);
    // What is left of the previous file's sound, dropped mid-play.
    Render(zt::kFadeFrames);
    ASSERT_TRUE(p.PlaySound(0, 0));
    // Output is interleaved, so the first two values are both sides of frame 0 and the third is
    // the left side of frame 1.
    const auto out = Render(2);
    EXPECT_FLOAT_EQ(out[0], 0.5f) << file;
    EXPECT_FLOAT_EQ(out[1], 0.5f) << file;
    EXPECT_FLOAT_EQ(out[2], -0.5f) << file;
  }
}

TEST_F(WaveReaderTest, MissingFilesFailSilentlyAndOtherCasesOfTheNameAreFound) {
  plat::MessageCapture messages;
  std::filesystem::create_directories(m_dir.path() + "/sound/sub");
  // Two folders whose names differ only in case, which needs a file system that tells them apart.
  std::filesystem::create_directories(m_dir.path() + "/SOUND");
  // The lengths differ, 10 and 20 frames, so that the frame counts at the end show which file each
  // id found.
  m_dir.Write("sound/title.zsd", zt::Wave16(zt::Ramp(10), 22050));
  m_dir.Write("SOUND/END.ZSD", zt::Wave16(zt::Ramp(20), 22050));

  // Relative written paths, so that the whole path can change case.
  const auto cwd = std::filesystem::current_path();
  // Files are opened at the first play and not when registered, so this folder must stay current
  // until the last PlaySound.
  std::filesystem::current_path(m_dir.path());
  CSoundPlay p;
  p.m_nDevice = SOUND_DEVICE_PAN;
  p.CreateDevice(Window());
  p.AddSoundFile("sound\\Title.ZSD", 0);  // only the all-lower form exists
  p.AddSoundFile("Sound\\End.zsd", 1);    // only the all-upper form
  p.AddSoundFile("sound\\missing.zsd", 2);
  p.AddSoundFile("sound\\sub", 3);  // a folder, not a file
  EXPECT_TRUE(p.PlaySound(0, 0));
  EXPECT_TRUE(p.PlaySound(1, 0));
  for (int attempt = 0; attempt < 2; ++attempt) {
    EXPECT_FALSE(p.PlaySound(2, 0));
    EXPECT_FALSE(p.PlaySound(3, 0));
  }
  // Restored ahead of the assertions, since a failing ASSERT leaves the function at once and later
  // tests would run in the temporary folder.
  std::filesystem::current_path(cwd);
  ASSERT_NE(p.m_pBuffer[0], nullptr);
  EXPECT_EQ(p.m_pBuffer[0]->Frames(), 10u);
  ASSERT_NE(p.m_pBuffer[1], nullptr);
  EXPECT_EQ(p.m_pBuffer[1]->Frames(), 20u);
  EXPECT_TRUE(messages.messages.empty());
}

// A sound file larger than the cap is refused as an unreadable one is,
// before its samples are read; one at the cap still plays. The files are
// sparse: a real header, then a hole as long as the data chunk says.
TEST_F(WaveReaderTest, AFileOverTheCapIsRefusedBeforeItIsRead) {
  struct Case {
    int capMb;
    std::int64_t overBy;  // bytes past the cap
  };
  // One byte over is refused, exactly at the cap is accepted. The last case stays two bytes under,
  // a whole 16-bit sample.
  const Case cases[] = {{snd::kDefaultMaxClipMb, 1}, {snd::kDefaultMaxClipMb, 0}, {1, 1}, {1, -2}};
  int n = 0;
  for (const Case& c : cases) {
    snd::SetMaxClipMb(c.capMb);
    const auto size = static_cast<std::int64_t>(snd::MaxClipBytes()) + c.overBy;
    SCOPED_TRACE(std::to_string(size) + " bytes against " + std::to_string(c.capMb) + " MiB");
    // The header takes 44 bytes: 12 for RIFF, 24 for fmt and 8 for the data header. The RIFF size
    // leaves out its own first 8 bytes, hence size - 8.
    const std::string path = m_dir.Write("big" + std::to_string(n++) + ".zsd",
                                         Riff({Fmt16(), Chunk("data", {}, size - 44)}, "WAVE", size - 8));
    // Growing the file this way fills it with zeros up to the length its header announces.
    ASSERT_EQ(::truncate(path.c_str(), size), 0);
    CSoundPlay p;
    p.m_nDevice = SOUND_DEVICE_PAN;
    ASSERT_TRUE(p.CreateDevice(Window()));
    p.AddSoundFile(path, 1);
    plat::MessageCapture messages;
    const long long before = BytesRead();
    const bool played = p.PlaySound(1, 0);
    const long long read = BytesRead() - before;
    EXPECT_TRUE(messages.messages.empty());
    if (c.overBy > 0) {
      EXPECT_FALSE(played);
      EXPECT_EQ(p.m_pBuffer[1], nullptr);
      // The files are over 1 MiB, so a count below 64 KiB shows that the samples were not read
      // before the refusal.
      EXPECT_LT(read, 64 * 1024);
    } else {
      EXPECT_TRUE(played);
      ASSERT_NE(p.m_pBuffer[1], nullptr);
      // At 1 MiB less two bytes this is (1048574 - 44) / 2 = 524265 frames.
      EXPECT_EQ(static_cast<std::int64_t>(p.m_pBuffer[1]->Frames()), (size - 44) / 2);
    }
    std::filesystem::remove(path);
  }
  // The cap is shared by the whole process, so the default is put back for later tests.
  snd::SetMaxClipMb(snd::kDefaultMaxClipMb);
}

TEST(WaveReaderMemory, ReadsFromABlockOfMemoryWithoutReadingPastIt) {
  // The reader on memory, as the fuzz target runs it: the samples stop at
  // the end of the block even when the chunk claims more.
  auto bytes = Riff({Fmt16(), Chunk("data", Samples(40), 0x7FFFFFFF)});
  snd::MemorySource src(bytes.data(), bytes.size());
  const snd::WaveResult r = snd::ReadWave(src, snd::MaxClipBytes());
  ASSERT_TRUE(r.ok);
  // Samples are counted in bytes here, so this is 40 and not 20 frames.
  EXPECT_EQ(r.samples.size(), 40u);
  EXPECT_EQ(r.format.nSamplesPerSec, 22050u);
  EXPECT_EQ(r.format.wBitsPerSample, 16u);
  // A 16-byte fmt chunk ends before this field, so the reader has to supply the zero itself.
  EXPECT_EQ(r.format.cbSize, 0u);
}

}  // namespace
