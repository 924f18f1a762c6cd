#include "platform/sdl_backend.h"

#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <thread>
#include <vector>

#include "platform/sdl_keys.h"
#include "platform/text.h"

namespace zemtar {
namespace {

constexpr int kSampleRate = 44100;
constexpr std::int16_t kAmplitude = 6000;

// The mouse pointer: 1 = white, 2 = black outline, 0 = transparent. Hot spot top left.
constexpr const char* kArrow[] = {
    "2", "22", "212", "2112", "21112", "211112", "2111112", "21111112", "211111112", "2111111112",
    "21111122222", "2112112", "212 2112", "22  2112", "2    2112", "     2112", "      22",
};

class SdlBackend : public Backend {
 public:
  bool Open(std::string* error);
  ~SdlBackend() override { Close(); }

  bool NextEvent(InputEvent& event) override;
  void WaitForEvent(std::int64_t timeout_us) override;
  std::int64_t NowUs() override;
  void SleepUs(std::int64_t us) override;
  void Present(const Frame& frame) override;
  void PlayTone(double hz, std::int64_t start_us, std::int64_t on_us, std::int64_t off_us) override;
  void WarpPointer(int x, int y) override;
  void Close() override;

 private:
  void Translate(const SDL_Event& e);
  void PushKey(std::string text);
  void Redraw();
  void AppendSilence(std::int64_t us);

  SDL_Window* window_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  SDL_Texture* texture_ = nullptr;
  SDL_AudioDeviceID audio_ = 0;
  std::vector<std::uint32_t> argb_ = std::vector<std::uint32_t>(static_cast<std::size_t>(kScreenWidth) * kScreenHeight);
  std::uint32_t border_rgb_ = 0;
  std::vector<InputEvent> queue_;
  std::size_t queue_head_ = 0;
  std::vector<std::int16_t> samples_;
  double phase_ = 0;
  std::int64_t audio_end_us_ = 0;
  int buttons_ = 0;
  bool video_ = false;
};

bool SdlBackend::Open(std::string* error) {
  if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
    *error = SDL_GetError();
    return false;
  }
  video_ = true;
  // SDL falls back to drivers that show nothing; without a real display the user
  // must be told, unless such a driver was asked for by name.
  const char* driver = SDL_GetCurrentVideoDriver();
  const std::string name = driver != nullptr ? driver : "";
  if ((name == "offscreen" || name == "dummy" || name == "evdev") && std::getenv("SDL_VIDEODRIVER") == nullptr) {
    *error = "no display found (is DISPLAY or WAYLAND_DISPLAY set?)";
    return false;
  }
  int scale = 1;
  SDL_Rect usable;
  if (SDL_GetDisplayUsableBounds(0, &usable) == 0) {
    scale = std::max(1, std::min(usable.w / kScreenWidth, usable.h / kScreenHeight));
  }
  window_ = SDL_CreateWindow("ZEMTAR0", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, kScreenWidth * scale,
                             kScreenHeight * scale, SDL_WINDOW_RESIZABLE);
  if (window_ == nullptr) {
    *error = SDL_GetError();
    return false;
  }
  SDL_SetWindowMinimumSize(window_, kScreenWidth / 2, kScreenHeight / 2);
  renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_PRESENTVSYNC);
  if (renderer_ == nullptr) renderer_ = SDL_CreateRenderer(window_, -1, 0);
  if (renderer_ == nullptr) {
    *error = SDL_GetError();
    return false;
  }
  SDL_RenderSetLogicalSize(renderer_, kScreenWidth, kScreenHeight);
  SDL_RenderSetIntegerScale(renderer_, SDL_TRUE);
  texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, kScreenWidth,
                               kScreenHeight);
  if (texture_ == nullptr) {
    *error = SDL_GetError();
    return false;
  }
  SDL_ShowCursor(SDL_DISABLE);  // the pointer is drawn with the picture
  SDL_StartTextInput();

  // Sound is optional: without a device the program runs silently.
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
  std::fill(argb_.begin(), argb_.end(), 0xFF000000U);
  Redraw();
  return true;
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
  switch (e.type) {
    case SDL_QUIT:
      queue_.push_back(InputEvent::Of(InputEvent::Kind::kClose));
      break;
    case SDL_WINDOWEVENT:
      if (e.window.event == SDL_WINDOWEVENT_CLOSE) {
        queue_.push_back(InputEvent::Of(InputEvent::Kind::kClose));
      } else if (e.window.event == SDL_WINDOWEVENT_EXPOSED || e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
        Redraw();
      }
      break;
    case SDL_TEXTINPUT: {
      const Cp437 bytes = Utf8ToCp437(e.text.text);
      for (const char b : bytes) PushKey(std::string(1, b));
      break;
    }
    case SDL_KEYDOWN: {
      const SDL_Keycode key = e.key.keysym.sym;
      const Uint16 mod = e.key.keysym.mod;
      if (key == SDLK_F11) {
        const bool full = (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0;
        SDL_SetWindowFullscreen(window_, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
        Redraw();
        break;
      }
      if (IsBreakKey(key, mod)) {
        queue_.push_back(InputEvent::Of(InputEvent::Kind::kBreak));
        break;
      }
      if (std::string text = KeyText(key, mod); !text.empty()) PushKey(std::move(text));
      break;
    }
    case SDL_MOUSEMOTION:
      queue_.push_back(InputEvent::PointerAt(e.motion.x, e.motion.y));
      break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
      // The mask follows the events themselves: SDL's current state may already
      // include a release that is still queued behind this press.
      const int bit = e.button.button == SDL_BUTTON_LEFT ? 1 : e.button.button == SDL_BUTTON_RIGHT ? 2
                      : e.button.button == SDL_BUTTON_MIDDLE ? 4 : 0;
      if (bit == 0) break;
      buttons_ = e.type == SDL_MOUSEBUTTONDOWN ? (buttons_ | bit) : (buttons_ & ~bit);
      queue_.push_back(InputEvent::ButtonMask(buttons_));
      break;
    }
    default:
      break;
  }
}

