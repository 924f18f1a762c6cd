#include "shell/shell.h"

#include "page/model.h"

namespace zemtar {

void RunProgram(Platform& platform) {
  platform.SetErrorCode(0);
  try {
    platform.ClearScreen();
    platform.SetGraphicsMode();
    const PageTables tables;
    ShowHelpScreen(platform);
    while (platform.PollKey().empty()) {
    }
    platform.ProbeFile(kPageFileProbeName);
    platform.CloseAllFiles();
    (void)tables;
  } catch (const ProgramEnd&) {
    // Ctrl+Break or a closed window: end as the normal end does.
  }
  platform.EndProgram();
}

}  // namespace zemtar
