#include "engine/control_file.h"

#include <cstring>

#include "platform/files/stream.h"

namespace zolt {

namespace {

constexpr char kSeparator = '/';

}  // namespace

bool control_file_begin(const char* name, const char* field) {
  Stream control = Stream::open(name, "wb");
  if (!control) return false;
  const bool written = control.write(field, kNameFieldSize) == kNameFieldSize;
  return control.close() && written;
}

bool control_file_finish(const char* name, std::uint8_t last_part) {
  Stream control = Stream::open(name, "ab");
  if (!control) return false;
  const bool written = control.write(&last_part, 1) == 1;
  return control.close() && written;
}

ControlRead control_file_read(const char* name, char (&field)[kNameFieldSize],
                              std::uint8_t& last_part) {
  Stream control = Stream::open(name, "rb");
  if (!control) return ControlRead::kUnreadable;
  char bytes[kControlFileSize];
  const std::size_t got = control.read(bytes, sizeof bytes);
  control.close();
  if (got < kControlFileSize) return ControlRead::kShort;
  if (std::memchr(bytes, '\0', kNameFieldSize) == nullptr || bytes[0] == '\0') {
    return ControlRead::kBadName;
  }
  if (!output_leaf(bytes)) return ControlRead::kUnsafeName;
  std::memcpy(field, bytes, kNameFieldSize);
  last_part = static_cast<std::uint8_t>(bytes[kNameFieldSize]);
  return ControlRead::kOk;
}

std::optional<std::string_view> output_leaf(std::string_view name) {
  const std::size_t slash = name.rfind(kSeparator);
  const std::string_view leaf = slash == std::string_view::npos ? name : name.substr(slash + 1);
  if (leaf.empty() || leaf == "." || leaf == "..") return std::nullopt;
  return leaf;
}

}  // namespace zolt
