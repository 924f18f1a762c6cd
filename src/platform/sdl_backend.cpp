#include "platform/sdl_backend.h"

#include <SDL.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>
#if __has_include(<X11/Xlib.h>)
#include <X11/Xlib.h>
#define ZEMTAR_HAVE_XLIB 1
#endif

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <utility>
#include <thread>
#include <vector>

#include "platform/sdl_keys.h"
#include "platform/text.h"
#include "platform/window_layout.h"

namespace zemtar {
namespace {

constexpr int kSampleRate = 44100;
constexpr std::int16_t kAmplitude = 6000;

// The mouse pointer: 1 = white, 2 = black outline, 0 = transparent. Hot spot top left.
constexpr const char* kArrow[] = {
    "2",          "22",          "212",     "2112",     "21112",    "211112",    "2111112",   "21111112", "211111112",
    "2111111112", "21111122222", "2112112", "212 2112", "22  2112", "2    2112", "     2112", "      22",
};

#ifdef ZEMTAR_HAVE_XLIB
// SDL wakes a waiting event loop by sending its window an X event over a second
// connection. When the window closes while another thread pushes an event, that
// message can reach the X server after the window is gone, and Xlib's default
// handler ends the process for the BadWindow that comes back. Such an error only
// says that a message found nobody; every other error goes to the handler before.
// With no handler before it, the first other error is kept, and the backend ends the
// window with it: the front end says what went wrong.
using XErrorHandlerFn = int (*)(Display*, XErrorEvent*);
XErrorHandlerFn previous_x_handler = nullptr;
std::atomic<bool> x_fault_seen{false};
std::atomic<int> x_fault_error{0};
std::atomic<int> x_fault_request{0};

int IgnoreMessagesToGoneWindows(Display* display, XErrorEvent* error) {
  constexpr unsigned char kSendEventRequest = 25;  // X_SendEvent
  if (error->error_code == BadWindow && error->request_code == kSendEventRequest) return 0;
  if (previous_x_handler != nullptr) return previous_x_handler(display, error);
  if (!x_fault_seen.load()) {
    x_fault_error.store(error->error_code);
    x_fault_request.store(error->request_code);
    x_fault_seen.store(true);
  }
  return 0;
}

std::optional<DisplayFault> XFault() {
  if (!x_fault_seen.load()) return std::nullopt;
  return DisplayFault{x_fault_error.load(), x_fault_request.load()};
}

// SDL loads Xlib itself; the handler is set through the library SDL loaded, so the
// program needs no Xlib of its own when it runs on another display system.
void GuardXErrors() {
  void* xlib = ::dlopen("libX11.so.6", RTLD_LAZY | RTLD_NOLOAD);
  if (xlib == nullptr) return;
  using SetHandler = XErrorHandlerFn (*)(XErrorHandlerFn);
  const auto set = reinterpret_cast<SetHandler>(::dlsym(xlib, "XSetErrorHandler"));
  if (set != nullptr) {
    const XErrorHandlerFn before = set(IgnoreMessagesToGoneWindows);
    if (before != IgnoreMessagesToGoneWindows) previous_x_handler = before;
  }
  ::dlclose(xlib);
}
#else
void GuardXErrors() {}
std::optional<DisplayFault> XFault() { return std::nullopt; }
#endif

// Sound libraries write their complaints about missing devices to standard error;
// while the audio device is looked for, they go nowhere. The program says itself,
// in one line, that there is no sound.
class QuietStderr {
 public:
  // What the program's own streams hold goes out first, before file 2 is swapped.
  QuietStderr() {
    std::fflush(nullptr);
    saved_ = ::dup(2);
    const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (saved_ >= 0 && null >= 0) ::dup2(null, 2);
    if (null >= 0) ::close(null);
  }
  ~QuietStderr() {
    if (saved_ < 0) return;
    std::fflush(nullptr);
    ::dup2(saved_, 2);
    ::close(saved_);
  }
  QuietStderr(const QuietStderr&) = delete;
  QuietStderr& operator=(const QuietStderr&) = delete;

