// The set's witnesses through the real binary: a damaged, foreign or forged
// file beside a set made with --recovery=2 never turns the merge, the check
// or the repair against the set. For each damage: the merge gives the
// source, the check tells a set a repair can make whole (6), the repair
// leaves every file that was whole byte for byte as it was and ends 0, and
// the check then ends 0.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "e2e/e2e_support.h"
#include "engine/recovery_format.h"
#include "support/test_devices.h"

namespace zolt::e2e {
namespace {

namespace fs = std::filesystem;

using SetTrust = ZoltBinaryTest;

constexpr std::size_t kSource = 650'000;
constexpr const char* kPartSize = "100000";  // seven parts, the last short

struct ZoltResult {
  int status = -1;
  std::string out;
  std::string err;
};

ZoltResult zolt(const fs::path& dir, const std::vector<std::string>& args) {
  std::vector<std::string> argv{zolt_binary()};
  argv.insert(argv.end(), args.begin(), args.end());
  ProcessOptions o;
  o.cwd = dir;
  o.stderr_path = (dir.parent_path() / (dir.filename().string() + ".err")).string();
  const ProcessResult r = run_process(argv, o);
  ZoltResult run{r.status, r.output, read_file(o.stderr_path)};
  fs::remove(o.stderr_path);
  return run;
}

bool has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

std::map<std::string, std::string> files_of(const fs::path& dir) {
  std::map<std::string, std::string> all;
  for (const auto& e : fs::directory_iterator(dir)) {
    if (e.is_regular_file()) all[e.path().filename().string()] = read_file(e.path());
  }
  return all;
}

void flip_byte(const fs::path& file, std::size_t at) {
  std::string bytes = read_file(file);
  bytes[at] = static_cast<char>(bytes[at] ^ 0x01);
  write_file(file, bytes);
}

// One hex digit changed in the line of the sum file that names `name`.
void spoil_sum_line(const fs::path& dir, const std::string& name) {
  std::string sums = read_file(dir / "SRC.sum");
  const std::size_t at = sums.find("  " + name + "\n");
  ASSERT_NE(at, std::string::npos);
  const std::size_t line = sums.rfind('\n', at) == std::string::npos ? 0 : sums.rfind('\n', at) + 1;
  sums[line + 7] = sums[line + 7] == '0' ? '1' : '0';
  write_file(dir / "SRC.sum", sums);
}

// A set split from `source` under `stored` in `dir` (made afresh), the
// source then taken away.
void split_set(const fs::path& dir, const std::string& source, const std::string& stored,
               int recovery) {
  fs::remove_all(dir);
  fs::create_directories(dir);
  write_file(dir / stored, source);
  std::vector<std::string> args{"/s", stored, kPartSize};
  if (recovery > 0) args.push_back("--recovery=" + std::to_string(recovery));
  ASSERT_EQ(zolt(dir, args).status, 0);
  fs::remove(dir / stored);
}

// The merge gives the source (the output then removed).
void expect_merges(const fs::path& dir, const std::string& source) {
  const ZoltResult merged = zolt(dir, {"/m", "SRC"});
  EXPECT_EQ(merged.status, 0) << merged.out << merged.err;
  EXPECT_TRUE(fs::exists(dir / "SRC.DAT") && read_file(dir / "SRC.DAT") == source)
      << "the merge did not give the source back";
  fs::remove(dir / "SRC.DAT");
}

bool sums_pass(const fs::path& dir) {
  ProcessOptions o;
  o.cwd = dir;
  return run_process({"sha256sum", "--quiet", "-c", "SRC.sum"}, o).status == 0;
}

// The header of `file` with the SHA-256 of data part 1 changed and its CRC
// made anew: a forged header that passes.
void forge_header(const fs::path& file) {
  std::string bytes = read_file(file);
  const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
  ParsedHeader parsed = parse_recovery_header({data, bytes.size()});
  ASSERT_EQ(parsed.read, HeaderRead::kOk);
  parsed.header.part_sums[1][0] ^= 0x01;
  const std::vector<std::uint8_t> head = header_bytes(parsed.header);
  bytes.replace(0, head.size(), std::string(head.begin(), head.end()));
  write_file(file, bytes);
}

struct Damage {
  const char* what;
  // Done to the set in `set`; `other` holds a set of another source of the
  // same base, `renamed` one of the same bytes under another stored name.
  std::function<void(const fs::path& set, const fs::path& other, const fs::path& renamed)> make;
  std::vector<std::string> whole;  // files whole by the judgement after the damage
  std::string merge_says;          // a line the merge tells (empty: none looked for)
};

const std::vector<std::string> kDataParts{"SRC.000", "SRC.001", "SRC.002", "SRC.003",
                                          "SRC.004", "SRC.005", "SRC.006"};

std::vector<std::string> with(std::vector<std::string> names, std::vector<std::string> more) {
  names.insert(names.end(), more.begin(), more.end());
  return names;
}

TEST_F(SetTrust, NoSingleDamagedForeignOrForgedFileTurnsTheSetAgainstItself) {
  testing::TempDir root;
  const std::string source = pattern_bytes(kSource, 30);
  const std::string other_source = pattern_bytes(kSource, 31);
  const fs::path other = root.path() / "other";
  const fs::path renamed = root.path() / "renamed";
  split_set(other, other_source, "SRC.DAT", 2);
  split_set(renamed, source, "SRC.BIN", 2);
  const auto copy = [](const fs::path& from, const fs::path& to) {
    fs::copy_file(from, to, fs::copy_options::overwrite_existing);
  };
  const Damage damages[] = {
      {"a changed hex digit in a part's line of the sum file",
       [](const fs::path& s, const fs::path&, const fs::path&) { spoil_sum_line(s, "SRC.001"); },
       with(kDataParts, {"SRC.R01", "SRC.R02", "SRC.cfg"}), "SRC.SUM Is Damaged"},
      {"one extra line in the sum file",
       [](const fs::path& s, const fs::path&, const fs::path&) {
         const std::string sums = read_file(s / "SRC.sum");
         write_file(s / "SRC.sum", sums + sums.substr(0, sums.find('\n') + 1));
       },
       with(kDataParts, {"SRC.R01", "SRC.R02", "SRC.cfg"}), "SRC.SUM Is Damaged"},
      {"another split's sum file",
       [&](const fs::path& s, const fs::path& o, const fs::path&) {
         copy(o / "SRC.sum", s / "SRC.sum");
       },
       with(kDataParts, {"SRC.R01", "SRC.R02", "SRC.cfg"}), "SRC.SUM Is Not Of This Set"},
      {"another split's sum file and recovery part",
       [&](const fs::path& s, const fs::path& o, const fs::path&) {
         copy(o / "SRC.sum", s / "SRC.sum");
         copy(o / "SRC.R01", s / "SRC.R01");
       },
       with(kDataParts, {"SRC.R02", "SRC.cfg"}), "SRC.R01 Belongs To Another Set: Not Used..."},
      {"a recovery part of the same bytes under another stored name",
       [&](const fs::path& s, const fs::path&, const fs::path& r) {
         copy(r / "SRC.R01", s / "SRC.R01");
       },
       with(kDataParts, {"SRC.R02", "SRC.cfg"}), "SRC.R01 Belongs To Another Set: Not Used..."},
      {"a forged header (its CRC passes, one part's SHA-256 changed)",
       [](const fs::path& s, const fs::path&, const fs::path&) { forge_header(s / "SRC.R01"); },
       with(kDataParts, {"SRC.R02", "SRC.cfg"}), "SRC.R01 Belongs To Another Set: Not Used..."},
      {"a rotten CRC table in a recovery part",
       [](const fs::path& s, const fs::path&, const fs::path&) {
         flip_byte(s / "SRC.R01", 104 + 32 * 7 + 12);
       },
       with(kDataParts, {"SRC.R02", "SRC.cfg"}), ""},
      {"a rotten line of a recovery part in the sum file",
       [](const fs::path& s, const fs::path&, const fs::path&) { spoil_sum_line(s, "SRC.R01"); },
       with(kDataParts, {"SRC.R01", "SRC.R02", "SRC.cfg"}), ""},
      {"a flipped last byte of the control file",
       [](const fs::path& s, const fs::path&, const fs::path&) { flip_byte(s / "SRC.cfg", 20); },
       with(kDataParts, {"SRC.R01", "SRC.R02", "SRC.sum"}), "SRC.CFG Is Damaged"},
      {"a flipped byte of the name in the control file",
       [](const fs::path& s, const fs::path&, const fs::path&) { flip_byte(s / "SRC.cfg", 1); },
       with(kDataParts, {"SRC.R01", "SRC.R02", "SRC.sum"}), "SRC.CFG Is Damaged"},
  };
  for (const Damage& d : damages) {
    SCOPED_TRACE(d.what);
    const fs::path set = root.path() / "set";
    split_set(set, source, "SRC.DAT", 2);
    const auto made = files_of(set);
    d.make(set, other, renamed);
    const ZoltResult merged = zolt(set, {"/m", "SRC"});
    EXPECT_EQ(merged.status, 0) << merged.err;
    if (!d.merge_says.empty()) {
      EXPECT_TRUE(has(merged.err, d.merge_says)) << merged.err;
    }
    EXPECT_TRUE(fs::exists(set / "SRC.DAT") && read_file(set / "SRC.DAT") == source);
    fs::remove(set / "SRC.DAT");

    const ZoltResult checked = zolt(set, {"--check", "SRC"});
    EXPECT_EQ(checked.status, 6) << checked.out << checked.err;
    const auto before = files_of(set);
    const ZoltResult repaired = zolt(set, {"--repair", "SRC"});
    EXPECT_EQ(repaired.status, 0) << repaired.out << repaired.err;
    EXPECT_TRUE(has(repaired.out, "SRC: The Set Is Whole Again...")) << repaired.out;
    const auto after = files_of(set);
    for (const std::string& name : d.whole) {
      EXPECT_TRUE(after.count(name) == 1 && after.at(name) == before.at(name))
          << name << " was whole and changed";
    }
    // Made whole: every file of the set as the split wrote it.
    EXPECT_TRUE(after == made) << repaired.out;
    const ZoltResult again = zolt(set, {"--check", "SRC"});
    EXPECT_EQ(again.status, 0) << again.out << again.err;
    EXPECT_TRUE(sums_pass(set));
    expect_merges(set, source);
  }
}

// Without a sum file, recovery parts of another split under the set's names
// are named and never used: the whole set merges as any set without proof.
TEST_F(SetTrust, ForeignRecoveryPartsWithoutASumFileLeaveTheSetMergeable) {
  testing::TempDir root;
  const std::string source = pattern_bytes(kSource, 32);
  const fs::path other = root.path() / "other";
  split_set(other, pattern_bytes(kSource, 33), "SRC.DAT", 2);
  for (const std::vector<std::string>& foreign :
       {std::vector<std::string>{"SRC.R01"}, std::vector<std::string>{"SRC.R01", "SRC.R02"}}) {
    SCOPED_TRACE(foreign.size());
    const fs::path set = root.path() / "set";
    split_set(set, source, "SRC.DAT", 2);
    fs::remove(set / "SRC.sum");
    for (const std::string& name : foreign) {
      fs::copy_file(other / name, set / name, fs::copy_options::overwrite_existing);
    }
    const ZoltResult merged = zolt(set, {"/m", "SRC"});
    EXPECT_EQ(merged.status, 0) << merged.err;
    EXPECT_TRUE(has(merged.err, "SRC.R01 Belongs To Another Set: Not Used...")) << merged.err;
    EXPECT_TRUE(fs::exists(set / "SRC.DAT") && read_file(set / "SRC.DAT") == source);
  }
}

// Without recovery parts the sum file and the control file are the only
// witnesses: when they disagree the set is refused with a line naming both,
// and nothing advises removing either.
TEST_F(SetTrust, ASumFileAndAControlFileThatDisagreeAreBothNamed) {
  testing::TempDir root;
  const fs::path set = root.path() / "set";
  split_set(set, pattern_bytes(kSource, 34), "SRC.DAT", 0);
  flip_byte(set / "SRC.cfg", 20);
  const auto before = files_of(set);
  for (const char* operation : {"/m", "--check", "--repair"}) {
    SCOPED_TRACE(operation);
    const ZoltResult run = zolt(set, {operation, "SRC"});
    EXPECT_EQ(run.status, 4);
    EXPECT_TRUE(has(run.err, "SRC.SUM And SRC.cfg Disagree On The Count Of Parts: Refused..."))
        << run.err;
    EXPECT_FALSE(has(run.out + run.err, "remove")) << run.out << run.err;
    EXPECT_TRUE(files_of(set) == before);
  }
}

// A base with a folder judges the set as the folder itself does.
TEST_F(SetTrust, AFolderInTheBaseJudgesTheSetAlike) {
  testing::TempDir root;
  const std::string source = pattern_bytes(kSource, 35);
  const fs::path set = root.path() / "sub";
  split_set(set, source, "SRC.DAT", 2);
  const auto made = files_of(set);
  fs::remove(set / "SRC.003");
  const ZoltResult checked = zolt(root.path(), {"--check", "sub/SRC"});
  EXPECT_EQ(checked.status, 6) << checked.out << checked.err;
  EXPECT_FALSE(has(checked.out, "Belongs To Another Set")) << checked.out;
  const ZoltResult repaired = zolt(root.path(), {"--repair", "sub/SRC"});
  EXPECT_EQ(repaired.status, 0) << repaired.out << repaired.err;
  EXPECT_TRUE(files_of(set) == made);
  const ZoltResult merged = zolt(root.path(), {"/m", "sub/SRC"});
  EXPECT_EQ(merged.status, 0) << merged.err;
  EXPECT_TRUE(read_file(set / "SRC.DAT") == source);
}

// Files of the set are never a merge's output: a control file naming a
// recovery part or the lock file is refused, and the file stays.
TEST_F(SetTrust, ARecoveryPartOrTheLockFileIsNoOutput) {
  testing::TempDir root;
  const fs::path set = root.path() / "set";
  split_set(set, pattern_bytes(1000, 36), "SRC.DAT", 0);
  for (const char* output : {"SRC.R01", "src.r64", "SRC.lck"}) {
    SCOPED_TRACE(output);
    std::string control = read_file(set / "SRC.cfg");
    const std::string name(output);
    control.replace(0, 20, name + std::string(20 - name.size(), '\0'));
    write_file(set / "SRC.cfg", control);
    if (!fs::exists(set / output)) write_file(set / output, "mine");
    const std::string mine = read_file(set / output);
    const ZoltResult merged = zolt(set, {"/m", "SRC"});
    EXPECT_EQ(merged.status, 4);
    const bool lock = std::string(output) == "SRC.lck";
    EXPECT_TRUE(has(merged.err, std::string(output) + (lock ? " Is A Part Or The CFG: Refused..."
                                                            : " Is A Recovery Part Of The Parts: "
                                                              "Refused...")))
        << merged.err;
    EXPECT_EQ(read_file(set / output), mine);
  }
}

// The statuses and screens of a set not whole: the check ends 6 where the
// recovery parts suffice and 255 where they do not; a missing part beyond
// them is the not-found screen; without a sum file the bad-part block gives
// no changed sum as a cause; a whole last part beside missing full parts is
// whole.
TEST_F(SetTrust, StatusesAndScreensOfASetNotWhole) {
  testing::TempDir root;
  const fs::path set = root.path() / "set";
  split_set(set, pattern_bytes(kSource, 37), "SRC.DAT", 2);
  fs::remove(set / "SRC.001");
  EXPECT_EQ(zolt(set, {"--check", "SRC"}).status, 6);
  fs::remove(set / "SRC.003");
  fs::remove(set / "SRC.005");
  const ZoltResult checked = zolt(set, {"--check", "SRC"});
  EXPECT_EQ(checked.status, 255);
  EXPECT_TRUE(has(checked.out, "Not Rebuildable From 2 Recovery Part(s): 1 More Needed..."))
      << checked.out;
  const ZoltResult merged = zolt(set, {"/m", "SRC"});
  EXPECT_EQ(merged.status, 255);
  EXPECT_TRUE(has(merged.err, "Je Ne Peux PAS Trouver Le Fichier SRC.001 Ici...")) << merged.err;
  EXPECT_TRUE(has(merged.err, "SRC.001 Cannot Be Rebuilt: 1 More Recovery Part Would Be Needed"))
      << merged.err;

  split_set(set, pattern_bytes(kSource, 37), "SRC.DAT", 0);
  for (const char* part : {"SRC.000", "SRC.001", "SRC.002", "SRC.003", "SRC.004", "SRC.005"}) {
    fs::remove(set / part);
  }
  const ZoltResult lone = zolt(set, {"--check", "SRC"});
  EXPECT_EQ(lone.status, 255);
  EXPECT_TRUE(has(lone.out, "SRC.006 Is Whole...")) << lone.out;
  EXPECT_FALSE(has(lone.out, "Has Not The Size Of A Part")) << lone.out;

  // Whole data parts beside a recovery part not whole are never "Do NOT
  // Merge"; a control file that does not stand is named.
  split_set(set, pattern_bytes(kSource, 37), "SRC.DAT", 1);
  write_file(set / "SRC.R01", "not a recovery part any more");
  fs::remove(set / "SRC.cfg");
  const ZoltResult parts_whole = zolt(set, {"--check", "SRC"});
  EXPECT_TRUE(has(parts_whole.out, "The Parts Are Whole")) << parts_whole.out;
  EXPECT_TRUE(has(parts_whole.out, "SRC.CFG Not Exists...")) << parts_whole.out;
  EXPECT_FALSE(has(parts_whole.out, "Do NOT Merge")) << parts_whole.out;

  split_set(set, pattern_bytes(kSource, 37), "SRC.DAT", 0);
  fs::remove(set / "SRC.sum");
  write_file(set / "SRC.002", "short");
  const ZoltResult bad = zolt(set, {"/m", "SRC"});
  EXPECT_EQ(bad.status, 255);
  EXPECT_TRUE(has(bad.err, "Je Ne Peux PAS Recoller Le Fichier SRC.002...")) << bad.err;
  EXPECT_FALSE(has(bad.err, "Sa Somme")) << bad.err;
}

// A user's own file under the sum file's name is never removed or
// overwritten: a split with sums stops before writing anything, naming it;
// one without sums leaves it; a source of that name splits without sums.
TEST_F(SetTrust, AUsersOwnFileUnderTheSumFilesNameIsKept) {
  testing::TempDir root;
  const fs::path dir = root.path() / "notes";
  fs::create_directories(dir);
  write_file(dir / "NOTE.sum", "my notes\n");
  write_file(dir / "NOTE.DAT", pattern_bytes(10, 38));
  const ZoltResult plain = zolt(dir, {"/s", "NOTE.DAT", "3", "--no-sums"});
  EXPECT_EQ(plain.status, 0) << plain.out << plain.err;
  EXPECT_EQ(read_file(dir / "NOTE.sum"), "my notes\n");
  const auto before = files_of(dir);
  const ZoltResult summed = zolt(dir, {"/s", "NOTE.DAT", "3"});
  EXPECT_EQ(summed.status, 255);
  EXPECT_TRUE(has(summed.err, "Le Fichier NOTE.sum Ne Peut PAS Etre Cr")) << summed.err;
  EXPECT_TRUE(files_of(dir) == before);
  for (const char* made : {"NOTE.DAT", "NOTE.cfg", "NOTE.000", "NOTE.001", "NOTE.002", "NOTE.003"}) {
    fs::remove(dir / made);
  }
  const ZoltResult of_sum = zolt(dir, {"/s", "NOTE.sum", "3", "--no-sums"});
  EXPECT_EQ(of_sum.status, 0) << of_sum.out << of_sum.err;
  EXPECT_EQ(read_file(dir / "NOTE.sum"), "my notes\n");
  EXPECT_EQ(read_file(dir / "NOTE.000"), "my ");
}

}  // namespace
}  // namespace zolt::e2e
