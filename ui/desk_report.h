// The desk as the view of a running split or merge: each line the engine
// tells at its row and in its colours, the screen kept moving, and the plain
// view told the same.
#pragma once

#include <cstdint>
#include <string>

#include "engine/outcome.h"

namespace zolt {

// How an operation started from the desk ended.
enum class OperationEnd {
  kDone,     // complete
  kRefused,  // a refusal shown, nothing done
  kLeft,     // the user left a prompt with Esc
};

// Where an operation's lines go on the desk (rows from 1, all from column 3).
struct DeskRows {
  int part;
  int joining;
  int work_done;
  int beyond_gap = 0;  // the merge's line below work done
  int rebuilt = 0;     // the merge's line of the parts rebuilt
};

class DeskReport : public OperationReport {
 public:
  explicit DeskReport(DeskRows rows) : rows_(rows) {}
  void part_begun(int number, int last, const std::string& line) override;
  void bytes_done(std::uint64_t done, std::uint64_t total) override;
  void line(ReportLine kind, const std::string& text) override;

 private:
  void rebuilt(const std::string& name);

  DeskRows rows_;
  std::string first_rebuilt_;
  int more_rebuilt_ = -1;  // parts rebuilt after the first (-1: none yet)
};

// The end of an outcome on the desk: a failure stops the run, a refusal is
// `kRefused` (the caller shows it), done is `kDone`. The progress line ends.
OperationEnd end_of(const Outcome& outcome);

}  // namespace zolt
