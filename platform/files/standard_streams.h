// The three standard descriptors, owned by the process before anything else
// opens a file.
#pragma once

namespace zolt {

// Opens /dev/null on whichever of descriptors 0, 1 and 2 are closed, so that
// no file the program opens later takes one of their numbers (a part or a
// joined file written as standard output). Called first thing in main.
void claim_standard_descriptors();

}  // namespace zolt
