#pragma once
// Where the window's remembered choices live: $XDG_CONFIG_HOME/tarnwick/tarnwick.conf (~/.config when
// the variable is unset), under the program's own name.

#include <QString>

// The settings file to read and write. A file that earlier versions kept under the organisation's name is
// moved here the first time; when it cannot be moved it stays in use where it is, so nothing is lost.
QString SettingsFilePath();
