#pragma once
// A file being written into a user's folder under a hidden name no document can have
// (".tarnwick-XXXXXX.part"), given its real name only once complete. Its writer holds a lock on it for as
// long as it writes: a part file nobody locks was left by a writer that is gone.

#include "unique_fd.h"

#include <QByteArray>
#include <QString>
#include <chrono>

class PartFile {
public:
    // Creates one in folder; on failure fd() is not valid and error() says why (errno).
    explicit PartFile(const QString& folder);
    ~PartFile(); // unlinks it: a published file lives on under its other name
    PartFile(const PartFile&) = delete;
    PartFile& operator=(const PartFile&) = delete;

    UniqueFd& fd() { return m_fd; }
    const QByteArray& native() const { return m_native; }
    int error() const { return m_error; }

private:
    UniqueFd m_fd;
    QByteArray m_native;
    int m_error = 0;
};

// A part file younger than this may be one whose writer is just taking its lock.
inline constexpr std::chrono::seconds kPartFileGrace{60};

// Removes the part files in folder whose writers are gone: ours by name, regular files of this user, not
// locked, and unchanged for the grace time. Returns how many went.
int RemoveAbandonedPartFiles(const QString& folder, std::chrono::seconds grace = kPartFileGrace);
