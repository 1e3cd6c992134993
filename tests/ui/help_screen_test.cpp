/*
 * Compares the help screen cell by cell with a layout built here, then checks what ends its wait.
 * The expected grid is painted in layers, background first and texts over it, so the order of the
 * puts matters. The wait is timed on the scripted backend's virtual clock.
 */
#include "ui/help_screen.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "platform/model/cp437.h"
#include "platform/pc/video.h"
#include "support/test_devices.h"
#include "ui/expected_screen.h"
#include "ui/texts.h"

namespace zolt {
namespace {

using testing::ExpectedScreen;

// The rows with accented letters go through _cp because put fills one cell per byte, and an
// accented letter in UTF-8 would take two.
constexpr auto kRow8 = "Mode D'Emploi Simplifié:"_cp;
constexpr auto kRow11 = "(Vous Pouvez Utiliser Les Flèches)"_cp;
constexpr auto kRow12 = "Validez Ensuite En Cliquant Sur OK Ou En Pressant Entrée..."_cp;
constexpr auto kRow17 = "Etres Créés. Pour Une Disquette 1.44 Mo, Tapez \"disk\"..."_cp;

ExpectedScreen help_layout() {
  ExpectedScreen e;
  // The count is 1992 cells: 24 full rows of 80, then 72 cells of row 25. put_version later covers
  // columns 70 to 79 of that row, so column 80 alone keeps the initial blank.
  e.put(1, 1, 0x17, "░"_cp.view(), 24 * 80 + 72);  // rows 1-24, row 25 to column 72
  e.put(38, 1, 0x4A, "HELP");
  const struct {
    int row;
    std::uint8_t attr;
    std::string_view text;
  } rows[] = {
      {3, 0x2F, "Z-OLT Est Un Programme Qui Permet De \"Couper\" De Gros Fichiers En"},
      {4, 0x2F, "D'Autres Plus Petits (Jusqu'A 250 Fichiers) Et De Les Recoller Plus Tard..."},
      {5, 0x2F, "Cela Peut Servir, Par Exemple, Pour Copier Un Gros Fichier Sur Disquette."},
      {6, 0x2F, "Il Existe D'Autres Utilisations Pour Ce Programme..."},
      {8, 0x4A, kRow8.view()},
      {9, 0x3F, "Dans Le Menu, Cliquez Sur Split Pour Couper Un Fichier,"},
      {10, 0x3F, "Ou Sur Merge Pour Recoller Un Fichier."},
      {11, 0x3F, kRow11.view()},
      {12, 0x3F, kRow12.view()},
      {14, 0x4A, "Mode Split:"},
      {15, 0x5F, "Indiquez D'Abord Le Nom Du Fichier A Couper.(Avec Extension)"},
      {16, 0x5F, "Ensuite, Indiquez La Taille Des Petits Fichiers Qui Vont"},
      {17, 0x5F, kRow17.view()},
      {19, 0x4A, "Mode Merge:"},
      {20, 0x1F, "Indiquez Juste Le Nom Du Fichier .CFG Sans L'Extension, Et C'Est Parti..."},
      {22, 0x2E, "PS: Lorsque Vous Copiez Les Fichiers Sur Les Disquettes, Copiez Aussi Le .CFG ."},
      {23, 0x2E, "PS2 (Harfff!):Tout Doit Se Passer Dans Le Repertoire Courant!"},
      {24, 0x4E, texts::kHelpCreditRow.view()},
  };
  // Each text starts at column 1 and covers only its own length; the background stays visible to
  // its right and on rows without an entry, such as 2 and 7.
  for (const auto& r : rows) e.put(1, r.row, r.attr, r.text);
  testing::put_version(e);
  return e;
}

class HelpScreenTest : public testing::DevicesFixture {};

TEST_F(HelpScreenTest, DrawsItsLayout) {
  help_zolt(kNoWindows);  // the input has ended: the wait reads Esc
  help_layout().expect_on_screen();
  // The layout takes row 24 from the shared texts::kHelpCreditRow, so a wrong text there would
  // match itself; this literal pins its 23 characters at columns 56 to 78.
  EXPECT_EQ(testing::row_text(24, 56, 78), "(Pressez Une Touche...)");
}

TEST_F(HelpScreenTest, AnyKeyOrAClickAnywhereEndsTheWait) {
  constexpr std::uint64_t kFirstInputUs = 1'000'000;
  constexpr std::uint64_t kLateKeyUs = 20'000'000;
  // The mouse cases send a motion to the cell before the press and release, since a first press
  // with no motion before it only places the pointer.
  const struct {
    const char* name;
    std::string input;
  } cases[] = {
      {"a letter", "x"},
      {"Down", "\x1b[B"},
      {"left click at the top left", "\x1b[<35;1;1M\x1b[<0;1;1M\x1b[<0;1;1m"},
      {"right click at the bottom right", "\x1b[<35;80;25M\x1b[<2;80;25M\x1b[<2;80;25m"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    install(ScriptBackend::Options{});
    backend().input_at(kFirstInputUs, c.input);
    // A second key at 20 s ends the wait if the input at 1 s did not, so a failure shows as a
    // clock at or past 20 s.
    backend().input_at(kLateKeyUs, "z");
    help_zolt(kNoWindows);
    EXPECT_LT(backend().now(), kLateKeyUs);
  }
}

}  // namespace
}  // namespace zolt
