// The directory search over a temporary directory (what it finds and skips,
// the 8.3 matching, sizes) and the answers about Windows.
#include "platform/files/dos.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/files/folder_watch.h"
#include "platform/files/name_index.h"
#include "platform/model/cp437.h"
#include "support/scoped_settings.h"
#include "support/test_devices.h"
#include "support/traced_child.h"

namespace zolt {
namespace {

namespace fs = std::filesystem;

constexpr int kSearchMask = 0x23;
constexpr int kMaskWithoutHidden = kAttrReadOnly | kAttrArchive;

// Every name a search yields, as a set: the order is the directory's own.
std::set<std::string> names_found(const char* pattern, int mask = kSearchMask) {
  std::set<std::string> names;
  ffblk record;
  for (int done = findfirst(pattern, &record, mask); done == 0; done = findnext(&record)) {
    names.insert(record.ff_name);
  }
  return names;
}

// The directory of the acceptance table: files of both cases, a long name, a
// name without a dot, a dot-file, a directory and a FIFO.
class DirectorySearch : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name :
         {"AB1.TXT", "AB2.DOC", "ab3.txt", "ABCDEFGH.TXT", "README", ".HIDDEN"}) {
      dir_.write(name, name);
    }
    fs::create_directory("ABDIR");
    ASSERT_EQ(::mkfifo("ABFIFO.TXT", 0600), 0);
  }
  testing::TempDir dir_;
};

TEST_F(DirectorySearch, FindsWhatThePatternMatches) {
  using Names = std::set<std::string>;
  const Names ab = {"AB1.TXT", "AB2.DOC", "ab3.txt", "ABCDEFGH.TXT"};
  const struct {
    const char* pattern;
    Names expected;
  } cases[] = {
      {"AB*.*", ab},
      {"*.*", {"AB1.TXT", "AB2.DOC", "ab3.txt", "ABCDEFGH.TXT", "README", ".HIDDEN"}},
      {"AB1.T*", {"AB1.TXT"}},
      {"ABCDEFGHIX*.*", {"ABCDEFGH.TXT"}},  // the pattern's name part is cut to 8
      {"ab?.TxT", {"AB1.TXT", "ab3.txt"}},
      {"*.txt", {"AB1.TXT", "ab3.txt", "ABCDEFGH.TXT"}},
      {"README", {"README"}},
      {"readme.*", {"README"}},
      {"*", {"README"}},  // no dot in the pattern: an empty extension
      {".HIDDEN", {".HIDDEN"}},
      {"ABDIR", {}},
      {"ABFIFO.*", {}},
      {"Z*.*", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pattern);
    EXPECT_EQ(names_found(c.pattern), c.expected);
  }
}

TEST_F(DirectorySearch, EndsWithNonZeroAndStaysEnded) {
  ffblk record;
  EXPECT_NE(findfirst("Z*.*", &record, kSearchMask), 0);
  ASSERT_EQ(findfirst("AB1.*", &record, kSearchMask), 0);
  EXPECT_NE(findnext(&record), 0);
  EXPECT_NE(findnext(&record), 0);
  ffblk fresh;
  EXPECT_NE(findnext(&fresh), 0);  // no search was started
}

TEST_F(DirectorySearch, HiddenFilesNeedTheHiddenBit) {
  EXPECT_EQ(names_found(".*", kMaskWithoutHidden), std::set<std::string>{});
  EXPECT_EQ(names_found("*.*", kMaskWithoutHidden).count("README"), 1U);
  ffblk record;
  ASSERT_EQ(findfirst(".HIDDEN", &record, kSearchMask), 0);
  EXPECT_EQ(record.ff_attrib & kAttrHidden, kAttrHidden);
  ASSERT_EQ(findfirst("README", &record, kSearchMask), 0);
  EXPECT_EQ(record.ff_attrib & kAttrHidden, 0);
}

TEST_F(DirectorySearch, TheSnapshotIsTakenAtTheFirstCall) {
  ffblk record;
  ASSERT_EQ(findfirst("AB*.*", &record, kSearchMask), 0);
  for (const char* name : {"AB1.TXT", "AB2.DOC", "ab3.txt", "ABCDEFGH.TXT"}) fs::remove(name);
  int more = 0;
  while (findnext(&record) == 0) ++more;
  EXPECT_EQ(more, 3);
}

// One search's records in order: name, size and attributes.
std::vector<std::string> records_by(SearchRoute route, const char* pattern) {
  std::vector<std::string> records;
  ffblk record;
  for (int done = findfirst_by(route, pattern, &record, kSearchMask); done == 0;
       done = findnext(&record)) {
    records.push_back(std::string(record.ff_name) + " " + std::to_string(record.ff_fsize) + " " +
                      std::to_string(record.ff_attrib));
  }
  return records;
}

