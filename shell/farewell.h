// The farewell notice shown when the menu loop has returned.
#pragma once

namespace zolt {

// Clears the screen, shows the version, the contact rows in yellow on red and
// the goodbye line on row 13 (standard output), then the normal cursor.
void farewell();

}  // namespace zolt
