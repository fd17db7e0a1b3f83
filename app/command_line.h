#pragma once
// The documents and folders named on the command line (a file manager's "open with" passes them so).

#include <QByteArray>
#include <QList>

// Every argument left after QApplication took its own, as an absolute path in the file system's bytes:
// a later start hands them to a first one that runs in another folder, and names need not be UTF-8.
QList<QByteArray> DocumentArguments(int argc, char** argv);
