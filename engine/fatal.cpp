/*
 * Builds the Failure values that carry a cause, a file name and the whole text to show. The fixed
 * texts are joined from constant lines, of which one takes the file name through with_name;
 * message_failure formats a single line from its caller's own format.
 */
#include "engine/fatal.h"

#include <cstdarg>
#include <cstdio>

#include "platform/model/cp437.h"

namespace zolt {

namespace {

constexpr std::size_t kLineRoom = 256;  // one failure line: fixed text plus a 19-character name

// Lines after the first begin with their own '\n', so the pieces are joined without a separator.
constexpr auto kCreationLine1 = "Hooooooouuuuuuuuuuuuuulllla!!!!"_cp;
constexpr auto kCreationLine2 = "\nLe Fichier %s Ne Peut PAS Etre Créé..."_cp;
constexpr auto kCreationLine3 = "\nSoit Votre Disque Est Plein,"_cp;
constexpr auto kCreationLine4 = "\nSoit Votre Disque Est Protegé (Plus Rare...),"_cp;
constexpr auto kCreationLine5 = "\nSoit Votre Disque Est Mort... (Toutes Mes Condoléences...)"_cp;

// This opening line also serves bad_part_failure.
constexpr auto kNotFoundLine1 = "Hooooooouuuuuuuuuuuuuullllallllllaaaaaaaa!!!!"_cp;
constexpr auto kNotFoundLine2 = "\nJe Ne Peux PAS Trouver Le Fichier %s Ici..."_cp;
constexpr auto kNotFoundLine3 = "\nSoit Vous Avez Oublié De Le Copier Sur Votre Disque Dur,"_cp;
constexpr auto kNotFoundLine4 =
    "\nSoit Vous Recollez Depuis Une Disquette, Ce Qu'il Ne Faut PAS Faire..."_cp;

constexpr auto kBadPartLine2 = "\nJe Ne Peux PAS Recoller Le Fichier %s..."_cp;
constexpr auto kBadPartLine3 = "\nSoit Il N'A PAS La Taille D'Une Part (Copie Pas Finie?),"_cp;
constexpr auto kBadPartLine4 =
    "\nSoit Ce N'Est PAS Un Vrai Fichier De Ce Dossier (Lien, Périphérique...)..."_cp;

// One CP437 text that holds one %s for `name`.
std::string with_name(const char* format, const std::string& name) {
  // The array counts the final zero, so a result over 255 bytes is cut there, not written past the
  // end.
  char line[kLineRoom];
  std::snprintf(line, sizeof line, format, name.c_str());
  return line;
}

}  // namespace

Failure creation_failure(const std::string& name, int error) {
  // Only the second line goes through printf formatting; the others are appended as they are, so a
  // '%' in them would need no doubling.
  return {FailureCause::kCreate, name,
          std::string(kCreationLine1.c_str()) + with_name(kCreationLine2, name) +
              kCreationLine3.c_str() + kCreationLine4.c_str() + kCreationLine5.c_str(),
          error};
}

Failure not_found_failure(const std::string& name) {
  // No error number is given here, so `error` keeps its default of 0.
  return {FailureCause::kNotFound, name,
          std::string(kNotFoundLine1.c_str()) + with_name(kNotFoundLine2, name) +
              kNotFoundLine3.c_str() + kNotFoundLine4.c_str()};
}

Failure bad_part_failure(const std::string& name) {
  return {FailureCause::kBadPart, name,
          std::string(kNotFoundLine1.c_str()) + with_name(kBadPartLine2, name) +
              kBadPartLine3.c_str() + kBadPartLine4.c_str()};
}

Failure message_failure(FailureCause cause, const std::string& file, const char* format, ...) {
  char line[kLineRoom];
  va_list args;
  va_start(args, format);
  // Takes the arguments as a va_list, with the same cut at 255 bytes as with_name.
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  // The text is copied into the Failure's string, so it outlives the local array.
  return {cause, file, line};
}

}  // namespace zolt
