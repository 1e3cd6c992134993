#include "engine/split.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/merge.h"
#include "engine_fixture.h"
#include "recording_report.h"

namespace zolt::testing {
namespace {

namespace fs = std::filesystem;

using SplitTest = EngineTest;

// Pads the number to three digits, so part 1 of A is A.001. The name is built here rather than by
// the engine, so an error in the engine's naming cannot hide itself.
std::string part_of(const char* base, int n) {
  char name[20];
  std::snprintf(name, sizeof name, "%s.%03d", base, n);
  return name;
}

// The parts, the control file and, unless told not to, the sum file: each
// part's SHA-256 and name as sha256sum writes them.
TEST_F(SplitTest, CutsTheExampleIntoPartsAControlFileAndASumFile) {
  for (const bool sums : {true, false}) {
    SCOPED_TRACE(sums ? "with sums" : "without sums");
    TempDir here;
    here.write("A.BIN", "\1\2\3\4\5");
    RecordingReport report;
    SplitTuning tuning;
    tuning.sums = sums;
    const Outcome outcome = split_file("A.BIN", "3", report, tuning);
    ASSERT_EQ(outcome.kind, OutcomeKind::kDone);
    EXPECT_EQ(outcome.last_part, 1);
    EXPECT_EQ(outcome.sum, 15U - 4U);  // the carried byte 4 is in neither sum
    EXPECT_EQ(here.read("A.000"), "\1\2\3");
    EXPECT_EQ(here.read("A.001"), "\4\5");
    EXPECT_EQ(here.read("A.cfg"), std::string("A.BIN") + std::string(15, '\0') + "\1");
    if (sums) {
      EXPECT_EQ(listing(), (std::vector<std::string>{"A.000", "A.001", "A.BIN", "A.cfg", "A.lck", "A.sum"}));
      EXPECT_EQ(here.read("A.sum"),
                "039058c6f2c0cb492c533b0a4d14ef77cc0f78abccced5287d84a1a2011cfb81  A.000\n"
                "2fa1b377bf67309f65e5e7bc9d924345ca648dec4e601a398a9cb497dcba3765  A.001\n");
    } else {
      EXPECT_EQ(listing(), (std::vector<std::string>{"A.000", "A.001", "A.BIN", "A.cfg", "A.lck"}));
    }
    EXPECT_EQ(report.calls, (std::vector<std::string>{
                                "part 0/1: File Number 0 In Progress... (Whith CRC)",
                                "part 1/1: File Number 1 In Progress... (Whith CRC)",
                                "done: Work Done!... (CRC=11)",
                            }));
    EXPECT_EQ(report.last_done, 5U);
    EXPECT_EQ(report.last_total, 5U);
    EXPECT_FALSE(report.out_of_order);
  }
}

// Source sizes around the part boundaries and the limit of 251 parts.
TEST_F(SplitTest, PartCountFollowsTheSourceSize) {
  struct Case {
    std::size_t size;
    int last_part;  // in the control file
  };
  const Case cases[] = {
      {0, 0}, {3, 0}, {4, 1}, {9, 2}, {std::size_t{251} * 3, 250},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("source of " + std::to_string(c.size) + " bytes");
    TempDir here;
    const std::string source = pattern_bytes(c.size);
    here.write("S.DAT", source);
    RecordingReport report;
    const Outcome outcome = split_file("S.DAT", "3", report);
    const std::string cfg = here.read("S.cfg");
    ASSERT_EQ(cfg.size(), 21U);
    EXPECT_EQ(static_cast<std::uint8_t>(cfg[20]), c.last_part);
    std::string joined;
    for (int n = 0; n <= c.last_part; ++n) {
      const std::string part = here.read(part_of("S", n));
      EXPECT_EQ(part.size(), std::min<std::size_t>(3, c.size - joined.size())) << n;
      joined += part;
    }
    EXPECT_FALSE(here.exists(part_of("S", c.last_part + 1)));
    ASSERT_EQ(outcome.kind, OutcomeKind::kDone);
    EXPECT_EQ(outcome.last_part, c.last_part);
    EXPECT_EQ(joined, source);
    EXPECT_EQ(report.last_call(), "done: Work Done!... (CRC=" + std::to_string(outcome.sum) + ")");
    if (c.size == 0) {
      EXPECT_EQ(outcome.sum, 0U);
    }
  }
}

// A source that needs more than 251 parts is refused before anything is
// written, with the smallest size that fits it.
TEST_F(SplitTest, ASourceBeyond251PartsStopsBeforeAnyFile) {
  const struct {
    std::size_t size;
    const char* fits;
  } cases[] = {
      {std::size_t{251} * 3 + 1, "S.DAT: the smallest size that fits it in 251 parts is 4"},
      {std::size_t{260} * 3, "S.DAT: the smallest size that fits it in 251 parts is 4"},
      {std::size_t{251} * 10 + 1, "S.DAT: the smallest size that fits it in 251 parts is 11"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("source of " + std::to_string(c.size) + " bytes");
    TempDir here;
    here.write("S.DAT", pattern_bytes(c.size));
    RecordingReport report;
    const Outcome outcome = split_file("S.DAT", "3", report);
    ASSERT_EQ(outcome.kind, OutcomeKind::kFailed);
    EXPECT_EQ(outcome.failure->cause, FailureCause::kTooManyParts);
    EXPECT_EQ(outcome.failure->message, "Out Of Handles (251)");
    EXPECT_EQ(outcome.failure->reason, c.fits);
    EXPECT_TRUE(report.calls.empty());
    EXPECT_EQ(listing(), std::vector<std::string>{"S.DAT"});
  }
}

// The size "Out Of Handles" gives to fit a source in 251 parts, up to the
// largest that fits at all.
TEST(TooManyParts, TheReasonGivesTheSmallestSizeThatFits) {
  struct Case {
    std::uint64_t total;
    const char* reason;
  };
  const Case cases[] = {
      {251 * 3 + 1, "S: the smallest size that fits it in 251 parts is 4"},
      {251ULL * 1'440'000 + 1, "S: the smallest size that fits it in 251 parts is 1440001"},
      {1'029'100'000'000, "S: the smallest size that fits it in 251 parts is 4100000000"},
      {1'029'100'000'001, "S: no size fits it in 251 parts (at most 1029100000000 bytes)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.total);
    EXPECT_EQ(too_many_parts_reason("S", c.total), c.reason);
  }
}

// The size a text stands for cuts the parts; a size out of range, or with
// anything but a suffix after its digits, writes nothing.
TEST_F(SplitTest, SizeTextsAndTheRangeCheck) {
  struct Case {
    const char* text;
    std::optional<std::uint32_t> accepted;  // nullopt: the size message
    const char* shown;
  };
  const Case cases[] = {
      {"disk", 1'440'000, nullptr},
      {"DISK", std::nullopt, "0"},
      {" disk", std::nullopt, "0"},
      {"disk ", std::nullopt, "0"},
      {"", std::nullopt, "0"},
      {"x12", std::nullopt, "0"},
      {"2", std::nullopt, "2"},
      {"3", 3, nullptr},
      {"-1", std::nullopt, "-1"},
      // Anything after the digits that is no suffix: refused, whatever the number.
      {"1000abc", std::nullopt, "1000"},
      {"1e6", std::nullopt, "1"},
      {"5000,5", std::nullopt, "5000"},
      {"1k", 1'024, nullptr},
      {"4GiB", std::nullopt, "4294967296"},
      {" \t+42", 42, nullptr},
      {"4100000000", 4'100'000'000U, nullptr},
      {"4100000001", std::nullopt, "4100000001"},
      {"5000000000", std::nullopt, "5000000000"},
      {"9999999999999999999", std::nullopt, "9223372036854775807"},
      {"-2147483648", 2'147'483'648U, nullptr},
      {"-99999999999", std::nullopt, "-99999999999"},
      {"-194967296", 4'100'000'000U, nullptr},
      {"-194967295", std::nullopt, "-194967295"},
  };
  constexpr std::size_t kSource = 700;  // at most 251 parts of 3 bytes
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("size \"") + c.text + "\"");
    TempDir here;
    here.write("S.DAT", pattern_bytes(kSource));
    RecordingReport report;
    const Outcome outcome = split_file("S.DAT", c.text, report);
    if (c.accepted) {
      ASSERT_EQ(outcome.kind, OutcomeKind::kDone);
      EXPECT_EQ(here.read("S.000").size(), std::min<std::size_t>(*c.accepted, kSource));
      EXPECT_TRUE(here.exists("S.cfg"));
    } else {
      ASSERT_EQ(outcome.kind, OutcomeKind::kFailed);
      EXPECT_EQ(outcome.failure->cause, FailureCause::kInvalidSize);
      EXPECT_EQ(outcome.failure->message,
                std::string(c.shown) + ": File Split Size Is Invalid (Over/UnderFlow..).");
      EXPECT_TRUE(report.calls.empty());
      EXPECT_EQ(listing(), std::vector<std::string>{"S.DAT"});
    }
  }
}

TEST_F(SplitTest, BlankInTheBaseNameBecomesZeroInPartNamesOnly) {
  dir.write("MY FILE.DAT", "hello");
  RecordingReport report;
  EXPECT_EQ(split_file("MY FILE.DAT", "disk", report).kind, OutcomeKind::kDone);
  // The control file keeps the blank while the part names turn it into 0, so code that looks for
  // both needs two spellings of the same base.
  EXPECT_EQ(dir.read("MY0FILE.000"), "hello");
  EXPECT_TRUE(dir.exists("MY FILE.cfg"));
}

// A source given with a path is split into the current folder, named after
// its own name, which the control file holds: the merge gives it back here.
TEST_F(SplitTest, SourceWithAPathIsSplitIntoTheCurrentFolder) {
  const std::string source = pattern_bytes(1000);
  fs::create_directory("sub");
  dir.write("sub/B.DAT", source);
  RecordingReport split;
  EXPECT_EQ(split_file("sub/B.DAT", "400", split).kind, OutcomeKind::kDone);
  EXPECT_EQ(listing(),
            (std::vector<std::string>{"B.000", "B.001", "B.002", "B.cfg", "B.lck", "B.sum", "sub"}));
  EXPECT_EQ(dir.read("B.cfg"), std::string("B.DAT") + std::string(15, '\0') + "\2");
  EXPECT_EQ(dir.read("B.000") + dir.read("B.001") + dir.read("B.002"), source);
  EXPECT_EQ(dir.read("B.002").size(), 200U);
  EXPECT_EQ(fs::directory_iterator("sub")->path().filename(), "B.DAT");
  RecordingReport merge;
  const Outcome joined = merge_file("B", MergeMode::kControlFile, "", merge);
  EXPECT_EQ(joined.kind, OutcomeKind::kDone);
  EXPECT_EQ(joined.output, "B.DAT");
  EXPECT_EQ(dir.read("B.DAT"), source);
  EXPECT_EQ(dir.read("sub/B.DAT"), source);
}

// Sources the split cannot cut into parts that join back: refused with the
// reason after the name as given, nothing told, nothing created.
TEST_F(SplitTest, RefusesASourceWithoutABaseNameOrThatIsNoFile) {
  struct Case {
    const char* source;
    const char* reason;
  };
  const Case cases[] = {
      {".hid", " Has No Base Name: Refused..."},
      {"./.x", " Has No Base Name: Refused..."},
      {"sub/.x", " Has No Base Name: Refused..."},
      {"/dev/zero", " Not Exists..."},
      {"sub", " Not Exists..."},
      {".nope", " Not Exists..."},
      {"NONE.BIN", " Not Exists..."},
      {"FIFO.BIN", " Not Exists..."},
      {"sub/B.000", " Is A Part Or The CFG Of This Split: Refused..."},
      {"sub/b.CFG", " Is A Part Or The CFG Of This Split: Refused..."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    TempDir here;
    here.write(".hid", "hidden");
    here.write(".x", "dot x");
    ASSERT_EQ(::mkfifo("FIFO.BIN", 0600), 0);
    fs::create_directory("sub");
    here.write("sub/.x", "sub dot x");
    here.write("sub/B.000", "a part elsewhere");
    here.write("sub/b.CFG", "a control file elsewhere");
    const auto before = listing();
    RecordingReport report;
    const Outcome outcome = split_file(c.source, "3", report);
    ASSERT_EQ(outcome.kind, OutcomeKind::kRefused);
    EXPECT_EQ(outcome.refusal->subject, c.source);
    EXPECT_EQ(outcome.refusal->reason, c.reason);
    EXPECT_EQ(check_split_source(c.source).refusal->line(), outcome.refusal->line());
    EXPECT_TRUE(report.calls.empty());
    EXPECT_EQ(listing(), before);
    EXPECT_EQ(here.read(".hid"), "hidden");
    EXPECT_EQ(here.read(".x"), "dot x");
    EXPECT_EQ(here.read("sub/.x"), "sub dot x");
    EXPECT_EQ(here.read("sub/B.000"), "a part elsewhere");
    EXPECT_EQ(here.read("sub/b.CFG"), "a control file elsewhere");
    EXPECT_EQ(std::distance(fs::directory_iterator("sub"), fs::directory_iterator()), 3);
  }
}

// A source the split would truncate as its own control file or part: by its
// own name, or through a hard link or a link between it and one of those
// names here.
TEST_F(SplitTest, RefusesASourceThatItWouldOverwrite) {
  struct Case {
    const char* source;
    const char* file;       // the file with the bytes: the source itself, or a link's target
    const char* link_from;  // a hard link made to `file`, or nullptr
  };
  const Case cases[] = {
      {"BIG.cfg", "BIG.cfg", nullptr}, {"big.CFG", "big.CFG", nullptr},
      {"BIG.000", "BIG.000", nullptr}, {"BIG.250", "BIG.250", nullptr},
      {"BIG.ZIP", "BIG.ZIP", "BIG.003"}, {"BIG.ZIP", "BIG.ZIP", "big.cfg"},
      // The source's name is a link to a file that has no other name.
      {"S.BIN", "S.001", nullptr}, {"S.BIN", "s.CFG", nullptr},
      // Named as its own sum file.
      {"BIG.sum", "BIG.sum", nullptr}, {"big.SUM", "big.SUM", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.source) + " holding " + c.file +
                 (c.link_from ? std::string(" linked as ") + c.link_from : ""));
    TempDir here;
    here.write(c.file, "precious");
    if (std::string(c.source) != c.file) fs::create_symlink(c.file, c.source);
    if (c.link_from != nullptr) fs::create_hard_link(c.file, c.link_from);
    const auto before = listing();
    RecordingReport report;
    const Outcome outcome = split_file(c.source, "3", report);
    ASSERT_EQ(outcome.kind, OutcomeKind::kRefused);
    EXPECT_EQ(outcome.refusal->line(),
              std::string(c.source) + " Is A Part Or The CFG Of This Split: Refused...");
    EXPECT_EQ(listing(), before);
    EXPECT_EQ(here.read(c.file), "precious");
  }
}

// A part that cannot be written stops the split with the creation failure
// naming it, and the system's reason; the parts before it are whole, nothing
// comes after it, and the control file keeps its 20 bytes: the merge refuses
// it.
TEST_F(SplitTest, PartThatFailsStopsWithTheCreationFailureAndAnIncompleteControlFile) {
  struct Case {
    const char* what;
    const char* source;
    const char* blocked;             // the part that fails
    std::uint64_t room;              // the bytes written before the disk is full
    std::vector<std::string> whole;  // the parts before it, byte for byte
  };
  const Case cases[] = {
      {"second part on a full disk", "\1\2\3\4\5", "A.001", 20 + 3, {"\1\2\3"}},
      {"only the carried byte on a full disk", "\1\2\3\4", "A.001", 20 + 3, {"\1\2\3"}},
      {"first part on a full disk", "\1\2\3", "A.000", 20, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir here;
    here.write("A.BIN", c.source);
    RecordingReport report;
    FullDisk full(c.room);
    const Outcome outcome = split_file("A.BIN", "3", report, meeting(full));
    ASSERT_EQ(outcome.kind, OutcomeKind::kFailed);
    EXPECT_EQ(outcome.failure->cause, FailureCause::kCreate);
    EXPECT_EQ(outcome.failure->file, c.blocked);
    EXPECT_EQ(outcome.failure->error, ENOSPC);
    EXPECT_EQ(message_line(*outcome.failure, 1), "Hooooooouuuuuuuuuuuuuulllla!!!!");
    EXPECT_EQ(message_line(*outcome.failure, 2),
              std::string("Le Fichier ") + c.blocked + " Ne Peut PAS Etre Créé...");
    EXPECT_EQ(report.last_call().rfind("done:", 0), std::string::npos);
    EXPECT_EQ(here.read("A.cfg"), std::string("A.BIN") + std::string(15, '\0'));
    EXPECT_EQ(here.read("A.BIN"), c.source);
    EXPECT_EQ(here.read(c.blocked), "");
    std::vector<std::string> expected{"A.BIN", c.blocked, "A.cfg", "A.lck"};
    for (std::size_t n = 0; n < c.whole.size(); ++n) {
      const std::string part = "A.00" + std::to_string(n);
      EXPECT_EQ(here.read(part), c.whole[n]) << part;
      expected.push_back(part);
    }
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(listing(), expected);
    RecordingReport merge;
    const Outcome joined = merge_file("A", MergeMode::kControlFile, "", merge);
    ASSERT_EQ(joined.kind, OutcomeKind::kRefused);
    EXPECT_EQ(joined.refusal->line(), "A.CFG Is Not Complete (Split Not Finished?)...");
    EXPECT_EQ(listing(), expected);
  }
}

// A control file or sum file that cannot be created or written is the
// creation failure naming it, with the system's reason. A folder under
// either name stops the split before anything is written; a full disk stops
// it at the control file before any part, or at the sum file with the parts
// whole and the control file at its 20 bytes, neither the sum file nor its
// temporary standing.
TEST_F(SplitTest, ControlOrSumFileThatCannotBeWrittenIsACreationFailure) {
  const std::string field = std::string("A.BIN") + std::string(15, '\0');
  struct Case {
    const char* what;
    const char* file;     // the file that fails
    bool folder;          // a folder stands under its name, else the disk fills
    std::uint64_t room;   // the bytes written before the disk is full
    bool reported;        // whether the split told of parts before it stopped
    std::optional<std::string> control;  // what the control file holds after
    std::vector<std::string> files;
  };
  const Case cases[] = {
      {"a folder under the control file's name", "A.cfg", true, 1000, false, std::nullopt,
       {"A.BIN", "A.cfg"}},
      {"the control file on a full disk", "A.cfg", false, 0, false, "",
       {"A.BIN", "A.cfg", "A.lck"}},
      {"a folder under the sum file's name", "A.sum", true, 1000, false, std::nullopt,
       {"A.BIN", "A.sum"}},
      {"the sum file on a full disk", "A.sum", false, 20 + 5, true, field,
       {"A.000", "A.001", "A.BIN", "A.cfg", "A.lck"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir here;
    here.write("A.BIN", "\1\2\3\4\5");
    if (c.folder) fs::create_directory(c.file);
    RecordingReport report;
    FullDisk full(c.room);
    const Outcome outcome = split_file("A.BIN", "3", report, meeting(full));
    ASSERT_EQ(outcome.kind, OutcomeKind::kFailed);
    EXPECT_EQ(outcome.failure->cause, FailureCause::kCreate);
    EXPECT_EQ(outcome.failure->file, c.file);
    EXPECT_EQ(outcome.failure->error, c.folder ? EISDIR : ENOSPC);
    EXPECT_EQ(message_line(*outcome.failure, 2),
              std::string("Le Fichier ") + c.file + " Ne Peut PAS Etre Créé...");
    EXPECT_EQ(report.calls.empty(), !c.reported);
    EXPECT_EQ(report.last_call().rfind("done:", 0), std::string::npos);
    if (c.control) {
      EXPECT_EQ(here.read("A.cfg"), *c.control);
    }
    EXPECT_EQ(listing(), c.files);
  }
}

// The split copies the size the source has at open: a file that tells a size
// of 0 and gives no byte when read (reads of /proc/self/mem at offset 0 fail)
// is one empty part.
// A read error is tested with a source that shrinks (split_workers_test).
TEST_F(SplitTest, ASourceOfSizeZeroIsNotRead) {
  // On Linux this appears as a regular file of size 0, so it gets past the check that turns
  // /dev/zero away. The base name comes from the link, BAD, not from its target.
  fs::create_symlink("/proc/self/mem", "BAD.BIN");
  RecordingReport report;
  const Outcome outcome = split_file("BAD.BIN", "3", report);
  ASSERT_EQ(outcome.kind, OutcomeKind::kDone);
  EXPECT_EQ(outcome.last_part, 0);
  EXPECT_EQ(dir.read("BAD.000"), "");
}

// The size text as read into 64 bits, and the split size it stands for.
TEST(SplitSizes, ReadIn64BitsAndCheckedAgainstTheRange) {
  struct Case {
    const char* text;
    std::int64_t read;
    std::optional<std::uint32_t> bytes;
  };
  // Reading stops at the 64-bit limits instead of wrapping, so overlong digits give INT64_MAX or
  // INT64_MIN. The second step adds 2^32 only to values down to -2147483648. Without that limit
  // -4294967293 would become 3 and pass, and so would -2147483649 as 2147483647.
  const Case cases[] = {
      {"disk", 1'440'000, 1'440'000},
      {"DISK", 0, std::nullopt},
      {" disk", 0, std::nullopt},
      {"", 0, std::nullopt},
      {"2", 2, std::nullopt},
      {"3", 3, 3},
      {" \t+42", 42, 42},
      {"1000abc", 1000, 1000},
      {"2147483647", 2'147'483'647, 2'147'483'647},
      {"2147483648", 2'147'483'648LL, 2'147'483'648U},
      {"4100000000", 4'100'000'000LL, 4'100'000'000U},
      {"4100000001", 4'100'000'001LL, std::nullopt},
      {"4294967295", 4'294'967'295LL, std::nullopt},
      {"5000000000", 5'000'000'000LL, std::nullopt},
      {"9223372036854775807", INT64_MAX, std::nullopt},
      {"9223372036854775808", INT64_MAX, std::nullopt},
      {"99999999999999999999999", INT64_MAX, std::nullopt},
      {"-0", 0, std::nullopt},
      {"-1", -1, std::nullopt},
      {"-194967296", -194'967'296, 4'100'000'000U},
      {"-194967295", -194'967'295, std::nullopt},
      {"-99999999999", -99'999'999'999LL, std::nullopt},
      {"x12", 0, std::nullopt},
      {"disk ", 0, std::nullopt},
      {"-2147483647", -2'147'483'647, 2'147'483'649U},
      {"-2147483648", -2'147'483'648LL, 2'147'483'648U},
      {"-2147483649", -2'147'483'649LL, std::nullopt},
      {"-4294967293", -4'294'967'293LL, std::nullopt},
      {"-9223372036854775808", INT64_MIN, std::nullopt},
      {"-99999999999999999999999", INT64_MIN, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("size \"") + c.text + "\"");
    EXPECT_EQ(parse_split_size(c.text), c.read);
    EXPECT_EQ(split_size_bytes(parse_split_size(c.text)), c.bytes);
  }
}

// A size read whole: the digits, then at most one suffix that scales them;
// anything else after the digits leaves the text not whole, whatever the
// number, and the range is checked after the suffix.
TEST(SplitSizes, SuffixesScaleTheDigitsAndAnythingElseIsNotWhole) {
  struct Case {
    const char* text;
    std::int64_t value;
    bool whole;
    std::optional<std::uint32_t> bytes;  // what the split takes
  };
  const Case cases[] = {
      {"100MB", 100'000'000, true, 100'000'000},
      {"1440k", 1'474'560, true, 1'474'560},
      {"1440K", 1'474'560, true, 1'474'560},
      {"2KiB", 2'048, true, 2'048},
      {"2KB", 2'000, true, 2'000},
      {"3m", 3'145'728, true, 3'145'728},
      {"3MiB", 3'145'728, true, 3'145'728},
      {"3G", 3'221'225'472LL, true, 3'221'225'472U},
      {"3GiB", 3'221'225'472LL, true, 3'221'225'472U},
      {"4GB", 4'000'000'000LL, true, 4'000'000'000U},
      {"4GiB", 4'294'967'296LL, true, std::nullopt},  // beyond the range after the suffix
      {" +1k", 1'024, true, 1'024},
      {"0k", 0, true, std::nullopt},
      {"-1k", -1'024, true, std::nullopt},
      {"9999999999999G", INT64_MAX, true, std::nullopt},
      {"disk", 1'440'000, true, 1'440'000},
      {"1000", 1'000, true, 1'000},
      {"100abc", 100, false, std::nullopt},
      {"1e6", 1, false, std::nullopt},
      {"5000,5", 5'000, false, std::nullopt},
      {"100 ", 100, false, std::nullopt},
      {"100kk", 100, false, std::nullopt},
      {"100Kb", 100, false, std::nullopt},
      {"100mb", 100, false, std::nullopt},
      {"1disk", 1, false, std::nullopt},
      {"k", 0, true, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("size \"") + c.text + "\"");
    const SizeReading reading = read_split_size(c.text);
    EXPECT_EQ(reading.value, c.value);
    EXPECT_EQ(reading.whole, c.whole);
    const auto bytes = reading.whole ? split_size_bytes(reading.value) : std::nullopt;
    EXPECT_EQ(bytes, c.bytes);
  }
}

TEST(SplitNames, BaseNameIsTheNameBeforeTheFirstDotAtMostEight) {
  // The folder is removed before the first dot is looked for, so the dot in a.b/LONGERNAME does
  // not cut the name, and eight letters remain: LONGERNA. An empty result, as for .hidden or sub/,
  // means that there is no base name.
  const std::pair<const char*, const char*> cases[] = {
      {"BIGFILE.ZIP", "BIGFILE"},
      {"README", "README"},
      {"ABCDEFGHIJ", "ABCDEFGH"},
      {".hidden", ""},
      {"A.B.C", "A"},
      {"d/x.y", "x"},
      {"sub/B.DAT", "B"},
      {"a.b/LONGERNAME", "LONGERNA"},
      {"/dev/zero", "zero"},
      {"./.x", ""},
      {"sub/", ""},
  };
  for (const auto& [name, base] : cases) {
    // Eight characters and the closing zero: the buffer must have room for nine.
    char out[9];
    derive_base_name(name, out);
    EXPECT_STREQ(out, base) << name;
  }
}

}  // namespace
}  // namespace zolt::testing
