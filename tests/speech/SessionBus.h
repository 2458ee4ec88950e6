// A session bus of the test's own: started for this process and the
// programs it starts, so nothing reaches the desktop's real bus.
#pragma once

#include <stdlib.h>
#include <sys/types.h>

#include <cstdio>
#include <string>

namespace testbus {

// Starts the bus and points DBUS_SESSION_BUS_ADDRESS at it; returns the
// bus's process id (the caller ends it), or -1 when it did not start.
inline pid_t StartSessionBus() {
  FILE* p = popen("dbus-daemon --session --fork --print-address=1 --print-pid=1", "r");
  if (!p) return -1;
  char line[512];
  std::string address, pid;
  if (fgets(line, sizeof line, p)) address = line;
  if (fgets(line, sizeof line, p)) pid = line;
  pclose(p);
  while (!address.empty() && address.back() == '\n') address.pop_back();
  if (address.empty() || pid.empty()) return -1;
  setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
  return static_cast<pid_t>(std::stoi(pid));
}

}  // namespace testbus
