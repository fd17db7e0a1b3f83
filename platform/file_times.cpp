#include "file_times.h"

#include "file_names.h"

#include <climits>
#include <ctime>
#include <sys/stat.h>

std::optional<LocalFileTime> FileModificationLocalTime(const QString& path) {
    struct stat info {};
    if (stat(NativeFromPath(path).constData(), &info) != 0)
        return std::nullopt;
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
    // A leap second (60) is kept as the file system reports it.
    time.second = local.tm_sec;
    time.millisecond = static_cast<int>(info.st_mtim.tv_nsec / 1000000);
    return time;
}
