// The look the split and the merge share for their lines on the desk screen:
// they write from column 3, prompts in yellow on green, progress in yellow on
// cyan, and the result in red on light blue (bit 7 of the text colour shows a
// bright background once the desk has set intensevideo).
#pragma once

#include "platform/pc/console.h"

namespace zolt {

inline constexpr int kReportColumn = 3;

inline void use_prompt_colours() {
  textcolor(14);
  textbackground(2);
}

inline void use_progress_colours() {
  textcolor(14);
  textbackground(3);
}

inline void use_result_colours() {
  textcolor(132);
  textbackground(1);
}

}  // namespace zolt
