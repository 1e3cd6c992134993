#include "engine/split.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "engine_fixture.h"
#include "ui/state.h"

namespace zolt::testing {
namespace {

namespace fs = std::filesystem;

constexpr std::uint8_t kPromptAttr = 0x2E;  // yellow on green
constexpr std::uint8_t kCopyAttr = 0x3E;    // yellow on cyan
constexpr std::uint8_t kResultAttr = 0x94;  // red on blue, bit 7

using SplitTest = EngineTest;

TEST_F(SplitTest, CutsTheExampleAndShowsEveryStep) {
  dir.write("A.BIN", "\1\2\3\4\5");
  EXPECT_EQ(run_split("A.BIN", "3"), std::nullopt);
  EXPECT_EQ(dir.read("A.000"), "\1\2\3");
  EXPECT_EQ(dir.read("A.001"), "\4\5");
  EXPECT_FALSE(dir.exists("A.002"));
  EXPECT_EQ(dir.read("A.cfg"), std::string("A.BIN") + std::string(15, '\0') + "\1");

  EXPECT_TRUE(waited_for_key());
  EXPECT_TRUE(row_has(wait_row(6), 3, "Name Of The File (Whith Extension): "));
  EXPECT_TRUE(row_has(wait_row(7), 3, "File Selected: A.BIN "));
  EXPECT_TRUE(
      row_has(wait_row(8), 3, "Taille De Chaque Fichier (En Octets, Si Disquette 1.44: disk ) : "));
  EXPECT_TRUE(row_has(wait_row(10), 3, "File Number 1 In Progress... (Whith CRC)"));
  EXPECT_TRUE(row_has(wait_row(11), 3, "Work Done!... (CRC=11)"));
  EXPECT_EQ(wait_attr(3, 6), kPromptAttr);
  EXPECT_EQ(wait_attr(3, 10), kCopyAttr);
  EXPECT_EQ(wait_attr(3, 11), kResultAttr);
  EXPECT_EQ(taille, 3U);
  EXPECT_STREQ(file_ma, "A");
}

// Source sizes around the part boundaries and the limit of 251 parts.
TEST_F(SplitTest, PartCountFollowsTheSourceSize) {
  struct Case {
    std::size_t size;
    int last_part;  // in the control file
    std::optional<int> status;
  };
  const Case cases[] = {
      {0, 0, std::nullopt}, {3, 0, std::nullopt},         {4, 1, std::nullopt},
      {9, 2, std::nullopt}, {251 * 3, 250, std::nullopt}, {251 * 3 + 1, 251, 255},
      {260 * 3, 251, 255},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("source of " + std::to_string(c.size) + " bytes");
    TempDir here;
    const std::string source = pattern_bytes(c.size);
    here.write("S.DAT", source);
    restart();
    EXPECT_EQ(run_split("S.DAT", "3"), c.status);
    const std::string cfg = here.read("S.cfg");
    ASSERT_EQ(cfg.size(), 21U);
    EXPECT_EQ(static_cast<std::uint8_t>(cfg[20]), c.last_part);
    std::string joined;
    const int parts = std::min(c.last_part, 250);
    for (int n = 0; n <= parts; ++n) {
      char name[20];
      std::snprintf(name, sizeof name, "S.%03d", n);
      const std::string part = here.read(name);
      EXPECT_EQ(part.size(), std::min<std::size_t>(3, c.size - joined.size())) << name;
      joined += part;
    }
    char after[20];
    std::snprintf(after, sizeof after, "S.%03d", parts + 1);
    EXPECT_FALSE(here.exists(after));
    EXPECT_EQ(joined, source.substr(0, joined.size()));
    if (c.status) {
      EXPECT_EQ(row_text(1), padded("Out Of Handles (251)"));
    } else {
      EXPECT_EQ(joined, source);
      const char* expected_crc = c.size == 0 ? "Work Done!... (CRC=0)" : "Work Done!... (CRC=";
      EXPECT_TRUE(row_has(wait_row(11), 3, expected_crc));
    }
  }
}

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
      {"1000abc", 1000, nullptr},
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
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("size \"") + c.text + "\"");
    TempDir here;
    here.write("S.DAT", "abcdef");
    restart();
    const std::optional<int> status = run_split("S.DAT", c.text);
    if (c.accepted) {
      EXPECT_EQ(status, std::nullopt);
      EXPECT_EQ(taille, *c.accepted);
      EXPECT_TRUE(here.exists("S.cfg"));
    } else {
      EXPECT_EQ(status, 255);
      EXPECT_EQ(row_text(1),
                padded(std::string(c.shown) + ": File Split Size Is Invalid (Over/UnderFlow..)."));
      EXPECT_EQ(listing(), std::vector<std::string>{"S.DAT"});
    }
  }
}

