#pragma once
// The arguments of tarnwick:
//   tarnwick [FILE|FOLDER]...       (Qt's own options are taken by Qt first)
//   tarnwick --help | --version
// The documents and folders are what a file manager's "open with" passes.

#include <QByteArray>
#include <QList>
#include <QString>

enum class StartRequest { OpenWindow, ShowHelp, ShowVersion };

// --help and --version, looked for before Qt starts so that they answer without a display.
StartRequest RequestedStart(int argc, const char* const* argv);

struct DocumentArgumentsResult {
    // Absolute paths in the file system's bytes: a later start hands them to a first one that runs in
    // another folder, and names need not be UTF-8.
    QList<QByteArray> documents;
    QString error; // an option we do not know; empty when the arguments are fine
};

// Every argument left after QApplication took its own; "--" ends the options.
DocumentArgumentsResult DocumentArguments(int argc, const char* const* argv);

extern const char* const kProgramUsage; // --help's text
