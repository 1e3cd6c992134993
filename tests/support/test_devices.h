// Test support: the scripted devices installed for one test, a temporary
// current directory, and readers of the screen grid.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "platform/files/stream.h"
#include "platform/pc/devices.h"
#include "platform/terminal/script_backend.h"

namespace zolt::testing {

// Installs fresh scripted devices and resets the program-wide state.
// The backend stays owned by the devices; `backend()` reaches it.
class DevicesFixture : public ::testing::Test {
 protected:
  void SetUp() override { install(ScriptBackend::Options{}); }
  void TearDown() override;
  // Reinstalls with other options (headless, no keyboard, smaller display).
  void install(ScriptBackend::Options options);
  ScriptBackend& backend() { return *backend_; }
  Screen& screen() { return devices().screen(); }

 private:
  ScriptBackend* backend_ = nullptr;
};

// A fresh temporary directory made the current directory; the previous one is
// restored and the directory removed on destruction.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  void write(const std::string& name, const std::string& bytes) const;
  std::string read(const std::string& name) const;
  bool exists(const std::string& name) const;

 private:
  std::filesystem::path path_;
  std::filesystem::path previous_;
};

// Row `row` (from 1) of the grid, columns from..to, as UTF-8 glyphs.
std::string row_text(int row, int from_column = 1, int to_column = kScreenColumns);
std::uint8_t char_at(int column, int row);
std::uint8_t attr_at(int column, int row);

// Runs `body`; the status of the ProgramExit it threw, nullopt when it returned.
std::optional<int> exit_status_of(const std::function<void()>& body);

}  // namespace zolt::testing
