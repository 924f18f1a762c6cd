// The page explorer: the pointer follows the mouse and the cursor keys over the
// page, ESC or a mouse button confines it to its row, "Q" ends. What it walks over
// and how it names the pointed group is a view: zemtar0's single page read from the
// screen, or any page of the atlas.
#pragma once

#include <string>
#include <utility>

#include "page/model.h"
#include "platform/platform.h"

namespace zemtar {

// The pointer's (x, y) are screen pixels on the page area (rows 0 to 468), x even.
class ExplorerView {
 public:
  virtual ~ExplorerView() = default;
  // Sets the palette and draws the page with what surrounds it.
  virtual void Show(Platform& platform) = 0;
  virtual std::pair<int, int> Start() const { return {kStartX, kStartY}; }
  // Names the group under (x, y); may play the quadruplet tune.
  virtual void Readout(Platform& platform, const int& x, const int& y) = 0;
  // A cursor key: dx groups across, dy rows down.
  virtual void Step(Platform& platform, int dx, int dy, int& x, int& y);
  // When (x, y) lies past the page's content in its last row, moves x back onto the
  // last group and says so.
  virtual bool PushBack(int& x, int y);
  // Keys the view acts on itself, before the explorer looks at them.
  virtual bool TakeKey(Platform& /*platform*/, const std::string& /*key*/, int& /*x*/, int& /*y*/) { return false; }
  // The mouse buttons as last queried, with the pointer at (x, y).
  virtual void Buttons(Platform& /*platform*/, int /*mask*/, int& /*x*/, int& /*y*/) {}
  // The buttons that switch line mode.
  virtual int LineModeButtons() const { return 7; }
  // Work on another thread has something new to show.
  virtual bool Changed() { return false; }
};

// Explores until the user quits; the pointer is hidden on return.
void Explore(Platform& platform, ExplorerView& view);

// zemtar0's explorer: the page on the screen, named by its pixels.
void ExplorePage(Platform& platform, const PageTables& tables);

}  // namespace zemtar
