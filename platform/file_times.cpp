#include "file_times.h"

#include "file_names.h"

#include <climits>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>

namespace {

std::optional<LocalFileTime> LocalModificationTime(const struct stat& info) {
    std::tm local{};
    // localtime_r reads the current zone (TZ or /etc/localtime), daylight saving included.
    if (localtime_r(&info.st_mtim.tv_sec, &local) == nullptr || local.tm_year > INT_MAX - 1900)
        return std::nullopt;
    LocalFileTime time;
    time.year = local.tm_year + 1900;
    time.month = local.tm_mon + 1;
    time.day = local.tm_mday;
    time.hour = local.tm_hour;
    time.minute = local.tm_min;
    // A leap second (60) is kept as the zone's rules give it.
    time.second = local.tm_sec;
    time.millisecond = static_cast<int>(info.st_mtim.tv_nsec / 1000000);
    return time;
}

} // namespace

void ReloadLocalTimeZone() {
    // localtime_r reads the zone only once per process unless told to look again.
    tzset();
}

std::optional<LocalFileTime> FileModificationLocalTime(const QString& path) {
    ReloadLocalTimeZone();
    struct stat info {};
    if (stat(NativeFromPath(path).constData(), &info) != 0)
        return std::nullopt;
    return LocalModificationTime(info);
}

std::optional<EntryTime> EntryModificationTimeAt(int folderFd, const QByteArray& nativeName) {
    struct stat info {};
    if (fstatat(folderFd, nativeName.constData(), &info, 0) != 0)
        return std::nullopt;
    const std::optional<LocalFileTime> modified = LocalModificationTime(info);
    if (!modified)
        return std::nullopt;
    const EntryKind kind = S_ISREG(info.st_mode)   ? EntryKind::File
                           : S_ISDIR(info.st_mode) ? EntryKind::Folder
                                                   : EntryKind::Other;
    return EntryTime{kind, *modified};
}
