#include "sound/SoundPlay.h"

#include <algorithm>
#include <filesystem>
#include <memory>

#include "platform/Clock.h"
#include "platform/Message.h"
#include "platform/System.h"
#include "platform/Translate.h"
#include "sound/SoundBuffer.h"
#include "sound/SoundSettings.h"
#include "sound/SoundVolume.h"
#include "sound/WaveReader.h"

namespace {

bool ValidId(int nId) { return nId >= 0 && nId < kSoundSlots; }

// Only the ASCII letters change, so the bytes of a multi-byte UTF-8
// character are never touched.
std::string AsciiCase(std::string s, bool upper) {
  for (char& c : s) {
    if (upper && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (!upper && c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return s;
}

bool Exists(const std::string& written) {
  std::error_code ec;
  return std::filesystem::exists(plat::NativePath(written), ec);
}

// The path as stored, or else its all-upper or all-lower form, whichever
// exists first; empty when none does. The form found is the one opened, so
// a file that exists only in one case is still read on a file system that
// tells cases apart.
std::string FindSoundFile(const std::string& written) {
  if (Exists(written)) return plat::NativePath(written);
  const std::string upper = AsciiCase(written, true);
  if (Exists(upper)) return plat::NativePath(upper);
  const std::string lower = AsciiCase(written, false);
  if (Exists(lower)) return plat::NativePath(lower);
  return {};
}

// What follows the last folder separator; the whole path when there is none.
std::string FileNameOf(const std::string& path) {
  const auto pos = path.find_last_of("\\/");
  return pos == std::string::npos ? path : path.substr(pos + 1);
}

}  // namespace

CSoundPlay::CSoundPlay() = default;

CSoundPlay::~CSoundPlay() {
  for (int i = 0; i < kSoundSlots; ++i) {
    if (m_pBuffer[i]) {
      m_pBuffer[i]->Stop();
      delete m_pBuffer[i];
    }
    m_pBuffer[i] = nullptr;
    m_p3DBuffer[i] = nullptr;  // the same sound seen through its 3D settings
  }
}

bool CSoundPlay::CreateDevice(void* hWnd) {
  if (!hWnd) return true;
  if (snd::HasDevice(m_nDevice)) return true;
  switch (snd::OpenSlot(m_nDevice)) {
    case 0:
      return true;
    case 2:
      // The slot's output could not be set up: the one sound problem the
      // player is told about (once; later attempts stay quiet).
      plat::MessageBox(plat::Tr("協調レベル設定失敗"), std::string(""));
      return false;
    default:
      return false;
  }
}

void CSoundPlay::AddSoundFile(const std::string& strPath, unsigned nId) {
  m_arrFiles.push_back(strPath);
  m_arrIds.push_back(nId);
}

bool CSoundPlay::PlaySound(int nId, DWORD dwFlags) {
  if (!ValidId(nId)) return false;
  const bool hasDevice = snd::HasDevice(m_nDevice);
  if (!m_pBuffer[nId] && hasDevice) LoadSound(nId);
  if (!hasDevice) return false;
  SoundBuffer* b = m_pBuffer[nId];
  if (!b) return false;
  // Exactly "playing once": a looping sound is rewound below without a stop.
  if (b->GetStatus() == DSBSTATUS_PLAYING) {
    b->Stop();
    b->Rewind();
  }
  b->Rewind();
  if (m_lVolume[nId] != 0) SetVolume(nId, m_lVolume[nId]);
  b->Play(dwFlags);
  return true;
}

void CSoundPlay::StopSound(int nId) {
  if (!ValidId(nId) || !m_pBuffer[nId]) return;
  m_pBuffer[nId]->Stop();
}

void CSoundPlay::SetVolume(int nId, LONG lVolume) {
  if (!ValidId(nId)) return;
  const SoundBuffer* loaded = m_nDevice == SOUND_DEVICE_3D ? m_p3DBuffer[nId] : m_pBuffer[nId];
  if (!loaded || !m_pBuffer[nId]) return;
  m_pBuffer[nId]->SetVolume(lVolume);
  m_lVolume[nId] = lVolume;
}

void CSoundPlay::SetPan(int nId, LONG lPan) {
  if (!ValidId(nId) || !m_pBuffer[nId]) return;
  // A sound further away than the pan reaches is still on its side: fully
  // there, never left where an earlier pan put it.
  m_pBuffer[nId]->SetPan(std::clamp(lPan, DSBPAN_LEFT, DSBPAN_RIGHT));
}

void CSoundPlay::SetFrequency(int nId, DWORD dwHz) {
  if (!ValidId(nId) || !m_pBuffer[nId]) return;
  SoundBuffer* b = m_pBuffer[nId];
  DWORD value = dwHz;
  if (g_dwBaseFrequency == 0) {
    // The first call of the process plays the sound at its own frequency
    // (times the factor below), whatever was asked for.
    g_dwBaseFrequency = b->GetFrequency();
    value = g_dwBaseFrequency;
  }
  b->SetFrequency(static_cast<std::uint64_t>(static_cast<double>(value) * 1.1));
  Sleep(0);
}

DWORD CSoundPlay::GetLength(int nId) const {
  if (!ValidId(nId) || !m_pBuffer[nId] || m_pBuffer[nId]->FileRate() == 0) return 0;
  return static_cast<DWORD>(m_pBuffer[nId]->Frames() * 1000 / m_pBuffer[nId]->FileRate());
}

HRESULT CSoundPlay::LoadSound(int nId) {
  if (!ValidId(nId)) return E_FAIL;
  const auto it = std::find(m_arrIds.begin(), m_arrIds.end(), static_cast<unsigned>(nId));
  if (it == m_arrIds.end()) return S_OK;
  const std::size_t index = static_cast<std::size_t>(it - m_arrIds.begin());
  if (index >= m_arrFiles.size()) return S_OK;
  const std::string& path = m_arrFiles[index];

  const std::string found = FindSoundFile(path);
  if (found.empty()) return E_FAIL;
  snd::WaveResult wave;
  {
    auto file = snd::FileSource::Open(found);
    if (!file) return E_FAIL;
    wave = snd::ReadWave(*file, snd::MaxClipBytes());
  }
  if (!wave.ok) {
    if (wave.message) plat::MessageBox(plat::Tr(wave.message), std::string(wave.caption));
    return E_FAIL;
  }

  if (m_pBuffer[nId]) {
    delete m_pBuffer[nId];
  }
  m_pBuffer[nId] = nullptr;
  m_p3DBuffer[nId] = nullptr;

  const bool b3D = m_nDevice == SOUND_DEVICE_3D;
  SoundBuffer* sb = SoundBuffer::Create(m_nDevice, b3D, wave.format, wave.samples.data(), wave.samples.size());
  if (!sb) return E_FAIL;
  m_pBuffer[nId] = sb;
  sb->SetGroup(snd::GroupOfFile(path));

  if (!b3D) {
    SetVolume(nId, g_SoundVolume.GetFileVolume(FileNameOf(path)));
    return S_OK;
  }

  m_p3DBuffer[nId] = sb;
  sb->SetMinDistance(1.0f);
  sb->SetMaxDistance(3.0f);
  if (!snd::GetListener()) {
    if (snd::Listener* l = snd::CreateListener()) {
      l->position[0] = l->position[1] = l->position[2] = 0.0f;
      l->dopplerFactor = 10.0f;
      l->distanceFactor = 1.0f;
      snd::ApplyListener();
    }
  }
  SetVolume(nId, m_lVolume[nId]);
  return S_OK;
}
