// The desk screen and the small drawing operations every screen shares.
#pragma once

namespace zolt {

void desk();                // draws the desk screen and returns at once
void put_ver();             // " Ver:1.711" at row 25, columns 70-79; hides the cursor
void ok();                  // the >Ok< button at row 24, columns 77-80
void cgotoxy(int x, int y); // console cursor to column x, row y (from 1)

}  // namespace zolt
