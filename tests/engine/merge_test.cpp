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
#include "ui/state.h"

namespace zolt::testing {
namespace {

namespace fs = std::filesystem;

constexpr std::uint8_t kResultAttr = 0x94;  // red on blue, bit 7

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

TEST_F(MergeTest, JoinsFourPartsAndReplacesTheOutput) {
  dir.write("BIG.cfg", control_bytes("BIG.ZIP", 3));
  dir.write("BIG.000", "first ");
  dir.write("BIG.001", "secnd ");
  dir.write("BIG.002", "third ");
  dir.write("BIG.003", "end");
  dir.write("BIG.ZIP", std::string(100, 'x'));
  EXPECT_EQ(run_merge("BIG"), std::nullopt);
  EXPECT_EQ(dir.read("BIG.ZIP"), "first secnd third end");
  EXPECT_TRUE(waited_for_key());
  EXPECT_TRUE(row_has(wait_row(19), 3, "Name Of The File (Whithout Extension): "));
  EXPECT_TRUE(row_has(wait_row(20), 3, "Name Of The Splitted File: BIG.ZIP , In 3 Part(s)"));
  EXPECT_TRUE(row_has(wait_row(21), 3, "File Number 3 Of 3 "));
  EXPECT_TRUE(row_has(wait_row(22), 3, "Work Done!..."));
  EXPECT_EQ(wait_attr(3, 22), kResultAttr);
}

TEST_F(MergeTest, LastPartNumberDecidesWhatIsJoined) {
  struct Case {
    int last;
    int present;  // parts 0..present exist
    std::optional<int> status;
  };
  const Case cases[] = {
      {0, 2, std::nullopt},      // only .000
      {255, 255, std::nullopt},  // ends after .255, never wraps
      {251, 250, 255},           // a split out of parts: .251 is missing
      {3, 1, 255},               // .002 missing
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("last part " + std::to_string(c.last));
    TempDir here;
    here.write("P.cfg", control_bytes("OUT.BIN", c.last));
    write_parts(here, "P", c.present);
    const auto before = listing();
    restart();
    EXPECT_EQ(run_merge("P"), c.status);
    if (c.status) {
      EXPECT_EQ(listing(), before);
    }
    if (c.status) {
      const std::string missing = part_name("P", c.present + 1);
      EXPECT_TRUE(row_has(row_text(1), 1, "Hooooooouuuuuuuuuuuuuullllallllllaaaaaaaa!!!!"));
      EXPECT_TRUE(
          row_has(row_text(2), 1, "Je Ne Peux PAS Trouver Le Fichier " + missing + " Ici..."));
      EXPECT_FALSE(fs::exists("OUT.BIN"));  // checked before anything is written
    } else {
      EXPECT_EQ(here.read("OUT.BIN"), joined_parts(std::min(c.last, c.present)));
    }
  }
}

TEST_F(MergeTest, MissingControlFileIsShownAndNothingIsCreated) {
  EXPECT_EQ(run_merge("BIG"), std::nullopt);
  EXPECT_TRUE(row_has(wait_row(20), 3, "BIG.CFG Not Exists..."));
  EXPECT_TRUE(waited_for_key());
  EXPECT_TRUE(listing().empty());
}

// A control file is outside input: what it names must not write elsewhere.
TEST_F(MergeTest, RefusesUntrustedControlFiles) {
  struct Case {
    std::string bytes;
    const char* shown;  // the line at (3, 20)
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
    SCOPED_TRACE(c.shown);
    TempDir here;
    here.write("P.cfg", c.bytes);
    write_parts(here, "P", 1);
    const auto before = listing();
    restart();
    EXPECT_EQ(run_merge("P"), std::nullopt);
    EXPECT_TRUE(row_has(wait_row(20), 3, c.shown));
    EXPECT_EQ(listing(), before);
    EXPECT_EQ(here.read("P.001"), "bbbbb");
  }
}

// A stored name's folder is left out: the file is joined beside its parts.
TEST_F(MergeTest, NameWithASubdirectoryIsJoinedBesideTheParts) {
  fs::create_directory("sub");
  dir.write("P.cfg", control_bytes("sub/OUT.BIN", 1));
  const std::string joined = write_parts(dir, "P", 1);
  EXPECT_EQ(run_merge("P"), std::nullopt);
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
  const mode_t umask_before = ::umask(027);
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
    restart();
    EXPECT_EQ(run_merge("BIG"), std::nullopt);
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
  ::umask(umask_before);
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
    restart();
    EXPECT_EQ(run_merge("BIG"), std::nullopt);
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
    restart();
    EXPECT_EQ(run_merge("P"), std::nullopt);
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
  EXPECT_EQ(run_merge("sub/P"), std::nullopt);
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
    restart();
    EXPECT_EQ(run_merge("P"), 255);
    EXPECT_TRUE(row_has(row_text(2), 1,
                        std::string("Le Fichier ") + c.output + " Ne Peut PAS Etre Créé..."));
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
    restart();
    EXPECT_EQ(run_merge(base), std::nullopt);
    EXPECT_EQ(dir.read("OUT.BIN"), dir.read(std::string(base) + ".000"));
  }
}

// Auto-stop mode, typed at the prompts: parts from .000 until one is missing.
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
  refuse_kernel_copy_after(kPartBytes + kPartBytes / 2);
  const std::optional<int> status = run_merge("BIG");
  refuse_kernel_copy_after(std::nullopt);
  EXPECT_EQ(status, std::nullopt);
  EXPECT_EQ(dir.read("BIG.ZIP"), whole);
}

TEST_F(MergeTest, AutoStopJoinsUntilAPartIsMissing) {
  struct Case {
    int present;
    const char* progress;
  };
  const Case cases[] = {{2, "File Number 2 Of 250 At Maximum..."},
                        {251, "File Number 250 Of 250 At Maximum..."}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.progress);
    TempDir here;
    write_parts(here, "P", c.present);
    restart();
    nocfg = 1;
    type("P\rOUT.BIN\r");
    closing_key();
    EXPECT_EQ(exit_status_of([] { merge(); }), std::nullopt);
    EXPECT_TRUE(
        row_has(wait_row(20), 3, "Name Of The Splitted File: OUT.BIN , In Auto Stop Mode..."));
    EXPECT_TRUE(row_has(wait_row(21), 3, c.progress));
    EXPECT_TRUE(row_has(wait_row(22), 3, "Work Done!..."));
    EXPECT_EQ(here.read("OUT.BIN"), joined_parts(std::min(c.present, 250)));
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
    restart();
    nocfg = 1;
    type(std::string("P\r") + output + "\r");
    closing_key();
    EXPECT_EQ(exit_status_of([] { merge(); }), std::nullopt);
    EXPECT_TRUE(
        row_has(wait_row(20), 3, std::string(output) + " Is A Part Or The CFG: Refused..."));
    EXPECT_EQ(listing(), before);
    EXPECT_EQ(here.read("P.002"), "ccccc");
  }
}

TEST_F(MergeTest, EscAtThePromptsCreatesNothing) {
  for (const char* keys : {"\x1b", "P\r\x1b"}) {
    TempDir here;
    write_parts(here, "P", 1);
    const auto before = listing();
    restart();
    nocfg = 1;
    type(keys);
    closing_key();
    EXPECT_EQ(exit_status_of([] { merge(); }), std::nullopt);
    EXPECT_FALSE(waited_for_key());
    EXPECT_EQ(listing(), before);
  }
}

}  // namespace
}  // namespace zolt::testing
