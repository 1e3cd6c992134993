// A report that keeps what an operation tells it: each part and line as a line
// of text, and the first and last bytes done, which must only grow.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/outcome.h"

namespace zolt::testing {

class RecordingReport : public OperationReport {
 public:
  void part_begun(int number, int last, const std::string& line) override {
    calls.push_back("part " + std::to_string(number) + "/" + std::to_string(last) + ": " + line);
  }
  void bytes_done(std::uint64_t done, std::uint64_t total) override {
    if (done < last_done || (total != 0 && total < done)) out_of_order = true;
    if (bytes_calls++ == 0) first_done = done;
    last_done = done;
    last_total = total;
  }
  void line(ReportLine kind, const std::string& text) override {
    if (kind == ReportLine::kRebuilt) {
      rebuilt.push_back(text);
      return;
    }
    calls.push_back((kind == ReportLine::kJoining ? "joining: " : "done: ") + text);
  }

  // The last call, or "" when none was made.
  std::string last_call() const { return calls.empty() ? "" : calls.back(); }

  std::vector<std::string> calls;
  std::vector<std::string> rebuilt;  // the parts told rebuilt, in order
  int bytes_calls = 0;
  std::uint64_t first_done = 0;  // what the first call told
  std::uint64_t last_done = 0;
  std::uint64_t last_total = 0;
  bool out_of_order = false;  // the bytes done shrank, or passed a known total
};

}  // namespace zolt::testing
