// The process-wide table of volumes by file name, which the loader consults
// for sounds on the pan device.
#pragma once

#include <string>
#include <vector>

#include "platform/WinTypes.h"

class CSoundVolume {
 public:
  CSoundVolume() = default;
  virtual ~CSoundVolume() = default;

  // The volume for a file name (without folder), -1 when it has no entry.
  LONG GetFileVolume(const std::string& strFileName);

  std::vector<std::string> m_arrNames;
  std::vector<unsigned> m_arrValues;
};

extern CSoundVolume g_SoundVolume;
