// What a set is: the files one split makes of one source, in one folder,
// named after the source's base name. Every name of a set's files is made and
// recognised here, the parts' geometry is worked out here, and the numbers
// that bound a set stand here, each once.
//
// A set is a folder and a bare base: "sub/BIG" is the folder "sub/" and the
// base "BIG". Every name the set gives a file is the folder joined to a bare
// name ("sub/BIG.000"); what is hashed over names (the recovery parts' set
// identity) and what the sum file lists take the bare names alone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zolt {

// The highest part number a split creates, and so the most data parts a set has.
inline constexpr int kLastPartNumber = 250;
inline constexpr int kMostDataParts = kLastPartNumber + 1;
// A part's number in its name: three decimal digits ("BIG.007"), so the
// highest number a part's name can carry (a part left out above a set is
// looked for up to it).
inline constexpr int kPartDigits = 3;
inline constexpr int kLastNamedPartNumber = [] {
  int most = 1;
  for (int digit = 0; digit < kPartDigits; ++digit) most *= 10;
  return most - 1;
}();
// The longest base name: the characters of a file's own name before its first dot.
inline constexpr int kBaseNameLength = 8;
// The most recovery parts a set has: BASE.R01 to BASE.R64.
inline constexpr int kMostRecoveryParts = 64;
// The control file: a 20-byte name field (the split file's name,
// zero-terminated) and one byte, the last part number.
inline constexpr std::size_t kNameFieldSize = 20;
inline constexpr std::size_t kControlFileSize = kNameFieldSize + 1;
// The split sizes a split takes, in bytes.
inline constexpr std::uint32_t kMinSplitSize = 3;
inline constexpr std::uint32_t kMaxSplitSize = 4'100'000'000;

// The names of one set's files.
class SetLayout {
 public:
  // `base` as given: its folder is what precedes its last '/' (with it), its
  // bare base the first kBaseNameLength characters after it.
  explicit SetLayout(std::string_view base);

  const std::string& folder() const { return folder_; }
  const std::string& bare() const { return bare_; }

  // Part `number` (0 to kLastNamedPartNumber): the bare base, '.', the
  // number in three digits, and every blank of the name then made '0' (the
  // base MY FILE gives MY0FILE.000).
  std::string bare_part(int number) const;
  // Recovery part `index` (1 to kMostRecoveryParts), named as the parts
  // are, with 'R' and two digits for the number: "BIG.R01", "MY0FILE.R02".
  std::string bare_recovery(int index) const;

  // The same with the folder.
  std::string part(int number) const { return folder_ + bare_part(number); }
  std::string recovery(int index) const { return folder_ + bare_recovery(index); }
  // The control file as a split creates it: the base, blanks kept, and
  // ".cfg" ("MY FILE.cfg" beside MY0FILE.000).
  std::string control() const;
  // The control file as a merge or a check names it: ".CFG" (the file is
  // found ignoring case).
  std::string control_lookup() const;
  // The sum file as a split creates it (".sum", blanks kept), and as a merge
  // looks for it and names it in its lines (".SUM", found ignoring case).
  std::string sum() const;
  std::string sum_lookup() const;
  // The base's lock file, which every operation of the set takes (".lck",
  // blanks kept).
  std::string lock() const;

  // Names recognised ignoring ASCII case; a bare name has no folder.
  // The number of the part `bare_name` names (0 to kLastNamedPartNumber).
  std::optional<int> part_number(std::string_view bare_name) const;
  // The index of the recovery part `bare_name` names (1 to kMostRecoveryParts).
  std::optional<int> recovery_index(std::string_view bare_name) const;
  bool is_control(std::string_view bare_name) const;
  // The last component of `name` (its folder aside) is the sum file's name.
  bool is_sum(std::string_view name) const;
  // `name`, in the set's folder, is the lock file's name.
  bool is_lock(std::string_view name) const;
  // `name`, in the set's folder (the folder spelled as the set's, ignoring
  // case), is the control file or one of parts 0 to `last_part`.
  bool is_own_name(std::string_view name, int last_part) const;

 private:
  std::string folder_;
  std::string bare_;
};

// The name of part `number` of the set of `base`, with its folder.
std::string part_name(std::string_view base, int number);

// Where part `number`'s bytes lie in the source.
struct PartSlice {
  int number = 0;
  std::uint64_t offset = 0;  // of its first byte in the source
  std::uint64_t length = 0;  // its bytes: the split size, less in the last part
};

// The slice of part `number` of a source of `total` bytes at `part_size`
// bytes a part.
PartSlice slice_of_part(int number, std::uint64_t total, std::uint64_t part_size);

// The length of part `number`'s own bytes: the split size, less (or none) in
// the last part.
std::uint64_t data_part_length(int number, std::uint64_t total, std::uint64_t part_size);

// How many parts a source of `total` bytes is cut into: at least one (an
// empty source has one empty part), at most kMostDataParts; and the last
// part number the control file is given, kLastPartNumber + 1 when bytes are
// left over after part kLastPartNumber.
struct SplitPlan {
  int parts = 1;
  int last_part = 0;
};
SplitPlan plan_split(std::uint64_t total, std::uint32_t part_size);

// The parts' sizes as a split gives them: every part but the last of the
// size most of them share (part 000's on a tie), the last from 1 byte up to
// that size; a set of one part may hold anything (the split of an empty
// file leaves it empty). `sizes` holds each part's size, part 000 on,
// nullopt for a part that does not stand. Gives, a part, whether it breaks
// this: a part that does not stand never does, and where no part before the
// last stands, the last breaks it only when empty.
std::vector<bool> misfit_parts(std::span<const std::optional<std::uint64_t>> sizes);

}  // namespace zolt
