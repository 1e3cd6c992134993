// The real binary's split from the command line, judged by the files it
// leaves: a source given with a path, a disk that fills up during the copy,
// and the largest split size on a source of over 4 GB.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/e2e_support.h"
#include "support/test_devices.h"

namespace zolt::e2e {
namespace {

namespace fs = std::filesystem;

using SplitFiles = ZoltBinaryTest;

const std::chrono::milliseconds kNoHang{120'000};

// The control file of a split of `name`: the name in a 20-byte field, then
// the last part number when the split is complete.
std::string name_field(const std::string& name) {
  std::string bytes = name;
  bytes.resize(20, '\0');
  return bytes;
}

// Every file below `root`, by path relative to it, with its bytes.
using Files = std::map<std::string, std::string>;
Files tree(const fs::path& root) {
  Files files;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    const std::string name = fs::relative(e.path(), root).string();
    files[name] = e.is_directory() ? "<folder>" : read_file(e.path());
  }
  return files;
}

// The files below `root` are `expected`, byte for byte; a difference is told
// by name and size, not by the bytes.
void expect_files(const fs::path& root, const Files& expected) {
  const Files actual = tree(root);
  for (const auto& [name, bytes] : expected) {
    const auto found = actual.find(name);
    if (found == actual.end()) {
      ADD_FAILURE() << name << " is missing";
    } else if (found->second != bytes) {
      ADD_FAILURE() << name << " differs: " << found->second.size() << " bytes, wanted "
                    << bytes.size();
    }
  }
  for (const auto& [name, bytes] : actual) {
    if (expected.count(name) == 0)
      ADD_FAILURE() << name << " is left (" << bytes.size() << " bytes)";
  }
}

// Runs the binary in `cwd` with the arguments, standard error into its own
// string, standard input from /dev/null.
struct ZoltRun {
  ProcessResult result;
  std::string error;
};
ZoltRun run_zolt(const fs::path& cwd, const std::vector<std::string>& args) {
  const fs::path err = cwd.parent_path() / (cwd.filename().string() + ".err");
  std::vector<std::string> argv{zolt_binary()};
  argv.insert(argv.end(), args.begin(), args.end());
  ProcessOptions o;
  o.cwd = cwd;
  o.timeout = kNoHang;
  o.stderr_path = err.string();
  ZoltRun run{run_process(argv, o), read_file(err)};
  fs::remove(err);
  return run;
}

TEST_F(SplitFiles, SourceWithAPathIsSplitHereAndMergedBackHere) {
  testing::TempDir dir;
  const std::string source = pattern_bytes(1000, 11);
  fs::create_directory(dir.path() / "sub");
  write_file(dir.path() / "sub" / "B.DAT", source);

  const ZoltRun split = run_zolt(dir.path(), {"/s", "sub/B.DAT", "400"});
  ASSERT_FALSE(split.result.timed_out);
  EXPECT_EQ(split.result.status, 0) << split.result.output << split.error;
  EXPECT_EQ(split.error, "");
  const Files after_split{
      {"B.000", source.substr(0, 400)},
      {"B.001", source.substr(400, 400)},
      {"B.002", source.substr(800)},
      {"B.cfg", name_field("B.DAT") + '\2'},
      {"B.lck", ""},
      {"B.sum", sha256sum_lines({{"B.000", source.substr(0, 400)},
                                 {"B.001", source.substr(400, 400)},
                                 {"B.002", source.substr(800)}})},
      {"sub", "<folder>"},
      {"sub/B.DAT", source},
  };
  expect_files(dir.path(), after_split);

  const ZoltRun merge = run_zolt(dir.path(), {"/m", "B"});
  ASSERT_FALSE(merge.result.timed_out);
  EXPECT_EQ(merge.result.status, 0) << merge.result.output << merge.error;
  Files after_merge = after_split;
  after_merge["B.DAT"] = source;
  expect_files(dir.path(), after_merge);
}

// Runs `script` (a shell script given the folder to mount on and the binary
// as $1 and $2) in a private mount namespace; false when it could not mount
// there (it takes root), with the reason in `why`.
bool run_on_small_disk(const fs::path& dir, const std::string& script, std::string& why) {
  ProcessOptions o;
  o.cwd = dir;
  o.timeout = kNoHang;
  const fs::path disk = dir / "disk";
  fs::create_directory(disk);
  const ProcessResult r =
      run_process({"unshare", "-m", "sh", "-c", script, "sh", disk.string(), zolt_binary()}, o);
  why = r.output;
  EXPECT_FALSE(r.timed_out);
  if (!fs::exists(dir / "mounted")) return false;
  EXPECT_EQ(r.status, 0) << r.output;
  return true;
}

// Splits dir/A.DAT at `part_size` with `workers` workers on a tmpfs of size
// `disk` (as mount takes it: "2m"), which the source and the parts fill up,
// in a private mount namespace. What the split leaves is copied to dir/kept before the
// namespace, and its disk, are gone; its status, output and errors go to
// dir/split.status, .out and .err. False when it could not mount (it takes
// root), with the reason in `why`.
bool split_on_full_disk(const fs::path& dir, const char* disk, int workers, std::size_t part_size,
                        std::string& why) {
  fs::create_directory(dir / "kept");
  const std::string script = std::string("mount -t tmpfs -o size=") + disk +
                             " zolt-full \"$1\" || exit 1\n"
                             ": >mounted\n"
                             "cd \"$1\" && cp ../A.DAT . || exit 1\n"
                             "ZOLT_SPLIT_WORKERS=" +
                             std::to_string(workers) + " \"$2\" /s A.DAT " +
                             std::to_string(part_size) +
                             " </dev/null >../split.out 2>../split.err\n"
                             "echo $? >../split.status\n"
                             "cp A.* ../kept/\n";
  return run_on_small_disk(dir, script, why);
}

// A disk that fills up during the copy on one worker: the creation error
// names the part that could not be written, the control file keeps its 20
// bytes, and a merge of what is left refuses it. The disk is a small tmpfs in
// a private mount namespace, which takes root.
TEST_F(SplitFiles, FullDiskLeavesAnIncompleteControlFileThatTheMergeRefuses) {
  constexpr std::size_t kSource = 1'200'000;
  constexpr std::size_t kPart = 300'000;
  testing::TempDir dir;
  const fs::path kept = dir.path() / "kept";
  const std::string source = pattern_bytes(kSource, 5);
  write_file(dir.path() / "A.DAT", source);
  // On a 2 MiB disk: the source, then parts until the disk is full.
  std::string why;
  if (!split_on_full_disk(dir.path(), "2m", 1, kPart, why)) {
    GTEST_SKIP() << "no full-disk test: mounting a tmpfs in a private mount namespace "
                    "(unshare -m) needs root; it said: "
                 << why;
  }
  EXPECT_EQ(read_file(dir.path() / "split.status"), "255\n");
  const std::string error = read_file(dir.path() / "split.err");
  EXPECT_NE(error.find("Le Fichier A.002 Ne Peut PAS Etre Cr"), std::string::npos) << error;
  EXPECT_EQ(read_file(dir.path() / "split.out").find("Work Done"), std::string::npos);

  Files files = tree(kept);
  ASSERT_EQ(files.count("A.002"), 1U);
  const std::string short_part = files["A.002"];
  EXPECT_LT(short_part.size(), kPart);
  EXPECT_EQ(short_part, source.substr(2 * kPart, short_part.size()));
  const Files left{
      {"A.000", source.substr(0, kPart)},
      {"A.001", source.substr(kPart, kPart)},
      {"A.002", short_part},
      {"A.DAT", source},
      {"A.cfg", name_field("A.DAT")},
      {"A.lck", ""},
  };
  expect_files(kept, left);

  fs::remove(kept / "A.DAT");
  const ZoltRun merge = run_zolt(kept, {"/m", "A"});
  ASSERT_FALSE(merge.result.timed_out);
  EXPECT_EQ(merge.result.status, 4) << merge.result.output;
  EXPECT_EQ(merge.error, "A.CFG Is Not Complete (Split Not Finished?)...\n");
  files.erase("A.DAT");
  expect_files(kept, files);
}

// A disk that fills up while four workers write ten parts at once: the part
// named is the lowest that failed, it holds less than a part, every part
// below it is whole, none above it is left, and the control file keeps its
// 20 bytes.
TEST_F(SplitFiles, FullDiskWithFourWorkersNamesTheLowestFailedPart) {
  constexpr std::size_t kSource = 5'000'000;
  constexpr std::size_t kPart = 500'000;
  testing::TempDir dir;
  const fs::path kept = dir.path() / "kept";
  const std::string source = pattern_bytes(kSource, 9);
  write_file(dir.path() / "A.DAT", source);
  std::string why;
  if (!split_on_full_disk(dir.path(), "8m", 4, kPart, why)) {
    GTEST_SKIP() << "no full-disk test: mounting a tmpfs needs root; it said: " << why;
  }
  EXPECT_EQ(read_file(dir.path() / "split.status"), "255\n");
  const std::string error = read_file(dir.path() / "split.err");
  const std::string lead = "Le Fichier A.";
  const std::size_t at = error.find(lead);
  ASSERT_NE(at, std::string::npos) << error;
  const int named = std::stoi(error.substr(at + lead.size(), 3));
  Files expected{{"A.DAT", source}, {"A.cfg", name_field("A.DAT")}, {"A.lck", ""}};
  for (int n = 0; n < named; ++n) {
    char part[16];
    std::snprintf(part, sizeof part, "A.%03d", n);
    expected[part] = source.substr(kPart * static_cast<std::size_t>(n), kPart);
  }
  char failed[16];
  std::snprintf(failed, sizeof failed, "A.%03d", named);
  Files files = tree(kept);
  ASSERT_EQ(files.count(failed), 1U) << failed;
  const std::string short_part = files[failed];
  EXPECT_LT(short_part.size(), kPart);
  EXPECT_EQ(short_part, source.substr(kPart * static_cast<std::size_t>(named), short_part.size()));
  expected[failed] = short_part;
  expect_files(kept, expected);
}

// The largest split size on a sparse source just over 4.1 GB: one part of
// 4 100 000 000 bytes and the rest in a second. Marks on both sides of 2^31
// and of the part's end show that no byte is lost or moved across them.
TEST_F(SplitFiles, LargestSizeMakesAPartOf4100000000Bytes) {
  constexpr std::uint64_t kSize = 4'100'000'000;
  constexpr std::uint64_t kTail = 7;
  constexpr std::uint64_t kRoom = kSize + (std::uint64_t{256} << 20);
  testing::TempDir dir;
  const std::uint64_t free = fs::space(dir.path()).available;
  if (free < kRoom) {
    GTEST_SKIP() << "no room for a part of 4 100 000 000 bytes: " << free << " bytes free in "
                 << dir.path();
  }
  const std::map<std::uint64_t, char> marks{
      {0, 'a'},
      {(std::uint64_t{1} << 31) - 1, 'b'},
      {std::uint64_t{1} << 31, 'c'},
      {kSize - 1, 'd'},
      {kSize, 'e'},
      {kSize + kTail - 1, 'f'},
  };
  {
    std::ofstream out(dir.path() / "S.BIN", std::ios::binary);
    for (const auto& [at, byte] : marks) {
      out.seekp(static_cast<std::streamoff>(at));
      out.put(byte);
    }
  }
  ASSERT_EQ(fs::file_size(dir.path() / "S.BIN"), kSize + kTail);

  const ZoltRun split = run_zolt(dir.path(), {"/s", "S.BIN", "4100000000"});
  ASSERT_FALSE(split.result.timed_out);
  EXPECT_EQ(split.result.status, 0) << split.result.output << split.error;
  // Every mark but the carried 'e', the first byte of part 001.
  EXPECT_NE(split.result.output.find("Work Done!... (CRC=496)"), std::string::npos)
      << split.result.output;
  ASSERT_EQ(fs::file_size(dir.path() / "S.000"), kSize);
  EXPECT_EQ(read_file(dir.path() / "S.001"), std::string("e\0\0\0\0\0f", kTail));
  EXPECT_EQ(read_file(dir.path() / "S.cfg"), name_field("S.BIN") + '\1');
  EXPECT_FALSE(fs::exists(dir.path() / "S.002"));

  // Part 000 block by block against the source: zeros but for its marks.
  std::ifstream part(dir.path() / "S.000", std::ios::binary);
  constexpr std::size_t kBlock = std::size_t{1} << 20;
  std::vector<char> got(kBlock);
  std::vector<char> want(kBlock);
  for (std::uint64_t at = 0; at < kSize; at += kBlock) {
    const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(kBlock, kSize - at));
    part.read(got.data(), static_cast<std::streamsize>(n));
    ASSERT_EQ(static_cast<std::size_t>(part.gcount()), n) << "at " << at;
    std::fill(want.begin(), want.begin() + static_cast<std::ptrdiff_t>(n), '\0');
    for (auto m = marks.lower_bound(at); m != marks.end() && m->first < at + n; ++m) {
      want[static_cast<std::size_t>(m->first - at)] = m->second;
    }
    ASSERT_TRUE(std::equal(got.begin(), got.begin() + static_cast<std::ptrdiff_t>(n), want.begin()))
        << "part 000 differs in the block at " << at;
  }
}

// Under a limit on the address space, eight workers asked: from the lowest
// limit at which the program runs upward, each run ends whole (fewer
// workers) or with the memory stop (255, "Cannot allocate memory", a
// 20-byte control file), never with an abort; at least one of each.
TEST_F(SplitFiles, UnderAnAddressSpaceLimitTheSplitIsWholeOrStopsForMemory) {
  constexpr std::size_t kPart = 1'000'000;
  const std::string source = pattern_bytes(8 * kPart, 21);  // 8 parts, one a worker
  testing::TempDir dir;
  write_file(dir.path() / "BIG", source);
  // One line a limit: the limit, the status, the control file's size (or
  // "none"), the last line on standard error. Limits rise by 100 KiB from
  // the lowest at which the program runs at all (--version) until a split
  // is whole, then a few far above.
  const std::string script =
      "exec 2>/dev/null; ok=; for v in $(seq 1000 100 30000) 40000 80000; do\n"
      "  [ -n \"$ok\" ] && [ $v -lt 40000 ] && continue\n"
      "  (ulimit -v $v; \"$0\" --version >/dev/null 2>&1) || continue\n"
      "  rm -f BIG.[0-9]* BIG.cfg\n"
      "  (ulimit -v $v; ZOLT_SPLIT_WORKERS=8 \"$0\" /s BIG 1000000 </dev/null >/dev/null 2>err)\n"
      "  st=$?; [ $st = 0 ] && ok=1\n"
      "  echo \"$v $st $(stat -c %s BIG.cfg 2>/dev/null || echo none) $(tail -n 1 err)\"\n"
      "done\n";
  ProcessOptions o;
  o.cwd = dir.path();
  o.timeout = kNoHang;
  const ProcessResult r = run_process({"sh", "-c", script, zolt_binary()}, o);
  ASSERT_FALSE(r.timed_out);
  std::istringstream lines(r.output);
  int memory_stops = 0;
  int whole = 0;
  for (std::string line; std::getline(lines, line);) {
    SCOPED_TRACE(line);
    std::istringstream fields(line);
    std::string limit;
    int status = 0;
    std::string control;
    std::string last_error;
    fields >> limit >> status >> control;
    std::getline(fields >> std::ws, last_error);
    EXPECT_NE(status, 134);
    if (status == 0) {
      EXPECT_EQ(control, "21");
      ++whole;
    } else {
      EXPECT_EQ(status, 255);
      EXPECT_EQ(control, "20");
      EXPECT_EQ(last_error, "Cannot allocate memory");
      ++memory_stops;
    }
  }
  EXPECT_GE(memory_stops, 1) << r.output;
  EXPECT_GE(whole, 1) << r.output;
  std::string joined;
  for (int n = 0; n < 8; ++n) joined += read_file(dir.path() / ("BIG.00" + std::to_string(n)));
  EXPECT_TRUE(joined == source) << "the last split's parts differ from the source";
}

// Too few descriptors for the parts eight workers write at once: the memory
// stop, which names no part, and a 20-byte control file.
TEST_F(SplitFiles, PartsThatRunOutOfDescriptorsGetTheMemoryStop) {
  testing::TempDir dir;
  write_file(dir.path() / "BIG", pattern_bytes(8'000'000, 22));
  ProcessOptions o;
  o.cwd = dir.path();
  o.timeout = kNoHang;
  o.stderr_path = (dir.path() / "err").string();
  const ProcessResult r = run_process(
      {"sh", "-c", "ulimit -n 12; ZOLT_SPLIT_WORKERS=8 exec \"$0\" /s BIG 1000000 </dev/null",
       zolt_binary()},
      o);
  const std::string error = read_file(dir.path() / "err");
  EXPECT_EQ(r.status, 255) << error;
  EXPECT_NE(error.find("Je N'Ai PLUS Assez De Mémoire Ou De Fichiers Ouverts (Handles)..."),
            std::string::npos)
      << error;
  EXPECT_EQ(error.find("BIG.0"), std::string::npos) << error;
  EXPECT_EQ(error.substr(error.size() - 23), "Cannot allocate memory\n");
  EXPECT_EQ(read_file(dir.path() / "BIG.cfg"), name_field("BIG"));
}

}  // namespace
}  // namespace zolt::e2e