 private:
  int saved_ = -1;
};

// Height and width of the arrow's box.
constexpr int kArrowRows = static_cast<int>(std::size(kArrow));
constexpr int kArrowColumns = 11;

class SdlBackend : public Backend {
 public:
  explicit SdlBackend(WindowOptions options) : options_(std::move(options)) {}
  bool Open(std::string* error);
  ~SdlBackend() override { Close(); }

  bool NextEvent(InputEvent& event) override;
  void WaitForEvent(std::int64_t timeout_us) override;
  std::int64_t NowUs() override;
  void SleepUs(std::int64_t us) override;
  void Present(const Frame& frame) override;
  void PlayTone(double hz, std::int64_t start_us, std::int64_t on_us, std::int64_t off_us) override;
  void WarpPointer(int x, int y) override;
  void ConfinePointer(const ScreenRect& range) override;
  void Wake() override;
  void SetTitle(const std::string& title) override;
  std::string SoundProblem() const override { return sound_problem_; }
  std::optional<DisplayFault> Fault() const override { return XFault(); }
  void Close() override;

 private:
  // The display SDL found is a real one, or the user asked for the one it is.
  bool CheckDisplay(bool driver_asked, std::string* error) const;
  bool OpenWindow(std::string* error);
  void OpenAudio();
  void Translate(const SDL_Event& e);
  void TranslateWindow(const SDL_WindowEvent& e);
  void TranslateKey(const SDL_KeyboardEvent& e);
  void TranslateMotion(const SDL_MouseMotionEvent& e);
  void TranslateButton(const SDL_MouseButtonEvent& e);
  void PushKey(std::string text);
  void RedrawAll();
  void Draw(const ScreenRect& area, std::vector<SDL_Rect>& out);
  void AppendSilence(std::int64_t us);

