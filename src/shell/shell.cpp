#include "shell/shell.h"

#include <cstdio>
#include <optional>
#include <string>

#include "explorer/explorer.h"
#include "page/model.h"
#include "shell/painter.h"
#include "pagefile/pcx.h"

namespace zemtar {

bool RunProgram(Platform& platform) {
  bool saved = true;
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
    if (platform.ErrorCode() == kErrFileNotFound) {
      if (const std::optional<std::string> why = PaintPrimePage(platform, tables)) {
        std::fprintf(stderr, "zemtar0: the page was not saved (%s); it is built again at the next start\n", why->c_str());
        saved = false;
      }
    }
    platform.CloseAllFiles();
    ExplorePage(platform, tables);
  } catch (const ProgramEnd&) {
    // Ctrl+Break or a closed window: end as the normal end does.
  }
  platform.EndProgram();
  return saved;
}

}  // namespace zemtar
