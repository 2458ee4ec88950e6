// What happens when one of the toolkit's own internal checks fails.
#pragma once

namespace plat {

// From now on a failed toolkit check is written as one line to stderr, and
// the program goes on. The toolkit would otherwise stop everything with a
// modal "An assertion failed!" window, which a player who plays by ear may
// not even notice, and whose default answer ends the program. Call it first
// thing in main().
void LogToolkitAsserts();

}  // namespace plat
