// The real binary under `ulimit -v` and `ulimit -n`: the check, the repair,
// the rebuilding merge and a split with recovery parts each end with their
// result, as they give it unlimited, or with 255 and the memory stop; never
// with an abort, a file called missing or changed, or other bytes.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "e2e/e2e_support.h"
#include "support/split_recovery_set.h"
#include "support/test_devices.h"

namespace zolt::e2e {
namespace {

namespace fs = std::filesystem;

using MemoryStop = ZoltBinaryTest;

// Three parts of 1 MB: enough stripe groups that the coding passes start
// several threads, small enough that each run is quick.
constexpr const char* kPartSize = "1000000";
constexpr std::size_t kSourceBytes = 3'000'000;
constexpr const char* kMemoryStop = "Je N'Ai PLUS Assez De M\xC3\xA9moire";

std::map<std::string, std::string> folder_files(const fs::path& dir) {
  std::map<std::string, std::string> all;
  for (const auto& e : fs::directory_iterator(dir)) {
    all[e.path().filename().string()] = read_file(e.path());
  }
  return all;
}

// The names whose bytes differ between `a` and `b`, or that stand in one alone.
std::string differing(const std::map<std::string, std::string>& a,
                      const std::map<std::string, std::string>& b) {
  std::string names;
  for (const auto& [name, bytes] : a) {
    const auto other = b.find(name);
    if (other == b.end() || other->second != bytes) names += " " + name;
  }
  for (const auto& [name, bytes] : b) {
    if (a.count(name) == 0) names += " " + name;
  }
  return names;
}

void put_files(const fs::path& dir, const std::map<std::string, std::string>& files) {
  for (const auto& e : fs::directory_iterator(dir)) fs::remove_all(e.path());
  for (const auto& [name, bytes] : files) write_file(dir / name, bytes);
}

// One operation: the files it starts from (the split set less `removed`),
// its arguments, and its end without a limit: the status, and the split set
// less `gone_after`.
struct Operation {
  const char* what;
  std::vector<std::string> removed;
  std::vector<std::string> arguments;
  int status;
  std::vector<std::string> gone_after;
};

struct Ended {
  ProcessResult result;
  std::string errors;
  std::map<std::string, std::string> files;
};

// Runs `zolt arguments` in `dir` with `limit` ("" for none, else a ulimit
// switch and its value) set in the child alone.
Ended run_limited(const fs::path& dir, const std::vector<std::string>& arguments,
                  const std::string& limit) {
  std::vector<std::string> argv = {
      "/bin/sh", "-c",
      limit.empty() ? R"(exec "$0" "$@")" : "ulimit " + limit + R"( && exec "$0" "$@")",
      zolt_binary()};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  ProcessOptions options;
  options.cwd = dir;
  options.stderr_path = (dir.parent_path() / (dir.filename().string() + "-stderr")).string();
  Ended run;
  run.result = run_process(argv, options);
  run.errors = read_file(options.stderr_path);
  fs::remove(options.stderr_path);
  run.files = folder_files(dir);
  return run;
}

TEST_F(MemoryStop, EveryLimitGivesTheResultOrTheMemoryStop) {
  testing::TempDir temp;
  const fs::path dir = temp.path() / "set";
  fs::create_directories(dir);
  write_file(dir / "SRC.DAT", testing::random_bytes(kSourceBytes, 29));
  const Ended split = run_limited(dir, {"/s", "SRC.DAT", kPartSize, "--recovery=4"}, "");
  ASSERT_EQ(split.result.status, 0) << split.result.output << split.errors;
  const std::map<std::string, std::string> set = split.files;
  // The source, 3 parts, 4 recovery parts, the control, sum and lock files.
  ASSERT_EQ(set.size(), 11U);

  const std::vector<std::string> made = {"SRC.000", "SRC.001", "SRC.002", "SRC.R01", "SRC.R02",
                                         "SRC.R03", "SRC.R04", "SRC.cfg", "SRC.sum"};
  const std::vector<Operation> operations = {
      {"check", {"SRC.001"}, {"--check", "SRC"}, 6, {"SRC.001"}},
      {"repair", {"SRC.001"}, {"--repair", "SRC"}, 0, {}},
      {"rebuilding merge", {"SRC.001", "SRC.DAT"}, {"/m", "SRC"}, 0, {"SRC.001"}},
      {"split", made, {"/s", "SRC.DAT", kPartSize, "--recovery=4"}, 0, {}},
  };
  std::vector<std::string> limits;
  for (int kib = 16'000; kib <= 40'000; kib += 2'000) limits.push_back("-v " + std::to_string(kib));
  for (int descriptors = 4; descriptors <= 16; ++descriptors) {
    limits.push_back("-n " + std::to_string(descriptors));
  }
  // The limits the program must meet: those at which `zolt --version` runs.
  std::erase_if(limits, [&dir](const std::string& limit) {
    return run_limited(dir, {"--version"}, limit).result.status != 0;
  });
  for (const Operation& op : operations) {
    std::map<std::string, std::string> start = set;
    for (const std::string& name : op.removed) start.erase(name);
    put_files(dir, start);
    const Ended unlimited = run_limited(dir, op.arguments, "");
    std::map<std::string, std::string> after = set;
    for (const std::string& name : op.gone_after) after.erase(name);
    EXPECT_EQ(unlimited.result.status, op.status) << op.what << unlimited.errors;
    EXPECT_EQ(differing(unlimited.files, after), "") << op.what << ": not as the split made them";
    int stops = 0;
    int results = 0;
    for (const std::string& limit : limits) {
      put_files(dir, start);
      const Ended limited = run_limited(dir, op.arguments, limit);
      const std::string where = std::string(op.what) + " under ulimit " + limit;
      ASSERT_FALSE(limited.result.timed_out) << where;
      if (limited.errors.find(kMemoryStop) != std::string::npos) {
        ++stops;
        EXPECT_EQ(limited.result.status, 255) << where << "\n" << limited.errors;
        continue;
      }
      ++results;
      EXPECT_EQ(limited.result.status, unlimited.result.status) << where << "\n" << limited.errors;
      EXPECT_EQ(limited.result.output, unlimited.result.output) << where;
      EXPECT_EQ(limited.errors, unlimited.errors) << where;
      EXPECT_EQ(differing(limited.files, unlimited.files), "")
          << where << ": not as without a limit";
    }
    // The walk meets both ends: limits the operation cannot work under, and
    // limits it works under.
    EXPECT_GT(stops, 0) << op.what;
    EXPECT_GT(results, 0) << op.what;
  }
}

}  // namespace
}  // namespace zolt::e2e
