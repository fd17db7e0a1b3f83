/*
 * Checks how file names convert between native bytes and QString, how a name is matched against a
 * wildcard pattern, and how a folder is listed through such a pattern. The first two tests work on
 * literals alone. The listing test builds a real temporary folder and compares the complete
 * result, turning a name back into bytes where a text literal could not express it.
 */
#include "platform/file_finder.h"
#include "platform/file_names.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

TEST(FileNames, NonUtf8BytesRoundTrip) {
    // Bytes FF and FE occur nowhere in valid UTF-8, C3 alone is a lead byte without its
    // continuation, and ED A0 80 would encode a surrogate. A conversion that substituted a
    // replacement character would lose these bytes.
    const QByteArray cases[] = {"plain.pdf", "\xe4\xb8\xad\xe6\x96\x87.pdf", "bad\xff\xfe name.pdf", "\xc3",
                                "a\xed\xa0\x80z"};
    for (const QByteArray& bytes : cases)
        EXPECT_EQ(NativeFromPath(PathFromNative(bytes)), bytes) << bytes.toHex().constData();
    EXPECT_EQ(PathFromNative("\xe4\xb8\xad"), QStringLiteral("中"));
}

TEST(FileFinder, WildcardIgnoresCase) {
    struct Case {
        const char* pattern;
        const char* name;
        bool matches;
    } cases[] = {{"*.pdf", "a.pdf", true},
                 {"*.pdf", "REPORT.PDF", true},
                 {"*.pdf", "a.pdfx", false},
                 {"*.pdf", "a.xps", false},
                 {"*.png", "10.png", true},
                 {"?.png", "10.png", false},
                 {"*.pdf", ".pdf", true},
                 {"*.xps", "报告.XpS", true},
                 // Only letters have a case: '[' and '{', '@' and '`' differ by the same bit as 'A' and 'a'.
                 {"[*.pdf", "{a.pdf", false},
                 {"@.pdf", "`.pdf", false},
                 {"*.PDF", "\xc3\xa9.pdf", true}};
    for (const Case& c : cases)
        EXPECT_EQ(WildcardMatches(QString::fromUtf8(c.pattern), QString::fromUtf8(c.name)), c.matches)
            << c.pattern << " " << c.name;
}

TEST(FileFinder, ListsMatchingEntriesOnly) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (const char* name : {"a.pdf", "B.PDF", "notes.txt", "c.xps"}) {
        QFile f(dir.filePath(QString::fromUtf8(name)));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    // A directory whose name fits the pattern is expected in the result too, marked by
    // isDirectory.
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("folder.pdf")));
    // QFile cannot make a name that is not UTF-8; the file system can.
    const int fd = ::open((dir.path().toUtf8() + "/odd\xff.pdf").constData(), O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(fd, 0);
    ::close(fd);

    std::vector<FoundEntry> found = FindMatchingEntries(dir.path(), QStringLiteral("*.pdf"));
    std::vector<QString> names;
    for (const FoundEntry& e : found) {
        names.push_back(e.name);
        EXPECT_EQ(e.path, dir.path() + u'/' + e.name);
        EXPECT_EQ(e.isDirectory, e.name == QStringLiteral("folder.pdf"));
    }
    // The result's order is not part of the check. QString sorts by code unit, so 'B' (0x42) comes
    // before 'a' (0x61).
    std::sort(names.begin(), names.end());
    ASSERT_EQ(names.size(), 4u);
    EXPECT_EQ(names[0], QStringLiteral("B.PDF"));
    EXPECT_EQ(names[1], QStringLiteral("a.pdf"));
    EXPECT_EQ(names[2], QStringLiteral("folder.pdf"));
    EXPECT_EQ(NativeFromPath(names[3]), QByteArray("odd\xff.pdf"));

    // A folder that does not exist gives an empty list.
    EXPECT_TRUE(
        FindMatchingEntries(dir.filePath(QStringLiteral("missing")), QStringLiteral("*.pdf")).empty());
}
