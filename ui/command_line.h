// What the command line decides for a run: built once by the argument scan,
// then handed to the menu loop and on to the screens that act on it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/files/stream.h"

namespace zolt {

// The operation the command line asks for; kNone leaves the menu to the user.
enum class Operation : std::int8_t { kNone = 0, kSplit = 1, kMerge = -1 };

struct CommandLine {
  Operation operation = Operation::kNone;  // `/s` or `/m`
  std::string file;                        // `/s`: the file to split
  std::string size;                        // `/s`: the split size as given
  std::string base;                        // `/m`: the base name of the parts
  bool nocfg = false;                      // `/nocfg`: merges stop at the first missing part
  bool sums = true;                        // `--no-sums` makes it false: splits write no sum file
  // `--recovery=N`: the recovery parts each split writes (0: none; -1: a
  // count that is no number from 1 to 64, refused by the scan).
  int recovery = 0;
  bool replace = false;  // `--replace`: a split may go over the set of another file
  // `--output=PLACE`: where the merges put the join (empty: beside the
  // control file); a folder receives it under its stored name.
  std::string output;
  // `/s - SIZE --name=NAME`: the name stored for the source read from
  // standard input (its own name only), and that input, taken from
  // descriptor 0 before the desk could read a key of it.
  std::string name;
  std::shared_ptr<Stream> input;
  // `/m BASE --output=-`: standard output, taken from descriptor 1 before
  // anything was printed there (every line then goes to standard error).
  std::shared_ptr<Stream> joined_stream;
  // Tests and benchmarks: the split's copying threads, forced (0: chosen).
  int split_workers = 0;
  // Tests and benchmarks: the threads that hash a merge's parts ahead of the
  // join (-1: chosen; 0: the join's own one pass).
  int merge_proof_threads = -1;

  bool interactive() const { return operation == Operation::kNone; }
  bool split_of_input() const { return operation == Operation::kSplit && file == "-"; }
};

}  // namespace zolt
