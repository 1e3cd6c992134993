/*
 * Tests the checksums of a split set from the bottom up: the SHA-256 digests, the text lines made
 * from names and digests, the rules that turn a list of lines into a set, and the file as found on
 * disk. Most expected digests come from the same hash class, so the well-known digests of the
 * empty text and "abc", and a comparison with the sha256sum command, tie the others to real
 * SHA-256. Parsing and set rules run in memory; the later tests work with files in the current
 * folder, and one of them needs a shell with sha256sum.
 */
#include "engine/sum_file.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/set_layout.h"
#include "engine/sha256.h"
#include "engine_fixture.h"
#include "platform/model/cp437.h"

namespace zolt::testing {
namespace {

namespace fs = std::filesystem;

// Makes a new hash for each call, so no state passes from one digest to the next. value() throws
// if finish gave no digest, which fails the test instead of comparing a made-up one.
Digest sum_of(const std::string& bytes) {
  std::optional<Sha256> hash = Sha256::make();
  EXPECT_TRUE(hash.has_value());
  EXPECT_TRUE(hash->update(bytes.data(), bytes.size()));
  return hash->finish().value();
}

std::string upper(std::string text) {
  // The cast to unsigned char matters: toupper is undefined for a negative char other than EOF.
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// A digest's length of one repeated hex digit.
std::string hex_of(char digit) {
  // Two hex digits stand for each byte, so the 32 bytes of a digest give 64 digits.
  return std::string(2 * kDigestSize, digit);
}

TEST(Sha256, KnownDigestsInPiecesAndAfterFinish) {
  EXPECT_EQ(digest_hex(sum_of("")),
            "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(digest_hex(sum_of("abc")),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // Added in pieces, and again after a finish: the same as at once.
  const std::string bytes = pattern_bytes(100000);
  std::optional<Sha256> hash = Sha256::make();
  ASSERT_TRUE(hash);
  // The second round uses the same object without making it anew, so it gives the right digest
  // only if finish leaves the hash as empty as a new one.
  for (int round = 0; round < 2; ++round) {
    // 100000 is no multiple of 777: after 128 full pieces (99456 bytes) a last one of 544 remains,
    // and min keeps it from reading past the end.
    for (std::size_t at = 0; at < bytes.size(); at += 777) {
      ASSERT_TRUE(hash->update(bytes.data() + at, std::min<std::size_t>(777, bytes.size() - at)));
    }
    EXPECT_EQ(hash->finish(), sum_of(bytes)) << round;
  }
  EXPECT_EQ(digest_from_hex(digest_hex(sum_of(bytes))), sum_of(bytes));
  EXPECT_EQ(digest_from_hex("BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD"),
            sum_of("abc"));
  // One digit too few (63) is refused, and so is the right length with a character that is no hex
  // digit.
  EXPECT_FALSE(digest_from_hex(hex_of('0').substr(1)));
  EXPECT_FALSE(digest_from_hex(hex_of('g')));
}

TEST(SumFileText, RoundTripsEveryKindOfName) {
  const std::vector<SumLine> lines = {
      {"BIG.000", sum_of("a")},
      {"A\\B.001", sum_of("b")},
      {"LINE\nBR.002", sum_of("c")},
      {"CR\rX.003", sum_of("d")},
      {"CAF\x82.004", sum_of("e")},  // é in CP437
      {"MY0FILE.005", sum_of("")},
  };
  const std::string text = sum_file_text(lines);
  const std::optional<std::vector<SumLine>> read = parse_sum_lines(text);
  ASSERT_TRUE(read);
  ASSERT_EQ(read->size(), lines.size());
  for (std::size_t i = 0; i < lines.size(); ++i) {
    EXPECT_EQ((*read)[i].name, lines[i].name) << i;
    EXPECT_EQ((*read)[i].digest, lines[i].digest) << i;
  }
  // The 64 digits and two spaces make 66 characters. All 64 placeholder x's are replaced by the
  // digest, so a plain name's line must start with no backslash before it.
  EXPECT_EQ(text.substr(0, 66), hex_of('x').replace(0, 64, digest_hex(sum_of("a"))) + "  ");
  // A backslash before the digest marks a line whose name is escaped; within the name a backslash
  // is doubled and a line break becomes \n, so each entry stays on one line.
  EXPECT_NE(text.find("\\" + digest_hex(sum_of("b")) + "  A\\\\B.001\n"), std::string::npos);
  EXPECT_NE(text.find("\\" + digest_hex(sum_of("c")) + "  LINE\\nBR.002\n"), std::string::npos);
  EXPECT_NE(text.find("  CAF\xC3\xA9.004\n"), std::string::npos);  // the file system's UTF-8
}

TEST(SumFileText, ReadsWhatShaSumReadsAndNothingElse) {
  const std::string hex = digest_hex(sum_of("a"));
  struct Case {
    std::string text;
    bool parses;
    const char* name;  // of the first line, when it parses
  };
  const Case cases[] = {
      {hex + "  BIG.000\n", true, "BIG.000"},
      {hex + " *BIG.000\n", true, "BIG.000"},
      {hex + "  BIG.000\r\n", true, "BIG.000"},
      {hex + "  BIG.000", true, "BIG.000"},
      {hex + "  B I\\G.000\n", true, "B I\\G.000"},  // not escaped: taken as it stands
      {"\\" + hex + "  A\\\\B.000\n", true, "A\\B.000"},
      {"\\" + hex + "  A\\nB.000\r\n", true, "A\nB.000"},
      {upper(hex) + "  BIG.000\n", true, "BIG.000"},
      {"", true, nullptr},
      {hex + " BIG.000\n", false, nullptr},
      {hex + "  \n", false, nullptr},
      {hex.substr(1) + "  BIG.000\n", false, nullptr},
      {hex + "x  BIG.000\n", false, nullptr},
      {"\\" + hex + "  A\\tB.000\n", false, nullptr},
      {"\\" + hex + "  AB.000\\\n", false, nullptr},
      {hex + "  BIG.000\n\n", false, nullptr},
      {hex + "  BIG.000\ngarbage\n", false, nullptr},
      {hex + "  \xFF\xFE.000\n", false, nullptr},  // no UTF-8, so no name of this system
      {"MZ\x90\x03 binary junk", false, nullptr},
  };
  for (const Case& c : cases) {
    const std::optional<std::vector<SumLine>> lines = parse_sum_lines(c.text);
    EXPECT_EQ(lines.has_value(), c.parses) << c.text;
    // Empty text parses to a list of no lines, so its case has no name and the checks of the first
    // line are passed over.
    if (lines && c.name != nullptr) {
      ASSERT_EQ(lines->size(), 1U) << c.text;
      EXPECT_EQ(lines->front().name, c.name);
      EXPECT_EQ(lines->front().digest, sum_of("a"));
    }
  }
  // The size limit, on a text of valid lines.
  const std::string line = hex + "  BIG.000\n";
  // Each line is 74 bytes: 64 digits, two spaces, a 7-character name and the line break. The loop
  // stops at the last whole line that fits, so one more valid line must pass the limit.
  std::string big;
  while (big.size() + line.size() <= kSumFileMaxSize) big += line;
  EXPECT_TRUE(parse_sum_lines(big));
  EXPECT_FALSE(parse_sum_lines(big + line));
}

TEST(SumSet, DataPartsInOrderThenRecoveryParts) {
  const Digest d = sum_of("a");
  using Names = std::vector<std::string>;
  struct Case {
    Names names;
    std::size_t parts;     // 0: damaged
    std::size_t recovery;
  };
  // Data parts must run from .000 without a gap or repeat, letter case aside. Recovery parts
  // follow them, numbered R01 to R64; these may have gaps and stand in any order, as R01, R64, R02
  // shows, but not repeat.
  const Case cases[] = {
      {{"BIG.000"}, 1, 0},
      {{"BIG.000", "big.001", "Big.002"}, 3, 0},
      {{"BIG.000", "BIG.001", "BIG.R01", "big.r64", "BIG.R02"}, 2, 3},
      {{}, 0, 0},
      {{"BIG.001"}, 0, 0},
      {{"BIG.000", "BIG.002"}, 0, 0},
      {{"BIG.000", "BIG.000"}, 0, 0},
      {{"BIG.000", "OTHER.001"}, 0, 0},
      {{"BIG.000", "BIG.ZIP"}, 0, 0},
      {{"BIG.R01", "BIG.000"}, 0, 0},
      {{"BIG.000", "BIG.R01", "BIG.001"}, 0, 0},
      {{"BIG.000", "BIG.R01", "BIG.R01"}, 0, 0},
      {{"BIG.000", "BIG.R00"}, 0, 0},
      {{"BIG.000", "BIG.R65"}, 0, 0},
      {{"BIG.000", "BIG.cfg"}, 0, 0},
  };
  for (const Case& c : cases) {
    std::vector<SumLine> lines;
    for (const std::string& name : c.names) lines.push_back(SumLine{name, d});
    const std::optional<SumSet> set = sum_set(lines, "BIG");
    std::string shown;
    for (const std::string& name : c.names) shown += name + " ";
    ASSERT_EQ(set.has_value(), c.parts > 0) << shown;
    if (!set) continue;
    EXPECT_EQ(set->parts.size(), c.parts) << shown;
    EXPECT_EQ(set->recovery.size(), c.recovery) << shown;
  }
  // 251 parts at most (.000 to .250); a blank of the base is a '0' in the parts' names.
  std::vector<SumLine> all;
  const SetLayout blank("MY FILE");
  // Counts one past the last part number, giving 252 lines that must be refused; dropping the last
  // leaves the 251 that are allowed.
  for (int n = 0; n <= kLastPartNumber + 1; ++n) all.push_back(SumLine{blank.part(n), d});
  EXPECT_FALSE(sum_set(all, "MY FILE"));
  all.pop_back();
  ASSERT_TRUE(sum_set(all, "MY FILE"));
  EXPECT_EQ(sum_set(all, "MY FILE")->parts.size(), 251U);
}

using SumFileReadTest = EngineTest;

// Runs a shell command in the current folder; its status.
int shell(const std::string& command) {
  return WEXITSTATUS(std::system(command.c_str()));
}

TEST_F(SumFileReadTest, ShaSumWritesTheSameTextAndChecksIt) {
  // Names with a backslash and line breaks, whose lines sha256sum escapes.
  const std::vector<std::string> names = {"A\\B.000", "A\\B\nX.001", "A\rB.002", "PLAIN.003"};
  std::vector<SumLine> lines;
  std::string listed;
  // The contents are 1000 to 1003 bytes long, so each file has a digest of its own and a line
  // paired with the wrong file would fail the check.
  for (std::size_t i = 0; i < names.size(); ++i) {
    const std::string bytes = pattern_bytes(1000 + i);
    dir.write(names[i], bytes);
    lines.push_back(SumLine{names[i], sum_of(bytes)});
  }
  dir.write("SET.sum", sum_file_text(lines));
  // With --strict, sha256sum also fails on a badly formed line, which it would otherwise only warn
  // about.
  EXPECT_EQ(shell("sha256sum --strict -c SET.sum >/dev/null 2>&1"), 0);
  // Byte for byte what sha256sum itself writes for the same files.
  ASSERT_EQ(shell("sha256sum 'A\\B.000' \"$(printf 'A\\\\B\\nX.001')\" \"$(printf 'A\\rB.002')\""
                  " PLAIN.003 > theirs"),
            0);
  EXPECT_EQ(dir.read("theirs"), dir.read("SET.sum"));
  // A changed byte is what sha256sum finds too.
  dir.write("PLAIN.003", pattern_bytes(1002));
  EXPECT_NE(shell("sha256sum --strict -c SET.sum >/dev/null 2>&1"), 0);
}

TEST_F(SumFileReadTest, FoundIgnoringCaseReadOnceDamagedWhenUnreadable) {
  EXPECT_EQ(read_sum_file("BIG").state, SumState::kNone);
  const std::string text = sum_file_text({{"BIG.000", sum_of("0")}, {"BIG.001", sum_of("1")}});
  dir.write("big.SUM", text);
  SumFileRead read = read_sum_file("BIG");
  ASSERT_EQ(read.state, SumState::kRead);
  // The name given back is the base as asked for with .SUM added, not the spelling on disk, which
  // here is big.SUM.
  EXPECT_EQ(read.name, "BIG.SUM");
  ASSERT_EQ(read.set.parts.size(), 2U);
  EXPECT_EQ(read.set.parts[1], sum_of("1"));
  // Damaged: too large, garbage, a folder, a link out of the folder.
  std::string huge = text;
  huge.resize(kSumFileMaxSize + 1, '\n');
  dir.write("big.SUM", huge);
  EXPECT_EQ(read_sum_file("BIG").state, SumState::kDamaged);
  dir.write("big.SUM", "garbage\n");
  EXPECT_EQ(read_sum_file("BIG").state, SumState::kDamaged);
  // The old file has to go first: big.SUM and BIG.sum are the same name when case is ignored, and
  // the folder must be the only match.
  fs::remove("big.SUM");
  fs::create_directory("BIG.sum");
  EXPECT_EQ(read_sum_file("BIG").state, SumState::kDamaged);
  fs::remove("BIG.sum");
  fs::create_directory("sub");
  dir.write("outside.sum", text);
  // A link's target is resolved from the link's own folder, so this reaches outside.sum one level
  // up. That file's text is valid, as the copy read below shows, so the refusal is due to the link
  // and not the contents.
  fs::create_symlink("../outside.sum", "sub/BIG.sum");
  EXPECT_EQ(read_sum_file("sub/BIG").state, SumState::kDamaged);
  fs::remove("sub/BIG.sum");
  fs::copy_file("outside.sum", "sub/Big.Sum");
  EXPECT_EQ(read_sum_file("sub/BIG").state, SumState::kRead);
  EXPECT_EQ(read_sum_file("sub/BIG").name, "sub/BIG.SUM");
}

}  // namespace
}  // namespace zolt::testing
