// The split and the merge through their report interface, with a recording
// report: what they tell, and the outcome they give back.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "engine/merge.h"
#include "engine/outcome.h"
#include "engine/split.h"
#include "engine_fixture.h"
#include "merge_files.h"
#include "recording_report.h"

namespace zolt::testing {
namespace {

namespace fs = std::filesystem;

using OperationTest = EngineTest;

// Five bytes at size 3 make two parts, of 3 and 2 bytes, so last_part is 1: it is the number of
// the last part, counted from 0, and not how many there are. The merges further down read the
// parts this split leaves behind, so the order of the steps matters.
TEST_F(OperationTest, SplitAndMergeReportTheirPartsSumsAndOutcome) {
  dir.write("A.BIN", "\1\2\3\4\5");
  RecordingReport split;
  const Outcome cut = split_file("A.BIN", "3", split);
  EXPECT_EQ(cut.kind, OutcomeKind::kDone);
  EXPECT_EQ(cut.sum, 11U);
  EXPECT_EQ(cut.last_part, 1);
  EXPECT_EQ(split.calls, (std::vector<std::string>{
                             "part 0/1: File Number 0 In Progress... (Whith CRC)",
                             "part 1/1: File Number 1 In Progress... (Whith CRC)",
                             "done: Work Done!... (CRC=11)",
                         }));
  // Progress has to end on the whole source, 5 of 5 bytes. RecordingReport raises out_of_order
  // when a later call tells fewer bytes than an earlier one, or more than a known total.
  EXPECT_EQ(split.last_done, 5U);
  EXPECT_EQ(split.last_total, 5U);
  EXPECT_FALSE(split.out_of_order);

  // With the source gone, the A.BIN read back below can only come from the merge. Its name is not
  // passed in either, so joined.output shows that it was taken from the control file.
  fs::remove("A.BIN");
  RecordingReport merge;
  const Outcome joined = merge_file("A", MergeMode::kControlFile, "", merge);
  EXPECT_EQ(joined.kind, OutcomeKind::kDone);
  EXPECT_EQ(joined.output, "A.BIN");
  EXPECT_EQ(joined.last_part, 1);
  EXPECT_EQ(merge.calls, (std::vector<std::string>{
                             "joining: Name Of The Splitted File: A.BIN , In 1 Part(s)",
                             "part 0/1: File Number 0 Of 1",
                             "part 1/1: File Number 1 Of 1",
                             "done: Work Done!...",
                         }));
  EXPECT_EQ(merge.last_done, 5U);
  EXPECT_EQ(merge.last_total, 5U);
  EXPECT_EQ(dir.read("A.BIN"), "\1\2\3\4\5");

  // The same two parts are joined again under a name given by the caller. In this mode the last
  // part is not known beforehand: the part lines tell the maximum, 250, while the outcome gives
  // the last part really joined, 1.
  RecordingReport auto_stop;
  EXPECT_EQ(merge_file("A", MergeMode::kAutoStop, "B.BIN", auto_stop).last_part, 1);
  EXPECT_EQ(auto_stop.calls.front(),
            "joining: Name Of The Splitted File: B.BIN , In Auto Stop Mode...");
  EXPECT_EQ(auto_stop.calls[1], "part 0/250: File Number 0 Of 250 At Maximum...");
  EXPECT_EQ(dir.read("B.BIN"), "\1\2\3\4\5");
}

// Each refusal comes back with its whole line; nothing is told, nothing written.
TEST_F(OperationTest, EveryRefusalComesBackWithItsText) {
  // One refusal: prepare lays out the files, run makes the call with the loop's report, and line
  // is the full text expected back. The what text only labels a failing case.
  struct Case {
    const char* what;
    std::function<void()> prepare;
    std::function<Outcome(OperationReport&)> run;
    const char* line;
  };
  // These helpers return the call instead of making it, so that it runs in the loop after prepare
  // has set up the case's folder. The captured pointers are to string literals, which outlive the
  // table.
  const auto split = [](const char* source) {
    return [source](OperationReport& r) { return split_file(source, "3", r); };
  };
  const auto merge = [](MergeMode mode, const char* output = "") {
    return [mode, output](OperationReport& r) { return merge_file("P", mode, output, r); };
  };
  // The bytes are captured by value because the argument is often a temporary. P.000 is written
  // too, so that a missing first part cannot be the cause of the refusal. Each stream is a
  // temporary, closed at the end of its statement, so the bytes are in the file before the merge
  // looks.
  const auto control = [](const std::string& bytes) {
    return [bytes] {
      std::ofstream("P.cfg", std::ios::binary) << bytes;
      std::ofstream("P.000") << "a";
    };
  };
  // The control file cases move one step at a time: 20 bytes are one short of the full 21, while
  // twenty letters and a zero byte have the full length and fail on the name instead. The FIFO has
  // no writer and /dev/zero has no end, so a split that tried to read them as plain files could
  // hang.
  const Case cases[] = {
      {"missing source", [] {}, split("NOPE.ZIP"), "NOPE.ZIP Not Exists..."},
      {"folder as source", [] { fs::create_directory("DIR.ZIP"); }, split("DIR.ZIP"),
       "DIR.ZIP Not Exists..."},
      {"FIFO as source", [] { ::mkfifo("FIFO.ZIP", 0600); }, split("FIFO.ZIP"),
       "FIFO.ZIP Not Exists..."},
      {"own part as source", [] { std::ofstream("BIG.001") << "x"; }, split("BIG.001"),
       "BIG.001 Is A Part Or The CFG Of This Split: Refused..."},
      {"device as source", [] {}, split("/dev/zero"), "/dev/zero Not Exists..."},
      {"source without a base name", [] { std::ofstream(".hid") << "x"; }, split(".hid"),
       ".hid Has No Base Name: Refused..."},
      {"missing control file", [] {}, merge(MergeMode::kControlFile), "P.CFG Not Exists..."},
      {"missing first part", [] {}, merge(MergeMode::kAutoStop, "O.BIN"), "P.000 Not Exists..."},
      {"empty control file", control(""), merge(MergeMode::kControlFile),
       "P.CFG Is Not Complete (Split Not Finished?)..."},
      {"20-byte control file", control(control_bytes("O.BIN", 0).substr(0, 20)),
       merge(MergeMode::kControlFile), "P.CFG Is Not Complete (Split Not Finished?)..."},
      {"no valid name", control(std::string(20, 'A') + '\0'), merge(MergeMode::kControlFile),
       "P.CFG Holds No Valid File Name..."},
      {"name of no file of the folder", control(control_bytes("sub/..", 0)),
       merge(MergeMode::kControlFile), "P.CFG Names A File Out Of This Directory: Refused..."},
      {"own part as output", control(control_bytes("P.000", 0)), merge(MergeMode::kControlFile),
       "P.000 Is A Part Or The CFG: Refused..."},
      {"own control file as output", control("x"), merge(MergeMode::kAutoStop, "p.CFG"),
       "p.CFG Is A Part Or The CFG: Refused..."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir here;
    c.prepare();
    // Taken after prepare, so that the case's own files are in both listings and a difference can
    // only come from the operation.
    const auto before = listing();
    RecordingReport report;
    const Outcome outcome = c.run(report);
    // An assertion that ends the test, since the next line reads through refusal, which is
    // expected only in a refused outcome.
    ASSERT_EQ(outcome.kind, OutcomeKind::kRefused);
    EXPECT_EQ(outcome.refusal->line(), c.line);
    EXPECT_TRUE(report.calls.empty());
    EXPECT_EQ(listing(), before);
  }
}

// Failures come back with their cause, the file that failed and the whole text.
TEST_F(OperationTest, FailuresComeBackAsFailures) {
  struct Case {
    const char* what;
    std::function<void()> prepare;
    std::function<Outcome(OperationReport&)> run;
    FailureCause cause;
    const char* file;
    const char* first_line;
  };
  const auto split = [](const char* size) {
    return [size](OperationReport& r) { return split_file("A.BIN", size, r); };
  };
  // The FullDisk is made inside the returned call, so each run starts with its whole room and the
  // object lives until the split has returned.
  const auto split_on_full_disk = [](std::uint64_t room) {
    return [room](OperationReport& r) {
      FullDisk full(room);
      return split_file("A.BIN", "3", r, meeting(full));
    };
  };
  const auto merge = [](OperationReport& r) {
    return merge_file("P", MergeMode::kControlFile, "", r);
  };
  // Writes a control file naming the output and the last part, but always just P.000 and P.001.
  // With last = 2 the merge therefore finds P.002 missing unless the case adds it.
  const auto parts = [](const char* output, int last) {
    return [output, last] {
      std::ofstream("P.cfg", std::ios::binary) << control_bytes(output, last);
      std::ofstream("P.000") << "ab";
      std::ofstream("P.001") << "cd";
    };
  };
  // The room decides which file fails: with 0 it is already A.cfg, with 20 + 3 the split gets past
  // it and past A.000 and fails on A.001.
  const Case cases[] = {
      {"a part on a full disk", [] {}, split_on_full_disk(20 + 3), FailureCause::kCreate, "A.001",
       "Hooooooouuuuuuuuuuuuuulllla!!!!"},
      {"a part that cannot be created", [] { fs::create_directory("A.001"); }, split("3"),
       FailureCause::kCreate, "A.001", "Hooooooouuuuuuuuuuuuuulllla!!!!"},
      {"a control file on a full disk", [] {}, split_on_full_disk(0), FailureCause::kCreate,
       "A.cfg", "Hooooooouuuuuuuuuuuuuulllla!!!!"},
      {"an invalid size", [] {}, split("2"), FailureCause::kInvalidSize, "",
       "2: File Split Size Is Invalid (Over/UnderFlow..)."},
      {"an output that is a folder",
       [&] {
         // The second pair of parentheses runs the function that parts returns; without it nothing
         // would be written.
         parts("DIR.BIN", 1)();
         fs::create_directory("DIR.BIN");
       },
       merge, FailureCause::kCreate, "DIR.BIN", "Hooooooouuuuuuuuuuuuuulllla!!!!"},
      {"a missing part", parts("OUT.BIN", 2), merge, FailureCause::kNotFound, "P.002",
       "Hooooooouuuuuuuuuuuuuullllallllllaaaaaaaa!!!!"},
      {"a part of another size",
       [&] {
         // Rewrites P.001 so that the parts hold 2, 1 and 1 bytes. The failure must name P.001,
         // the short part in the middle, and not the equally short last one.
         parts("OUT.BIN", 2)();
         std::ofstream("P.001") << "c";
         std::ofstream("P.002") << "e";
       },
       merge, FailureCause::kBadPart, "P.001", "Hooooooouuuuuuuuuuuuuullllallllllaaaaaaaa!!!!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir here;
    here.write("A.BIN", "\1\2\3\4\5");
    c.prepare();
    RecordingReport report;
    const Outcome outcome = c.run(report);
    ASSERT_EQ(outcome.kind, OutcomeKind::kFailed);
    EXPECT_EQ(outcome.failure->cause, c.cause);
    EXPECT_EQ(outcome.failure->file, c.file);
    // Only the first line is compared. In a message without a line break, find gives npos and
    // substr keeps the whole text.
    EXPECT_EQ(outcome.failure->message.substr(0, outcome.failure->message.find('\n')),
              c.first_line);
    // Unlike a refusal, a failure may come after some parts were told, so the calls need not be
    // empty; none may start with "done:". Searching backwards from position 0 matches at the start
    // of the line only.
    for (const std::string& call : report.calls)
      EXPECT_EQ(call.rfind("done:", 0), std::string::npos);
  }
}

}  // namespace
}  // namespace zolt::testing
