#pragma once
// The application: one instance per user, Qt's own Chinese texts for standard buttons, and the main
// window run modally. Documents named on the command line land in the list. Leaving the window ends the
// program, a running batch included.

#include <QByteArray>
#include <QList>

class CTarnwickApp {
public:
    // `documents` (absolute paths as bytes) go into the list: this start's own when it is the first, else
    // handed to the running one. The program ends when it returns.
    void InitInstance(const QList<QByteArray>& documents = {});
};
