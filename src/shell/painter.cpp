#include "shell/painter.h"

#include "explorer/screen_file.h"
#include "pagefile/pcx.h"

namespace zemtar {

bool PaintPageRows(Platform& platform, const PageTables& tables) {
  SieveWindow window;
  for (int y = 0; y < kPageRows; ++y) {
    SieveRow(y, window);
    for (int g = 0; g < kGroupsPerRow; ++g) {
      const GroupCodes codes = CodeSievedGroup(window, g, tables, tables.PixelWeights);
      platform.SetPixel(2 * g, y, codes.left);
      platform.SetPixel(2 * g + 1, y, codes.right);
    }
    if (!platform.PollKey().empty()) return false;
  }
  return true;
}

std::optional<std::string> PaintPrimePage(Platform& platform, const PageTables& tables) {
  if (!PaintPageRows(platform, tables)) return std::nullopt;
  platform.DrawLine(kContentLimitX, kLastPageRow, kScreenWidth - 1, kLastPageRow, 0);
  std::string error;
  if (!SavePcxRegion(platform, kPageFileWriteName, 0, 0, kScreenWidth - 1, kLastPageRow, &error)) return error;
  return std::nullopt;
}

}  // namespace zemtar
