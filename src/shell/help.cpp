#include <array>
#include <string_view>

#include "shell/shell.h"

namespace zemtar {
namespace {

struct HelpLine {
  int colour;             // 0: a blank row
  std::string_view text;  // UTF-8; shown in code page 437
};

// The contact line keeps its layout: "Adresse:" from column 3, the postal contact
// from column 14, "e-Mail-Adresse:" from column 46, the address from column 63.
constexpr std::array<HelpLine, 23> kHelpLines = {{
    {15, "  ZEMTAR0 ist ein Miniprogramm zur Demonstration eines neuen Speicherprinzips."},
    {0, ""},
    {15, "  Es zeigt eine spezielle Speicherung von Primzahlen direkt am Bildschirm."},
    {15, "  Ort und Farbe eines jeden Pixels sind der Kode für 4 primverdächtige Zahlen."},
    {15, "  Die erste von unendlich vielen denkbaren Bildschirmseiten faßt alle Prim-"},
    {15, "  zahlen bis 4.5*10^6, also bis 4.500.000 ! - Bei der verwendeten Farbpalette"},
    {15, "  weist jeder helle Bildpunkt zumindest auf einen Primzahlzwilling. Ein"},
    {15, "  Vierling wird zur Demonstration durch einen Ton signalisiert."},
    {0, ""},
    {7, "  ZEMTAR0 arbeitet mit Seite 0. Andere Programme gestatten die Verwal-"},
    {7, "  tung von 1000 oder einigen Millionen Bildschirmseiten. Je nach Rechner wird"},
    {7, "  man bei 12- bis 14-stelligen Primzahlen seine eigene Grenze finden. Spaß"},
    {7, "  macht das Suchen bestimmter Primzahlmuster, großer Lücken, Zoomen usw."},
    {0, ""},
    {10, "  Anwendung: Nach dem Start, wenn bereits eine Primzahl-Grafik existiert:"},
    {10, "             Einfach die Maus verschieben und eventuell mit der ESC-Taste"},
    {10, "             oder einer Maustaste in eine Zeile oder aus einer Zeile klicken."},
    {10, "             Feinsuche mit den 4 Cursortasten links, rechts, hoch und tief!"},
    {0, ""},
    {10, "             Falls eine Datei PRIME000.PCX noch nicht existiert, wird diese"},
    {10, "             einmalig erstellt. - Start mit jeder Taste."},
    {0, ""},
    {15, "  Adresse:   ZEMTAR0-Projekt                 e-Mail-Adresse:  ops@example.org"},
}};

}  // namespace

void ShowHelpScreen(Platform& platform) {
  platform.SetTextCursor(6, 1);
  int colour = -1;
  for (const HelpLine& line : kHelpLines) {
    if (line.colour != 0) {
      if (line.colour != colour) platform.SetTextColour(line.colour);
      colour = line.colour;
      platform.PrintText(Utf8ToCp437(line.text));
    }
    platform.PrintNewLine();
  }
}

}  // namespace zemtar
