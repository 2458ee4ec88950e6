#include "platform/Wait.h"

#include <chrono>
#include <future>
#include <memory>
#include <thread>

#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/utils.h>

namespace plat {

void RunWhileResponsive(const std::function<void()>& work) {
  if (!wxTheApp || !wxIsMainThread()) {
    work();
    return;
  }
  std::packaged_task<void()> task(work);
  std::future<void> done = task.get_future();
  std::thread helper(std::move(task));

  {
    // The same guard a modal dialog puts up: disabled windows take no keys,
    // clicks or close requests, but they still paint.
    wxWindowDisabler disabler;
    // Called from a timer handler the program's main loop is active; a
    // test or tool without one gets a loop of its own for the wait.
    std::unique_ptr<wxGUIEventLoop> ownLoop;
    std::unique_ptr<wxEventLoopActivator> activator;
    if (!wxEventLoopBase::GetActive()) {
      ownLoop = std::make_unique<wxGUIEventLoop>();
      activator = std::make_unique<wxEventLoopActivator>(ownLoop.get());
    }
    wxEventLoopBase* loop = wxEventLoopBase::GetActive();
    while (done.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready) {
      // Everything that is due now (paints, ticks, posted calls), then a
      // short sleep unless the work ends first.
      loop->YieldFor(wxEVT_CATEGORY_ALL);
      done.wait_for(std::chrono::milliseconds(10));
    }
  }
  helper.join();
  done.get();
}

}  // namespace plat
