#pragma once
// Lists the entries directly inside one folder whose names match a Windows-style wildcard ('*' and '?'),
// without regard to letter case, in the order the file system enumerates them. "." and ".." are skipped.

#include <QString>
#include <vector>

struct FoundEntry {
    QString path; // folder, one '/', the entry's name
    QString name;
    bool isDirectory = false;
};

std::vector<FoundEntry> FindMatchingEntries(const QString& folder, const QString& wildcard);

// Exposed for tests: does the file name match the wildcard, letter case ignored (ASCII and Unicode).
bool WildcardMatches(const QString& wildcard, const QString& name);
