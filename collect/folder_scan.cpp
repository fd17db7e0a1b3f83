#include "folder_scan.h"

#include "platform/file_finder.h"
#include "platform/file_times.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <limits>
#include <optional>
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

} // namespace

QByteArray GetFileStamp(const QString& path) {
    const std::optional<LocalFileTime> time = FileModificationLocalTime(path);
    if (!time)
        return {};
    char text[64];
    const int length =
        std::snprintf(text, sizeof text, "%d%02d%02d%02d%02d%02d%03d\n", time->year, time->month, time->day,
                      time->hour, time->minute, time->second, time->millisecond);
    return QByteArray(text, length);
}

void CollectFolderDocuments(const QString& folder, QStringList& documents, int order) {
    // Entries are not tested for being files: a sub-folder named like a document is listed as one.
    std::vector<FoundEntry> entries = FindMatchingEntries(folder, QStringLiteral("*.pdf"));
    std::vector<FoundEntry> xpsEntries = FindMatchingEntries(folder, QStringLiteral("*.xps"));
    entries.insert(entries.end(), std::make_move_iterator(xpsEntries.begin()),
                   std::make_move_iterator(xpsEntries.end()));
    if (entries.empty())
        return;

    std::vector<StampedDocument> found;
    found.reserve(entries.size());
    for (FoundEntry& entry : entries) {
        // An entry that vanished between the listing and its stamp has nothing left to print.
        const std::optional<qint64> stamp = StampValue(GetFileStamp(entry.path));
        if (stamp)
            found.push_back({*stamp, std::move(entry.path)});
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
