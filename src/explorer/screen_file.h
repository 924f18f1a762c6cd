// The page file on the screen: saving a part of the screen as a PCX file in the
// platform's folder and drawing one onto it.
#pragma once

#include <string>
#include <string_view>

namespace zemtar {

class Platform;

// Saves the screen rectangle x1..x2, y1..y2 with the palette in force, the file whole
// or not at all: false, with the system's words in *error, when it could not be written
// (a full disk, a folder that may not be written). An empty rectangle writes nothing.
bool SavePcxRegion(Platform& platform, std::string_view file_name, int x1, int y1, int x2, int y2, std::string* error = nullptr);

// Draws a page image file with its first pixel at (8 * left_column, top_row). With
// options 0 the palette stays as it is. A file that cannot be opened draws nothing.
void LoadPcxImage(Platform& platform, int top_row, int left_column, std::string_view file_name, int options);

}  // namespace zemtar
