// Starting other programs, waiting for them and asking after them. Nothing
// here goes through a shell: arguments reach the program as they are.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/File.h"

namespace plat {

// A process id; -1 (or anything <= 0) for none.
using ProcessId = std::int64_t;

// Starts the program at path with the given arguments (argv[1..]); argv[0] is
// the path itself. Does not wait. Returns the new process id, or -1 when it
// could not be started. The child is reaped in the background so it never
// lingers as a zombie.
ProcessId StartProgram(const std::string& path, const std::vector<std::string>& args);

// Starting a program that has just been proven to be the maker's: exactly
// the bytes that were checked, never whatever a name points at by now.
// Starts the program open (read-only) as file, with argv = argv0, args...
// (argv0 is only what the program is told its name is). Returns the new
// process id, or -1 when it could not be started. Reaped in the background
// like StartProgram's.
ProcessId StartVerifiedProgram(FileHandle file, const std::string& argv0, const std::vector<std::string>& args);

// Starts program in folder, in a session of its own so that it outlives us.
// Does not wait.
bool StartDetached(const std::string& program, const std::string& folder);

// Runs program (looked up on the PATH) with args, reading its input from the
// start of the open file input and dropping its output, and waits for it to
// end. False when it could not be started (errno says why); exitCode is
// then -1, as it is when the program did not end by itself.
bool RunWithInput(const std::string& program, const std::vector<std::string>& args, FileHandle input, int& exitCode);

// Whether the process is still there. Our children are reaped as soon as
// they end, so an ended one is simply gone.
bool ProcessAlive(ProcessId pid);

// Keeps every signal away from the calling thread: they are the main
// thread's business, and a write to a peer that went away then gives an
// error there instead of ending the program.
void BlockSignalsInThisThread();

}  // namespace plat
