#include "engine/merge.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "engine_fixture.h"
#include "merge_files.h"
#include "platform/files/stream.h"
#include "recording_report.h"
#include "support/faulty_files.h"
#include "support/scoped_settings.h"

namespace zolt::testing {
namespace {

namespace fs = std::filesystem;

// Part n holds five bytes of its own letter: every part of one size, as a split makes them.
std::string part_bytes(int n) {
  return std::string(5, static_cast<char>('a' + n % 26));
}

// Parts 0..last joined.
std::string joined_parts(int last) {
  std::string joined;
  for (int n = 0; n <= last; ++n) joined += part_bytes(n);
  return joined;
}

// Writes parts 0..last of `base`; their concatenation.
std::string write_parts(const TempDir& dir, const std::string& base, int last) {
  for (int n = 0; n <= last; ++n) dir.write(part_name(base, n), part_bytes(n));
  return joined_parts(last);
}

using MergeTest = EngineTest;

// The merge of `base` from its control file.
Outcome merge_from_control(const char* base, RecordingReport& report) {
  return merge_file(base, MergeMode::kControlFile, "", report);
}
Outcome merge_from_control(const char* base) {
  RecordingReport report;
  return merge_from_control(base, report);
}

TEST_F(MergeTest, JoinsFourPartsAndReplacesTheOutput) {
  dir.write("BIG.cfg", control_bytes("BIG.ZIP", 3));
  dir.write("BIG.000", "first ");
  dir.write("BIG.001", "secnd ");
  dir.write("BIG.002", "third ");
  dir.write("BIG.003", "end");
  dir.write("BIG.ZIP", std::string(100, 'x'));
  RecordingReport report;
  const Outcome outcome = merge_from_control("BIG", report);
  ASSERT_EQ(outcome.kind, OutcomeKind::kDone);
  EXPECT_EQ(outcome.output, "BIG.ZIP");
  EXPECT_EQ(outcome.last_part, 3);
  EXPECT_EQ(dir.read("BIG.ZIP"), "first secnd third end");
  EXPECT_EQ(report.calls, (std::vector<std::string>{
                              "joining: Name Of The Splitted File: BIG.ZIP , In 3 Part(s)",
                              "part 0/3: File Number 0 Of 3",
                              "part 1/3: File Number 1 Of 3",
                              "part 2/3: File Number 2 Of 3",
                              "part 3/3: File Number 3 Of 3",
                              "done: Work Done!...",
                          }));
  EXPECT_EQ(report.last_done, 21U);
  EXPECT_EQ(report.last_total, 21U);
  EXPECT_FALSE(report.out_of_order);
  EXPECT_EQ(listing(), (std::vector<std::string>{"BIG.000", "BIG.001", "BIG.002", "BIG.003",
                                                 "BIG.ZIP", "BIG.cfg"}));
}

TEST_F(MergeTest, LastPartNumberDecidesWhatIsJoined) {
  struct Case {
    int last;
    int present;  // parts 0..present exist
    bool done;    // else the part after the present ones is not found
  };
  const Case cases[] = {
      {0, 2, true},       // only .000
      {255, 255, true},   // ends after .255, never wraps
      {251, 250, false},  // a split out of parts: .251 is missing
      {3, 1, false},      // .002 missing
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("last part " + std::to_string(c.last));
    TempDir here;
    here.write("P.cfg", control_bytes("OUT.BIN", c.last));
    write_parts(here, "P", c.present);
    const auto before = listing();
    RecordingReport report;
    const Outcome outcome = merge_from_control("P", report);
    if (c.done) {
      ASSERT_EQ(outcome.kind, OutcomeKind::kDone);
      EXPECT_EQ(outcome.last_part, c.last);
      EXPECT_EQ(here.read("OUT.BIN"), joined_parts(std::min(c.last, c.present)));
    } else {
      const std::string missing = part_name("P", c.present + 1);
      ASSERT_EQ(outcome.kind, OutcomeKind::kFailed);
      EXPECT_EQ(outcome.failure->cause, FailureCause::kNotFound);
      EXPECT_EQ(outcome.failure->file, missing);
      EXPECT_EQ(message_line(*outcome.failure, 1), "Hooooooouuuuuuuuuuuuuullllallllllaaaaaaaa!!!!");
      EXPECT_EQ(message_line(*outcome.failure, 2),
                "Je Ne Peux PAS Trouver Le Fichier " + missing + " Ici...");
      // Checked before anything is written: no part told, no output.
      EXPECT_EQ(report.calls.size(), 1U);
      EXPECT_EQ(listing(), before);
    }
  }
}

// A control file is outside input: what it names must not write elsewhere.
TEST_F(MergeTest, RefusesUntrustedControlFiles) {
  struct Case {
    std::string bytes;
    const char* line;  // the refusal
  };
  const Case cases[] = {
      {control_bytes("OUT.BIN", 0).substr(0, 20), "P.CFG Is Not Complete (Split Not Finished?)..."},
      {std::string(20, 'A') + '\0', "P.CFG Holds No Valid File Name..."},
      {control_bytes("", 0), "P.CFG Holds No Valid File Name..."},
      {control_bytes("sub/", 0), "P.CFG Names A File Out Of This Directory: Refused..."},
      {control_bytes("..", 0), "P.CFG Names A File Out Of This Directory: Refused..."},
      {control_bytes("d/../..", 0), "P.CFG Names A File Out Of This Directory: Refused..."},
      {control_bytes("P.001", 1), "P.001 Is A Part Or The CFG: Refused..."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    TempDir here;
    here.write("P.cfg", c.bytes);
    write_parts(here, "P", 1);
    const auto before = listing();
    RecordingReport report;
    const Outcome outcome = merge_from_control("P", report);
    ASSERT_EQ(outcome.kind, OutcomeKind::kRefused);
    EXPECT_EQ(outcome.refusal->line(), c.line);
    EXPECT_TRUE(report.calls.empty());
    EXPECT_EQ(listing(), before);
    EXPECT_EQ(here.read("P.001"), "bbbbb");
  }
}

// A stored name's folder is left out: the file is joined beside its parts.
TEST_F(MergeTest, NameWithASubdirectoryIsJoinedBesideTheParts) {
  fs::create_directory("sub");
  dir.write("P.cfg", control_bytes("sub/OUT.BIN", 1));
  const std::string joined = write_parts(dir, "P", 1);
  const Outcome outcome = merge_from_control("P");
  EXPECT_EQ(outcome.kind, OutcomeKind::kDone);
  EXPECT_EQ(outcome.output, "OUT.BIN");
  EXPECT_EQ(dir.read("OUT.BIN"), joined);
  EXPECT_TRUE(fs::is_empty("sub"));
}

// The joined file takes the bits of the file it replaces, or those of a plain create.
TEST_F(MergeTest, TheJoinedFileHasThePermissionBitsOfAPlainCreateOrOfTheOriginal) {
  struct Case {
    std::optional<fs::perms> original;
    fs::perms joined;
  };
  using P = fs::perms;
  const Case cases[] = {
      {std::nullopt, P::owner_read | P::owner_write | P::group_read},  // 0666 less umask 027
      {P::owner_all | P::group_read | P::others_exec,
       P::owner_all | P::group_read | P::others_exec},
      {P::owner_write, P::owner_write},
  };
  constexpr unsigned kOtherOwner = 4242;
  const ScopedUmask mask(027);
  for (const Case& c : cases) {
    TempDir here;
    write_big(here);
    if (c.original) {
      fs::permissions("BIG.ZIP", *c.original);
      if (::geteuid() == 0) {
        ASSERT_EQ(::chown("BIG.ZIP", kOtherOwner, kOtherOwner), 0);
      }
    } else {
      fs::remove("BIG.ZIP");
    }
    EXPECT_EQ(merge_from_control("BIG").kind, OutcomeKind::kDone);
    EXPECT_EQ(fs::status("BIG.ZIP").permissions(), c.joined);
    if (c.original && ::geteuid() == 0) {
      // As root, the owner of the file replaced is kept too.
      struct stat st {};
      EXPECT_EQ(::stat("BIG.ZIP", &st), 0);
      EXPECT_EQ(st.st_uid, kOtherOwner);
      EXPECT_EQ(st.st_gid, kOtherOwner);
    }
    fs::permissions("BIG.ZIP", P::owner_read);
    EXPECT_EQ(here.read("BIG.ZIP"), kBigJoined);
  }
}

// The rename goes onto the entry whose name matches ignoring case, and
// replaces a link under the output name instead of writing through it.
TEST_F(MergeTest, TheJoinReplacesTheEntryUnderTheOutputName) {
  TempDir outside;
  outside.write("ELSEWHERE.ZIP", "not ours");
  for (const char* existing : {"big.zip", "link"}) {
    SCOPED_TRACE(existing);
    TempDir here;
    write_big(here);
    fs::remove("BIG.ZIP");
    if (std::string(existing) == "link") {
      fs::create_symlink(outside.path() / "ELSEWHERE.ZIP", "BIG.ZIP");
    } else {
      here.write(existing, kOriginal);
    }
    const auto before = listing();
    EXPECT_EQ(merge_from_control("BIG").kind, OutcomeKind::kDone);
    EXPECT_EQ(listing(), before);
    const std::string entry = std::string(existing) == "link" ? "BIG.ZIP" : existing;
    EXPECT_FALSE(fs::is_symlink(entry));
    EXPECT_EQ(here.read(entry), kBigJoined);
  }
  EXPECT_EQ(outside.read("ELSEWHERE.ZIP"), "not ours");
}

// A name whose folder is a link, out or inside: the folder is left out and
// the file joined beside the parts; nothing is written through the link.
TEST_F(MergeTest, TheOutputStaysInTheControlFilesFolder) {
  TempDir outside;
  for (bool leaves : {true, false}) {
    SCOPED_TRACE(leaves ? "link out" : "link inside");
    TempDir here;
    write_parts(here, "P", 1);
    here.write("P.cfg", control_bytes("d/x.zip", 1));
    fs::create_directory("sub");
    fs::create_symlink(leaves ? outside.path() : fs::path("sub"), "d");
    EXPECT_EQ(merge_from_control("P").kind, OutcomeKind::kDone);
    EXPECT_EQ(here.read("x.zip"), joined_parts(1));
    EXPECT_TRUE(fs::is_empty("sub"));
  }
  EXPECT_TRUE(fs::is_empty(outside.path()));
}

// With a base in a folder, the control file's name is taken in that folder.
TEST_F(MergeTest, ABaseInAFolderJoinsBesideItsParts) {
  fs::create_directory("sub");
  dir.write("sub/P.cfg", control_bytes("OUT.BIN", 1));
  for (int n = 0; n <= 1; ++n) dir.write("sub/" + part_name("P", n), part_bytes(n));
  const Outcome outcome = merge_from_control("sub/P");
  EXPECT_EQ(outcome.kind, OutcomeKind::kDone);
  EXPECT_EQ(outcome.output, "sub/OUT.BIN");
  EXPECT_EQ(dir.read("sub/OUT.BIN"), joined_parts(1));
  EXPECT_FALSE(fs::exists("OUT.BIN"));
}

// An output that cannot take the joined file: nothing is written, nothing left.
TEST_F(MergeTest, OutputThatCannotBeWrittenIsACreationError) {
  struct Case {
    const char* output;
    bool folder;  // a folder stands under the name; else its folder is missing
  };
  const Case cases[] = {{"DIR.BIN", true}, {"dir.bin", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.output);
    TempDir here;
    here.write("P.cfg", control_bytes(c.output, 2));
    write_parts(here, "P", 2);
    if (c.folder) fs::create_directory("DIR.BIN");
    const auto before = listing();
    RecordingReport report;
    const Outcome outcome = merge_from_control("P", report);
    ASSERT_EQ(outcome.kind, OutcomeKind::kFailed);
    EXPECT_EQ(outcome.failure->cause, FailureCause::kCreate);
    EXPECT_EQ(outcome.failure->file, c.output);
    EXPECT_EQ(message_line(*outcome.failure, 2),
              std::string("Le Fichier ") + c.output + " Ne Peut PAS Etre Créé...");
    EXPECT_EQ(report.last_call().rfind("done:", 0), std::string::npos);
    EXPECT_EQ(listing(), before);
  }
}

// Two parts whose names differ only in case: each base gets the size of the
// part it opened, never the other one's (a smaller size would cut the output).
TEST_F(MergeTest, APartsSizeIsThatOfTheFileOpened) {
  dir.write("BIG.cfg", control_bytes("OUT.BIN", 0));
  dir.write("BIG.000", "the longer part of the two");
  dir.write("big.000", "short");
  for (const char* base : {"BIG", "big"}) {
    SCOPED_TRACE(base);
    EXPECT_EQ(merge_from_control(base).kind, OutcomeKind::kDone);
    EXPECT_EQ(dir.read("OUT.BIN"), dir.read(std::string(base) + ".000"));
  }
}

// Parts whose kernel copy is refused part-way, inside a part, are joined
// through the buffer from there on with the same bytes.
TEST_F(MergeTest, ARefusedKernelCopyFallsBackToTheSameBytes) {
  constexpr std::size_t kPartBytes = 300'000;
  std::string whole;
  for (int n = 0; n < 3; ++n) {
    std::string bytes(kPartBytes, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      bytes[i] = static_cast<char>((i * 13 + static_cast<std::size_t>(n) * 101 + i / 257) & 0xFF);
    }
    dir.write(part_name("BIG", n), bytes);
    whole += bytes;
  }
  dir.write("BIG.cfg", control_bytes("BIG.ZIP", 2));
  KernelCopyStops stops(kPartBytes + kPartBytes / 2);
  RecordingReport report;
  const Outcome outcome = merge_file("BIG", MergeMode::kControlFile, "", report, &stops);
  EXPECT_EQ(outcome.kind, OutcomeKind::kDone);
  EXPECT_EQ(dir.read("BIG.ZIP"), whole);
}

// Auto-stop mode: parts from .000 until one is missing, at most .250, into
// the output the caller names.
TEST_F(MergeTest, AutoStopJoinsUntilAPartIsMissing) {
  struct Case {
    int present;
    int last_part;
    const char* progress;
  };
  const Case cases[] = {{2, 2, "part 2/250: File Number 2 Of 250 At Maximum..."},
                        {250, 250, "part 250/250: File Number 250 Of 250 At Maximum..."}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.progress);
    TempDir here;
    write_parts(here, "P", c.present);
    RecordingReport report;
    const Outcome outcome = merge_file("P", MergeMode::kAutoStop, "OUT.BIN", report);
    ASSERT_EQ(outcome.kind, OutcomeKind::kDone);
    EXPECT_EQ(outcome.last_part, c.last_part);
    EXPECT_EQ(outcome.output, "OUT.BIN");
    ASSERT_EQ(report.calls.size(), static_cast<std::size_t>(c.last_part) + 3);
    EXPECT_EQ(report.calls.front(),
              "joining: Name Of The Splitted File: OUT.BIN , In Auto Stop Mode...");
    EXPECT_EQ(report.calls[report.calls.size() - 2], c.progress);
    EXPECT_EQ(report.last_call(), "done: Work Done!...");
    EXPECT_EQ(here.read("OUT.BIN"), joined_parts(c.last_part));
  }
}

TEST_F(MergeTest, AutoStopRefusesAnOutputThatIsItsOwnFile) {
  for (const char* output : {"p.cfg", "P.001", "LINK.BIN"}) {
    SCOPED_TRACE(output);
    TempDir here;
    write_parts(here, "P", 2);
    here.write("P.cfg", "x");
    fs::create_hard_link("P.002", "LINK.BIN");
    const auto before = listing();
    RecordingReport report;
    const Outcome outcome = merge_file("P", MergeMode::kAutoStop, output, report);
    ASSERT_EQ(outcome.kind, OutcomeKind::kRefused);
    EXPECT_EQ(outcome.refusal->line(), std::string(output) + " Is A Part Or The CFG: Refused...");
    EXPECT_TRUE(report.calls.empty());
    EXPECT_EQ(listing(), before);
    EXPECT_EQ(here.read("P.002"), "ccccc");
  }
}

}  // namespace
}  // namespace zolt::testing
