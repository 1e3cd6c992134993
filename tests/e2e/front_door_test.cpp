// The command line as a new user meets it, through the real binary: long
// options anywhere and none ignored, sizes with suffixes, paths of any
// length before the names the formats limit, the join sent elsewhere, and
// every mistake refused before anything is written. Each case: the command
// line, its status, what standard error says, and every file in the folder
// afterwards.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "e2e/e2e_support.h"
#include "support/file_sets.h"
#include "support/test_devices.h"

namespace zolt::e2e {
namespace {

namespace fs = std::filesystem;

using testing::tree_names;
using FrontDoor = ZoltBinaryTest;

// Looked for in standard output, where it shows that a run went on to its normal end and did not
// merely return status 0.
constexpr const char* kFarewell = "Bye Et Merci D'Avoir Essayé ZOLT";
const std::string kSetFolder = "sets/of/a/folder/forty/characters/long/x";  // 40 characters
// sizeof counts the literal's closing NUL, so 41 means 40 characters. The literal stands here a
// second time; a change to the folder must be made in both places or the check no longer speaks
// for kSetFolder.
static_assert(sizeof "sets/of/a/folder/forty/characters/long/x" == 41);

// Standard error is kept apart from result.output, so a case can demand that it be empty or hold
// an exact message.
struct ZoltRun {
  ProcessResult result;
  std::string err;
};

// The program in `d` with `args`, standard input /dev/null; with `other_user`
// as an unprivileged user where this one is root.
ZoltRun zolt_in(const fs::path& d, const std::vector<std::string>& args, bool other_user = false) {
  std::vector<std::string> argv;
  // File modes do not stop root, so a permission case would succeed where it must be refused. When
  // the tests already run as an ordinary user, the program is started directly and the same modes
  // apply to it.
  if (other_user && ::geteuid() == 0) {
    argv = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
  }
  argv.push_back(zolt_binary());
  argv.insert(argv.end(), args.begin(), args.end());
  ProcessOptions o;
  o.cwd = d;
  // The capture lies beside `d`, not in it: /x/abc gives /x/abc.err. Inside, it would show up in
  // the file lists that the cases compare. `d` must not end in a slash, or its filename is empty.
  const fs::path err = d.parent_path() / (d.filename().string() + ".err");
  o.stderr_path = err.string();
  ZoltRun run{run_process(argv, o), ""};
  run.err = read_file(err);
  fs::remove(err);
  return run;
}

// A set of D.TAR (5 000 bytes at 1 000, one recovery part) split by the
// program itself in `folder`, the source then removed; its bytes.
std::string split_set_in(const fs::path& folder) {
  // Makes the whole chain of folders and accepts one that is already there, as when a case passes
  // its own temporary folder.
  fs::create_directories(folder);
  std::string bytes = pattern_bytes(5000, 41);
  write_file(folder / "D.TAR", bytes);
  // 5000 bytes at 1000 make five parts, D.000 to D.004, and --recovery=1 adds D.R01; set_names
  // lists the same result. The split runs inside `folder`, so the name it is given carries no
  // path.
  const ZoltRun split = zolt_in(folder, {"/s", "D.TAR", "1000", "--recovery=1"});
  // EXPECT and not ASSERT, because a fatal assertion cannot be used in a function that returns a
  // value. After a failed split the caller goes on and fails in its own checks too.
  EXPECT_EQ(split.result.status, 0) << split.result.output << split.err;
  // With the source gone, a D.TAR found later can only come from a join.
  fs::remove(folder / "D.TAR");
  return bytes;
}

// The names are in byte order, capitals before small letters, so D.R01 precedes D.cfg. Keep it so:
// one test compares this list with tree_names directly, without the sorting done by with_folders.
std::vector<std::string> set_names(const std::string& folder) {
  std::vector<std::string> names;
  for (const char* n :
       {"D.000", "D.001", "D.002", "D.003", "D.004", "D.R01", "D.cfg", "D.lck", "D.sum"}) {
    names.push_back(folder.empty() ? n : folder + "/" + n);
  }
  return names;
}

// `names` with the folders that hold them, sorted as tree_names gives them.
// The names and their folders; beside each control file a split made, the
// base's lock file it leaves in place.
std::vector<std::string> with_folders(const std::vector<std::string>& names) {
  std::vector<std::string> all = names;
  for (const std::string& name : names) {
    // Drops the four characters of ".cfg": F.cfg brings in F.lck. This is why the lists of the
    // cases can leave the lock file out.
    if (name.ends_with(".cfg")) all.push_back(name.substr(0, name.size() - 4) + ".lck");
    // Climbs until the parent is empty: out/D.TAR adds "out" and stops. Names must be relative,
    // since the parent of "/" is "/" again and the loop would not end.
    for (fs::path p = fs::path(name).parent_path(); !p.empty(); p = p.parent_path()) {
      all.push_back(p.string());
    }
  }
  std::sort(all.begin(), all.end());
  // unique drops only neighbours that are equal, so the sort must come first. Repeats are normal:
  // the parts of a set share their folders, and some cases name "out" as well as a file in it.
  all.erase(std::unique(all.begin(), all.end()), all.end());
  return all;
}

// Filled in by position, with trailing members left at their defaults. A case that needs
// other_user but no further check must therefore write nullptr for `also`.
struct Case {
  const char* what;
  // Called without a test, so it must hold something even when there is nothing to set up; calling
  // an empty std::function throws. `also` is tested first and may be null.
  std::function<void(const fs::path&)> prepare;
  std::vector<std::string> args;
  int status;
  std::vector<std::string> err_has;  // each a part of standard error ("" none: it is empty)
  std::vector<std::string> files;    // every file and folder afterwards, folders included
  std::function<void(const fs::path&)> also = nullptr;
  bool other_user = false;
};

std::string long_path_source() {
  return "a-folder-whose-name-alone-is-long/and-then-another-one/A.BIN";
}

void expect_case(const Case& c) {
  SCOPED_TRACE(c.what);
  testing::TempDir dir;
  // Lets the other user enter and write here, so that a refusal comes from the modes a case sets
  // itself and not from the temporary folder.
  fs::permissions(dir.path(), fs::perms::all);
  c.prepare(dir.path());
  const ZoltRun run = zolt_in(dir.path(), c.args, c.other_user);
  // A fatal failure returns from this function only; the loop in the test still goes on to the
  // next case.
  ASSERT_FALSE(run.result.timed_out);
  EXPECT_EQ(run.result.status, c.status) << run.result.output << run.err;
  for (const std::string& part : c.err_has) {
    // An empty string is found in every text, so searching for it would prove nothing. {""} is
    // read as a demand for silence on standard error instead.
    if (part.empty()) {
      EXPECT_EQ(run.err, "");
    } else {
      EXPECT_NE(run.err.find(part), std::string::npos) << run.err;
    }
  }
  // The whole tree is compared, not just the expected files, so a stray temporary file or a part
  // left by a refused command fails the case.
  EXPECT_EQ(tree_names(dir.path()), with_folders(c.files));
  if (c.also) c.also(dir.path());
}

// At "disk", 1440000 bytes a part, this makes two full parts and one of 120000 bytes: F.000 to
// F.002.
const auto kSource3M = [](const fs::path& d) {
  write_file(d / "F.BIN", pattern_bytes(3'000'000, 5));
};
const std::vector<std::string> kNothingWritten{"F.BIN"};

TEST_F(FrontDoor, LongOptionsAnywhereAndNoneIgnored) {
  // Refused lines end with status 3 and leave the folder as it was. In the "--x" case the word
  // after /s is taken as a file although it begins with dashes: its 20 bytes at 10 give "twenty
  // byt" and "es of data".
  const Case cases[] = {
      {"an unknown option",
       kSource3M,
       {"/s", "F.BIN", "disk", "--bogus"},
       3,
       {"--bogus: Unknown Option (See zolt --help)...\n"},
       kNothingWritten},
      {"a misspelt option",
       kSource3M,
       {"/s", "F.BIN", "disk", "--recover=2"},
       3,
       {"--recover=2: Unknown Option (See zolt --help)...\n"},
       kNothingWritten},
      {"--recovery with its count as the next word",
       kSource3M,
       {"/s", "F.BIN", "disk", "--recovery", "2"},
       0,
       {""},
       {"F.000", "F.001", "F.002", "F.BIN", "F.R01", "F.R02", "F.cfg", "F.sum"}},
      {"an option before the switch",
       kSource3M,
       {"--recovery=2", "/s", "F.BIN", "disk"},
       0,
       {""},
       {"F.000", "F.001", "F.002", "F.BIN", "F.R01", "F.R02", "F.cfg", "F.sum"}},
      {"an operand that looks like an option",
       [](const fs::path& d) { write_file(d / "--x", "twenty bytes of data"); },
       {"/s", "--x", "10"},
       0,
       {""},
       {"--x", "--x.000", "--x.001", "--x.cfg", "--x.sum"},
       [](const fs::path& d) { EXPECT_EQ(read_file(d / "--x.001"), "es of data"); }},
      {"--output with /s",
       kSource3M,
       {"/s", "F.BIN", "disk", "--output=x"},
       3,
       {"--output Does Not Go With /s (See zolt --help)...\n"},
       kNothingWritten},
      {"--no-sums with /m",
       [](const fs::path& d) { split_set_in(d); },
       {"/m", "D", "--no-sums"},
       3,
       {"--no-sums Does Not Go With /m (See zolt --help)...\n"},
       set_names("")},
      {"--help with more",
       kSource3M,
       {"--help", "/s", "F.BIN", "disk"},
       3,
       {"--help Stands Alone (See zolt --help)...\n"},
       kNothingWritten},
  };
  for (const Case& c : cases) expect_case(c);
}

TEST_F(FrontDoor, SizesWithSuffixesAndNothingElseAfterTheDigits) {
  const auto sizes = [](const std::vector<std::uintmax_t>& expected) {
    // The vector is copied into the check because the check runs long after this call has
    // returned; a reference would dangle.
    return [expected](const fs::path& d) {
      for (std::size_t n = 0; n < expected.size(); ++n) {
        // One digit is appended to "F.00", so this serves up to ten parts. It looks only at the
        // parts listed; that there are no more is left to the file list of the case.
        EXPECT_EQ(fs::file_size(d / ("F.00" + std::to_string(n))), expected[n]) << n;
      }
    };
  };
  const auto sparse_100m = [](const fs::path& d) {
    // The file is grown by resizing, which fills it with zeros without writing 100 MB of data. The
    // one byte past 100000000 shows that MB is decimal: at 1048576 bytes to the MB everything
    // would fit in one part.
    write_file(d / "F.BIN", "");
    fs::resize_file(d / "F.BIN", 100'000'001);
  };
  // Searched for as a part of the message, so the list of suffixes may go on after KB.
  const std::string not_whole = "after its digits a size takes nothing or one of k, K, KiB, KB";
  // k and MiB count in 1024s, MB and GB in 1000s. 1440k is 1474560 bytes, so 3000000 leaves 50880
  // for the third part; 1MiB leaves 902848. 4GB, 4000000000 bytes, is still under the limit of
  // 4100000000.
  const Case cases[] = {
      {"100MB",
       sparse_100m,
       {"/s", "F.BIN", "100MB", "--no-sums"},
       0,
       {""},
       {"F.000", "F.001", "F.BIN", "F.cfg"},
       sizes({100'000'000, 1})},
      {"1440k",
       kSource3M,
       {"/s", "F.BIN", "1440k"},
       0,
       {""},
       {"F.000", "F.001", "F.002", "F.BIN", "F.cfg", "F.sum"},
       sizes({1'474'560, 1'474'560, 50'880})},
      {"1MiB",
       kSource3M,
       {"/s", "F.BIN", "1MiB"},
       0,
       {""},
       {"F.000", "F.001", "F.002", "F.BIN", "F.cfg", "F.sum"},
       sizes({1'048'576, 1'048'576, 902'848})},
      {"4GB",
       kSource3M,
       {"/s", "F.BIN", "4GB"},
       0,
       {""},
       {"F.000", "F.BIN", "F.cfg", "F.sum"},
       sizes({3'000'000})},
      // 4 GiB is beyond the largest split size once the suffix is applied.
      {"4GiB",
       kSource3M,
       {"/s", "F.BIN", "4GiB"},
       255,
       {"4294967296: File Split Size Is Invalid (Over/UnderFlow..).\n",
        "A split size is 3 to 4 100 000 000, or disk\n"},
       kNothingWritten},
      {"100abc",
       kSource3M,
       {"/s", "F.BIN", "100abc"},
       255,
       {"100: File Split Size Is Invalid", "100abc: " + not_whole},
       kNothingWritten},
      {"1e6", kSource3M, {"/s", "F.BIN", "1e6"}, 255, {"1e6: " + not_whole}, kNothingWritten},
      {"5000,5",
       kSource3M,
       {"/s", "F.BIN", "5000,5"},
       255,
       {"5000,5: " + not_whole},
       kNothingWritten},
  };
  for (const Case& c : cases) expect_case(c);
}

TEST_F(FrontDoor, PathsOfAnyLengthBeforeTheNamesTheFormatLimits) {
  const std::string source = long_path_source();
  // Guards the point of the first case: a shorter folder name would leave it passing without
  // testing a long path.
  ASSERT_EQ(source.size(), 60U);
  const std::string bytes = pattern_bytes(2500, 9);
  const Case cases[] = {
      {"a source behind a long path",
       [&](const fs::path& d) {
         fs::create_directories((d / source).parent_path());
         write_file(d / source, bytes);
       },
       {"/s", source, "1000"},
       0,
       {""},
       {"A.000", "A.001", "A.002", "A.cfg", "A.sum", source},
       [&](const fs::path& d) {
         // The control file keeps the name without its folders. The 2 is the number of the last
         // part, not the count: 2500 bytes at 1000 give parts 0, 1 and 2.
         EXPECT_EQ(read_file(d / "A.cfg"), testing::control_bytes("A.BIN", 2));
       }},
      {"a stored name of 20 characters behind a path",
       [](const fs::path& d) {
         fs::create_directory(d / "sub");
         // Sixteen letters and ".BIN" make 20 characters, one over the limit. The folder is not
         // part of what is counted.
         write_file(d / "sub/ABCDEFGHIJKLMNOP.BIN", "x");
       },
       {"/s", "sub/ABCDEFGHIJKLMNOP.BIN", "1000"},
       3,
       {"The File Name Is Too Long (19 Characters At Most)...\n"},
       {"sub/ABCDEFGHIJKLMNOP.BIN"}},
  };
  for (const Case& c : cases) expect_case(c);
}

TEST_F(FrontDoor, TheJoinGoesBesideTheControlFileOrWhereOutputSendsIt) {
  const std::string f = kSetFolder;
  // Filled by the preparation of each case and read by its closing check, so it must outlive the
  // table and be captured by reference.
  std::string bytes;
  const auto set_there = [&](const fs::path& d) {
    bytes = split_set_in(d / f);
    // Made for each case, used or not, which is why the lists name either "out" or a file in it.
    fs::create_directory(d / "out");
  };
  const auto joined = [&](const std::string& name) {
    // `bytes` is still empty when the table is built, so a copy would compare with nothing; `name`
    // is a parameter that ends with the call, so it must be copied.
    return [&bytes, name](const fs::path& d) { EXPECT_EQ(read_file(d / name), bytes); };
  };
  std::vector<std::string> set = set_names(f);
  const auto plus = [&set](std::vector<std::string> more) {
    more.insert(more.end(), set.begin(), set.end());
    return more;
  };
  // The join onto "d.r01" is refused although the set's own file is D.R01: the letters' case does
  // not matter there. A refused command leaves the set complete and "out" empty.
  const Case cases[] = {
      {"beside the control file",
       set_there,
       {"/m", f + "/D"},
       0,
       {""},
       plus({f + "/D.TAR", "out"}),
       joined(f + "/D.TAR")},
      {"into a folder, under the stored name",
       set_there,
       {"/m", f + "/D", "--output=out"},
       0,
       {""},
       plus({"out/D.TAR"}),
       joined("out/D.TAR")},
      {"under a name of its own",
       set_there,
       {"--output", "out/MINE.TAR", "/m", f + "/D"},
       0,
       {""},
       plus({"out/MINE.TAR"}),
       joined("out/MINE.TAR")},
      {"onto a part of the set",
       set_there,
       {"/m", f + "/D", "--output=" + f + "/D.002"},
       4,
       {"D.002 Is A Part Or The CFG: Refused...\n"},
       plus({"out"})},
      {"onto its recovery part",
       set_there,
       {"/m", f + "/D", "--output=" + f + "/d.r01"},
       4,
       {"Is A Recovery Part Of The Parts: Refused...\n"},
       plus({"out"})},
      {"--check of the set behind its folder",
       set_there,
       {"--check", f + "/D"},
       0,
       {""},
       plus({"out"}),
       [](const fs::path&) {}},
      {"--repair of the set behind its folder, a part lost",
       [&](const fs::path& d) {
         set_there(d);
         // The list of this case still holds D.003, so the repair has to bring it back. Its
         // content is the 1000 bytes from offset 3000, part 3 at 1000 bytes a part.
         fs::remove(d / f / "D.003");
       },
       {"--repair", f + "/D"},
       0,
       {""},
       plus({"out"}),
       [&](const fs::path& d) { EXPECT_EQ(read_file(d / f / "D.003"), bytes.substr(3000, 1000)); }},
      {"a folder of the set that is not there",
       set_there,
       {"/m", "no/such/folder/D"},
       4,
       {"no/such/folder/: No such file or directory\n"},
       plus({"out"})},
      {"--check of a folder with no base after it",
       set_there,
       {"--check", f + "/"},
       2,
       {"You Must Give A File To Merge...\n"},
       plus({"out"})},
      {"/m of a folder with no base after it",
       set_there,
       {"/m", f + "/"},
       2,
       {"You Must Give A File To Merge...\n"},
       plus({"out"})},
      {"a base of 9 characters behind its folder",
       set_there,
       {"/m", f + "/DDDDDDDDD"},
       2,
       {"The Base Name Is Too Long (8 Characters At Most)...\n"},
       plus({"out"})},
  };
  for (const Case& c : cases) expect_case(c);
}

// A set on a folder nobody may write (as on read-only media) joins into the
// current folder.
TEST_F(FrontDoor, ASetOnAFolderNobodyWritesJoinsIntoTheCurrentFolder) {
  testing::TempDir dir;
  fs::permissions(dir.path(), fs::perms::all);
  const std::string bytes = split_set_in(dir.path() / "media");
  fs::create_directory(dir.path() / "here");
  fs::permissions(dir.path() / "here", fs::perms::all);
  // Done only after the split, which has to write here. Reading and entering stay open to
  // everybody, so the set can be read but no file can be created beside it.
  fs::permissions(dir.path() / "media", fs::perms::owner_read | fs::perms::owner_exec |
                                            fs::perms::group_read | fs::perms::group_exec |
                                            fs::perms::others_read | fs::perms::others_exec);
  // Without --output the join goes beside the control file, not into the folder the program runs
  // in, so this one must fail.
  const ZoltRun beside = zolt_in(dir.path() / "here", {"/m", "../media/D"}, true);
  EXPECT_EQ(beside.result.status, 255) << beside.err;
  EXPECT_NE(beside.err.find("D.TAR: Permission denied"), std::string::npos) << beside.err;
  const ZoltRun here = zolt_in(dir.path() / "here", {"/m", "../media/D", "--output=."}, true);
  EXPECT_EQ(here.result.status, 0) << here.result.output << here.err;
  EXPECT_NE(here.result.output.find(kFarewell), std::string::npos);
  EXPECT_EQ(read_file(dir.path() / "here/D.TAR"), bytes);
  // Write permission has to return before the temporary folder is cleared, since files cannot be
  // removed from a folder closed to writing.
  fs::permissions(dir.path() / "media", fs::perms::all);
  // Neither the failed join nor the successful one left anything beside the set.
  EXPECT_EQ(tree_names(dir.path() / "media"), set_names(""));
}

TEST_F(FrontDoor, MistakesAreRefusedBeforeAnythingIsWritten) {
  // 700000000 / 251 is a little over 2788844, so the size is rounded up: 251 parts of 2788845 hold
  // 700000095 bytes, while one byte less per part falls 156 short.
  const std::string fits = "BIG.BIN: the smallest size that fits it in 251 parts is 2788845\n";
  // At "disk" the big file would need 487 parts. The FIFO has no writer, so a program that opened
  // it for reading in the usual way would wait; the timeout check in expect_case would then fail
  // the case.
  const Case cases[] = {
      {"a source that needs more than 251 parts",
       [](const fs::path& d) {
         write_file(d / "BIG.BIN", "");
         fs::resize_file(d / "BIG.BIN", 700'000'000);
       },
       {"/s", "BIG.BIN", "disk"},
       255,
       {"Out Of Handles (251)\n" + fits},
       {"BIG.BIN"}},
      {"a folder as the source",
       [](const fs::path& d) { fs::create_directory(d / "DIR.BIN"); },
       {"/s", "DIR.BIN", "disk"},
       4,
       {"DIR.BIN Not Exists...\nDIR.BIN: a folder, not a file\n"},
       {"DIR.BIN"}},
      {"a device as the source",
       [](const fs::path&) {},
       {"/s", "/dev/null", "disk"},
       4,
       {"/dev/null Not Exists...\n/dev/null: a device, not a file\n"},
       {}},
      {"a FIFO as the source",
       [](const fs::path& d) { ASSERT_EQ(::mkfifo((d / "P.BIN").c_str(), 0644), 0); },
       {"/s", "P.BIN", "disk"},
       4,
       {"P.BIN Not Exists...\nP.BIN: a FIFO, not a file\n"},
       {"P.BIN"}},
      {"a source nobody may read",
       [](const fs::path& d) {
         write_file(d / "NO.BIN", "secret");
         // Mode 0200 gives nobody read permission, but root would read the file all the same;
         // hence other_user in this case.
         fs::permissions(d / "NO.BIN", fs::perms::owner_write);
       },
       {"/s", "NO.BIN", "disk"},
       4,
       {"NO.BIN Not Exists...\nNO.BIN: no permission to read it\n"},
       {"NO.BIN"},
       nullptr,
       true},
  };
  for (const Case& c : cases) expect_case(c);
}

// photos.2026.tar, then photos.2025.tar in the same folder: the base is
// photos for both. The second split is refused, nothing written, unless
// --replace; its sum file and control file then name its own parts only.
TEST_F(FrontDoor, ASplitOverTheSetOfAnotherFileNeedsReplace) {
  testing::TempDir dir;
  const fs::path& d = dir.path();
  write_file(d / "photos.2026.tar", pattern_bytes(5000, 1));
  write_file(d / "photos.2025.tar", pattern_bytes(3000, 2));
  ASSERT_EQ(zolt_in(d, {"/s", "photos.2026.tar", "1000"}).result.status, 0);
  // Taken after the first split, so the later comparison also catches a file added by the refused
  // one, not only a changed sum file.
  const std::vector<std::string> first = tree_names(d);
  const std::string first_sums = read_file(d / "photos.sum");

  const ZoltRun refused = zolt_in(d, {"/s", "photos.2025.tar", "1000"});
  EXPECT_EQ(refused.result.status, 4);
  EXPECT_EQ(refused.err,
            "photos.2025.tar: Set Of photos.2026.tar Here (--replace)...\n"
            "photos.cfg holds the set of photos.2026.tar; --replace splits over it\n");
  EXPECT_EQ(tree_names(d), first);
  EXPECT_EQ(read_file(d / "photos.sum"), first_sums);

  // The same file again, in other letters, is no other file's set.
  write_file(d / "PHOTOS.2026.TAR", read_file(d / "photos.2026.tar"));
  fs::remove(d / "photos.2026.tar");
  // Succeeds without --replace: the stored name is compared without regard to case.
  EXPECT_EQ(zolt_in(d, {"/s", "PHOTOS.2026.TAR", "1000"}).result.status, 0);

  const ZoltRun replaced = zolt_in(d, {"--replace", "/s", "photos.2025.tar", "1000"});
  EXPECT_EQ(replaced.result.status, 0) << replaced.err;
  EXPECT_EQ(read_file(d / "photos.cfg"), testing::control_bytes("photos.2025.tar", 2));
  // 3000 bytes at 1000 give three parts. photos.003 and photos.004 may still lie in the folder,
  // but sums for them would describe the other file's data.
  EXPECT_EQ(read_file(d / "photos.sum"),
            sha256sum_of(d, {"photos.000", "photos.001", "photos.002"}));
  EXPECT_TRUE(fs::exists(d / "photos.004")) << "a higher part of the earlier set stays";
}

}  // namespace
}  // namespace zolt::e2e
