#include "engine/fatal.h"

#include <cstdarg>
#include <cstdio>

#include "platform/console.h"
#include "platform/cp437.h"
#include "platform/exit.h"
#include "platform/video.h"

namespace zolt {

namespace {

constexpr unsigned kTextMode = 3;
constexpr std::size_t kLineRoom = 256;  // one fatal line: fixed text plus a 19-character name

constexpr auto kCreationLine1 = "Hooooooouuuuuuuuuuuuuulllla!!!!"_cp;
constexpr auto kCreationLine2 = "\nLe Fichier %s Ne Peut PAS Etre Créé..."_cp;
constexpr auto kCreationLine3 = "\nSoit Votre Disque Est Plein,"_cp;
constexpr auto kCreationLine4 = "\nSoit Votre Disque Est Protegé (Plus Rare...),"_cp;
constexpr auto kCreationLine5 = "\nSoit Votre Disque Est Mort... (Toutes Mes Condoléences...)"_cp;

constexpr auto kNotFoundLine1 = "Hooooooouuuuuuuuuuuuuullllallllllaaaaaaaa!!!!"_cp;
constexpr auto kNotFoundLine2 = "\nJe Ne Peux PAS Trouver Le Fichier %s Ici..."_cp;
constexpr auto kNotFoundLine3 = "\nSoit Vous Avez Oublié De Le Copier Sur Votre Disque Dur,"_cp;
constexpr auto kNotFoundLine4 =
    "\nSoit Vous Recollez Depuis Une Disquette, Ce Qu'il Ne Faut PAS Faire..."_cp;

// The display back to a clean text mode: light grey on black, cursor at the top left.
void reset_display() {
  setmode(kTextMode);
}

// Prints one CP437 text that holds one %s for `name`.
void print_with_name(const char* format, const char* name) {
  char line[kLineRoom];
  std::snprintf(line, sizeof line, format, name);
  printf("%s", line);
}

}  // namespace

void fatal_creation_error(const char* name) {
  reset_display();
  printf("%s", kCreationLine1.c_str());
  print_with_name(kCreationLine2, name);
  printf("%s", kCreationLine3.c_str());
  printf("%s", kCreationLine4.c_str());
  printf("%s", kCreationLine5.c_str());
  exit_program(kFatalStatus);
}

void fatal_not_found(const char* name) {
  reset_display();
  printf("%s", kNotFoundLine1.c_str());
  print_with_name(kNotFoundLine2, name);
  printf("%s", kNotFoundLine3.c_str());
  printf("%s", kNotFoundLine4.c_str());
  exit_program(kFatalStatus);
}

void fatal_message(const char* format, ...) {
  char line[kLineRoom];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  reset_display();
  printf("%s", line);
  exit_program(kFatalStatus);
}

}  // namespace zolt
