/*
 * Turns a cause, a file name and an error number into a Failure holding its whole message.
 * Builders that name a file in a block of fixed lines go through named_failure, which sets the
 * name into the second line and records its place in file_at. The memory stop has no name to place
 * and joins its lines itself, while message_failure formats a single line. drop_sum_cause edits a
 * finished block and relies on the order of its lines.
 */
#include "engine/failures.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <initializer_list>
#include <string_view>

#include "platform/model/cp437.h"

namespace zolt {

namespace {

constexpr std::size_t kLineRoom = 256;  // one failure line: fixed text plus a 19-character name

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

constexpr auto kBadPartLine2 = "\nJe Ne Peux PAS Recoller Le Fichier %s..."_cp;
constexpr auto kUnreadableLine2 = "\nJe Ne Peux PAS Lire Le Fichier %s..."_cp;
constexpr auto kUnreadableLine3 = "\nIl Est Bien Là, Mais Vous N'Avez PAS Le Droit De Le Lire,"_cp;
constexpr auto kUnreadableLine4 = "\nDemandez-Le A Son Propriétaire (Rien N'A Été Écrit...)"_cp;
constexpr auto kBadPartLine3 = "\nSoit Il N'A PAS La Taille D'Une Part (Copie Pas Finie?),"_cp;
constexpr auto kBadPartLine4 =
    "\nSoit Ce N'Est PAS Un Vrai Fichier De Ce Dossier (Lien, Périphérique...),"_cp;
// Stays the last line of the bad-part block: drop_sum_cause takes it out only from the end of the
// message.
constexpr auto kBadPartLine5 =
    "\nSoit Un Octet A Changé Depuis Le Découpage (Sa Somme Diffère Du .SUM)..."_cp;

constexpr auto kMemoryLine2 = "\nJe N'Ai PLUS Assez De Mémoire Ou De Fichiers Ouverts (Handles)..."_cp;
constexpr auto kMemoryLine3 = "\nSoit Trop De Programmes Tournent En Même Temps,"_cp;
constexpr auto kMemoryLine4 =
    "\nSoit Votre Système Vous Limite... (Aucun Fichier N'Est En Cause, Rien N'Est Fini...)"_cp;

constexpr std::string_view kNamePlace = "%s";

// A failure of lines: the first, then `named` (which holds one %s for the
// name), then the rest; the name's place in the whole is kept.
Failure named_failure(FailureCause cause, const std::string& name, int error, const char* first,
                      const char* named, std::initializer_list<const char*> rest) {
  const std::string_view format(named);
  // `named` must hold %s: otherwise place is npos, place + 2 wraps to 1, and nearly the whole line
  // is appended a second time after the name.
  const std::size_t place = format.find(kNamePlace);
  Failure failure{cause, name, first, std::string::npos, error};
  failure.message.append(format.substr(0, place));
  // Taken before the name is appended, so it is the offset of the name's first byte: with a first
  // line of 3 characters and %s at place 6, file_at is 9.
  failure.file_at = failure.message.size();
  // Appended as it is, not through printf, so a % in the name stays plain text.
  failure.message.append(name);
  failure.message.append(format.substr(place + kNamePlace.size()));
  for (const char* line : rest) failure.message.append(line);
  return failure;
}

}  // namespace

Failure creation_failure(const std::string& name, int error) {
  return named_failure(FailureCause::kCreate, name, error, kCreationLine1, kCreationLine2,
                       {kCreationLine3, kCreationLine4, kCreationLine5});
}

Failure not_found_failure(const std::string& name) {
  return named_failure(FailureCause::kNotFound, name, 0, kNotFoundLine1, kNotFoundLine2,
                       {kNotFoundLine3, kNotFoundLine4});
}

Failure bad_part_failure(const std::string& name, int error) {
  return named_failure(FailureCause::kBadPart, name, error, kNotFoundLine1, kBadPartLine2,
                       {kBadPartLine3, kBadPartLine4, kBadPartLine5});
}

Failure changed_part_failure(const std::string& name, const std::string& sum_file) {
  Failure failure = named_failure(FailureCause::kChangedPart, name, 0, kNotFoundLine1,
                                  kBadPartLine2, {kBadPartLine3, kBadPartLine4, kBadPartLine5});
  failure.reason = name + ": its SHA-256 differs from its line in " + sum_file +
                   " (changed since the split; nothing was joined)";
  return failure;
}

void drop_sum_cause(Failure& failure) {
  const std::string_view line = kBadPartLine5.c_str();
  const std::size_t at = failure.message.rfind(line);
  // Erased only where it ends the message, so other failures, or a second call, are left
  // unchanged. The name stands earlier in the block, so file_at stays right.
  if (at != std::string::npos && at + line.size() == failure.message.size()) {
    failure.message.erase(at);
  }
}

Failure unreadable_failure(const std::string& name, int error) {
  return named_failure(FailureCause::kUnreadable, name, error, kNotFoundLine1, kUnreadableLine2,
                       {kUnreadableLine3, kUnreadableLine4});
}

Failure memory_failure() {
  // file_at is npos because no name stands in the text. ENOMEM is given even when the call that
  // failed reported EMFILE or ENFILE.
  Failure failure{FailureCause::kMemory, "", kCreationLine1.c_str(), std::string::npos, ENOMEM};
  for (const char* line : {kMemoryLine2.c_str(), kMemoryLine3.c_str(), kMemoryLine4.c_str()}) {
    failure.message.append(line);
  }
  return failure;
}

bool descriptors_or_memory_ran_out(int error) {
  return error == EMFILE || error == ENFILE || error == ENOMEM;
}

Failure creation_or_memory_failure(const std::string& name, int error) {
  // Asked first, so EMFILE gives the memory stop without a name, while ENOSPC goes on to the
  // creation lines that name the file.
  if (descriptors_or_memory_ran_out(error)) return memory_failure();
  return creation_failure(name, error);
}

Failure message_failure(FailureCause cause, const std::string& file, const char* format, ...) {
  char line[kLineRoom];
  va_list args;
  va_start(args, format);
  // Cuts the text to 255 characters and a zero byte; if the cut takes part of the name, the find
  // below gives npos.
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  Failure failure{cause, file, line};
  // The one name a formatted line holds is the file's, where it first stands.
  if (!file.empty()) failure.file_at = failure.message.find(file);
  return failure;
}

}  // namespace zolt
