// The presentation screen that greets an interactive start.
#pragma once

namespace zolt {

void present();  // draws it, waits for a key or a click on row 20, fades out

}  // namespace zolt
