#include "folder_scan.h"

#include "platform/file_finder.h"
#include "platform/file_names.h"
#include "platform/file_times.h"
#include "platform/unique_fd.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <fcntl.h>
#include <limits>
#include <optional>
#include <unistd.h>
#include <vector>

namespace {

struct StampedDocument {
    qint64 stamp;
    QString path;
};

// Reads the stamp text back as a number, up to its line feed. A stamp too large for 64 bits (a year far
// beyond any real file) is held at the end of the range so that it still sorts after every real one.
std::optional<qint64> StampValue(const QByteArray& text) {
    const char* begin = text.constData();
    const char* end = begin + text.size();
    qint64 value = 0;
    const auto [stop, error] = std::from_chars(begin, end, value);
    if (error == std::errc::result_out_of_range)
        return text.startsWith('-') ? std::numeric_limits<qint64>::min() : std::numeric_limits<qint64>::max();
    if (error != std::errc() || stop == begin)
        return std::nullopt;
    return value;
}

// Year, month, day, hour, minute, second and milliseconds as digits without separators, then a line feed.
QByteArray StampText(const LocalFileTime& time) {
    char text[64];
    const int length = std::snprintf(text, sizeof text, "%d%02d%02d%02d%02d%02d%03d\n", time.year, time.month,
                                     time.day, time.hour, time.minute, time.second, time.millisecond);
    return QByteArray(text, length);
}

} // namespace

QByteArray GetFileStamp(const QString& path) {
    const std::optional<LocalFileTime> time = FileModificationLocalTime(path);
    return time ? StampText(*time) : QByteArray();
}

void CollectFolderDocuments(const QString& folder, QStringList& documents, int order) {
    // One pass over the folder, split the way a PDF find followed by an XPS find would list it.
    std::vector<FoundEntry> entries = FindMatchingEntries(folder, QStringLiteral("*"));
    std::vector<FoundEntry*> scanned;
    scanned.reserve(entries.size());
    for (const QString& pattern : {QStringLiteral("*.pdf"), QStringLiteral("*.xps")})
        for (FoundEntry& entry : entries)
            if (WildcardMatches(pattern, entry.name))
                scanned.push_back(&entry);
    if (scanned.empty())
        return;

    // Stamps are looked up relative to the folder: one lookup per entry instead of a walk down each path.
    const UniqueFd folderFd(::open(NativeFromPath(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    ReloadLocalTimeZone();
    std::vector<StampedDocument> found;
    found.reserve(scanned.size());
    for (FoundEntry* entry : scanned) {
        const std::optional<EntryTime> time =
            folderFd.get() >= 0 ? EntryModificationTimeAt(folderFd.get(), NativeFromPath(entry->name))
                                : EntryModificationTimeAt(AT_FDCWD, NativeFromPath(entry->path));
        // An entry that vanished between the listing and its stamp has nothing left to print. A pipe named
        // like a document would block the printing of the batch for good when it is opened, so only files
        // and folders are listed; a sub-folder named like a document is listed as one.
        if (!time || time->kind == EntryKind::Other)
            continue;
        if (const std::optional<qint64> stamp = StampValue(StampText(time->modified)))
            found.push_back({*stamp, std::move(entry->path)});
    }

    // Stable, so documents sharing a stamp stay together in scan order whichever the direction.
    if (order == 0) {
        std::stable_sort(found.begin(), found.end(), [](const StampedDocument& a, const StampedDocument& b) {
            return a.stamp < b.stamp;
        });
    } else if (order == 1) {
        std::stable_sort(found.begin(), found.end(), [](const StampedDocument& a, const StampedDocument& b) {
            return a.stamp > b.stamp;
        });
    }

    documents.reserve(documents.size() + static_cast<qsizetype>(found.size()));
    for (StampedDocument& document : found)
        documents.append(std::move(document.path));
}
