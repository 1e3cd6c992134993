// The real binary at both ends of a pipe: a split that reads its source from
// standard input, and a merge that writes the join to standard output, with
// tar on the other side.
#include <gtest/gtest.h>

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

using testing::listing;
using Pipes = ZoltBinaryTest;

// `script` run by sh in `d` with $Z the program; standard error in `err`.
ProcessResult sh_in(const fs::path& d, const std::string& script, std::string* err = nullptr) {
  ProcessOptions o;
  o.cwd = d;
  const fs::path err_file = d.parent_path() / (d.filename().string() + ".err");
  o.stderr_path = err_file.string();
  ProcessResult r = run_process({"sh", "-c", "Z=\"$0\"; " + script, zolt_binary()}, o);
  if (err != nullptr) *err = read_file(err_file);
  fs::remove(err_file);
  return r;
}

// A folder to carry: two files of their own bytes, one in a subfolder.
void make_tree(const fs::path& top) {
  fs::create_directories(top / "sub");
  write_file(top / "a.bin", pattern_bytes(2'300'000, 7));
  write_file(top / "sub" / "b.txt", pattern_bytes(12'345, 8));
}

// tar c DIR | zolt /s - 1M --name=D.TAR --recovery=1, then zolt /m D
// --output=- | tar x elsewhere gives DIR back; the set is byte for byte the
// one a split of the same bytes from a file writes.
TEST_F(Pipes, ATarStreamSplitAndJoinedBackThroughPipes) {
  testing::TempDir dir;
  const fs::path& d = dir.path();
  fs::create_directories(d / "from");
  fs::create_directories(d / "set");
  fs::create_directories(d / "to");
  fs::create_directories(d / "file");
  make_tree(d / "from" / "DIR");
  std::string err;
  const ProcessResult split =
      sh_in(d, "tar cf - -C from DIR | (cd set && \"$Z\" /s - 1M --name=D.TAR --recovery=1)", &err);
  ASSERT_EQ(split.status, 0) << split.output << err;
  EXPECT_EQ(err, "");
  EXPECT_NE(split.output.find("File Selected: D.TAR"), std::string::npos) << split.output;
  const std::vector<std::string> set{"D.000", "D.001", "D.002", "D.R01",
                                    "D.cfg", "D.lck", "D.sum"};
  EXPECT_EQ(listing(d / "set"), set);
  EXPECT_EQ(read_file(d / "set" / "D.cfg"), testing::control_bytes("D.TAR", 2));

  // The same bytes from a file give the same files.
  ASSERT_EQ(sh_in(d,
                  "tar cf file/D.TAR -C from DIR && cd file && \"$Z\" /s D.TAR 1M "
                  "--recovery=1 >/dev/null")
                .status,
            0);
  for (const std::string& name : set) {
    EXPECT_EQ(read_file(d / "set" / name), read_file(d / "file" / name)) << name;
  }

  const ProcessResult join = sh_in(d, "(cd set && \"$Z\" /m D --output=-) | tar xf - -C to", &err);
  EXPECT_EQ(join.status, 0) << join.output << err;
  EXPECT_EQ(join.output, "") << "every line goes to standard error";
  EXPECT_NE(err.find("Work Done!..."), std::string::npos) << err;
  EXPECT_EQ(read_file(d / "to/DIR/a.bin"), read_file(d / "from/DIR/a.bin"));
  EXPECT_EQ(read_file(d / "to/DIR/sub/b.txt"), read_file(d / "from/DIR/sub/b.txt"));
  EXPECT_EQ(listing(d / "set"), set) << "the merge onto a stream writes no file";
}

// Parts changed or lost since the split: with no recovery part the stream
// stops at the first, holding the parts before it and no byte of it (a
// part missing stops it before any byte at all); with one, a lost part is
// rebuilt into the stream, proven first; beyond the recovery parts the
// stream stops at the part that cannot be rebuilt.
TEST_F(Pipes, PartsChangedOrLostOnTheWayToTheStream) {
  const std::string bytes = pattern_bytes(3500, 3);
  const auto flip = [](const fs::path& part) {
    std::string b = read_file(part);
    b[500] = static_cast<char>(b[500] ^ 1);
    write_file(part, b);
  };
  const struct {
    const char* what;
    const char* recovery;  // the split's option, or ""
    std::function<void(const fs::path&)> damage;
    std::string status;
    std::size_t streamed;  // the bytes of the join on standard output
    std::vector<std::string> err_has;
  } cases[] = {
      {"a changed part, no recovery part",
       "",
       [&](const fs::path& d) { flip(d / "B.001"); },
       "255\n",
       1000,
       {"Je Ne Peux PAS Recoller Le Fichier B.001...",
        "B.001: its SHA-256 differs from its line in B.SUM (changed since the split; no byte of "
        "it written)"}},
      {"a missing part, no recovery part",
       "",
       [](const fs::path& d) { fs::remove(d / "B.002"); },
       "255\n",
       0,
       {"B.002"}},
      {"a changed part rebuilt",
       "--recovery=1",
       [&](const fs::path& d) { flip(d / "B.001"); },
       "0\n",
       3500,
       {"B.001 Rebuilt From The Recovery Parts...", "Work Done!..."}},
      {"a missing part rebuilt",
       "--recovery=1",
       [](const fs::path& d) { fs::remove(d / "B.003"); },
       "0\n",
       3500,
       {"B.003 Rebuilt From The Recovery Parts..."}},
      {"a part rebuilt without the sum file",
       "--recovery=1",
       [&](const fs::path& d) {
         fs::remove(d / "B.sum");
         flip(d / "B.000");
       },
       "0\n",
       3500,
       {"B.000 Rebuilt From The Recovery Parts..."}},
      {"more lost than recovery parts",
       "--recovery=1",
       [&](const fs::path& d) {
         flip(d / "B.001");
         fs::remove(d / "B.002");
       },
       "255\n",
       1000,
       {"B.001 Cannot Be Rebuilt: 1 More Recovery Part Would Be Needed..."}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    testing::TempDir dir;
    const fs::path& d = dir.path();
    write_file(d / "B.BIN", bytes);
    ASSERT_EQ(sh_in(d, std::string("\"$Z\" /s B.BIN 1000 ") + c.recovery + " >/dev/null").status,
              0);
    fs::remove(d / "B.BIN");
    c.damage(d);
    std::string err;
    sh_in(d, "\"$Z\" /m B --output=- >joined; echo $? >status", &err);
    EXPECT_EQ(read_file(d / "status"), c.status) << err;
    EXPECT_EQ(read_file(d / "joined"), bytes.substr(0, c.streamed));
    for (const std::string& part : c.err_has) {
      EXPECT_NE(err.find(part), std::string::npos) << err;
    }
  }
}

// The pipes' own refusals and stops.
TEST_F(Pipes, RefusalsAndStopsOfThePipes) {
  const struct {
    const char* what;
    std::string script;
    std::string status;
    std::string err_has;
    std::vector<std::string> files;  // in the folder afterwards, besides `status`
  } cases[] = {
      {"standard input split without its name",
       "echo data | \"$Z\" /s - 1M >/dev/null; echo $? >status",
       "3\n",
       "/s - Reads Standard Input: Give The Name To Store With --name=NAME...\n",
       {}},
      {"a name too long to store",
       "echo data | \"$Z\" /s - 1M --name=sub/ABCDEFGHIJKLMNOP.BIN "
       ">/dev/null; echo $? >status",
       "3\n",
       "The File Name Is Too Long (19 Characters At Most)...\n",
       {}},
      {"--output=- for the desk",
       "\"$Z\" --output=- >/dev/null; echo $? >status",
       "3\n",
       "--output=- Goes With /m Only (See zolt --help)...\n",
       {}},
      // script(1) runs the program on a terminal of its own.
      {"a terminal on standard input",
       "script -qec \"'$Z' /s - 1M --name=X.BIN\" /dev/null </dev/null >&2; echo $? >status",
       "3\n",
       "/s - Reads Standard Input, Which Is A Terminal Here: Give It A Pipe Or A File...",
       {}},
      {"a terminal on standard output",
       "script -qec \"'$Z' /m X --output=-\" /dev/null </dev/null >&2; echo $? >status",
       "3\n",
       "--output=- Writes The Join To Standard Output, Which Is A Terminal Here: Give It A Pipe...",
       {}},
      {"a stream that needs more than 251 parts",
       "head -c 1000 /dev/zero | \"$Z\" /s - 3 --name=Z.BIN >/dev/null; echo $? >status", "255\n",
       "Out Of Handles (251)\nZ.BIN: the smallest size that fits it in 251 parts is 4\n",
       [] {
         std::vector<std::string> names;
         for (int n = 0; n <= 250; ++n) names.push_back(testing::part_name("Z", n));
         names.emplace_back("Z.cfg");
         names.emplace_back("Z.lck");
         return names;
       }()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    testing::TempDir dir;
    std::string err;
    sh_in(dir.path(), c.script, &err);
    EXPECT_EQ(read_file(dir.path() / "status"), c.status) << err;
    EXPECT_NE(err.find(c.err_has), std::string::npos) << err;
    std::vector<std::string> files = c.files;
    files.emplace_back("status");
    std::sort(files.begin(), files.end());
    EXPECT_EQ(listing(dir.path()), files);
  }
}

}  // namespace
}  // namespace zolt::e2e