bool SdlBackend::NextEvent(InputEvent& event) {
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
  SDL_WaitEventTimeout(nullptr, static_cast<int>(std::max<std::int64_t>(1, timeout_us / 1000)));
}

void SdlBackend::Present(const Frame& frame) {
  const Raster& raster = *frame.raster;
  std::uint32_t rgb[16];
  for (std::size_t i = 0; i < 16; ++i) {
    const std::uint8_t v = frame.palette[i];
    rgb[i] = 0xFF000000U | std::uint32_t{ChannelLevel(v, 2)} << 16 | std::uint32_t{ChannelLevel(v, 1)} << 8 |
             ChannelLevel(v, 0);
  }
  for (std::size_t i = 0; i < raster.size(); ++i) argb_[i] = rgb[raster[i] & 0x0F];
  border_rgb_ = 0xFF000000U | std::uint32_t{ChannelLevel(frame.border, 2)} << 16 |
                std::uint32_t{ChannelLevel(frame.border, 1)} << 8 | ChannelLevel(frame.border, 0);
  if (frame.pointer.visible) {
    for (int r = 0; r < static_cast<int>(std::size(kArrow)); ++r) {
      for (int c = 0; kArrow[r][c] != '\0'; ++c) {
        const int x = frame.pointer.x + c;
        const int y = frame.pointer.y + r;
        if (kArrow[r][c] == ' ' || x >= kScreenWidth || y >= kScreenHeight) continue;
        argb_[static_cast<std::size_t>(y) * kScreenWidth + static_cast<std::size_t>(x)] =
            kArrow[r][c] == '1' ? 0xFFFFFFFFU : 0xFF000000U;
      }
    }
  }
  Redraw();
}

void SdlBackend::Redraw() {
  if (renderer_ == nullptr) return;
  SDL_UpdateTexture(texture_, nullptr, argb_.data(), kScreenWidth * 4);
  SDL_SetRenderDrawColor(renderer_, static_cast<Uint8>(border_rgb_ >> 16), static_cast<Uint8>(border_rgb_ >> 8),
                         static_cast<Uint8>(border_rgb_), 255);
  SDL_RenderClear(renderer_);
  SDL_RenderCopy(renderer_, texture_, nullptr, nullptr);
  SDL_RenderPresent(renderer_);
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
  int wx = 0;
  int wy = 0;
  SDL_RenderLogicalToWindow(renderer_, static_cast<float>(x) + 0.5F, static_cast<float>(y) + 0.5F, &wx, &wy);
  SDL_WarpMouseInWindow(window_, wx, wy);
}

void SdlBackend::Close() {
  if (audio_ != 0) {
    // Let what is queued play out (the program already waited for its tones).
    for (int i = 0; i < 100 && SDL_GetQueuedAudioSize(audio_) > 0; ++i) SDL_Delay(5);
    SDL_CloseAudioDevice(audio_);
    audio_ = 0;
  }
  if (texture_ != nullptr) SDL_DestroyTexture(texture_);
  if (renderer_ != nullptr) SDL_DestroyRenderer(renderer_);
  if (window_ != nullptr) SDL_DestroyWindow(window_);
  texture_ = nullptr;
  renderer_ = nullptr;
  window_ = nullptr;
  if (video_) SDL_Quit();
  video_ = false;
}

}  // namespace

std::unique_ptr<Backend> OpenSdlBackend(std::string* error) {
  auto backend = std::make_unique<SdlBackend>();
  if (!backend->Open(error)) return nullptr;
  return backend;
}

}  // namespace zemtar