void expect_routes_agree(const char* pattern) {
  SCOPED_TRACE(pattern);
  EXPECT_EQ(records_by(SearchRoute::kByKey, pattern), records_by(SearchRoute::kByWalk, pattern));
}

// The search by key and the walk over every name agree on the patterns of the
// table above and on the names they meet without wildcards, in other cases
// and cut through 8.3.
TEST_F(DirectorySearch, TheKeyAndTheWalkAgree) {
  dir_.write("ABCDEFGHIJ.TXTX", "long");
  dir_.write("AB1.TXTX", "cut");
  for (const char* pattern : {"AB*.*",   "*.*",          "AB1.T*",         "ABCDEFGHIX*.*",
                              "ab?.TxT", "*.txt",        "README",         "readme.*",
                              "*",       ".HIDDEN",      "ABDIR",          "ABFIFO.*",
                              "Z*.*",    "ab1.txt",      "AB1.TXT",        "AB1.TXTY",
                              "Ab3.TxT", "abcdefgh.txt", "ABCDEFGHXY.TXT", "readme",
                              "README.", ".hidden",      "abdir",          "ABFIFO.TXT",
                              "AB2",     "ZZZ.TXT",      "sub/AB1.TXT"}) {
    expect_routes_agree(pattern);
  }
}

// The cases of the 8.3 matching, each in a directory of its own name: both
// routes find the name exactly when it matches.
TEST(DirectorySearchRoutes, AgreeOnEveryCaseOfTheMatchingRule) {
  const struct {
    const char* pattern;
    const char* name;
  } cases[] = {
      {"ABCDEFGH.TXT", "ABCDEFGHIJ.TXTX"},
      {"ABCDEFGHIJ.TXT", "ABCDEFGH.TXT"},
      {"AB?.TXT", "AB.TXT"},
      {"A*Z.TXT", "ABC.TXT"},
      {"*.*", "NODOT"},
      {"*.", "NODOT"},
      {"*.", "A.B"},
      {"BIG.000", "big.000"},
      {"BIG.000", "BIG.001"},
      {"\x82.TXT", "\x90.TXT"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.pattern) + " ~ " + c.name);
    testing::TempDir dir;
    dir.write(cp437_to_utf8(c.name), "x");
    const std::vector<std::string> by_key = records_by(SearchRoute::kByKey, c.pattern);
    EXPECT_EQ(by_key, records_by(SearchRoute::kByWalk, c.pattern));
    EXPECT_EQ(by_key.size(), dos_name_matches(c.pattern, c.name) ? 1U : 0U);
  }
}

// The names are read once, but a search sees at once what changed since:
// files made, removed and renamed by others or by this run, and another
// directory become the current one.
void expect_every_change_seen() {
  testing::TempDir dir;
  dir.write("OLD.TXT", "");
  EXPECT_EQ(names_found("new.txt"), std::set<std::string>{});
  dir.write("NEW.TXT", "1");  // right after the read: the same timestamp tick
  EXPECT_EQ(names_found("new.txt"), std::set<std::string>{"NEW.TXT"});
  fs::remove("NEW.TXT");
  EXPECT_EQ(names_found("NEW.*"), std::set<std::string>{});
  fs::rename("OLD.TXT", "MOVED.TXT");
  index_note_renamed("OLD.TXT", "MOVED.TXT");
  EXPECT_EQ(names_found("*.TXT"), std::set<std::string>{"MOVED.TXT"});
  std::ofstream("MADE.TXT").close();
  index_note_created("MADE.TXT");
  EXPECT_EQ(names_found("made.txt"), std::set<std::string>{"MADE.TXT"});
  fs::remove("MADE.TXT");
  index_note_removed("MADE.TXT");
  EXPECT_EQ(names_found("made.txt"), std::set<std::string>{});
  {
    testing::TempDir other;
    EXPECT_EQ(names_found("*.TXT"), std::set<std::string>{});
    other.write("MOVED.TXT", "");
  }
  EXPECT_EQ(names_found("moved.txt"), std::set<std::string>{"MOVED.TXT"});
}

// Both ways of checking a folder: the kernel's reports, and the timestamp
// where no watch can be had (a child whose kernel refuses every one).
TEST(DirectorySearchIndex, SeesEveryChangeSinceTheLastSearch) {
  expect_every_change_seen();
  const auto by_timestamp = [] {
    FolderWatch watch;
    watch.begin_read("");
    ASSERT_FALSE(watch.reported_by_kernel());
    expect_every_change_seen();
  };
  testing::ChildKernel no_watches;
  no_watches.watches_refused = true;
  EXPECT_EQ(testing::run_traced(by_timestamp, no_watches).status, 0) << "checked by timestamp";
}

