// The split of a stream: a pipe read in order gives the very files a split
// of the same bytes from a file gives, at every part boundary, with and
// without recovery parts; the 252nd part stops it.
#include "engine/split_stream.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <thread>
#include <vector>

#include "engine/split.h"
#include "engine_fixture.h"
#include "recording_report.h"

namespace zolt::testing {
namespace {

// `bytes` through a pipe: the read end as a stream, the bytes written on a
// thread of their own, which ends with the pipe's write end closed.
class PipeSource {
 public:
  explicit PipeSource(const std::string& bytes) {
    int ends[2] = {-1, -1};
    EXPECT_EQ(::pipe(ends), 0);
    stream_ = Stream::from_descriptor(ends[0]);
    writer_ = std::thread([fd = ends[1], bytes] {
      for (std::size_t at = 0; at < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.data() + at, bytes.size() - at);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        at += static_cast<std::size_t>(n);
      }
      ::close(fd);
    });
  }
  ~PipeSource() { writer_.join(); }
  PipeSource(const PipeSource&) = delete;
  PipeSource& operator=(const PipeSource&) = delete;
  Stream& stream() { return stream_; }

 private:
  Stream stream_;
  std::thread writer_;
};

// Every file of the current folder but the source, with its bytes.
std::vector<std::pair<std::string, std::string>> files_here(const TempDir& here) {
  std::vector<std::pair<std::string, std::string>> files;
  for (const std::string& name : listing()) {
    if (name == "S.DAT") continue;
    files.emplace_back(name, here.read(name));
  }
  return files;
}

TEST(SplitStream, GivesTheFilesASplitOfAFileGives) {
  const struct {
    std::size_t size;
    int recovery;
  } cases[] = {{0, 0}, {1, 0}, {3, 0}, {4, 0}, {6, 0}, {7, 0}, {7, 2}, {300'000, 3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.size) + " bytes, " + std::to_string(c.recovery) + " recovery");
    const std::string bytes = pattern_bytes(c.size);
    const std::string size = c.size > 1000 ? "65536" : "3";
    SplitTuning tuning;
    tuning.recovery = c.recovery;
    std::vector<std::pair<std::string, std::string>> from_file;
    {
      TempDir here;
      here.write("S.DAT", bytes);
      RecordingReport report;
      ASSERT_EQ(split_file("S.DAT", size.c_str(), report, tuning).kind, OutcomeKind::kDone);
      from_file = files_here(here);
    }
    TempDir here;
    PipeSource pipe(bytes);
    RecordingReport report;
    const Outcome outcome = split_stream(pipe.stream(), "S.DAT", size.c_str(), report, tuning);
    ASSERT_EQ(outcome.kind, OutcomeKind::kDone);
    EXPECT_EQ(files_here(here), from_file);
    EXPECT_EQ(report.last_call().rfind("done: Work Done!... (CRC=", 0), 0U) << report.last_call();
    EXPECT_FALSE(report.out_of_order);
  }
}

// The bytes of a 252nd part stop the stream: the 251 parts stay with a
// control file ending in 251, no sum file, and the size that would have
// fitted the bytes read so far.
TEST(SplitStream, The252ndPartStopsIt) {
  TempDir here;
  PipeSource pipe(pattern_bytes(251 * 3 + 10));
  RecordingReport report;
  const Outcome outcome = split_stream(pipe.stream(), "Z.BIN", "3", report);
  ASSERT_EQ(outcome.kind, OutcomeKind::kFailed);
  EXPECT_EQ(outcome.failure->message, "Out Of Handles (251)");
  EXPECT_EQ(outcome.failure->reason, "Z.BIN: the smallest size that fits it in 251 parts is 4");
  EXPECT_EQ(here.read("Z.cfg").back(), '\xfb');
  EXPECT_TRUE(here.exists("Z.250"));
  EXPECT_FALSE(here.exists("Z.251"));
  EXPECT_FALSE(here.exists("Z.sum"));
}

// Refused before anything is written, as a split of a file is.
TEST(SplitStream, RefusalsWriteNothing) {
  const struct {
    const char* name;
    const char* size;
    bool refused;  // else failed
  } cases[] = {
      {"S.DAT", "100abc", false},
      {".hid", "3", true},
      {"S.000", "3", true},
      {"S.DAT", "3", true},  // another file's set stands
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + c.size);
    TempDir here;
    here.write("S.cfg", std::string("OTHER.DAT") + std::string(11, '\0') + '\0');
    here.write("S.000", "old");
    const auto before = listing();
    PipeSource pipe("some bytes");
    RecordingReport report;
    const Outcome outcome = split_stream(pipe.stream(), c.name, c.size, report);
    EXPECT_EQ(outcome.kind, c.refused ? OutcomeKind::kRefused : OutcomeKind::kFailed);
    EXPECT_EQ(listing(), before);
    EXPECT_EQ(here.read("S.000"), "old");
  }
}

}  // namespace
}  // namespace zolt::testing
