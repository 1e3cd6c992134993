// The three standard descriptors, owned by the process before anything else
// opens a file.
#pragma once

namespace zolt {

// Opens /dev/null on whichever of descriptors 0, 1 and 2 are closed, so that
// no file the program opens later takes one of their numbers (a part or a
// joined file written as standard output). Called first thing in main.
void claim_standard_descriptors();

// Ignores SIGXFSZ: a write beyond the file-size limit (ulimit -f) then fails
// with EFBIG and the run stops on it as on any failed write, with its reason
// ("File too large"), whichever thread wrote. Called first thing in main.
void fail_writes_beyond_the_size_limit();

}  // namespace zolt
