// The control-file reader under random file contents.
//
// The input is the whole file. Whatever it holds, the reader gives one
// verdict, and:
//  - a file shorter than its 21 bytes is short, whatever else it holds;
//  - a file read as good gives its first 20 bytes as the name field, a name
//    that ends within it, is not empty, and whose last component (the file
//    the merge creates beside the control file) is a name of that folder:
//    not empty, not "." or "..", no '/' in it; and byte 20 as the last part;
//  - a file refused leaves the caller's field and part number untouched, and
//    keeps no stream open;
//  - the bytes after the 21st play no part.
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "engine/control_file.h"

namespace {

constexpr char kFill = '\x5A';
constexpr std::uint8_t kNoPart = 0xA5;

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "property broken: %s\n", what);
  std::abort();
}

void check(bool holds, const char* what) {
  if (!holds) fail(what);
}

// The file the reader reads, in a folder of its own made for the run and
// removed with it.
class ControlFolder {
 public:
  ControlFolder() {
    if (mkdtemp(folder_.data()) == nullptr) fail("no folder for the control file");
    path_ = folder_ + "/BIG.CFG";
  }
  ~ControlFolder() {
    ::unlink(path_.c_str());
    ::rmdir(folder_.c_str());
  }
  ControlFolder(const ControlFolder&) = delete;
  ControlFolder& operator=(const ControlFolder&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string folder_ = "/tmp/zolt-control-fuzz-XXXXXX";
  std::string path_;
};

const std::string& control_path() {
  static const ControlFolder folder;
  return folder.path();
}

void write_control(const std::uint8_t* data, std::size_t size) {
  const int fd = ::open(control_path().c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  check(fd >= 0, "the control file cannot be written");
  check(::write(fd, data, size) == static_cast<ssize_t>(size), "the control file was cut");
  ::close(fd);
}

struct Verdict {
  zolt::ControlRead read = zolt::ControlRead::kUnreadable;
  char field[zolt::kNameFieldSize];
  std::uint8_t last_part = kNoPart;
  bool held_open = false;
};

Verdict read_control(const std::uint8_t* data, std::size_t size) {
  write_control(data, size);
  Verdict v;
  std::memset(v.field, kFill, sizeof v.field);
  zolt::Stream held;
  v.read = zolt::control_file_read(control_path().c_str(), v.field, v.last_part, &held);
  v.held_open = held.is_open();
  return v;
}

void check_verdict(const Verdict& v, const std::uint8_t* data, std::size_t size) {
  check(v.read != zolt::ControlRead::kUnreadable && v.read != zolt::ControlRead::kBusy,
        "a plain file of no one's was not read");
  check((v.read == zolt::ControlRead::kShort) == (size < zolt::kControlFileSize),
        "short or not, against the file's size");
  if (v.read != zolt::ControlRead::kOk) {
    for (const char c : v.field) check(c == kFill, "a refused file changed the field");
    check(v.last_part == kNoPart, "a refused file changed the last part");
    check(!v.held_open, "a refused file kept open");
    return;
  }
  check(v.held_open, "a good file not kept open");
  check(std::memcmp(v.field, data, zolt::kNameFieldSize) == 0, "the field is not the file's");
  check(v.last_part == data[zolt::kNameFieldSize], "the last part is not byte 20");
  const void* end = std::memchr(v.field, '\0', sizeof v.field);
  check(end != nullptr, "a name that does not end in its field");
  const std::string_view name(v.field,
                              static_cast<std::size_t>(static_cast<const char*>(end) - v.field));
  check(!name.empty(), "an empty name");
  const auto leaf = zolt::output_leaf(name);
  check(leaf.has_value(), "a good name with no file of the folder");
  check(!leaf->empty() && *leaf != "." && *leaf != "..", "a leaf that names no file");
  check(leaf->find('/') == std::string_view::npos, "a leaf that leaves the folder");
  check(name.ends_with(*leaf), "a leaf that is not the name's end");
}

}  // namespace

// libFuzzer's entry point, by its own name.
extern "C" int LLVMFuzzerTestOneInput(  // NOLINT(readability-identifier-naming)
    const std::uint8_t* data, std::size_t size) {
  const Verdict whole = read_control(data, size);
  check_verdict(whole, data, size);
  if (size > zolt::kControlFileSize) {
    const Verdict cut = read_control(data, zolt::kControlFileSize);
    check(cut.read == whole.read && cut.last_part == whole.last_part &&
              std::memcmp(cut.field, whole.field, sizeof cut.field) == 0,
          "bytes past the 21st changed the verdict");
  }
  return 0;
}