  WindowOptions options_;
  // Wake() may come from any thread; once the window closes it does nothing.
  std::mutex wake_mutex_;
  Uint32 wake_event_ = static_cast<Uint32>(-1);
  std::string sound_problem_;
  SDL_Window* window_ = nullptr;
  SDL_Surface* surface_ = nullptr;  // the window's own pixels; renewed after a resize
  WindowLayout layout_;
  SDL_AudioDeviceID audio_ = 0;
  // What the window shows: the last frame's raster, colours and pointer.
  Raster raster_{};
  std::array<std::uint32_t, 16> colours_{};
  std::uint32_t border_colour_ = 0;
  std::uint32_t white_ = 0;
  std::uint32_t black_ = 0;
  Palette palette_{};
  std::uint8_t border_ = 0;
  PointerState pointer_;
  std::vector<InputEvent> queue_;
  std::size_t queue_head_ = 0;
  std::vector<std::int16_t> samples_;
  double phase_ = 0;
  std::int64_t audio_end_us_ = 0;
  int buttons_ = 0;
  int line_row_ = -1;  // the row the real mouse is kept on, or -1
  int line_x1_ = 0;    // and the pixels across it that the pointer may take
  int line_x2_ = kScreenWidth - 1;
  bool video_ = false;
  bool fault_reported_ = false;
};

bool SdlBackend::Open(std::string* error) {
  // The picture is drawn straight into the window's pixels: no OpenGL context, no
  // second window behind the first.
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  // An empty driver name means none was asked for.
  const char* asked = std::getenv("SDL_VIDEODRIVER");
  const bool driver_asked = asked != nullptr && *asked != '\0';
  if (asked != nullptr && !driver_asked) ::unsetenv("SDL_VIDEODRIVER");
  // SDL tries a Wayland compositor even when none is named, and the Wayland client
  // library then complains on standard error (about XDG_RUNTIME_DIR, say) before the
  // program can say in its own words what display it did not find. Unless a Wayland
  // display is named, those words go nowhere.
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  const bool wayland_named = wayland != nullptr && *wayland != '\0';
  int init = 0;
  {
    std::optional<QuietStderr> quiet;
    if (!wayland_named) quiet.emplace();
    init = SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
  }
  if (init != 0) {
    *error = SDL_GetError();
    return false;
  }
  video_ = true;
  GuardXErrors();
  if (!CheckDisplay(driver_asked, error) || !OpenWindow(error)) return false;
  OpenAudio();
  RedrawAll();
  if (const std::optional<DisplayFault> fault = XFault()) {
    *error = "X error " + std::to_string(fault->error_code) + " on request " + std::to_string(fault->request_code);
    return false;
  }
  return true;
}

bool SdlBackend::CheckDisplay(bool driver_asked, std::string* error) const {
  // SDL falls back to drivers that show nothing; without a real display the user
  // must be told, unless such a driver was asked for by name.
  const char* driver = SDL_GetCurrentVideoDriver();
  const std::string name = driver != nullptr ? driver : "";
  if ((name != "offscreen" && name != "dummy" && name != "evdev") || driver_asked) return true;
  const char* display = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  if (display != nullptr && *display != '\0') {
    *error = std::string("the X display '") + display + "' cannot be reached";
  } else if (wayland != nullptr && *wayland != '\0') {
    *error = std::string("the Wayland display '") + wayland + "' cannot be reached";
  } else {
    *error = "no display found (is DISPLAY or WAYLAND_DISPLAY set?)";
  }
  return false;
}

// The window, as large as whole multiples of the screen fit on the display.
bool SdlBackend::OpenWindow(std::string* error) {
  const int width = options_.screen_width;
  int scale = 1;
  SDL_Rect usable;
  if (SDL_GetDisplayUsableBounds(0, &usable) == 0) scale = WindowLayout::LargestScale(usable.w, usable.h, width);
  window_ = SDL_CreateWindow(options_.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width * scale,
                             kScreenHeight * scale, SDL_WINDOW_RESIZABLE);
  if (window_ == nullptr) {
    *error = SDL_GetError();
    return false;
  }
  SDL_SetWindowMinimumSize(window_, width / 2, kScreenHeight / 2);
  {
    const std::lock_guard lock(wake_mutex_);
    wake_event_ = SDL_RegisterEvents(1);
  }
  SDL_ShowCursor(SDL_DISABLE);  // the pointer is drawn with the picture
  SDL_StartTextInput();
  return true;
}

// Sound is optional: without a device the program runs silently. Devices that come
// and go are of no interest, and their events would come from SDL's own threads.
void SdlBackend::OpenAudio() {
  SDL_EventState(SDL_AUDIODEVICEADDED, SDL_IGNORE);
  SDL_EventState(SDL_AUDIODEVICEREMOVED, SDL_IGNORE);
  const QuietStderr quiet;
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) == 0) {
    SDL_AudioSpec want{};
    want.freq = kSampleRate;
    want.format = AUDIO_S16SYS;
    want.channels = 1;
    want.samples = 512;
    SDL_AudioSpec have{};
    audio_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (audio_ != 0) SDL_PauseAudioDevice(audio_, 0);
  }
  if (audio_ == 0) {
    const char* why = SDL_GetError();
    sound_problem_ = why != nullptr && *why != '\0' ? why : "no audio device";
  }
}