TEST_F(SplitTest, BlankInTheBaseNameBecomesZeroInPartNamesOnly) {
  dir.write("MY FILE.DAT", "hello");
  EXPECT_EQ(run_split("MY FILE.DAT", "disk"), std::nullopt);
  EXPECT_EQ(dir.read("MY0FILE.000"), "hello");
  EXPECT_TRUE(dir.exists("MY FILE.cfg"));
}

// A source given with a path is split into the current folder, named after
// its own name, which the control file holds: the merge gives it back here.
TEST_F(SplitTest, SourceWithAPathIsSplitIntoTheCurrentFolder) {
  const std::string source = pattern_bytes(1000);
  fs::create_directory("sub");
  dir.write("sub/B.DAT", source);
  EXPECT_EQ(run_split("sub/B.DAT", "400"), std::nullopt);
  EXPECT_TRUE(row_has(wait_row(7), 3, "File Selected: sub/B.DAT "));
  EXPECT_EQ(listing(), (std::vector<std::string>{"B.000", "B.001", "B.002", "B.cfg", "sub"}));
  EXPECT_EQ(dir.read("B.cfg"), std::string("B.DAT") + std::string(15, '\0') + "\2");
  EXPECT_EQ(dir.read("B.000") + dir.read("B.001") + dir.read("B.002"), source);
  EXPECT_EQ(dir.read("B.002").size(), 200U);
  EXPECT_EQ(fs::directory_iterator("sub")->path().filename(), "B.DAT");
  restart();
  EXPECT_EQ(run_merge("B"), std::nullopt);
  EXPECT_EQ(dir.read("B.DAT"), source);
  EXPECT_EQ(dir.read("sub/B.DAT"), source);
}

// Sources the split cannot cut into parts that join back: nothing is
// created, and the reason follows the selected name.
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
      {"sub/B.000", " Is A Part Or The CFG Of This Split: Refused..."},
      {"sub/b.CFG", " Is A Part Or The CFG Of This Split: Refused..."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    TempDir here;
    here.write(".hid", "hidden");
    here.write(".x", "dot x");
    fs::create_directory("sub");
    here.write("sub/.x", "sub dot x");
    here.write("sub/B.000", "a part elsewhere");
    here.write("sub/b.CFG", "a control file elsewhere");
    const auto before = listing();
    restart();
    EXPECT_EQ(run_split(c.source, "3"), std::nullopt);
    EXPECT_TRUE(row_has(wait_row(7), 3, std::string("File Selected: ") + c.source + c.reason));
    EXPECT_TRUE(waited_for_key());
    EXPECT_EQ(listing(), before);
    EXPECT_EQ(here.read(".hid"), "hidden");
    EXPECT_EQ(here.read(".x"), "dot x");
    EXPECT_EQ(here.read("sub/.x"), "sub dot x");
    EXPECT_EQ(here.read("sub/B.000"), "a part elsewhere");
    EXPECT_EQ(here.read("sub/b.CFG"), "a control file elsewhere");
    EXPECT_EQ(std::distance(fs::directory_iterator("sub"), fs::directory_iterator()), 3);
  }
}

TEST_F(SplitTest, MissingSourceIsShownAfterItsName) {
  EXPECT_EQ(run_split("NONE.BIN", "3"), std::nullopt);
  EXPECT_TRUE(row_has(wait_row(7), 3, "File Selected: NONE.BIN Not Exists..."));
  EXPECT_TRUE(waited_for_key());
  EXPECT_TRUE(listing().empty());
}

// A source the split would truncate as its own control file or part.
TEST_F(SplitTest, RefusesASourceThatItWouldOverwrite) {
  struct Case {
    const char* source;
    const char* link_from;  // a hard link made beside the source, or nullptr
  };
  const Case cases[] = {
      {"BIG.cfg", nullptr}, {"big.CFG", nullptr},   {"BIG.000", nullptr},
      {"BIG.250", nullptr}, {"BIG.ZIP", "BIG.003"}, {"BIG.ZIP", "big.cfg"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.source) +
                 (c.link_from ? std::string(" linked as ") + c.link_from : ""));
    TempDir here;
    here.write(c.source, "precious");
    if (c.link_from != nullptr) fs::create_hard_link(c.source, c.link_from);
    const auto before = listing();
    restart();
    EXPECT_EQ(run_split(c.source, "3"), std::nullopt);
    EXPECT_EQ(listing(), before);
    EXPECT_EQ(here.read(c.source), "precious");
    EXPECT_TRUE(row_has(wait_row(7), 3,
                        std::string("File Selected: ") + c.source +
                            " Is A Part Or The CFG Of This Split: Refused..."));
    EXPECT_TRUE(waited_for_key());
  }
}

