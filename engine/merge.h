// The merge: joins the part files of one base name back into one file.
#pragma once

namespace zolt {

// Prompts (interactively) or takes `file_ma` (command line), joins, reports
// on the desk screen, waits for a key and draws the desk again; or ends the
// program through a fatal stop.
void merge();

}  // namespace zolt
