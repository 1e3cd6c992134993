// Placeholder: draws nothing until the full renderer lands.
#include "platform/renderer.h"

namespace zolt {

ColorDepth detect_color_depth(const Backend&) { return ColorDepth::kTrueColor; }

std::string Renderer::render(const Frame&, DisplaySize) { return {}; }

void Renderer::invalidate() {}

}  // namespace zolt
