// The shared fields of the split's copy loop and their start values.
#include "ui/state.h"

#include <cstring>

namespace zolt {

char file_ma[kBaseField] = {};
char file_tmp1[kFileField] = {};
std::uint32_t taille = 0;
std::uint32_t count = 0;
Stream entree;
Stream sortie;
std::uint8_t nocfg = 0;
const int FILE_SEARCH = 0x23;

void reset_state() {
  std::memset(file_ma, 0, sizeof file_ma);
  std::memset(file_tmp1, 0, sizeof file_tmp1);
  taille = 0;
  count = 0;
  entree.close();
  sortie.close();
  nocfg = 0;
}

}  // namespace zolt
