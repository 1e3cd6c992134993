/*
 * Keeps the file that tells whether a split ran to its end: the first step locks, empties and
 * fills the name field, the last adds the part byte, so a file left at 20 bytes reads as kShort.
 * The reader checks a local copy under a shared lock before it hands anything out. Closing the
 * Stream ends the lock on either side.
 */
#include "engine/control_file.h"

#include <cerrno>
#include <cstring>
#include <utility>

#include "platform/files/stream.h"

namespace zolt {

namespace {

constexpr char kSeparator = '/';

}  // namespace

SplitControl control_file_begin(const char* name, const char* field, FileFaults* faults) {
  SplitControl control{ControlBegin::kFailed, Stream::open_for_update(name)};
  if (!control.stream) return control;
  control.stream.set_faults(faults, kNotAPart);
  // This stands before truncate(0): emptying first would wipe the file under its holder.
  if (control.stream.try_lock(true) == Stream::Lock::kBusy) {
    control.state = ControlBegin::kBusy;
    control.stream.close();
    return control;
  }
  if (control.stream.truncate(0) &&
      control.stream.write_at(field, kNameFieldSize, 0) == kNameFieldSize) {
    control.state = ControlBegin::kBegun;
  }
  return control;
}

bool control_file_finish(Stream& control, std::uint8_t last_part) {
  const bool written = control.write_at(&last_part, 1, kNameFieldSize) == 1;
  // close() comes first in the &&, so a failed write cannot skip it and leave the lock held.
  return control.close() && written;
}

ControlRead control_file_read(const char* name, char (&field)[kNameFieldSize],
                              std::uint8_t& last_part, Stream* held) {
  Stream control = Stream::open(name, "rb");
  if (!control) {
    const int error = control.error();
    const bool ran_out = error == EMFILE || error == ENFILE || error == ENOMEM;
    return ran_out ? ControlRead::kNoRoom : ControlRead::kUnreadable;
  }
  if (control.try_lock(false) == Stream::Lock::kBusy) return ControlRead::kBusy;
  char bytes[kControlFileSize];
  const std::size_t got = control.read(bytes, sizeof bytes);
  if (got < kControlFileSize) return ControlRead::kShort;
  // The zero byte is proved first because output_leaf below takes these bytes as a C string.
  if (std::memchr(bytes, '\0', kNameFieldSize) == nullptr || bytes[0] == '\0') {
    return ControlRead::kBadName;
  }
  if (!output_leaf(bytes)) return ControlRead::kUnsafeName;
  std::memcpy(field, bytes, kNameFieldSize);
  last_part = static_cast<std::uint8_t>(bytes[kNameFieldSize]);
  if (held != nullptr) *held = std::move(control);
  return ControlRead::kOk;
}

std::optional<std::string_view> output_leaf(std::string_view name) {
  const std::size_t slash = name.rfind(kSeparator);
  // TMP/BIG.ZIP gives BIG.ZIP; TMP/ gives an empty leaf, refused below.
  const std::string_view leaf = slash == std::string_view::npos ? name : name.substr(slash + 1);
  if (leaf.empty() || leaf == "." || leaf == "..") return std::nullopt;
  return leaf;
}

}  // namespace zolt
