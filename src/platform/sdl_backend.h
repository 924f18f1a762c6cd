// The real backend: an SDL2 window showing the raster through the palette, the
// keyboard and mouse as key texts and pointer events, and the speaker as a square
// wave on the default audio device.
#pragma once

#include <memory>
#include <string>

#include "platform/backend.h"

namespace zemtar {

// Opens the window (and the audio device, if there is one). Returns nullptr and
// sets *error when no window can be opened.
std::unique_ptr<Backend> OpenSdlBackend(std::string* error);

}  // namespace zemtar
