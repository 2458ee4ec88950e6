// The sound player: a list of sound files registered under small ids, each
// loaded into a buffer the first time it is played, then played, stopped and
// shaped (volume, pan, frequency) by id. Volume and pan are in hundredths of
// a decibel, frequency in Hz.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/WinTypes.h"

constexpr int SOUND_DEVICE_3D = 0;   // centred sounds (the menu)
constexpr int SOUND_DEVICE_PAN = 1;  // panned, pitched sounds (the game)
constexpr int kSoundSlots = 400;
constexpr DWORD DSBPLAY_LOOPING = 1;
constexpr DWORD DSBSTATUS_PLAYING = 1;
constexpr DWORD DSBSTATUS_LOOPING = 4;

// One loaded sound: the stand-in for a sound buffer with its status,
// position, volume, pan and frequency. Defined in the sound layer.
class SoundBuffer;

class CSoundPlay {
 public:
  CSoundPlay();
  virtual ~CSoundPlay();
  CSoundPlay(const CSoundPlay&) = delete;
  CSoundPlay& operator=(const CSoundPlay&) = delete;

  int m_nDevice = SOUND_DEVICE_3D;
  std::vector<std::string> m_arrFiles;
  std::vector<unsigned> m_arrIds;
  // Owners test these for nullptr to know whether an id is loaded.
  std::array<SoundBuffer*, kSoundSlots> m_pBuffer{};
  std::array<SoundBuffer*, kSoundSlots> m_p3DBuffer{};
  // The volume last set through this player for each id, re-applied when
  // the id is played again.
  std::array<LONG, kSoundSlots> m_lVolume{};

  // Makes sure the player's slot has a device. hWnd nullptr: does nothing,
  // returns true.
  bool CreateDevice(void* hWnd);
  void AddSoundFile(const std::string& strPath, unsigned nId);
  bool PlaySound(int nId, DWORD dwFlags);
  void StopSound(int nId);
  void SetVolume(int nId, LONG lVolume);
  void SetPan(int nId, LONG lPan);
  void SetFrequency(int nId, DWORD dwHz);

  // How long the loaded sound of nId plays at its own rate, in ms; 0 when
  // it is not loaded.
  DWORD GetLength(int nId) const;

  // Reads the registered file of nId into a buffer; called by PlaySound.
  HRESULT LoadSound(int nId);

  // Every operation taking an id ignores ids outside 0..kSoundSlots-1.
};
