// The desk's merge in a tmux pane: the program started, its merge menu
// reached and its fields typed one key at a time.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>

#include "e2e/e2e_support.h"

namespace zolt::e2e {

inline constexpr int kMergeField = 42;   // after "Name Of The File (Whithout Extension): "
inline constexpr int kOutputField = 50;  // after "Nocfg: Give The Output File (Whith Extension): "
inline constexpr std::chrono::milliseconds kDeadline{60'000};

// A pane that runs the program and reaches the merge's base prompt.
class DeskMerge {
 public:
  bool start(const std::filesystem::path& d, const std::string& command, bool nocfg) {
    if (!pane_.start(d, command + " '" + zolt_binary() + "'" + (nocfg ? " /nocfg" : "") +
                            "; echo STATUS=$? > status; exec sleep 3600")) {
      return false;
    }
    if (!pane_.wait_for_text(20, "<<--░░░░/*OK*\\░░░░-->>", kDeadline)) return false;
    pane_.keys({"Space"});
    if (!pane_.wait_for_text(16, "Merge A File", kDeadline)) return false;
    pane_.keys({"Down"});
    if (!pane_.wait_for_text(3, "Merge Mode", kDeadline)) return false;
    pane_.keys({"Enter"});
    return pane_.wait_for_text(19, "Name Of The File (Whithout Extension): ", kDeadline);
  }
  // Types `text` into the field at (column, 19), one key shown at a time, then Enter.
  bool enter(const std::string& text, int column) {
    for (std::size_t i = 0; i < text.size(); ++i) {
      pane_.literal(text.substr(i, 1));
      const std::string shown = text.substr(0, i + 1);
      const int end = column + static_cast<int>(shown.size()) - 1;
      if (!pane_.wait_for([&](const PaneShot& s) { return s.text(19, column, end) == shown; })) {
        return false;
      }
    }
    pane_.keys({"Enter"});
    return true;
  }
  TmuxPane& pane() { return pane_; }

 private:
  TmuxPane pane_;
};

}  // namespace zolt::e2e
