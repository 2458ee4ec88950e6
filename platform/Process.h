// Starting a program that has just been proven to be the maker's: exactly
// the bytes that were checked, never whatever a name points at by now.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

// Starts the program open (read-only) as fd, with argv = argv0, args...
// (argv0 is only what the program is told its name is). Returns the new
// process id, or -1 when it could not be started. The child is reaped in
// the background so it never lingers as a zombie.
pid_t StartVerifiedProgram(int fd, const std::string& argv0, const std::vector<std::string>& args);
