#pragma once
// A file's last modification time in the local time zone, split into calendar fields.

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

// Nothing when the file cannot be looked at (missing, no search permission on its folder) or its time does
// not fit the calendar. Symbolic links are followed.
std::optional<LocalFileTime> FileModificationLocalTime(const QString& path);
