// The main routine: display set-up, the help screen, the decision between painting
// and loading the page, exploring, and the end.
#pragma once

#include <string_view>

#include "platform/platform.h"

namespace zemtar {

// Draws the help text on the graphics screen and returns at once.
void ShowHelpScreen(Platform& platform);

// Runs the program once from start to end on the given platform. A page built but
// not saved (a full disk) is said on standard error at once, and the program goes
// on showing it; false then, for an exit status of 1.
bool RunProgram(Platform& platform);

}  // namespace zemtar
