#pragma once
// A file's last modification time in the local time zone, split into calendar fields.

#include <QByteArray>
#include <QString>
#include <optional>

struct LocalFileTime {
    int year = 0;
    int month = 0; // 1..12
    int day = 0;   // 1..31
    int hour = 0;
    int minute = 0;
    int second = 0;
    int millisecond = 0; // 0..999, truncated from the nanoseconds
};

// Reads the current time zone again, so a zone changed while the program runs is used from then on.
void ReloadLocalTimeZone();

// Nothing when the file cannot be looked at (missing, no search permission on its folder) or its time does
// not fit the calendar. Symbolic links are followed. Reads the current time zone each time.
std::optional<LocalFileTime> FileModificationLocalTime(const QString& path);

enum class EntryKind { File, Folder, Other };

struct EntryTime {
    EntryKind kind = EntryKind::File; // Other: a pipe, socket or device, which cannot be read as a document
    LocalFileTime modified;
};

// The kind and local modification time of an entry of an open folder (AT_FDCWD: of the current folder),
// named by its bytes; spares the walk down the full path when many entries of one folder are looked at.
// Symbolic links are followed. Uses the zone as last read: call ReloadLocalTimeZone first.
std::optional<EntryTime> EntryModificationTimeAt(int folderFd, const QByteArray& nativeName);
