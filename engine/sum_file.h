// The sum file beside the parts: one line per part, in part order, each the
// part's SHA-256 in the form `sha256sum` writes and reads, so that any system
// checks a set with `sha256sum -c BASE.sum`. After the data parts' lines it
// may list the set's recovery parts (BASE.R01 to BASE.R64), which are never
// counted as parts. The split writes it whole once its parts are written, and
// removes an old one before; a repair writes it again the same way.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/outcome.h"
#include "engine/sha256.h"
#include "platform/files/file_faults.h"
#include "platform/files/stream.h"

namespace zolt {

// Above this size a sum file is damaged, and is not read further.
inline constexpr std::size_t kSumFileMaxSize = std::size_t{64} * 1024;
// One line: a file's name as created, without its folder (CP437), and its sum.
struct SumLine {
  std::string name;
  Digest digest{};
};

// The sum file's whole text for `lines`, in their order: per line 64
// lower-case hex digits, two spaces and the name in the file system's
// encoding (UTF-8). A name holding '\', a line feed or a carriage return is
// written with those escaped (\\, \n, \r) and its line begins with '\'.
std::string sum_file_text(const std::vector<SumLine>& lines);

// The lines of a sum file's text, read as `sha256sum -c` reads them: the
// escape above, " *" (binary) in place of the two spaces, hex digits of
// either case, lines ending in CR LF, the last line with or without its line
// end. nullopt when any line is not a sum line, a name is not CP437, or the
// text is larger than kSumFileMaxSize.
std::optional<std::vector<SumLine>> parse_sum_lines(std::string_view text);

// What a sum file says of the set of `base`.
struct SumSet {
  std::vector<Digest> parts;  // part 0 on, one each
  struct Recovery {
    int number = 0;    // 1 to kMostRecoveryParts
    std::string name;  // as listed (CP437)
    Digest digest{};
  };
  std::vector<Recovery> recovery;  // in the order listed
};

// The lines as the set of `base`: first the data parts' lines, naming parts
// 0, 1, 2 ... of `base` in order (matched ignoring ASCII case, as sets copied
// through FAT change case), then recovery parts, each listed once. nullopt
// (damaged) for no part at all, a line out of that order, or a line that
// names another file.
std::optional<SumSet> sum_set(const std::vector<SumLine>& lines, const char* base);

// True when `text` is a sum file of `base`'s names: at least one line, and
// every line a digest and the name of one of its parts (BASE.000 to
// BASE.250) or recovery parts (BASE.R01 to BASE.R64), in any order. Only
// such a file is the base's own, which a split may remove or replace.
bool sum_text_of_base(std::string_view text, const char* base);

enum class SumState {
  kNone,     // no entry under the sum file's name: the set has no proof
  kDamaged,  // there, but not a regular file of the folder, unreadable, or it does not parse
  kRead,     // read whole and parsed
};

struct SumFileRead {
  SumState state = SumState::kNone;
  std::string name;  // the name looked for, with the folder of the base (CP437)
  SumSet set;        // kRead
  int error = 0;     // kDamaged by a system call: its error number, else 0
  FileIdentity identity;  // kRead: the file read
};

// The sum file stands but could not be read because descriptors or memory
// ran out: no damage of its own, and the run ends with the memory stop.
bool unread_for_want_of_room(const SumFileRead& read);

// Finds the sum file of `base` ignoring case in its folder, as a part is
// found (links only within the folder), reads it (one open) and parses it.
SumFileRead read_sum_file(const char* base);

// What stands under the sum file's name of `base` (matched ignoring case).
enum class SumPlace {
  kFree,     // nothing
  kOurs,     // a sum file of this base's names (sum_text_of_base)
  kForeign,  // anything else: never removed or overwritten
};
SumPlace inspect_sum_place(const char* base);

// Removes every entry under the sum file's name of `base` (matched ignoring
// case) that is a sum file of the base, so that a split that fails or is
// stopped leaves no sum file that could be taken for its parts'; any other
// file stays. The creation failure of the sum file when one of ours stays.
std::optional<Failure> remove_old_sums(const char* base);

// Writes the sum file of `base` whole with `lines`, in their order, under a
// temporary name, renamed onto the sum file's name once complete. The
// creation failure naming the sum file when it cannot be written or renamed
// (nothing is left under either name then). Its writes meet `faults` (tests).
std::optional<Failure> write_sum_file(const char* base, const std::vector<SumLine>& lines,
                                      FileFaults* faults = nullptr);

}  // namespace zolt
