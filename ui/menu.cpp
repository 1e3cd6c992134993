#include "ui/menu.h"

#include "platform/pc/console.h"
#include "platform/pc/devices.h"
#include "platform/pc/helpers.h"
#include "platform/pc/video.h"
#include "ui/desk.h"
#include "ui/help_screen.h"
#include "ui/merge_screen.h"
#include "ui/split_screen.h"

namespace zolt {

namespace {

// The operations as the loop's `mode` and `dirct` and the command line hold them.
constexpr Operation kNone = Operation::kNone;
constexpr Operation kSplit = Operation::kSplit;
constexpr Operation kMerge = Operation::kMerge;

// Mouse units: 4 per text column, 8 per text row, both from 0.
constexpr int kSplitRowY = 16;   // row 3
constexpr int kMergeRowY = 120;  // row 16
constexpr int kHelpSpotX = 304;  // beyond column 77: columns 78-80 of row 1
constexpr int kOkSpotY = 183;    // beyond row 23: rows 24 and 25
constexpr int kOkSpotX = 303;    // beyond column 76: columns 77-80
constexpr int kSelectPause = 2;  // clock units: until the next timer tick

constexpr int kLabelColour = 14;
constexpr int kLabelBackground = 5;

constexpr auto kSplitMode = "Split Mode"_cp;
constexpr auto kMergeMode = "Merge Mode"_cp;
static_assert(kSplitMode.size() == texts::kClickMode.size());
static_assert(kMergeMode.size() == texts::kClickMode.size());

// One way to select an operation: its mouse row, its key and its label.
struct Selection {
  Operation operation;
  int row_y;
  KeyCode key;
  const char* label;
};

constexpr Selection kSelections[] = {
    {kSplit, kSplitRowY, kKeyUp, kSplitMode},
    {kMerge, kMergeRowY, kKeyDown, kMergeMode},
};

void show_mode_label(const char* label) {
  cgotoxy(texts::kModeLabelColumn, texts::kModeLabelRow);
  set_colours(kLabelColour, kLabelBackground);
  cprintf("%s", label);
}

OperationEnd run_operation(Operation operation, const CommandLine& line) {
  if (operation == kSplit) return split(line);
  if (operation == kMerge) return merge(line);
  return OperationEnd::kLeft;
}

// An Esc typed during a split or a merge is theirs, even while the view asks
// for a larger window: it never leaves the program once they are done.
OperationEnd start(Operation operation, const CommandLine& line) {
  const OperationEnd end = run_operation(operation, line);
  devices().forget_leave_request();
  return end;
}

// Each condition a fresh query, in this order; the first that fails ends it.
bool help_spot_clicked() {
  return y_souris() == 0 && x_souris() > kHelpSpotX && clic_souris() != 0;
}

bool ok_spot_clicked(Operation mode) {
  return y_souris() > kOkSpotY && x_souris() > kOkSpotX && clic_souris() != 0 && mode != kNone;
}

// The state of the loop between passes, beside what the run gave it. `acted`
// tells whether the current pass found anything to do; a pass that found
// nothing lets the devices idle.
struct MenuState {
  const CommandLine& line;
  const int windows_version = 0;
  Operation mode = kNone;
  Operation dirct = kNone;
  bool acted = false;
  OperationEnd command_line_end = OperationEnd::kLeft;
};

// Steps 3 and 4: select by row, key or command line; a row still held after
// the pause asks to start at once.
void select_operations(MenuState& state, KeyCode tch) {
  for (const Selection& selection : kSelections) {
    if (tst_y(selection.row_y) != 0 || tch == selection.key ||
        state.line.operation == selection.operation) {
      state.acted = true;
      state.mode = selection.operation;
      show_mode_label(selection.label);
      pause_units(kSelectPause);
      if (tst_y(selection.row_y) != 0) state.dirct = selection.operation;
    }
  }
}

void open_help(MenuState& state, KeyCode tch) {
  if (tch == kKeyF1 || help_spot_clicked()) {
    state.acted = true;
    Fade(state.windows_version);
    help_zolt(state.windows_version);
    desk(state.line);
    state.mode = kNone;
  }
}

void run_command_line_operation(MenuState& state) {
  if (state.line.interactive()) return;
  state.acted = true;
  state.command_line_end = start(state.line.operation, state.line);
  state.mode = kNone;
}

void start_by_mouse(MenuState& state) {
  if (ok_spot_clicked(state.mode) || state.dirct != kNone) {
    state.acted = true;
    if (state.dirct != kNone) state.mode = state.dirct;
    start(state.mode, state.line);
    state.mode = kNone;
  }
}

void start_by_key(MenuState& state, KeyCode tch) {
  if (tch == kKeyEnter && state.mode != kNone) {
    state.acted = true;
    start(state.mode, state.line);
    state.mode = kNone;
  }
}

// Esc at the request for a larger window leaves as Esc at the desk does,
// wherever it was typed before (the presentation, the help).
bool leave_asked(const MenuState& state, KeyCode tch) {
  return tst_xy(0, 0) != 0 || tch == kKeyEsc || devices().take_leave_request() ||
         !state.line.interactive();
}

// One pass of the loop; true when the loop is to end.
bool menu_pass(MenuState& state) {
  const KeyCode tch = inputt();
  state.dirct = kNone;
  state.acted = tch != 0;
  select_operations(state, tch);
  open_help(state, tch);
  run_command_line_operation(state);
  start_by_mouse(state);
  start_by_key(state, tch);
  if (leave_asked(state, tch)) return true;
  if (!state.acted) devices().idle();
  return false;
}

}  // namespace

OperationEnd menu(const CommandLine& line, int windows_version) {
  MenuState state{line, windows_version};
  eff_souris();
  setmode(kTextMode);
  vide_buffer();
  desk(line);
  aff_souris();
  while (!menu_pass(state)) {
  }
  Fade(windows_version);
  return state.command_line_end;
}

}  // namespace zolt
