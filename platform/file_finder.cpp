/*
 * Lists a folder's entries that match a wildcard. FindMatchingEntries reads native names, turns
 * them into QStrings, filters them through the matcher and then settles which are directories.
 */
#include "file_finder.h"

#include "file_names.h"

#include <dirent.h>
#include <memory>
#include <sys/stat.h>

namespace {

// Setting bit 0x20 lowers ASCII letters but also maps '[' to '{', so the range check accepts
// letters alone.
bool sameLetter(QChar a, QChar b) {
    if (a == b)
        return true;
    // Most names are ASCII: fold those without a trip through the Unicode tables.
    if (a.unicode() < 0x80 && b.unicode() < 0x80)
        return (a.unicode() | 0x20) == (b.unicode() | 0x20) && (a.unicode() | 0x20) >= u'a' &&
               (a.unicode() | 0x20) <= u'z';
    return a.toCaseFolded() == b.toCaseFolded();
}

bool matchFrom(QStringView pattern, QStringView name) {
    // Iterative matcher with one backtrack point for the last '*': linear in practice.
    qsizetype p = 0, n = 0, starP = -1, starN = 0;
    while (n < name.size()) {
        if (p < pattern.size() && pattern[p] == u'*') {
            starP = p++;
            starN = n;
        } else if (p < pattern.size() && (pattern[p] == u'?' || sameLetter(pattern[p], name[n]))) {
            ++p;
            ++n;
        } else if (starP >= 0) {
            // Lets the last '*' swallow one more character and tries again. For "*b" on "abb", the
            // star takes "a", then "ab", and the final b matches.
            p = starP + 1;
            n = ++starN;
        } else {
            return false;
        }
    }
    // Stars left over match nothing, so "a*" accepts "a".
    while (p < pattern.size() && pattern[p] == u'*')
        ++p;
    return p == pattern.size();
}

struct DirCloser {
    void operator()(DIR* dir) const { closedir(dir); }
};

} // namespace

bool WildcardMatches(const QString& wildcard, const QString& name) {
    return matchFrom(wildcard, name);
}

std::vector<FoundEntry> FindMatchingEntries(const QString& folder, const QString& wildcard) {
    std::vector<FoundEntry> found;
    const QByteArray nativeFolder = NativeFromPath(folder);
    std::unique_ptr<DIR, DirCloser> dir(opendir(nativeFolder.constData()));
    // A folder that cannot be opened gives the same empty list as one without matches.
    if (!dir)
        return found;
    const QString prefix = folder.endsWith(u'/') ? folder : folder + u'/';
    while (const dirent* entry = readdir(dir.get())) {
        const QByteArray rawName(entry->d_name);
        if (rawName == "." || rawName == "..")
            continue;
        const QString name = PathFromNative(rawName);
        if (!WildcardMatches(wildcard, name))
            continue;
        FoundEntry hit{prefix + name, name, false};
        if (entry->d_type == DT_DIR) {
            hit.isDirectory = true;
        } else if (entry->d_type == DT_UNKNOWN || entry->d_type == DT_LNK) {
            struct stat info {};
            // stat follows links, so a link to a folder counts as a directory. A dangling link is
            // still listed, as a non-directory.
            hit.isDirectory = stat(NativeFromPath(hit.path).constData(), &info) == 0 && S_ISDIR(info.st_mode);
        }
        found.push_back(std::move(hit));
    }
    return found;
}
