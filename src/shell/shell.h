// The main routine: display set-up, the help screen, the decision between painting
// and loading the page, exploring, and the end.
#pragma once

#include <string_view>

#include "platform/platform.h"

namespace zemtar {

// The page file in the current directory; the name matches in any letter case.
inline constexpr std::string_view kPageFileProbeName = "prime000.pcx";

// Draws the help text on the graphics screen and returns at once.
void ShowHelpScreen(Platform& platform);

// Runs the program once from start to end on the given platform.
void RunProgram(Platform& platform);

}  // namespace zemtar
