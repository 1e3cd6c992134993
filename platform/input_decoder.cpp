// Placeholder: plain bytes as keys until the full decoder lands.
#include "platform/input_decoder.h"

namespace zolt {

void InputDecoder::feed(std::string_view bytes, std::uint64_t, std::vector<InputEvent>& out) {
  for (char c : bytes) {
    InputEvent e;
    e.key.ascii = static_cast<std::uint8_t>(c);
    out.push_back(e);
  }
}

void InputDecoder::tick(std::uint64_t, std::vector<InputEvent>&) {}

void InputDecoder::finish(std::vector<InputEvent>&) {}

}  // namespace zolt
