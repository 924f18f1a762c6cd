#include "shell/shell.h"

#include "explorer/explorer.h"
#include "page/model.h"
#include "shell/painter.h"
#include "pagefile/pcx.h"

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
    // Of several spellings of the page file, the one the painter writes is found first.
    platform.AddWrittenName(kPageFileWriteName);
    platform.ProbeFile(kPageFileReadName);
    // Only a page file that does not exist is built; any other failure of the
    // probe goes on to the explorer with whatever the screen shows.
    if (platform.ErrorCode() == kErrFileNotFound) PaintPrimePage(platform, tables);
    platform.CloseAllFiles();
    ExplorePage(platform, tables);
  } catch (const ProgramEnd&) {
    // Ctrl+Break or a closed window: end as the normal end does.
  }
  platform.EndProgram();
}

}  // namespace zemtar
