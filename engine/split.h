// The split: cuts one file into numbered part files and writes the control file.
#pragma once

namespace zolt {

// Prompts (interactively) or takes `file`/`taille_s` (command line), splits,
// reports on the desk screen, waits for a key and draws the desk again; or
// ends the program through a fatal stop.
void split();

}  // namespace zolt
