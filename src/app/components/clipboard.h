#pragma once

// Ctrl+C/V/X in every single-line entry and multi-line text box, whatever keyboard layout is
// active: with the Russian layout the letter keys send Cyrillic characters, so "с", "м" and
// "х" (either case) copy, paste and cut as well.
namespace zuvek::clipboard {

// Installs the shortcuts application-wide, once; later calls do nothing. Needs the
// QApplication to exist.
void install_shortcuts();

}  // namespace zuvek::clipboard
