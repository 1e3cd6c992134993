// The program-wide variables and their start values.
#include "ui/state.h"

#include <cstring>

namespace zolt {

char file[kFileField] = {};
char file_ma[kBaseField] = {};
char file_tmp1[kFileField] = {};
std::uint32_t taille = 0;
char taille_s[kFileField] = {};
std::uint32_t count = 0;
Stream entree;
Stream sortie;
std::int8_t cmdline = 0;
std::uint8_t nocfg = 0;
const std::uint16_t ver = 10711;
const int FILE_SEARCH = 0x23;

void reset_state() {
  std::memset(file, 0, sizeof file);
  std::memset(file_ma, 0, sizeof file_ma);
  std::memset(file_tmp1, 0, sizeof file_tmp1);
  std::memset(taille_s, 0, sizeof taille_s);
  taille = 0;
  count = 0;
  entree.close();
  sortie.close();
  cmdline = 0;
  nocfg = 0;
}

}  // namespace zolt
