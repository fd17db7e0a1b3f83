#pragma once
// Whether anyone has a file open for writing, asked of the kernel with a read lease (which it refuses while
// a writer holds the file open). The lease is let go at once.

#include <QString>
#include <optional>

// True when a writer has it open, false when none has; nothing when the kernel cannot say (the file is
// not ours, or its file system keeps no leases): then only the file's own stillness tells.
std::optional<bool> FileHasWriter(const QString& path);
