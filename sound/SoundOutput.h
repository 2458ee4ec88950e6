// What the sound layer's own files share about the process-wide output
// (SoundSystem.cpp keeps it): the slots' contexts, the current one, and the
// list of loaded sounds a change of the settings must reach. Not for use
// outside sound/.
#pragma once

#include <AL/alc.h>

class SoundBuffer;

namespace snd {

// The slot's context, nullptr when the slot is not open (or not a slot).
ALCcontext* ContextOf(int nDevice);
// Makes ctx current, skipping the library call when it already is.
void MakeCurrent(ALCcontext* ctx);
// Every loaded sound is on the list from its making to its end.
void AddBuffer(SoundBuffer* buffer);
void RemoveBuffer(SoundBuffer* buffer);

}  // namespace snd
