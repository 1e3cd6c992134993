// The texts and layout tables of the three full screens, in CP437.
//
// Every text whose length the layout fixes is checked here at compile time,
// so a reworded credit or slogan can never shift the cells after it.
#pragma once

#include <cstddef>

#include "engine/set_layout.h"
#include "platform/model/cp437.h"

namespace zolt::texts {

// A text written `times` times in a row at the cursor.
struct Run {
  const char* text;
  int times;
};

// A run written at (column, row) with textcolor `colour` and textbackground
// `background`. `nocfg_only` pieces are drawn only in auto-stop mode, but
// their colours are set in either case.
struct Piece {  // NOLINT(cppcoreguidelines-pro-type-member-init): table rows set every field
  int column;
  int row;
  int colour;
  int background;
  Run run;
  bool nocfg_only = false;
};

inline constexpr auto kHalfShade = "▒"_cp;
inline constexpr auto kLightShade = "░"_cp;
inline constexpr auto kCloseBox = "■"_cp;
inline constexpr auto kSlash = "/"_cp;

// The credit field of both title rows: columns 5 to 23.
inline constexpr auto kTitleCredit = "Zolt Softworks 1997"_cp;
inline constexpr auto kTitleName = "<ZOLT>"_cp;
inline constexpr auto kTitleTagline = "Split And Merge Utility..."_cp;
static_assert(kTitleCredit.size() == 19);
static_assert(kTitleName.size() == 6);
static_assert(kTitleTagline.size() == 26);

// The shade fill: runs of 83, laid end to end across the row ends.
inline constexpr int kShadeRun = 83;
inline constexpr int kShortFillRuns = 23;  // from row 2: rows 2-24 and row 25 to column 69
inline constexpr int kLongFillRuns = 24;   // from row 1: rows 1-24 and row 25 to column 72

// Title row of the presentation screen, from (1, 1) in 30h.
inline constexpr Run kPresentTitle[] = {
    {kHalfShade, 4}, {kTitleCredit, 1},  {kHalfShade, 11}, {kTitleName, 1},
    {kHalfShade, 8}, {kTitleTagline, 1}, {kHalfShade, 6},
};

// Title row of the desk screen, from (1, 1) in 30h: the close box at column 1
// and the help spot "F1" at columns 78-79.
inline constexpr Run kDeskTitle[] = {
    {kCloseBox, 1},  {kHalfShade, 3},    {kTitleCredit, 1}, {kHalfShade, 11}, {kTitleName, 1},
    {kHalfShade, 8}, {kTitleTagline, 1}, {kHalfShade, 3},   {"F1", 1},        {kHalfShade, 1},
};

// --- the version corner and the OK button ---------------------------------

// The version (`ver`), written " Ver:10711" with its point drawn over the
// first 0 afterwards, so that it reads " Ver:1.711".
inline constexpr unsigned kVersionNumber = 10711;
inline constexpr int kVersionColumn = 70;
inline constexpr int kVersionPointColumn = 76;
inline constexpr int kBottomRow = 25;
inline constexpr auto kOkButton = ">Ok<"_cp;

// --- the desk screen ---------------------------------------------------------

inline constexpr auto kSplitBar = "<--Split A File-->"_cp;
inline constexpr auto kMergeBar = "-->Merge A File<--"_cp;
inline constexpr auto kDeskNocfg = "Nocfg Option Used"_cp;
inline constexpr auto kClickMode = "Click Mode"_cp;
inline constexpr auto kDeskSlogan =
    "ZOLT Cuts Big Files Into Small Parts And Glues Them Back Byte By Byte"_cp;
static_assert(kSplitBar.size() == 18 && kMergeBar.size() == 18);
static_assert(kDeskNocfg.size() == 17);
static_assert(kClickMode.size() == 10);
static_assert(kDeskSlogan.size() == 69);

inline constexpr int kModeLabelColumn = 71;
inline constexpr int kModeLabelRow = 3;

// The desk after its fill, the OK button and the version, in drawing order.
inline constexpr Piece kDeskPieces[] = {
    {10, 3, 14, 14, {kSplitBar, 1}},
    {10, 16, 14, 14, {kMergeBar, 1}},
    {10, 4, 8, 0, {kLightShade, 18}},
    {10, 17, 8, 0, {kLightShade, 18}},
    {1, 15, 10, 2, {kSlash, 80}},
    {64, 16, 14, 5, {kDeskNocfg, 1}, true},
    {1, 2, 10, 2, {kSlash, 80}},
    {1, kBottomRow, 132, 8, {kDeskSlogan, 1}},
    {kModeLabelColumn, kModeLabelRow, 14, 5, {kClickMode, 1}},
};

// --- the presentation screen ------------------------------------------------

inline constexpr auto kBoxTop = "┌────────────────────┐"_cp;
inline constexpr auto kBoxCredit = "│ZOLT 1.711 By NoZe  │"_cp;
inline constexpr auto kBoxTagline = "│Cardware -(Ecris!)- │"_cp;
inline constexpr auto kBoxBottom = "└────────────────────┘"_cp;
inline constexpr auto kOkBar = "<<--░░░░/*OK*\\░░░░-->>"_cp;
inline constexpr auto kPresentNocfg = "Nocfg Option Used."_cp;
static_assert(kBoxTop.size() == 22 && kBoxCredit.size() == 22 && kBoxTagline.size() == 22 &&
              kBoxBottom.size() == 22);
static_assert(kOkBar.size() == 22);
static_assert(kPresentNocfg.size() == 18);

inline constexpr int kPresentOkRow = 20;

inline constexpr Piece kPresentPieces[] = {
    {29, 10, 14, 1, {kBoxTop, 1}},     {29, 11, 14, 1, {kBoxCredit, 1}},
    {29, 12, 14, 1, {kBoxTagline, 1}}, {29, 13, 14, 1, {kBoxBottom, 1}},
    {29, 14, 8, 0, {kLightShade, 22}}, {29, kPresentOkRow, 15, 3, {kOkBar, 1}},
    {29, 21, 8, 0, {kLightShade, 22}},
};

// --- the help screen ----------------------------------------------------------

inline constexpr int kMaxPartFiles = kLastPartNumber;  // the count row 4 tells

// Row 4 is printed as head, the count, tail.
inline constexpr auto kHelpPartsHead = "D'Autres Plus Petits (Jusqu'A "_cp;
inline constexpr auto kHelpPartsTail = " Fichiers) Et De Les Recoller Plus Tard..."_cp;

// Row 24: a 55-character credit and trademark notice, then the key prompt.
inline constexpr auto kHelpCreditRow =
    "ZOLT (C) 1997 NoZe/Zolt Softworks, ZOLT Est Une Marque (Pressez Une Touche...)"_cp;
static_assert(kHelpCreditRow.size() == 78);
static_assert(kHelpCreditRow.view().substr(55) == "(Pressez Une Touche...)");

// One help row: its text at column 1 of `row`; `colour`/`background` change
// the colours when non-negative, else the colours of the row before stay.
struct HelpLine {
  int row;
  int colour;
  int background;
  const char* text;  // nullptr: the row of the part count
};

inline constexpr int kSame = -1;

inline constexpr auto kHelp3 =
    "Z-OLT Est Un Programme Qui Permet De \"Couper\" De Gros Fichiers En"_cp;
inline constexpr auto kHelp5 =
    "Cela Peut Servir, Par Exemple, Pour Copier Un Gros Fichier Sur Disquette."_cp;
inline constexpr auto kHelp6 = "Il Existe D'Autres Utilisations Pour Ce Programme..."_cp;
inline constexpr auto kHelp8 = "Mode D'Emploi Simplifié:"_cp;
inline constexpr auto kHelp9 = "Dans Le Menu, Cliquez Sur Split Pour Couper Un Fichier,"_cp;
inline constexpr auto kHelp10 = "Ou Sur Merge Pour Recoller Un Fichier."_cp;
inline constexpr auto kHelp11 = "(Vous Pouvez Utiliser Les Flèches)"_cp;
inline constexpr auto kHelp12 = "Validez Ensuite En Cliquant Sur OK Ou En Pressant Entrée..."_cp;
inline constexpr auto kHelp14 = "Mode Split:"_cp;
inline constexpr auto kHelp15 = "Indiquez D'Abord Le Nom Du Fichier A Couper.(Avec Extension)"_cp;
inline constexpr auto kHelp16 = "Ensuite, Indiquez La Taille Des Petits Fichiers Qui Vont"_cp;
inline constexpr auto kHelp17 = "Etres Créés. Pour Une Disquette 1.44 Mo, Tapez \"disk\"..."_cp;
inline constexpr auto kHelp19 = "Mode Merge:"_cp;
inline constexpr auto kHelp20 =
    "Indiquez Juste Le Nom Du Fichier .CFG Sans L'Extension, Et C'Est Parti..."_cp;
inline constexpr auto kHelp22 =
    "PS: Lorsque Vous Copiez Les Fichiers Sur Les Disquettes, Copiez Aussi Le .CFG ."_cp;
inline constexpr auto kHelp23 = "PS2 (Harfff!):Tout Doit Se Passer Dans Le Repertoire Courant!"_cp;

inline constexpr HelpLine kHelpLines[] = {
    {3, 15, 2, kHelp3},          {4, kSame, kSame, nullptr},  {5, kSame, kSame, kHelp5},
    {6, kSame, kSame, kHelp6},   {8, 10, 4, kHelp8},          {9, 15, 3, kHelp9},
    {10, kSame, kSame, kHelp10}, {11, kSame, kSame, kHelp11}, {12, kSame, kSame, kHelp12},
    {14, 10, 4, kHelp14},        {15, 15, 5, kHelp15},        {16, kSame, kSame, kHelp16},
    {17, kSame, kSame, kHelp17}, {19, 10, 4, kHelp19},        {20, 15, 1, kHelp20},
    {22, 14, 2, kHelp22},        {23, kSame, kSame, kHelp23}, {24, 14, 4, kHelpCreditRow},
};

inline constexpr int kHelpTitleColumn = 38;
inline constexpr auto kHelpTitle = "HELP"_cp;

}  // namespace zolt::texts