// A part that cannot be created, written or closed stops the split with the
// creation screen naming it; the parts before it are whole, nothing comes
// after it, and the control file keeps its 20 bytes: the merge refuses it.
TEST_F(SplitTest, PartThatFailsStopsWithTheCreationScreenAndAnIncompleteControlFile) {
  struct Case {
    const char* what;
    const char* source;
    const char* blocked;             // the part that fails
    bool full_disk;                  // a link to /dev/full; else a folder of that name
    std::vector<std::string> whole;  // the parts before it, byte for byte
  };
  const Case cases[] = {
      {"second part on a full disk", "\1\2\3\4\5", "A.001", true, {"\1\2\3"}},
      {"only the carried byte on a full disk", "\1\2\3\4", "A.001", true, {"\1\2\3"}},
      {"first part on a full disk", "\1\2\3", "A.000", true, {}},
      {"second part not creatable", "\1\2\3\4\5", "A.001", false, {"\1\2\3"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir here;
    here.write("A.BIN", c.source);
    if (c.full_disk) {
      fs::create_symlink("/dev/full", c.blocked);
    } else {
      fs::create_directory(c.blocked);
    }
    restart();
    EXPECT_EQ(run_split("A.BIN", "3"), 255);
    EXPECT_EQ(row_text(1), padded("Hooooooouuuuuuuuuuuuuulllla!!!!"));
    EXPECT_TRUE(row_has(row_text(2), 1,
                        std::string("Le Fichier ") + c.blocked + " Ne Peut PAS Etre Créé..."));
    EXPECT_EQ(here.read("A.cfg"), std::string("A.BIN") + std::string(15, '\0'));
    EXPECT_EQ(here.read("A.BIN"), c.source);
    std::vector<std::string> expected{"A.BIN", c.blocked, "A.cfg"};
    for (std::size_t n = 0; n < c.whole.size(); ++n) {
      const std::string part = "A.00" + std::to_string(n);
      EXPECT_EQ(here.read(part), c.whole[n]) << part;
      expected.push_back(part);
    }
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(listing(), expected);
    restart();
    EXPECT_EQ(run_merge("A"), std::nullopt);
    EXPECT_TRUE(row_has(wait_row(20), 3, "A.CFG Is Not Complete (Split Not Finished?)..."));
    EXPECT_EQ(listing(), expected);
  }
}

TEST_F(SplitTest, ControlFileThatCannotBeCreatedIsACreationError) {
  dir.write("A.BIN", "\1\2\3\4\5");
  fs::create_directory("A.cfg");
  EXPECT_EQ(run_split("A.BIN", "3"), 255);
  EXPECT_TRUE(row_has(row_text(1), 1, "Hooooooouuuuuuuuuuuuuulllla!!!!"));
  EXPECT_TRUE(row_has(row_text(2), 1, "Le Fichier A.cfg Ne Peut PAS Etre Créé..."));
  EXPECT_FALSE(dir.exists("A.000"));
}

TEST_F(SplitTest, ControlFileThatCannotBeWrittenIsACreationError) {
  dir.write("A.BIN", "abc");
  fs::create_symlink("/dev/full", "A.cfg");
  EXPECT_EQ(run_split("A.BIN", "3"), 255);
  EXPECT_TRUE(row_has(row_text(2), 1, "Le Fichier A.cfg Ne Peut PAS Etre Créé..."));
  EXPECT_FALSE(dir.exists("A.000"));
}

TEST_F(SplitTest, ReadErrorOfTheSourceIsAFatalStop) {
  fs::create_symlink("/proc/self/mem", "BAD.BIN");  // reads at offset 0 fail
  const std::optional<int> status = run_split("BAD.BIN", "3");
  EXPECT_EQ(status, 255);
  EXPECT_TRUE(row_has(row_text(1), 1, "BAD.BIN: Read Error, File Not Split (Bad Disk?..)."));
}

TEST_F(SplitTest, InteractivePromptsReadTheNameAndTheSize) {
  dir.write("A.BIN", "\1\2\3\4\5");
  type("A.BIN\r3\r");
  closing_key();
  EXPECT_EQ(exit_status_of([] { split(CommandLine{}); }), std::nullopt);
  EXPECT_EQ(dir.read("A.001"), "\4\5");
  EXPECT_TRUE(row_has(wait_row(11), 3, "Work Done!... (CRC=11)"));
}

TEST_F(SplitTest, EscAtTheNamePromptReturnsAtOnce) {
  type("\x1b");
  closing_key();
  EXPECT_EQ(exit_status_of([] { split(CommandLine{}); }), std::nullopt);
  EXPECT_FALSE(waited_for_key());
  EXPECT_TRUE(listing().empty());
}

// The size text as read into 64 bits, and the split size it stands for.
TEST(SplitSizes, ReadIn64BitsAndCheckedAgainstTheRange) {
  struct Case {
    const char* text;
    std::int64_t read;
    std::optional<std::uint32_t> bytes;
  };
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

TEST(SplitNames, BaseNameIsTheNameBeforeTheFirstDotAtMostEight) {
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
    char out[9];
    derive_base_name(name, out);
    EXPECT_STREQ(out, base) << name;
  }
}

}  // namespace
}  // namespace zolt::testing
