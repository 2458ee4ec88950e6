// Drives a real program under the current X display: starts it with its own
// environment, finds its top-level window, sends real key events through
// XTest and reads the window's pixels.
#pragma once

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace xs {

inline void Pause(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

struct Program {
  pid_t pid = -1;

  bool Start(const std::string& path, const std::string& cwd, const std::vector<std::string>& extraEnv) {
    // The extra entries replace what the test process has under their names.
    auto named = [&](const std::string& entry) {
      for (const std::string& kv : extraEnv)
        if (entry.compare(0, kv.find('=') + 1, kv, 0, kv.find('=') + 1) == 0) return true;
      return false;
    };
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
      if (!named(*e)) env.emplace_back(*e);
    for (const std::string& kv : extraEnv) env.push_back(kv);
    std::vector<char*> envp;
    for (std::string& s : env) envp.push_back(s.data());
    envp.push_back(nullptr);
    std::string p = path;
    char* argv[] = {p.data(), nullptr};
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addchdir_np(&fa, cwd.c_str());
    const int rc = posix_spawn(&pid, path.c_str(), &fa, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&fa);
    return rc == 0;
  }

  // Whether the program is still running; an ended one is left for Wait to
  // collect.
  bool Running() {
    if (pid <= 0) return false;
    siginfo_t info{};
    if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0) return false;
    return info.si_pid == 0;
  }

  // Waits for the program to end; returns its exit status, or -1 when it
  // had to be killed.
  int Wait(int ms) {
    for (int waited = 0; waited < ms; waited += 50) {
      int status = 0;
      if (waitpid(pid, &status, WNOHANG) == pid) {
        pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      Pause(50);
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    pid = -1;
    return -1;
  }

  ~Program() {
    if (pid > 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
  }
};

class Display {
 public:
  Display() : m_dpy(XOpenDisplay(nullptr)) {
    // Windows come and go while we look at them; an error about one that
    // just vanished is no reason to end the test process.
    XSetErrorHandler([](::Display*, XErrorEvent*) { return 0; });
  }
  ~Display() {
    if (m_dpy) XCloseDisplay(m_dpy);
  }
  bool ok() const { return m_dpy != nullptr; }
  ::Display* get() const { return m_dpy; }

  // The top-level window whose _NET_WM_PID is pid and that is mapped.
  Window FindWindow(pid_t pid, int timeoutMs) {
    for (int waited = 0; waited < timeoutMs; waited += 100) {
      const Atom pidAtom = XInternAtom(m_dpy, "_NET_WM_PID", False);
      Window found = Search(DefaultRootWindow(m_dpy), pidAtom, pid);
      if (found) return found;
      Pause(100);
    }
    return 0;
  }

  // Every mapped window of the process: its main window, and any dialog.
  std::vector<Window> MappedWindows(pid_t pid) {
    std::vector<Window> found;
    Collect(DefaultRootWindow(m_dpy), XInternAtom(m_dpy, "_NET_WM_PID", False), pid, found, SIZE_MAX);
    return found;
  }

  // Lays a window of our own over part of w for a moment and takes it away,
  // so that the server asks w to repaint just that part.
  void ExposePart(Window w, int x, int y, int width, int height) {
    int rx = 0, ry = 0;
    Window child;
    XTranslateCoordinates(m_dpy, w, DefaultRootWindow(m_dpy), x, y, &rx, &ry, &child);
    XSetWindowAttributes a{};
    a.override_redirect = True;
    a.background_pixel = 0x00FF00;
    const Window cover = XCreateWindow(m_dpy, DefaultRootWindow(m_dpy), rx, ry, static_cast<unsigned>(width),
                                       static_cast<unsigned>(height), 0, CopyFromParent, InputOutput, CopyFromParent,
                                       CWOverrideRedirect | CWBackPixel, &a);
    XMapRaised(m_dpy, cover);
    XSync(m_dpy, False);
    Pause(300);
    XDestroyWindow(m_dpy, cover);
    XSync(m_dpy, False);
  }

  std::string Title(Window w) {
    const Atom utf8 = XInternAtom(m_dpy, "UTF8_STRING", False);
    const Atom netName = XInternAtom(m_dpy, "_NET_WM_NAME", False);
    Atom type;
    int format;
    unsigned long n, after;
    unsigned char* data = nullptr;
    std::string title;
    if (XGetWindowProperty(m_dpy, w, netName, 0, 1024, False, utf8, &type, &format, &n, &after, &data) == Success &&
        data) {
      title.assign(reinterpret_cast<char*>(data), n);
      XFree(data);
    }
    return title;
  }

  void Size(Window w, int& width, int& height) {
    XWindowAttributes a{};
    XGetWindowAttributes(m_dpy, w, &a);
    width = a.width;
    height = a.height;
  }

  void Focus(Window w) {
    XRaiseWindow(m_dpy, w);
    XSetInputFocus(m_dpy, w, RevertToParent, CurrentTime);
    int x = 0, y = 0;
    Window child;
    XTranslateCoordinates(m_dpy, w, DefaultRootWindow(m_dpy), 300, 300, &x, &y, &child);
    XTestFakeMotionEvent(m_dpy, -1, x, y, CurrentTime);
    XSync(m_dpy, False);
  }

  void Key(KeySym sym, bool press) {
    XTestFakeKeyEvent(m_dpy, XKeysymToKeycode(m_dpy, sym), press ? True : False, CurrentTime);
    XSync(m_dpy, False);
  }
  void Tap(KeySym sym, int holdMs = 60) {
    Key(sym, true);
    Pause(holdMs);
    Key(sym, false);
    Pause(150);
  }

  // 0x00RRGGBB pixels of the window's area, row by row.
  std::vector<std::uint32_t> Grab(Window w, int width, int height) {
    std::vector<std::uint32_t> px;
    XImage* img =
        XGetImage(m_dpy, w, 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height), AllPlanes, ZPixmap);
    if (!img) return px;
    px.resize(static_cast<size_t>(width) * height);
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) px[static_cast<size_t>(y) * width + x] = XGetPixel(img, x, y) & 0xFFFFFF;
    XDestroyImage(img);
    return px;
  }

 private:
  // Whether w is a mapped window of the process.
  bool MappedOf(Window w, Atom pidAtom, pid_t pid) {
    if (pidAtom == None) return false;
    Atom type;
    int format;
    unsigned long n, after;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(m_dpy, w, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &n, &after, &data) != Success ||
        !data)
      return false;
    const unsigned long got = n ? *reinterpret_cast<unsigned long*>(data) : 0;
    XFree(data);
    XWindowAttributes a{};
    return got == static_cast<unsigned long>(pid) && XGetWindowAttributes(m_dpy, w, &a) && a.map_state == IsViewable;
  }

  // The mapped windows of the process below w, depth first; stops after max.
  void Collect(Window w, Atom pidAtom, pid_t pid, std::vector<Window>& found, size_t max) {
    if (MappedOf(w, pidAtom, pid)) found.push_back(w);
    Window root, parent, *kids = nullptr;
    unsigned int count = 0;
    if (XQueryTree(m_dpy, w, &root, &parent, &kids, &count)) {
      for (unsigned i = 0; i < count && found.size() < max; ++i) Collect(kids[i], pidAtom, pid, found, max);
      if (kids) XFree(kids);
    }
  }

  Window Search(Window w, Atom pidAtom, pid_t pid) {
    std::vector<Window> found;
    Collect(w, pidAtom, pid, found, 1);
    return found.empty() ? 0 : found[0];
  }

  ::Display* m_dpy;
};

// Counts pixels of a colour inside a rectangle of a grabbed image.
inline int Count(const std::vector<std::uint32_t>& px, int width, int x0, int y0, int x1, int y1,
                 const std::function<bool(std::uint32_t)>& match) {
  int n = 0;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x)
      if (match(px[static_cast<size_t>(y) * width + x])) ++n;
  return n;
}

inline bool IsYellow(std::uint32_t p) { return ((p >> 16) & 0xFF) > 200 && ((p >> 8) & 0xFF) > 200 && (p & 0xFF) < 80; }
inline bool IsWhite(std::uint32_t p) { return ((p >> 16) & 0xFF) > 200 && ((p >> 8) & 0xFF) > 200 && (p & 0xFF) > 200; }

}  // namespace xs

namespace xs {
// Writes a grabbed image as a binary PPM (for looking at a failure).
inline void SavePpm(const std::string& path, const std::vector<std::uint32_t>& px, int w, int h) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return;
  std::fprintf(f, "P6\n%d %d\n255\n", w, h);
  for (std::uint32_t p : px) {
    const unsigned char rgb[3] = {static_cast<unsigned char>(p >> 16), static_cast<unsigned char>(p >> 8),
                                  static_cast<unsigned char>(p)};
    std::fwrite(rgb, 1, 3, f);
  }
  std::fclose(f);
}
}  // namespace xs
