#pragma once
// Passwords for encrypted documents as the command line takes them: one a line, from a file or an open
// descriptor, kept in memory only.

#include "engine/batch/batch.h"

#include <QString>
#include <memory>

// The passwords of the file (when path is not empty) or descriptor (when fd >= 0); null when neither is
// given; null with why when the source cannot be read.
std::shared_ptr<DocumentPasswords> ReadPasswords(const QString& path, int fd, QString* why);