std::int64_t SdlBackend::NowUs() {
  using namespace std::chrono;
  return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

void SdlBackend::SleepUs(std::int64_t us) {
  if (us > 0) std::this_thread::sleep_for(std::chrono::microseconds(us));
}

void SdlBackend::PushKey(std::string text) { queue_.push_back(InputEvent::KeyText(std::move(text))); }

void SdlBackend::Translate(const SDL_Event& e) {
  if (e.type == wake_event_) {
    queue_.push_back(InputEvent::Of(InputEvent::Kind::kWake));
    return;
  }
  switch (e.type) {
    case SDL_QUIT: queue_.push_back(InputEvent::Of(InputEvent::Kind::kClose)); break;
    case SDL_WINDOWEVENT: TranslateWindow(e.window); break;
    case SDL_TEXTINPUT: {
      const Cp437 bytes = Utf8ToCp437(e.text.text);
      for (const char b : bytes) PushKey(std::string(1, b));
      break;
    }
    case SDL_KEYDOWN: TranslateKey(e.key); break;
    case SDL_MOUSEWHEEL: {
      if (!options_.pan_and_wheel_keys || e.wheel.y == 0) break;
      const bool away = (e.wheel.y > 0) != (e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED);
      PushKey(away ? "+" : "-");
      break;
    }
    case SDL_MOUSEMOTION: TranslateMotion(e.motion); break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: TranslateButton(e.button); break;
    default: break;
  }
}

void SdlBackend::TranslateWindow(const SDL_WindowEvent& e) {
  if (e.event == SDL_WINDOWEVENT_CLOSE) {
    queue_.push_back(InputEvent::Of(InputEvent::Kind::kClose));
  } else if (e.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
    surface_ = nullptr;  // SDL replaces the window's pixels at a new size
    RedrawAll();
  } else if (e.event == SDL_WINDOWEVENT_EXPOSED) {
    RedrawAll();
  }
}

void SdlBackend::TranslateKey(const SDL_KeyboardEvent& e) {
  const SDL_Keycode key = e.keysym.sym;
  const Uint16 mod = e.keysym.mod;
  if (key == SDLK_F11) {
    const bool full = (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0;
    SDL_SetWindowFullscreen(window_, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
    return;
  }
  if (IsBreakKey(key, mod)) {
    queue_.push_back(InputEvent::Of(InputEvent::Kind::kBreak));
    return;
  }
  if (std::string text = KeyText(key, mod, options_.pan_and_wheel_keys); !text.empty()) PushKey(std::move(text));
}

void SdlBackend::TranslateMotion(const SDL_MouseMotionEvent& e) {
  const int x = layout_.ToScreenX(e.x);
  const int y = layout_.ToScreenY(e.y);
  queue_.push_back(InputEvent::PointerAt(x, y));
  // On a single row the real mouse is put back on it (and on the picture) at
  // once, so that it can never leave the window sideways or below.
  if (line_row_ >= 0 && (y != line_row_ || x < line_x1_ || x > line_x2_)) {
    WarpPointer(std::clamp(x, line_x1_, line_x2_), line_row_);
  }
}

void SdlBackend::TranslateButton(const SDL_MouseButtonEvent& e) {
  // The mask follows the events themselves: SDL's current state may already
  // include a release that is still queued behind this press.
  const int bit = e.button == SDL_BUTTON_LEFT ? 1 : e.button == SDL_BUTTON_RIGHT ? 2 : e.button == SDL_BUTTON_MIDDLE ? 4 : 0;
  if (bit == 0) return;
  buttons_ = e.type == SDL_MOUSEBUTTONDOWN ? (buttons_ | bit) : (buttons_ & ~bit);
  queue_.push_back(InputEvent::ButtonMask(buttons_));
}

bool SdlBackend::NextEvent(InputEvent& event) {
  // A display that failed ends the program as a closed window does, once.
  if (!fault_reported_ && XFault()) {
    fault_reported_ = true;
    event = InputEvent::Of(InputEvent::Kind::kClose);
    return true;
  }
  if (queue_head_ >= queue_.size()) {
    queue_.clear();
    queue_head_ = 0;
    SDL_Event e;
    while (video_ && queue_.empty() && SDL_PollEvent(&e) != 0) Translate(e);
    if (queue_.empty()) return false;
  }
  event = std::move(queue_[queue_head_++]);
  return true;
}

void SdlBackend::WaitForEvent(std::int64_t timeout_us) {
  if (!video_) return;
  SDL_WaitEventTimeout(nullptr, static_cast<int>(std::clamp<std::int64_t>((timeout_us + 999) / 1000, 1, 1000)));
}

// Draws the screen rectangle `area` (with the pointer over it) into the window's
// pixels and adds the window rectangle it covers to `out`.
void SdlBackend::Draw(const ScreenRect& area, std::vector<SDL_Rect>& out) {
  if (surface_ == nullptr || area.Empty()) return;
  const WindowRect w = layout_.ToWindow(area);
  SDL_Rect rect{w.x, w.y, w.w, w.h};
  SDL_Rect clip{0, 0, surface_->w, surface_->h};
  if (SDL_IntersectRect(&rect, &clip, &rect) == SDL_FALSE) return;
  const int bpp = surface_->format->BytesPerPixel;
  const PointerState& p = pointer_;
  if (SDL_MUSTLOCK(surface_) && SDL_LockSurface(surface_) != 0) return;
  auto* pixels = static_cast<std::uint8_t*>(surface_->pixels);
  for (int wy = rect.y; wy < rect.y + rect.h; ++wy) {
    const int sy = std::clamp(layout_.ToScreenY(wy), 0, kScreenHeight - 1);
    const std::uint8_t* src = raster_.data() + static_cast<std::size_t>(sy) * static_cast<std::size_t>(options_.screen_width);
    std::uint8_t* dst = pixels + static_cast<std::ptrdiff_t>(wy) * surface_->pitch;
    const int arrow_row = sy - p.y;
    const bool pointer_row = p.visible && arrow_row >= 0 && arrow_row < kArrowRows;
    for (int wx = rect.x; wx < rect.x + rect.w; ++wx) {
      const int sx = std::clamp(layout_.ToScreenX(wx), 0, options_.screen_width - 1);
      std::uint32_t colour = colours_[src[sx] & 0x0F];
      if (pointer_row && sx >= p.x && sx - p.x < kArrowColumns) {
        const char* line = kArrow[arrow_row];
        const int c = sx - p.x;
        if (c < static_cast<int>(std::strlen(line)) && line[c] != ' ') colour = line[c] == '1' ? white_ : black_;
      }
      std::memcpy(dst + static_cast<std::ptrdiff_t>(wx) * bpp, &colour, static_cast<std::size_t>(bpp));
    }
  }
  if (SDL_MUSTLOCK(surface_)) SDL_UnlockSurface(surface_);
  out.push_back(rect);
}

void SdlBackend::RedrawAll() {
  if (window_ == nullptr) return;
  if (surface_ == nullptr) {
    surface_ = SDL_GetWindowSurface(window_);
    if (surface_ == nullptr) return;
    layout_ = WindowLayout::For(surface_->w, surface_->h, options_.screen_width);
    const SDL_PixelFormat* f = surface_->format;
    for (std::size_t i = 0; i < 16; ++i) {
      colours_[i] = SDL_MapRGB(f, ChannelLevel(palette_[i], 2), ChannelLevel(palette_[i], 1), ChannelLevel(palette_[i], 0));
    }
    border_colour_ = SDL_MapRGB(f, ChannelLevel(border_, 2), ChannelLevel(border_, 1), ChannelLevel(border_, 0));
    white_ = SDL_MapRGB(f, 255, 255, 255);
    black_ = SDL_MapRGB(f, 0, 0, 0);
  }
  SDL_FillRect(surface_, nullptr, border_colour_);
  std::vector<SDL_Rect> rects;
  Draw(WholeScreen(options_.screen_width), rects);
  SDL_UpdateWindowSurface(window_);
}

void SdlBackend::Present(const Frame& frame) {
  const bool colours_changed = frame.palette != palette_ || frame.border != border_;
  palette_ = frame.palette;
  border_ = frame.border;
  const ScreenRect& c = frame.changed;
  for (int y = c.y1; y <= c.y2; ++y) {
    const std::size_t at = static_cast<std::size_t>(y) * static_cast<std::size_t>(frame.width) + static_cast<std::size_t>(c.x1);
    std::copy_n(frame.raster->begin() + static_cast<std::ptrdiff_t>(at), c.x2 - c.x1 + 1,
                raster_.begin() + static_cast<std::ptrdiff_t>(at));
  }
  const auto arrow_box = [this](const PointerState& p) {
    return p.visible ? ClipToScreen(p.x, p.y, p.x + kArrowColumns - 1, p.y + kArrowRows - 1, options_.screen_width)
                     : ScreenRect{};
  };
  const ScreenRect old_arrow = arrow_box(pointer_);
  pointer_ = frame.pointer;
  if (colours_changed || surface_ == nullptr) {
    surface_ = nullptr;  // maps the new colours
    RedrawAll();
    return;
  }
  std::vector<SDL_Rect> rects;
  const ScreenRect new_arrow = arrow_box(pointer_);
  // The three areas apart, unless they overlap: a pointer on the page and a readout
  // below it need not redraw everything between them.
  std::vector<ScreenRect> areas;
  for (const ScreenRect& r : {c, old_arrow, new_arrow}) {
    if (r.Empty()) continue;
    bool merged = false;
    for (ScreenRect& a : areas) {
      if (r.x1 <= a.x2 + 1 && a.x1 <= r.x2 + 1 && r.y1 <= a.y2 + 1 && a.y1 <= r.y2 + 1) {
        a = Union(a, r);
        merged = true;
        break;
      }
    }
    if (!merged) areas.push_back(r);
  }
  for (const ScreenRect& a : areas) Draw(a, rects);
  if (!rects.empty()) SDL_UpdateWindowSurfaceRects(window_, rects.data(), static_cast<int>(rects.size()));
}

void SdlBackend::AppendSilence(std::int64_t us) {
  samples_.insert(samples_.end(), static_cast<std::size_t>(us * kSampleRate / 1'000'000), std::int16_t{0});
}

void SdlBackend::PlayTone(double hz, std::int64_t start_us, std::int64_t on_us, std::int64_t off_us) {
  if (audio_ == 0) return;
  samples_.clear();
  // Fill any gap since the last queued sound so the tone starts at its time.
  const std::int64_t now = NowUs();
  if (SDL_GetQueuedAudioSize(audio_) == 0) audio_end_us_ = now;
  if (start_us > audio_end_us_) AppendSilence(start_us - audio_end_us_);
  const auto count = static_cast<std::size_t>(on_us * kSampleRate / 1'000'000);
  const double step = hz / kSampleRate;
  for (std::size_t i = 0; i < count; ++i) {
    samples_.push_back(phase_ < 0.5 ? kAmplitude : static_cast<std::int16_t>(-kAmplitude));
    phase_ += step;
    if (phase_ >= 1.0) phase_ -= 1.0;
  }
  AppendSilence(off_us);
  audio_end_us_ = std::max(start_us, audio_end_us_) + on_us + off_us;
  SDL_QueueAudio(audio_, samples_.data(), static_cast<Uint32>(samples_.size() * sizeof(std::int16_t)));
}

void SdlBackend::WarpPointer(int x, int y) {
  if (window_ == nullptr || SDL_GetMouseFocus() != window_) return;
  // The middle of the screen pixel, in window pixels.
  const int wx = layout_.ox + static_cast<int>((std::int64_t{2 * x + 1} * layout_.w) / (2 * options_.screen_width));
  const int wy = layout_.oy + static_cast<int>((std::int64_t{2 * y + 1} * layout_.h) / (2 * kScreenHeight));
  SDL_WarpMouseInWindow(window_, wx, wy);
}

void SdlBackend::ConfinePointer(const ScreenRect& range) {
  const int row = range.y1 == range.y2 ? range.y1 : -1;
  line_x1_ = range.x1;
  line_x2_ = range.x2;
  if (row == line_row_ || window_ == nullptr) return;
  line_row_ = row;
  // On a single row the mouse is held inside the window, so that it cannot wander
  // off while the pointer stays on its row.
  SDL_SetWindowMouseGrab(window_, row >= 0 ? SDL_TRUE : SDL_FALSE);
}

void SdlBackend::Wake() {
  // SDL_PushEvent may be called from any thread, but not once the window is gone.
  const std::lock_guard lock(wake_mutex_);
  if (wake_event_ == static_cast<Uint32>(-1)) return;
  SDL_Event e{};
  e.type = wake_event_;
  SDL_PushEvent(&e);
}

void SdlBackend::SetTitle(const std::string& title) {
  if (window_ != nullptr) SDL_SetWindowTitle(window_, title.c_str());
}

void SdlBackend::Close() {
  {
    const std::lock_guard lock(wake_mutex_);
    wake_event_ = static_cast<Uint32>(-1);
  }
  if (audio_ != 0) {
    // Let what is queued play out (the program already waited for its tones).
    for (int i = 0; i < 100 && SDL_GetQueuedAudioSize(audio_) > 0; ++i) SDL_Delay(5);
    const QuietStderr quiet;
    SDL_CloseAudioDevice(audio_);
    audio_ = 0;
  }
  if (video_) {
    // The audio threads end before the window goes.
    const QuietStderr quiet;
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
  }
  if (window_ != nullptr) SDL_DestroyWindow(window_);
  window_ = nullptr;
  surface_ = nullptr;
  if (video_) SDL_Quit();
  video_ = false;
}

}  // namespace

std::unique_ptr<Backend> OpenSdlBackend(std::string* error, const WindowOptions& options) {
  auto backend = std::make_unique<SdlBackend>(options);
  if (!backend->Open(error)) return nullptr;
  return backend;
}

}  // namespace zemtar