// A search that begins where the names kept do not reads the folder again,
// and one with no literal start reads it whole: each sees every name.
TEST(DirectorySearchIndex, KeepsOnlyWhatWasAskedAndStillFindsTheRest) {
  testing::TempDir dir;
  for (const char* name : {"AB1.TXT", "ab2.txt", "CD1.TXT", "Other.dat"}) dir.write(name, "");
  index_forget_all();
  EXPECT_EQ(names_found("ab1.txt"), std::set<std::string>{"AB1.TXT"});
  EXPECT_EQ(index_kept_names(""), 1U);  // the names that begin with "ab1"
  EXPECT_EQ(names_found("AB*.*"), (std::set<std::string>{"AB1.TXT", "ab2.txt"}));
  EXPECT_EQ(index_kept_names(""), 2U);
  EXPECT_EQ(names_found("*.TXT"), (std::set<std::string>{"AB1.TXT", "ab2.txt", "CD1.TXT"}));
  EXPECT_EQ(index_kept_names(""), 2U);  // the whole folder was read for that search alone
  EXPECT_EQ(names_found("c?1.txt"), std::set<std::string>{"CD1.TXT"});
  EXPECT_EQ(index_kept_names(""), 3U);
}

// A short run's folder is checked by its timestamp (a kernel watch would
// cost it a grace period of the kernel at exit); one read a third time, or
// checked kChecksByTimestamp times, is watched by the kernel from then on,
// and sees every change either way.
TEST(DirectorySearchIndex, AShortRunChecksByTimestampALongerOneIsWatched) {
  testing::TempDir dir;
  dir.write("SET.000", "");
  fs::last_write_time(".", fs::last_write_time(".") - std::chrono::hours(1));  // settled
  index_forget_all();
  // One look-up, one check of the folder.
  const auto found = [](const std::string& name) {
    const std::optional<std::vector<FoldedEntry>> entries = entries_folding_to("", name);
    return entries ? entries->size() : 0U;
  };
  ASSERT_EQ(found("set.000"), 1U);  // the read
  for (int n = 1; n < kChecksByTimestamp; ++n) ASSERT_EQ(found("set.000"), 1U);
  EXPECT_FALSE(index_watched_by_kernel(""));
  EXPECT_EQ(found("set.000"), 1U);
  EXPECT_TRUE(index_watched_by_kernel("")) << "checked " << kChecksByTimestamp << " times";
  dir.write("SET.001", "");
  EXPECT_EQ(found("set.001"), 1U);  // told by the kernel

  index_forget_all();
  for (int read = 0; read <= kReadsByTimestamp; ++read) {
    EXPECT_FALSE(index_watched_by_kernel("")) << read << " reads";
    dir.write("NEW." + std::to_string(read), "");  // an outside change: read again
    EXPECT_EQ(found("new." + std::to_string(read)), 1U);
  }
  EXPECT_TRUE(index_watched_by_kernel("")) << kReadsByTimestamp + 1 << " reads";
}

constexpr int kNoSuchEntry = -1;

// The kind (d_type) the index's only entry of that name is known by.
int kind_of(const char* name) {
  const std::optional<std::vector<FoldedEntry>> found = entries_folding_to("", name);
  return found && found->size() == 1 ? int{found->front().type} : kNoSuchEntry;
}

// A file this run puts in place by a rename stays known as a regular file
// once the kernel reports that rename (the entry needs no look before it is
// opened); a rename by anyone else over it afterwards leaves its kind
// unknown, and one over a name the run had not renamed onto too.
TEST(DirectorySearchIndex, AnOwnRenameKeepsItsKindAndAnOutsideOneDoesNot) {
  const testing::ScopedFoldersWatchedAtOnce watched;
  testing::TempDir dir;
  for (const char* name : {"SET.TMP", "SET.NEW", "SET.OLD", "SET.ZIP"}) dir.write(name, "");
  index_forget_all();
  EXPECT_EQ(kind_of("set.sum"), kNoSuchEntry);  // the folder read, and watched
  fs::rename("SET.TMP", "SET.sum");
  index_note_renamed("SET.TMP", "SET.sum");
  EXPECT_EQ(kind_of("set.sum"), DT_REG);  // its report taken
  fs::rename("SET.NEW", "SET.sum");
  EXPECT_EQ(kind_of("set.sum"), DT_UNKNOWN);
  fs::rename("SET.OLD", "SET.ZIP");
  EXPECT_EQ(kind_of("set.zip"), DT_UNKNOWN);
}

