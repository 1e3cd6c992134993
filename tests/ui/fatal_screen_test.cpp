/*
 * Checks what stop_with leaves on the screen for a part that cannot be created, a part that is not
 * found and a one-line message. Each call runs inside exit_status_of, which yields the status to
 * compare with 255, and the rows are read back afterwards.
 */
#include "ui/fatal_screen.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/failures.h"
#include "platform/pc/console.h"
#include "ui/screen_fixture.h"

namespace zolt::testing {
namespace {

using FatalScreenTest = ScreenTest;

TEST_F(FatalScreenTest, CreationScreenFromTheTopLeftInGrey) {
  // Colours and cursor are moved off their defaults first, so text at column 1 of row 1 in 07h
  // shows that stop_with depends on neither.
  textcolor(14);
  textbackground(2);
  gotoxy(30, 12);
  EXPECT_EQ(exit_status_of([] { stop_with(creation_failure("X.000")); }), 255);
  const char* lines[] = {
      "Hooooooouuuuuuuuuuuuuulllla!!!!",
      "Le Fichier X.000 Ne Peut PAS Etre Créé...",
      "Soit Votre Disque Est Plein,",
      "Soit Votre Disque Est Protegé (Plus Rare...),",
      "Soit Votre Disque Est Mort... (Toutes Mes Condoléences...)",
  };
  for (int row = 1; row <= 5; ++row) {
    EXPECT_TRUE(row_has(row_text(row), 1, lines[row - 1]));
    EXPECT_EQ(attr_at(1, row), 0x07);
  }
  EXPECT_EQ(row_text(6), padded(""));
  // Row 12 is where the cursor stood before the call.
  EXPECT_EQ(row_text(12), padded(""));
}

TEST_F(FatalScreenTest, NotFoundScreenAndOneLineMessages) {
  EXPECT_EQ(exit_status_of([] { stop_with(not_found_failure("B.002")); }), 255);
  const char* lines[] = {
      "Hooooooouuuuuuuuuuuuuullllallllllaaaaaaaa!!!!",
      "Je Ne Peux PAS Trouver Le Fichier B.002 Ici...",
      "Soit Vous Avez Oublié De Le Copier Sur Votre Disque Dur,",
      "Soit Vous Recollez Depuis Une Disquette, Ce Qu'il Ne Faut PAS Faire...",
  };
  for (int row = 1; row <= 4; ++row) EXPECT_TRUE(row_has(row_text(row), 1, lines[row - 1]));
  EXPECT_EQ(row_text(5), padded(""));

  // The count 251 takes the place of %i, and row 2 must hold nothing of the four-line screen
  // before.
  EXPECT_EQ(
      exit_status_of([] {
        stop_with(message_failure(FailureCause::kTooManyParts, "", "Out Of Handles (%i)", 251));
      }),
      255);
  EXPECT_EQ(row_text(1), padded("Out Of Handles (251)"));
  EXPECT_EQ(row_text(2), padded(""));
}

}  // namespace
}  // namespace zolt::testing
