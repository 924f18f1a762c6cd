// What the atlas explorer takes from the keys and the mouse: the keys of pages,
// searches, colours, zoom, saving and panning; the arrow keys' steps from group to group
// and across pages; the right button's drag; and the field in the message row where a
// number to go to, or a gap to look for, is typed.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "atlas/find.h"
#include "explorer/view_state.h"
#include "platform/platform.h"
#include "render/view.h"

namespace zemtar {

// What the keys ask of the rest of the view.
class AtlasActions {
 public:
  // A search from the group at (px, py) of the page shown; a gap search for gaps of
  // at least min_gap.
  virtual void StartSearch(FindKind kind, Pattern pattern, bool backward, std::uint64_t min_gap, int px, int py) = 0;
  virtual bool Searching() const = 0;
  virtual void CancelSearch() = 0;
  // Saves the view as a picture.
  virtual void Save() = 0;
  virtual void SetColours(PageColours colours) = 0;

 protected:
  ~AtlasActions() = default;
};

class AtlasInput {
 public:
  // What the message row takes from the keys: nothing, a number to go to, a gap.
  enum class Field { kNone, kGoto, kGap };

  AtlasInput(ViewState& view, AtlasActions& actions) : view_(view), actions_(actions) {}

  // A key while nothing is typed takes the commands; while a field is open, it goes
  // to the field. False for a key it does not take.
  bool TakeKey(const std::string& key, int& x, int& y);
  // One step of the arrow keys from the group under (x, y), on to the page before or
  // after at the page's ends.
  void Step(int dx, int dy, int& x, int& y);
  // The pointer past the last group of a page's last row goes back onto it (the last
  // page's rows past 2^64 - 1 may be pointed at).
  bool PushBack(int& x, int y);
  // The buttons: a right-button drag moves the page with the pointer.
  void Buttons(Platform& platform, int mask, int& x, int& y);
  // Where the pointer was last named: a drag starts there.
  void Named(int x, int y) {
    named_x_ = x;
    named_y_ = y;
  }

  Field Open() const { return field_; }
  const std::string& Typed() const { return typed_; }
  // The gap last asked for, offered for Enter.
  std::optional<std::uint64_t> LastGap() const { return gap_; }

 private:
  void TakeTyped(const std::string& key, int& x, int& y);
  void Entered(Field what, int& x, int& y);
  bool TakeCommand(const std::string& key, int& x, int& y);
  bool TakeViewKey(const std::string& key, int& x, int& y);

  ViewState& view_;
  AtlasActions& actions_;
  Field field_ = Field::kNone;
  std::string typed_;
  bool gap_backward_ = false;
  std::optional<std::uint64_t> gap_;
  int named_x_ = 0;  // where the last readout was taken
  int named_y_ = 0;
  int drag_x_ = -1;
  int drag_y_ = 0;
  int drag_ox_ = 0;
  int drag_oy_ = 0;
};

}  // namespace zemtar
