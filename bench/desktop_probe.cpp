// Times what a user of the window feels, from outside the program:
//   desktop_probe key-to-band WINDOW KEY   ms from a key press to the first frame
//                                          that shows the band's legend (rows 469+)
//   desktop_probe key-to-exit WINDOW PID KEY  ms from a key press to the process's end
//   desktop_probe key-to-page WINDOW KEY   ms from a key press to the first frame that
//                                          redraws the page (rows 0..468) with a page on it
// Keys are X key names ("space", "q"). The window must have the focus.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xdamage.h>
#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

double Ms(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - since).count();
}

void PressKey(Display* display, const char* name) {
  const KeyCode code = XKeysymToKeycode(display, XStringToKeysym(name));
  XTestFakeKeyEvent(display, code, True, CurrentTime);
  XTestFakeKeyEvent(display, code, False, CurrentTime);
  XFlush(display);
}

// True when some pixel of the window's rectangle is not black.
bool Lit(Display* display, Window window, int x, int y, unsigned w, unsigned h) {
  XImage* image = XGetImage(display, window, x, y, w, h, AllPlanes, ZPixmap);
  bool lit = false;
  for (int r = 0; image != nullptr && r < image->height && !lit; ++r) {
    for (int c = 0; c < image->width && !lit; ++c) lit = (XGetPixel(image, c, r) & 0xFFFFFF) != 0;
  }
  if (image != nullptr) XDestroyImage(image);
  return lit;
}

// Presses the key and prints the ms until XDamage reports an area for which `shows`
// holds; 0, or 1 when that takes over 10 s.
template <typename Shows>
int KeyToFrame(Display* display, Window window, const char* key, Shows shows) {
  int event_base = 0;
  int error_base = 0;
  if (!XDamageQueryExtension(display, &event_base, &error_base)) return 1;
  XDamageCreate(display, window, XDamageReportRawRectangles);
  XSync(display, False);
  while (XPending(display) > 0) {  // damage from before the key does not count
    XEvent e;
    XNextEvent(display, &e);
  }
  const auto start = std::chrono::steady_clock::now();
  PressKey(display, key);
  while (Ms(start) < 10'000) {
    XEvent e;
    XNextEvent(display, &e);
    if (e.type != event_base + XDamageNotify) continue;
    if (shows(reinterpret_cast<XDamageNotifyEvent*>(&e)->area)) {
      std::printf("%.1f\n", Ms(start));
      return 0;
    }
  }
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: desktop_probe key-to-band WINDOW KEY | key-to-exit WINDOW PID KEY | key-to-page WINDOW KEY\n");
    return 2;
  }
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    std::fprintf(stderr, "desktop_probe: no X display\n");
    return 1;
  }
  const Window window = std::strtoul(argv[2], nullptr, 0);
  const std::string mode = argv[1];
  if (mode == "key-to-band") {
    XWindowAttributes attributes;
    XGetWindowAttributes(display, window, &attributes);
    // The picture fills the window at a whole scale (the window opens that way).
    const int band_top = attributes.height * 469 / 480;
    const unsigned sx = static_cast<unsigned>(attributes.width / 640);
    // The legend's "PRIM" (x 600..631 of the band) shows once the explorer drew.
    return KeyToFrame(display, window, argv[3], [&](const XRectangle& area) {
      return area.y + area.height > band_top &&
             Lit(display, window, static_cast<int>(600 * sx), static_cast<int>(471 * sx), 32 * sx, 8 * sx);
    });
  }
  if (mode == "key-to-page") {
    // The pointer or the panel redraw less than 400 rows; a page that is still being
    // built shows black, a built one has lit pixels.
    return KeyToFrame(display, window, argv[3],
                      [&](const XRectangle& area) { return area.height >= 400 && Lit(display, window, 0, 0, 640, 40); });
  }
  if (mode == "key-to-exit" && argc >= 5) {
    const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, std::atoi(argv[3]), 0));
    if (pidfd < 0) return 1;
    const auto start = std::chrono::steady_clock::now();
    PressKey(display, argv[4]);
    pollfd p{pidfd, POLLIN, 0};
    if (::poll(&p, 1, 10'000) != 1) return 1;
    std::printf("%.1f\n", Ms(start));
    return 0;
  }
  return 2;
}
