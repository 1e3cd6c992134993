// What the four operations (split, merge, check, repair) and the steps inside
// them give back, and the narrow interface through which they tell their
// progress to whoever shows it. The engine knows no
// screen: every text here is CP437, and where or how it shows is the view's.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

namespace zolt {

// An operation that was not begun, and why: `subject` (a file name) followed
// by `reason` (" Not Exists...", " ... Refused...") makes the whole line.
struct Refusal {
  Refusal() = default;
  Refusal(std::string subject_text, std::string reason_text, std::string detail_text = {})
      : subject(std::move(subject_text)),
        reason(std::move(reason_text)),
        detail(std::move(detail_text)) {}
  std::string subject;
  std::string reason;
  // Why, in plain words, where the line alone does not tell it: a line more
  // for a view that has room for one (empty: none).
  std::string detail;
  std::string line() const { return subject + reason; }
};

// What stopped an operation that had begun.
enum class FailureCause {
  kCreate,        // a file could not be created or written
  kNotFound,      // a part could not be opened
  kBadPart,       // a part is no regular file of its folder, or has not a part's size
  kUnreadable,    // a part this process may not read
  kRead,          // the source could not be read
  kInvalidSize,   // the split size is out of range
  kTooManyParts,  // the source needs more than 251 parts
  kSumMismatch,   // the sums of the bytes read and written differ
  kMemory,        // memory or file descriptors ran out; no one file is at fault
  kChangedPart,   // a part's SHA-256 differs from its line in the sum file
  kNotRebuilt,    // lost blocks beyond what the recovery parts give back, or a rebuilt part unproven
};

struct Failure {
  Failure() = default;
  Failure(FailureCause cause_kind, std::string file_name, std::string text,
          std::size_t name_at = std::string::npos, int error_number = 0)
      : cause(cause_kind),
        file(std::move(file_name)),
        message(std::move(text)),
        file_at(name_at),
        error(error_number) {}
  FailureCause cause = FailureCause::kCreate;
  std::string file;     // the file that failed; empty when no one file did
  std::string message;  // the whole text, lines separated by '\n'
  // Where `file` stands in `message` (npos: it does not), so that a view can
  // show the name's own bytes apart from the line breaks between the lines.
  std::size_t file_at = std::string::npos;
  int error = 0;  // the system's error number when a system call failed, else 0
  // The reason line in the program's own words (CP437), shown in place of
  // the system's reason for `error`; empty: the system's, when there is one.
  std::string reason;
};

enum class OutcomeKind { kDone, kRefused, kFailed };

// The end of one operation: what it gives when done (the members of `Done`),
// `refusal` when it was refused before it began, `failure` when it stopped
// once begun. What `Done` holds may tell what was done before a failure.
template <class Done>
struct Ended : Done {
  OutcomeKind kind = OutcomeKind::kDone;
  std::optional<Refusal> refusal;
  std::optional<Failure> failure;

  bool done() const { return kind == OutcomeKind::kDone; }
  static Ended refused(Refusal r) {
    Ended o;
    o.refuse(std::move(r));
    return o;
  }
  static Ended failed(Failure f) {
    Ended o;
    o.fail(std::move(f));
    return o;
  }
  void refuse(Refusal r) {
    kind = OutcomeKind::kRefused;
    refusal = std::move(r);
  }
  void fail(Failure f) {
    kind = OutcomeKind::kFailed;
    failure = std::move(f);
  }
};

// What a split or a merge gives when done.
struct SplitOrMergeDone {
  int last_part = 0;      // number of the last part written or joined
  std::uint32_t sum = 0;  // split: the sum of the bytes (both sums agree)
  std::string output;     // merge: the file written
};
using Outcome = Ended<SplitOrMergeDone>;

// What a step inside an operation gives: its value, and the failure that
// stopped it (unset: it did its work). After a failure `value` holds what
// was done before it.
template <class T>
struct Result {
  T value{};
  std::optional<Failure> failure;

  bool ok() const { return !failure; }
  static Result failed(Failure f, T so_far = T{}) { return Result{std::move(so_far), std::move(f)}; }
};

// The lines an operation reports besides its parts.
enum class ReportLine {
  kJoining,    // the merge's output name and part count
  kWorkDone,   // the operation is complete and its sums agree
  kBeyondGap,  // after work done, in auto-stop mode: a part above the gap, left out
  kRebuilt,    // before work done, one a part: its name, rebuilt from the recovery parts
  kWitness,    // after the joining line: a file of the set the merge does not take, and why
};

// Told by the split and the merge as they go; provided by the caller, which
// decides where each line shows. Calls come one at a time, in order, from
// the operation's own thread (or, in a pass over a set's stripes, from one
// of its workers while that thread waits): part_begun for each part,
// bytes_done from the start and between (and after) blocks,
// line for the joining line before the parts and the work-done line at the
// end, then at most one line beyond it.
class OperationReport {
 public:
  virtual ~OperationReport() = default;
  // Part `number` (from 0) is begun; `last` is the last number expected
  // (an estimate for the split, the maximum in auto-stop mode).
  virtual void part_begun(int number, int last, const std::string& line) = 0;
  // `done` bytes of `total` are copied (`total` 0 when it is not known;
  // never below `done`).
  virtual void bytes_done(std::uint64_t done, std::uint64_t total) = 0;
  virtual void line(ReportLine kind, const std::string& text) = 0;
};

}  // namespace zolt
