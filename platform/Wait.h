// Waiting for slow work without freezing the window.
#pragma once

#include <functional>

namespace plat {

// Runs work on a helper thread while this thread (the window's) keeps
// serving paints, timer ticks and calls posted to it; keys, clicks and close
// requests reach no window of the program meanwhile, as under a modal
// dialog. Returns when work has finished and rethrows what it threw.
// Without a running toolkit, work simply runs here.
void RunWhileResponsive(const std::function<void()>& work);

}  // namespace plat
