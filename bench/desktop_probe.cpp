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
    int event_base = 0;
    int error_base = 0;
    if (!XDamageQueryExtension(display, &event_base, &error_base)) return 1;
    XWindowAttributes attributes;
    XGetWindowAttributes(display, window, &attributes);
    // The picture fills the window at a whole scale (the window opens that way).
    const int band_top = attributes.height * 469 / 480;
    XDamageCreate(display, window, XDamageReportRawRectangles);
    XSync(display, False);
    while (XPending(display) > 0) {  // damage from before the key does not count
      XEvent e;
      XNextEvent(display, &e);
    }
    const auto start = std::chrono::steady_clock::now();
    PressKey(display, argv[3]);
    while (Ms(start) < 10'000) {
      XEvent e;
      XNextEvent(display, &e);
      if (e.type != event_base + XDamageNotify) continue;
      const auto* d = reinterpret_cast<XDamageNotifyEvent*>(&e);
      if (d->area.y + d->area.height <= band_top) continue;
      // The legend's "PRIM" (x 600..631 of the band) shows once the explorer drew.
      const unsigned sx = static_cast<unsigned>(attributes.width / 640);
      XImage* image = XGetImage(display, window, static_cast<int>(600 * sx), static_cast<int>(471 * sx), 32 * sx, 8 * sx, AllPlanes, ZPixmap);
      bool lit = false;
      for (int y = 0; image != nullptr && y < image->height && !lit; ++y) {
        for (int x = 0; x < image->width && !lit; ++x) lit = (XGetPixel(image, x, y) & 0xFFFFFF) != 0;
      }
      if (image != nullptr) XDestroyImage(image);
      if (lit) {
        std::printf("%.1f\n", Ms(start));
        return 0;
      }
    }
    return 1;
  }
  if (mode == "key-to-page") {
    int event_base = 0;
    int error_base = 0;
    if (!XDamageQueryExtension(display, &event_base, &error_base)) return 1;
    XDamageCreate(display, window, XDamageReportRawRectangles);
    XSync(display, False);
    while (XPending(display) > 0) {
      XEvent e;
      XNextEvent(display, &e);
    }
    const auto start = std::chrono::steady_clock::now();
    PressKey(display, argv[3]);
    while (Ms(start) < 10'000) {
      XEvent e;
      XNextEvent(display, &e);
      if (e.type != event_base + XDamageNotify) continue;
      const auto* d = reinterpret_cast<XDamageNotifyEvent*>(&e);
      if (d->area.height < 400) continue;  // the pointer or the panel, not the page
      // A page that is still being built shows black; a built one has lit pixels.
      XImage* image = XGetImage(display, window, 0, 0, 640, 40, AllPlanes, ZPixmap);
      bool lit = false;
      for (int y = 0; image != nullptr && y < image->height && !lit; ++y) {
        for (int x = 0; x < image->width && !lit; ++x) lit = (XGetPixel(image, x, y) & 0xFFFFFF) != 0;
      }
      if (image != nullptr) XDestroyImage(image);
      if (lit) {
        std::printf("%.1f\n", Ms(start));
        return 0;
      }
    }
    return 1;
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
