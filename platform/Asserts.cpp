/*
 * Replaces the wxWidgets assert handler with one that prints the failed check and returns, so
 * execution continues after it.
 */
#include "platform/Asserts.h"

#include <wx/debug.h>
#include <wx/string.h>

#include <cstdio>

#include "platform/Message.h"

namespace plat {
namespace {

void LogAssert(const wxString& file, int line, const wxString& func, const wxString& cond, const wxString& msg) {
  const std::string name = AppName().empty() ? std::string("ZorvexC") : AppName();
  // msg may be empty; the ": " is then dropped too, and the line ends at the condition.
  std::fprintf(stderr, "%s: toolkit check failed in %s (%s:%d): %s%s%s\n", name.c_str(), func.utf8_str().data(),
               file.utf8_str().data(), line, cond.utf8_str().data(), msg.empty() ? "" : ": ", msg.utf8_str().data());
}

}  // namespace

void LogToolkitAsserts() { wxSetAssertHandler(LogAssert); }

}  // namespace plat
