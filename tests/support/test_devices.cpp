// Test support: scripted devices per test, a temporary current directory,
// and readers of the screen grid.
#include "support/test_devices.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <stdexcept>

#include "platform/files/name_index.h"
#include "platform/model/cp437.h"
#include "platform/pc/exit.h"

namespace zolt::testing {

// The plain pointer is taken before the move, which empties the unique_ptr. A reference obtained
// from backend() before a reinstall must be fetched again afterwards.
void DevicesFixture::install(ScriptBackend::Options options) {
  auto backend = std::make_unique<ScriptBackend>(std::move(options));
  backend_ = backend.get();
  install_devices(std::move(backend));
}

void DevicesFixture::TearDown() {
  uninstall_devices();
  // The backend belonged to the devices just uninstalled, so the pointer must not outlive them.
  backend_ = nullptr;
}

TempDir::TempDir() : previous_(std::filesystem::current_path()) {
  std::string pattern = (std::filesystem::temp_directory_path() / "zolt-test-XXXXXX").string();
  // mkdtemp creates the directory and writes its real name over the X's in place, so pattern is
  // the path from here on.
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
  // The folders watched by relative path are forgotten as the current one changes.
  index_forget_all();
  std::filesystem::current_path(path_);
}

TempDir::~TempDir() {
  // Errors go into this code instead of being thrown, as an exception leaving a destructor would
  // end the test program.
  std::error_code ignored;
  index_forget_all();
  // The current directory moves back first, so the tree is not removed from under the process.
  std::filesystem::current_path(previous_, ignored);
  std::filesystem::remove_all(path_, ignored);
}

void TempDir::write(const std::string& name, const std::string& bytes) const {
  std::ofstream out(path_ / name, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + name);
}

std::string TempDir::read(const std::string& name) const {
  std::ifstream in(path_ / name, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + name);
  // Stream buffer iterators skip no whitespace, so line breaks and blanks come back as written.
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool TempDir::exists(const std::string& name) const {
  // symlink_status does not follow links, so a link whose target is gone still counts as existing.
  return std::filesystem::exists(std::filesystem::symlink_status(path_ / name));
}

// Each cell's byte becomes one glyph, which may take several bytes of UTF-8, so the length of the
// result can exceed the number of columns.
std::string row_text(int row, int from_column, int to_column) {
  std::string out;
  for (int column = from_column; column <= to_column; ++column) {
    append_utf8(out, cp437_glyph(char_at(column, row)));
  }
  return out;
}

std::uint8_t char_at(int column, int row) {
  return devices().screen().at(column, row).ch;
}

std::uint8_t attr_at(int column, int row) {
  return devices().screen().at(column, row).attr;
}

// Catches ProgramExit alone; any other exception passes through and fails the test that called it.
std::optional<int> exit_status_of(const std::function<void()>& body) {
  try {
    body();
  } catch (const ProgramExit& e) {
    return e.status;
  }
  return std::nullopt;
}

}  // namespace zolt::testing