TEST(DirectorySearchLinks, FollowsLinksToFilesOnly) {
  testing::TempDir dir;
  dir.write("DATA.BIN", "12345");
  fs::create_directory("SUB");
  fs::create_symlink("DATA.BIN", "TOFILE.LNK");
  fs::create_symlink("SUB", "TODIR.LNK");
  fs::create_symlink("NOWHERE", "DANGLE.LNK");
  fs::create_symlink("/dev/null", "TODEV.LNK");
  EXPECT_EQ(names_found("*.LNK"), std::set<std::string>{"TOFILE.LNK"});
  ffblk record;
  ASSERT_EQ(findfirst("TOFILE.LNK", &record, kSearchMask), 0);
  EXPECT_EQ(record.ff_fsize, 5U);
}

TEST(DirectorySearchSizes, GivesSizesAndClampsThoseBeyond32Bits) {
  testing::TempDir dir;
  dir.write("EMPTY", "");
  dir.write("SMALL", std::string(1000, 'x'));
  constexpr std::uintmax_t kFiveGiB = std::uintmax_t{5} << 30;
  std::ofstream("HUGE").close();
  fs::resize_file("HUGE", kFiveGiB);  // sparse: no space is used
  const struct {
    const char* name;
    std::uint32_t size;
  } cases[] = {{"EMPTY", 0}, {"SMALL", 1000}, {"HUGE", 0xFFFFFFFFU}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ffblk record;
    ASSERT_EQ(findfirst(c.name, &record, kSearchMask), 0);
    EXPECT_EQ(record.ff_fsize, c.size);
  }
}

TEST(DirectorySearchNames, ConvertsNamesToCp437AndSkipsTheRest) {
  testing::TempDir dir;
  dir.write("CAF\u00c9.TXT", "");   // É: CP437 144
  dir.write("EURO\u20ac.TXT", "");  // € has no CP437 code
  dir.write("BAD\xff.TXT", "");     // not UTF-8
  EXPECT_EQ(names_found("*.TXT"), std::set<std::string>{"CAF\x90.TXT"});
}

TEST(DirectorySearchNames, SearchesTheDirectoryOfThePattern) {
  testing::TempDir dir;
  fs::create_directory("sub");
  dir.write("sub/PART.000", "abc");
  dir.write("PART.001", "");
  ffblk record;
  ASSERT_EQ(findfirst("sub/PART.*", &record, kSearchMask), 0);
  EXPECT_STREQ(record.ff_name, "PART.000");  // the name alone, as DOS gives it
  EXPECT_EQ(record.ff_fsize, 3U);
  EXPECT_NE(findnext(&record), 0);
  EXPECT_NE(findfirst("nodir/*.*", &record, kSearchMask), 0);
}

// BIG.000 also matches BIG.0001 through the cut; asked for by its whole name,
// the part itself must come first whatever the directory order.
TEST(DirectorySearchNames, AWholeNameComesBeforeNamesMatchedThroughTheCut) {
  testing::TempDir dir;
  for (const char* name : {"BIG.0001", "BIG.00011", "big.000", "BIG.000X"}) dir.write(name, name);
  ffblk record;
  ASSERT_EQ(findfirst("BIG.000", &record, kSearchMask), 0);
  EXPECT_STREQ(record.ff_name, "big.000");
  EXPECT_EQ(record.ff_fsize, 7U);
  int others = 0;
  while (findnext(&record) == 0) ++others;
  EXPECT_EQ(others, 3);
}

TEST(DosNameMatching, CutsBothSidesTo8And3) {
  const struct {
    const char* pattern;
    const char* name;
    bool matches;
  } cases[] = {
      {"ABCDEFGH.TXT", "ABCDEFGHIJ.TXTX", true},
      {"ABCDEFGHIJ.TXT", "ABCDEFGH.TXT", true},
      {"AB?.TXT", "AB.TXT", false},  // ? stands for exactly one character
      {"A*Z.TXT", "ABC.TXT", true},  // * takes the rest of its part
      {"*.*", "NODOT", true},
      {"*.", "NODOT", true},
      {"*.", "A.B", false},
      {"BIG.000", "big.000", true},
      {"BIG.000", "BIG.001", false},
      {"\x82.TXT", "\x90.TXT", false},  // é and É: only ASCII letters fold
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.pattern) + " ~ " + c.name);
    EXPECT_EQ(dos_name_matches(c.pattern, c.name), c.matches);
  }
}

}  // namespace
}  // namespace zolt
