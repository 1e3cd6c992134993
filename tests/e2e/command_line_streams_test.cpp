// The real binary from the command line with standard input from /dev/null
// and both output streams as files: its status, what each stream holds and
// the files it leaves, for each way a command-line run ends.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "e2e/e2e_support.h"
#include "support/test_devices.h"

namespace zolt::e2e {
namespace {

namespace fs = std::filesystem;

constexpr const char* kLoading = "Loading ZOLT... (/? For Help)";
constexpr const char* kFarewell = "Bye Et Merci D'Avoir Essayé ZOLT";
constexpr std::size_t kSourceSize = 2'500'000;
constexpr std::size_t kPartSize = 1'000'000;
const std::chrono::milliseconds kNoHang{60'000};
const std::string kSizeRange = "A split size is 3 to 4 100 000 000, or disk\n";

std::string control_bytes(const std::string& name, int last) {
  std::string bytes = name;
  bytes.resize(20, '\0');
  bytes.push_back(static_cast<char>(last));
  return bytes;
}

// The split's sum of a source cut at `size`, as the CRC line shows it (a
// signed 32-bit value): the first byte of each part after the first is left out.
std::string crc_line(const std::string& bytes, std::size_t size) {
  std::uint32_t sum = 0;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i == 0 || i % size != 0) sum += static_cast<unsigned char>(bytes[i]);
  }
  return "Work Done!... (CRC=" + std::to_string(static_cast<std::int32_t>(sum)) + ")";
}

std::string three_digits(int n) {
  const std::string digits = std::to_string(n);
  return std::string(3 - digits.size(), '0') + digits;
}

struct Case {
  const char* what;
  std::vector<std::string> args;
  std::function<void(const fs::path&)> prepare;
  int status;
  std::vector<std::string> stdout_has;
  std::vector<std::string> stdout_lacks;
  std::string stderr_is;  // exactly; a leading '~' means "contains"
  std::vector<std::string> files_made;
};

TEST(CommandLineStreams, StatusStreamsAndFilesOfEachEnd) {
  const std::string binary = zolt_binary();
  if (binary.empty()) GTEST_SKIP() << "ZOLT_BINARY is not set";
  const std::string source = pattern_bytes(kSourceSize, 3);
  const auto big = [&](const fs::path& d) { write_file(d / "BIG.ZIP", source); };
  const auto parts = [](const std::string& cfg) {
    return [cfg](const fs::path& d) {
      write_file(d / "P.cfg", cfg);
      write_file(d / "P.000", "first ");
      write_file(d / "P.001", "second");
    };
  };
  std::vector<std::string> every_part{"S.cfg"};  // of 251 parts
  for (int n = 0; n <= 250; ++n) every_part.push_back("S." + three_digits(n));
  const Case cases[] = {
      {"split done",
       {"/s", "BIG.ZIP", std::to_string(kPartSize)},
       big,
       0,
       {kLoading, "\nFile Selected: BIG.ZIP\n", "\nFile Number 0 In Progress... (Whith CRC)\n",
        "\nFile Number 2 In Progress... (Whith CRC)\n", "\n" + crc_line(source, kPartSize) + "\n",
        kFarewell},
       {"File Number 3"},
       "",
       {"BIG.000", "BIG.001", "BIG.002", "BIG.cfg", "BIG.sum"}},
      {"split done without sums",
       {"/s", "BIG.ZIP", std::to_string(kPartSize), "--no-sums"},
       big,
       0,
       {kLoading, "\n" + crc_line(source, kPartSize) + "\n", kFarewell},
       {},
       "",
       {"BIG.000", "BIG.001", "BIG.002", "BIG.cfg"}},
      {"split of a missing file",
       {"/s", "NOPE.ZIP", "disk"},
       [](const fs::path&) {},
       4,
       {kLoading, "\nFile Selected: NOPE.ZIP\n", kFarewell},
       {"Work Done", "Not Exists"},
       "NOPE.ZIP Not Exists...\n",
       {}},
      {"split of its own part",
       {"/s", "BIG.001", "disk"},
       [](const fs::path& d) { write_file(d / "BIG.001", "part"); },
       4,
       {kLoading, "\nFile Selected: BIG.001\n", kFarewell},
       {"Work Done"},
       "BIG.001 Is A Part Or The CFG Of This Split: Refused...\n",
       {}},
      {"split of a folder",
       {"/s", "DIR.ZIP", "disk"},
       [](const fs::path& d) { fs::create_directory(d / "DIR.ZIP"); },
       4,
       {kLoading, "\nFile Selected: DIR.ZIP\n", kFarewell},
       {"Work Done"},
       "DIR.ZIP Not Exists...\n",
       {}},
      {"split of a name without a base",
       {"/s", ".hid", "disk"},
       [](const fs::path& d) { write_file(d / ".hid", "hidden"); },
       4,
       {kLoading, "\nFile Selected: .hid\n", kFarewell},
       {"Work Done"},
       ".hid Has No Base Name: Refused...\n",
       {}},
      {"split of a device",
       {"/s", "/dev/zero", "100"},
       [](const fs::path&) {},
       4,
       {kLoading, "\nFile Selected: /dev/zero\n", kFarewell},
       {"Work Done"},
       "/dev/zero Not Exists...\n",
       {}},
      {"split at a size above the range",
       {"/s", "BIG.ZIP", "4100000001"},
       big,
       255,
       {kLoading},
       {"Work Done", kFarewell},
       "4100000001: File Split Size Is Invalid (Over/UnderFlow..).\n" + kSizeRange,
       {}},
      {"split at size 2",
       {"/s", "BIG.ZIP", "2"},
       big,
       255,
       {kLoading},
       {"Work Done", kFarewell, "Invalid"},
       "2: File Split Size Is Invalid (Over/UnderFlow..).\n" + kSizeRange,
       {}},
      {"split of a file that says 0 bytes and gives some",
       {"/s", "/proc/self/status", "100"},
       [](const fs::path&) {},
       4,
       {kLoading, "\nFile Selected: /proc/self/status\n", kFarewell},
       {"Work Done"},
       "/proc/self/status Not Exists...\n/proc/self/status: its size is 0, yet it gives bytes "
       "when read: not a plain file\n",
       {}},
      {"split with a FIFO under a part's name",
       {"/s", "BIG.ZIP", std::to_string(kPartSize)},
       [&](const fs::path& d) {
         big(d);
         ASSERT_EQ(::mkfifo((d / "BIG.001").c_str(), 0600), 0);
       },
       255,
       {kLoading},
       {"Work Done", kFarewell},
       "~Le Fichier BIG.001 Ne Peut PAS Etre Créé...\nSoit Votre Disque Est Plein,\n"
       "Soit Votre Disque Est Protegé (Plus Rare...),\n"
       "Soit Votre Disque Est Mort... (Toutes Mes Condoléences...)\n"
       "BIG.001: a FIFO stands under this name, which the split never removes\n",
       {}},
      {"split into more than 251 parts",
       {"/s", "S.BIN", "3"},
       [](const fs::path& d) { write_file(d / "S.BIN", std::string(251 * 3 + 1, 's')); },
       255,
       {kLoading, "\nFile Number 250 In Progress... (Whith CRC)\n"},
       {"Work Done", kFarewell},
       "Out Of Handles (251)\nS.BIN: the smallest size that fits it in 251 parts is 4\n",
       every_part},
      {"merge done",
       {"/m", "P"},
       parts(control_bytes("OUT.BIN", 1)),
       0,
       {kLoading, "\nName Of The Splitted File: OUT.BIN , In 1 Part(s)\n", "\nFile Number 1 Of 1\n",
        "\nWork Done!...\n", kFarewell},
       {},
       "",
       {"OUT.BIN"}},
      {"merge from a missing control file",
       {"/m", "NOPE"},
       [](const fs::path&) {},
       4,
       {kLoading, kFarewell},
       {"Work Done"},
       "NOPE.CFG Not Exists...\n",
       {}},
      {"merge from a 20-byte control file",
       {"/m", "P"},
       parts(control_bytes("OUT.BIN", 1).substr(0, 20)),
       4,
       {kLoading, kFarewell},
       {"Work Done"},
       "P.CFG Is Not Complete (Split Not Finished?)...\n",
       {}},
      {"merge from a control file naming ../..",
       {"/m", "P"},
       parts(control_bytes("../..", 1)),
       4,
       {kLoading, kFarewell},
       {"Work Done"},
       "P.CFG Names A File Out Of This Directory: Refused...\n",
       {}},
      {"merge with a missing part",
       {"/m", "P"},
       parts(control_bytes("OUT.BIN", 2)),
       255,
       {kLoading},
       {"Work Done", kFarewell, "Hoooo"},
       "~Je Ne Peux PAS Trouver Le Fichier P.002 Ici...",
       {}},  // checked before anything is written
      {"--help",
       {"--help"},
       [](const fs::path&) {},
       0,
       {"Usage For Command Line Is:"},
       {kLoading},
       "",
       {}},
      {"--version", {"--version"}, [](const fs::path&) {}, 0, {"ZOLT 1.711\n"}, {kLoading}, "", {}},
      {"--help after a switch is a base name",
       {"/m", "--help"},
       [](const fs::path&) {},
       4,
       {kLoading, kFarewell},
       {"Usage"},
       "--help.CFG Not Exists...\n",
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testing::TempDir dir;
    c.prepare(dir.path());
    std::vector<fs::path> before;
    for (const auto& e : fs::directory_iterator(dir.path())) before.push_back(e.path());
    const fs::path err = dir.path().parent_path() / (dir.path().filename().string() + ".err");
    std::vector<std::string> argv{binary};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    ProcessOptions o;
    o.cwd = dir.path();
    o.timeout = kNoHang;
    o.stderr_path = err.string();
    const ProcessResult r = run_process(argv, o);
    const std::string error = read_file(err);
    fs::remove(err);
    ASSERT_FALSE(r.timed_out);
    EXPECT_EQ(r.status, c.status) << r.output << "\nstderr: " << error;
    for (const std::string& text : c.stdout_has) {
      EXPECT_NE(r.output.find(text), std::string::npos) << "wanted " << text << " in\n" << r.output;
    }
    for (const std::string& text : c.stdout_lacks) {
      EXPECT_EQ(r.output.find(text), std::string::npos) << "unwanted " << text << " in\n"
                                                        << r.output;
    }
    if (!c.stderr_is.empty() && c.stderr_is[0] == '~') {
      EXPECT_NE(error.find(c.stderr_is.substr(1)), std::string::npos) << error;
    } else {
      EXPECT_EQ(error, c.stderr_is);
    }
    std::size_t made = 0;
    for (const auto& e : fs::directory_iterator(dir.path())) {
      if (std::find(before.begin(), before.end(), e.path()) == before.end()) ++made;
    }
    EXPECT_EQ(made, c.files_made.size());
    for (const std::string& name : c.files_made) EXPECT_TRUE(fs::exists(dir.path() / name)) << name;
  }
}

}  // namespace
}  // namespace zolt::e2e
