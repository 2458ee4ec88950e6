#include "platform/WindowSearch.h"

#ifdef ZC_HAVE_X11

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <atomic>
#include <mutex>
#include <vector>

namespace {

// Windows can vanish between listing them and reading their properties; the
// resulting errors on our own connections are expected and harmless. Errors
// on any other connection (the toolkit's) go to whoever handled them before.
std::mutex g_ownMutex;
std::vector<Display*> g_ownDisplays;
XErrorHandler g_previousHandler = nullptr;

int OnXError(Display* display, XErrorEvent* error) {
  {
    std::lock_guard<std::mutex> lock(g_ownMutex);
    for (Display* d : g_ownDisplays)
      if (d == display) return 0;
  }
  return g_previousHandler ? g_previousHandler(display, error) : 0;
}

void InstallErrorHandler() {
  static std::once_flag once;
  std::call_once(once, [] { g_previousHandler = XSetErrorHandler(&OnXError); });
}

// The first 32-bit values of a window's property, or nothing.
std::vector<unsigned long> CardinalProperty(Display* d, Window w, Atom property, Atom type) {
  std::vector<unsigned long> values;
  Atom actualType = None;
  int actualFormat = 0;
  unsigned long count = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(d, w, property, 0, 4096, False, type, &actualType, &actualFormat, &count, &after, &data) ==
          Success &&
      data) {
    if (actualType == type && actualFormat == 32) {
      // Xlib hands 32-bit items over as longs.
      const auto* items = reinterpret_cast<const unsigned long*>(data);
      values.assign(items, items + count);
    }
    XFree(data);
  }
  return values;
}

std::vector<Window> Children(Display* d, Window w) {
  std::vector<Window> result;
  Window root = 0;
  Window parent = 0;
  Window* children = nullptr;
  unsigned int count = 0;
  if (XQueryTree(d, w, &root, &parent, &children, &count) && children) {
    result.assign(children, children + count);
    XFree(children);
  }
  return result;
}

bool Viewable(Display* d, Window w) {
  XWindowAttributes attrs{};
  return XGetWindowAttributes(d, w, &attrs) && attrs.map_state == IsViewable;
}

}  // namespace

struct WindowFinder::Impl {
  Display* display = nullptr;
};

WindowFinder::WindowFinder() : m_impl(std::make_unique<Impl>()) {
  m_impl->display = XOpenDisplay(nullptr);
  if (!m_impl->display) return;
  InstallErrorHandler();
  std::lock_guard<std::mutex> lock(g_ownMutex);
  g_ownDisplays.push_back(m_impl->display);
}

WindowFinder::~WindowFinder() {
  if (!m_impl->display) return;
  XCloseDisplay(m_impl->display);
  std::lock_guard<std::mutex> lock(g_ownMutex);
  std::erase(g_ownDisplays, m_impl->display);
}

bool WindowFinder::IsOpen() const { return m_impl->display != nullptr; }

unsigned long WindowFinder::FindByPid(plat::ProcessId pid) {
  Display* d = m_impl->display;
  if (!d || pid <= 0) return 0;
  const Atom pidAtom = XInternAtom(d, "_NET_WM_PID", True);
  if (pidAtom == None) return 0;  // no client on this display has ever said its pid
  const Window root = DefaultRootWindow(d);

  // A window manager that keeps the list of client windows saves the walk;
  // otherwise the clients are the root's children or, under a reparenting
  // manager, their children. Of those only the ones on screen count: a
  // program's hidden helper windows cannot take the focus.
  std::vector<Window> candidates;
  const Atom clientList = XInternAtom(d, "_NET_CLIENT_LIST", True);
  if (clientList != None) {
    for (unsigned long w : CardinalProperty(d, root, clientList, XA_WINDOW)) candidates.push_back(w);
  }
  if (candidates.empty()) {
    for (Window top : Children(d, root)) {
      if (!Viewable(d, top)) continue;
      candidates.push_back(top);
      for (Window inner : Children(d, top))
        if (Viewable(d, inner)) candidates.push_back(inner);
    }
  }
  for (Window w : candidates) {
    const std::vector<unsigned long> value = CardinalProperty(d, w, pidAtom, XA_CARDINAL);
    if (!value.empty() && value[0] == static_cast<unsigned long>(pid)) return w;
  }
  return 0;
}

void WindowFinder::Activate(unsigned long window) {
  Display* d = m_impl->display;
  if (!d || !window) return;
  XEvent ev{};
  ev.xclient.type = ClientMessage;
  ev.xclient.window = window;
  ev.xclient.message_type = XInternAtom(d, "_NET_ACTIVE_WINDOW", False);
  ev.xclient.format = 32;
  // Source 2: on behalf of the user, who asked for the update just now;
  // managers then skip their focus-stealing prevention.
  ev.xclient.data.l[0] = 2;
  ev.xclient.data.l[1] = CurrentTime;
  ev.xclient.data.l[2] = 0;
  XSendEvent(d, DefaultRootWindow(d), False, SubstructureRedirectMask | SubstructureNotifyMask, &ev);
  XFlush(d);
}

#else  // no X11: nothing to search

struct WindowFinder::Impl {};

WindowFinder::WindowFinder() : m_impl(std::make_unique<Impl>()) {}
WindowFinder::~WindowFinder() = default;
bool WindowFinder::IsOpen() const { return false; }
unsigned long WindowFinder::FindByPid(plat::ProcessId) { return 0; }
void WindowFinder::Activate(unsigned long) {}

#endif
