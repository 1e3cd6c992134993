// Fixture of the screen tests: scripted devices whose screen is kept at the
// last key wait (the desk is drawn over it right after), a temporary current
// directory, and helpers to run the split and merge on the desk as the
// command line does.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/pc/devices.h"
#include "platform/terminal/script_backend.h"
#include "support/file_sets.h"
#include "support/test_devices.h"
#include "ui/command_line.h"
#include "ui/merge_screen.h"
#include "ui/split_screen.h"

namespace zolt::testing {

// Keeps the screen as it was at each read that may wait for a key.
class WaitSnapshotBackend : public ScriptBackend {
 public:
  ReadResult read_input(std::string& out, std::uint64_t timeout_us) override {
    if (timeout_us > 0) {
      last_wait_ = devices().screen();
      waited_ = true;
    }
    return ScriptBackend::read_input(out, timeout_us);
  }
  bool waited() const { return waited_; }
  void forget_waits() { waited_ = false; }
  const Screen& last_wait() const { return last_wait_; }

 private:
  Screen last_wait_;
  bool waited_ = false;
};

// How long after the start of a run the closing key arrives: the key wait must wait for it.
inline constexpr std::uint64_t kClosingKeyAfterUs = 1'000'000;

inline constexpr std::uint64_t kKeyGapUs = 20'000;

class ScreenTest : public ::testing::Test {
 protected:
  void SetUp() override { restart(); }
  // Fresh devices (an ended input stays ended) and the program's start state.
  void restart() {
    auto backend = std::make_unique<WaitSnapshotBackend>();
    backend_ = backend.get();
    install_devices(std::move(backend));
  }
  void TearDown() override { uninstall_devices(); }

  WaitSnapshotBackend& backend() { return *backend_; }
  // Keys typed one by one, 20 ms apart, so that each prompt waits for them
  // (the prompts discard keys typed ahead).
  void type(const std::string& keys) {
    for (std::size_t i = 0; i < keys.size(); ++i) {
      backend_->input_at(backend_->now() + (i + 1) * kKeyGapUs, keys.substr(i, 1));
    }
  }
  // The key that ends the final wait, a second from now; forgets earlier waits.
  void closing_key() {
    closing_key_at_ = backend_->now() + kClosingKeyAfterUs;
    backend_->forget_waits();
    backend_->input_at(closing_key_at_, "x");
  }
  // The run waited for the closing key.
  bool waited_for_key() const { return backend_->waited() && backend_->now() >= closing_key_at_; }

  // Row `row` (from 1) of the screen at the last key wait, columns 1-80, as bytes.
  std::string wait_row(int row) const {
    std::string text;
    for (int x = 1; x <= kScreenColumns; ++x) {
      text.push_back(static_cast<char>(backend_->last_wait().at(x, row).ch));
    }
    return text;
  }
  std::uint8_t wait_attr(int column, int row) const {
    return backend_->last_wait().at(column, row).attr;
  }

  // The split of `name` at `size` from the command line; its exit status.
  std::optional<int> run_split(const std::string& name, const std::string& size) {
    CommandLine line;
    line.operation = Operation::kSplit;
    line.file = name;
    line.size = size;
    closing_key();
    return exit_status_of([&] { split(line); });
  }

  // The merge of base `base` from the command line (the join sent to
  // `output` when given); its exit status.
  std::optional<int> run_merge(const std::string& base, const std::string& output = "") {
    CommandLine line;
    line.operation = Operation::kMerge;
    line.base = base;
    line.output = output;
    closing_key();
    return exit_status_of([&] { merge(line); });
  }

  template <std::size_t N>
  static void set_field(char (&field)[N], const std::string& text) {
    ASSERT_LT(text.size(), N);
    std::memset(field, 0, N);
    std::memcpy(field, text.data(), text.size());
  }

  TempDir dir;

 private:
  WaitSnapshotBackend* backend_ = nullptr;
  std::uint64_t closing_key_at_ = 0;
};

// Text of a row starts with `prefix` at column `column`.
inline ::testing::AssertionResult row_has(const std::string& row, int column,
                                          const std::string& text) {
  const auto at = static_cast<std::size_t>(column - 1);
  if (row.compare(at, text.size(), text) == 0) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << "row is \"" << row << "\", wanted \"" << text << "\" at column " << column;
}

// An ASCII text as a whole row: blanks after it to column 80.
inline std::string padded(const std::string& text) {
  return text + std::string(text.size() < 80 ? 80 - text.size() : 0, ' ');
}

// n bytes of a simple pattern (i * 7 + 1).
inline std::string pattern_bytes(std::size_t n) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>(i * 7 + 1);
  return s;
}

}  // namespace zolt::testing
