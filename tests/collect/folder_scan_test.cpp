#include "collect/folder_scan.h"
#include "platform/file_finder.h"
#include "platform/file_names.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <ctime>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Sets a file's modification time to the nanosecond, as a file system holds it.
void SetModified(const QString& path, qint64 msecsSinceEpoch, long extraNanoseconds = 0) {
    // Rounded down, so times before 1970 keep a positive fraction of a second.
    const qint64 seconds = msecsSinceEpoch >= 0 ? msecsSinceEpoch / 1000 : -((-msecsSinceEpoch + 999) / 1000);
    timespec times[2];
    times[0].tv_sec = times[1].tv_sec = seconds;
    times[0].tv_nsec = times[1].tv_nsec = (msecsSinceEpoch - seconds * 1000) * 1000000 + extraNanoseconds;
    ASSERT_EQ(utimensat(AT_FDCWD, NativeFromPath(path).constData(), times, 0), 0) << path.toStdString();
}

qint64 LocalMsecs(int year, int month, int day, int hour, int minute, int second = 0, int ms = 0) {
    return QDateTime(QDate(year, month, day), QTime(hour, minute, second, ms), Qt::LocalTime)
        .toMSecsSinceEpoch();
}

QString MakeDocument(const QString& folder, const QString& name, qint64 msecsSinceEpoch) {
    const QString path = folder + u'/' + name;
    const int fd = ::open(NativeFromPath(path).constData(), O_CREAT | O_WRONLY, 0600);
    EXPECT_GE(fd, 0) << path.toStdString();
    ::close(fd);
    SetModified(path, msecsSinceEpoch);
    return path;
}

QStringList Scan(const QString& folder, int order) {
    QStringList found;
    CollectFolderDocuments(folder, found, order);
    return found;
}

// The order in which the file system lists the folder: PDF entries, then XPS entries.
QStringList ScanOrder(const QString& folder) {
    QStringList paths;
    for (const char* pattern : {"*.pdf", "*.xps"})
        for (const FoundEntry& entry : FindMatchingEntries(folder, QString::fromLatin1(pattern)))
            paths.append(entry.path);
    return paths;
}

// Switches the process's time zone for one test and back.
class ScopedTimeZone {
public:
    explicit ScopedTimeZone(const char* zone) : m_had(qEnvironmentVariableIsSet("TZ")), m_old(qgetenv("TZ")) {
        qputenv("TZ", zone);
        tzset();
    }
    ~ScopedTimeZone() {
        if (m_had)
            qputenv("TZ", m_old);
        else
            qunsetenv("TZ");
        tzset();
    }

private:
    bool m_had;
    QByteArray m_old;
};

} // namespace

TEST(FileStamp, LocalTimeAsSeventeenDigits) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = MakeDocument(dir.path(), QStringLiteral("a.pdf"), 0);
    const auto utc = [](int y, int mo, int d, int h, int mi, int s, int ms) {
        return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms), Qt::UTC).toMSecsSinceEpoch();
    };
    const struct Case {
        const char* zone;
        qint64 msecs;
        long extraNanoseconds;
        const char* stamp;
    } cases[] = {
        {"CST-8", utc(2016, 7, 28, 1, 5, 3, 7), 0, "20160728090503007\n"},
        // Milliseconds are cut from the nanoseconds, never rounded up.
        {"CST-8", utc(2016, 7, 28, 1, 5, 3, 7), 999999, "20160728090503007\n"},
        // Daylight saving time follows the date of the file, not of today.
        {"CET-1CEST,M3.5.0,M10.5.0/3", utc(2016, 7, 28, 7, 5, 3, 7), 0, "20160728090503007\n"},
        {"CET-1CEST,M3.5.0,M10.5.0/3", utc(2016, 1, 28, 8, 5, 3, 7), 0, "20160128090503007\n"},
        // A date before the epoch in the zone, across the year's end.
        {"CST-8", utc(1969, 12, 31, 15, 59, 59, 999), 0, "19691231235959999\n"},
        {"UTC0", utc(2038, 1, 19, 3, 14, 8, 0), 0, "20380119031408000\n"},
    };
    for (const Case& c : cases) {
        ScopedTimeZone zone(c.zone);
        SetModified(path, c.msecs, c.extraNanoseconds);
        EXPECT_EQ(GetFileStamp(path), QByteArray(c.stamp)) << c.zone << " " << c.msecs;
    }
    EXPECT_EQ(GetFileStamp(dir.filePath(QStringLiteral("missing.pdf"))), QByteArray());
}

TEST(FolderScan, OrderFlag) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString b = MakeDocument(dir.path(), QStringLiteral("b.pdf"), LocalMsecs(2024, 3, 5, 10, 0));
    const QString a = MakeDocument(dir.path(), QStringLiteral("a.xps"), LocalMsecs(2024, 3, 5, 9, 0));
    const QString c = MakeDocument(dir.path(), QStringLiteral("c.pdf"), LocalMsecs(2024, 3, 5, 9, 0, 0, 1));
    const QStringList scanned = ScanOrder(dir.path());
    ASSERT_EQ(scanned.size(), 3);
    EXPECT_EQ(scanned.last(), a) << "XPS entries come after every PDF entry";

    EXPECT_EQ(Scan(dir.path(), 0), (QStringList{a, c, b}));
    EXPECT_EQ(Scan(dir.path(), 1), (QStringList{b, c, a}));
    for (int order : {2, -1, 100})
        EXPECT_EQ(Scan(dir.path(), order), scanned) << order;
}

TEST(FolderScan, EqualStampsStayTogetherInScanOrder) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const qint64 shared = LocalMsecs(2023, 11, 2, 14, 30, 15, 250);
    const QString older = MakeDocument(dir.path(), QStringLiteral("older.pdf"), shared - 1);
    const QString newer = MakeDocument(dir.path(), QStringLiteral("newer.xps"), shared + 1);
    for (const char* name : {"s1.pdf", "s2.xps", "s3.pdf", "s4.xps", "s5.pdf"})
        MakeDocument(dir.path(), QString::fromLatin1(name), shared);
    // Documents a millisecond apart are not equal; nanoseconds within one millisecond are.
    SetModified(dir.filePath(QStringLiteral("s5.pdf")), shared, 999999);

    QStringList sharedInScanOrder;
    for (const QString& path : ScanOrder(dir.path()))
        if (path != older && path != newer)
            sharedInScanOrder.append(path);
    ASSERT_EQ(sharedInScanOrder.size(), 5);

    EXPECT_EQ(Scan(dir.path(), 0), QStringList{older} + sharedInScanOrder + QStringList{newer});
    EXPECT_EQ(Scan(dir.path(), 1), QStringList{newer} + sharedInScanOrder + QStringList{older});
}

TEST(FolderScan, WhichEntriesAreListed) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString root = dir.path();
    const qint64 when = LocalMsecs(2022, 6, 1, 8, 0);
    QStringList expected;
    for (const char* name : {"REPORT.PDF", "Memo.Xps", "plain.pdf", ".pdf"})
        expected.append(MakeDocument(root, QString::fromLatin1(name), when));
    for (const char* name : {"notes.txt", "a.pdf.bak", "b.pdfx", "pdf", "c.oxps"})
        MakeDocument(root, QString::fromLatin1(name), when);
    // A sub-folder named like a document is listed like one; what lies inside sub-folders is not.
    ASSERT_TRUE(QDir(root).mkdir(QStringLiteral("folder.pdf")));
    ASSERT_TRUE(QDir(root).mkdir(QStringLiteral("inner")));
    MakeDocument(root + QStringLiteral("/folder.pdf"), QStringLiteral("deep.pdf"), when);
    MakeDocument(root + QStringLiteral("/inner"), QStringLiteral("deep.xps"), when);
    SetModified(root + QStringLiteral("/folder.pdf"), when);
    expected.append(root + QStringLiteral("/folder.pdf"));
    // A name that is not UTF-8 is listed, and its path still leads to the same bytes.
    const QString odd = PathFromNative(QFile::encodeName(root) + "/odd\xff.pdf");
    MakeDocument(root, odd.mid(root.size() + 1), when);
    expected.append(odd);
    // A link whose target is gone cannot be printed, so it is left out; a link to a document is listed.
    ASSERT_EQ(symlink("nowhere.pdf", (QFile::encodeName(root) + "/dangling.pdf").constData()), 0);
    ASSERT_EQ(symlink("plain.pdf", (QFile::encodeName(root) + "/link.xps").constData()), 0);
    expected.append(root + QStringLiteral("/link.xps"));
    // Reading a pipe would wait for a writer for ever, so a pipe named like a document is left out.
    ASSERT_EQ(mkfifo((QFile::encodeName(root) + "/pipe.pdf").constData(), 0600), 0);

    QStringList found = Scan(root, 0);
    QStringList sortedFound = found, sortedExpected = expected;
    sortedFound.sort();
    sortedExpected.sort();
    EXPECT_EQ(sortedFound, sortedExpected);
    EXPECT_EQ(found.filter(QStringLiteral("odd")).value(0), odd);

    // A trailing separator on the folder gives the same paths, with one separator.
    EXPECT_EQ(Scan(root + u'/', 0), found);

    // QTemporaryDir cannot remove a name that is not UTF-8.
    ::unlink(NativeFromPath(odd).constData());
}

TEST(FolderScan, AppendsAfterExistingPathsAndLeavesThemAloneWhenNothingIsFound) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("empty")));
    MakeDocument(dir.path() + QStringLiteral("/empty"), QStringLiteral("readme.txt"), 0);
    const QString existing = QStringLiteral("/elsewhere/kept.pdf");

    const QString vanished = dir.filePath(QStringLiteral("vanished"));
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("vanished")));
    ASSERT_TRUE(QDir(vanished).removeRecursively());
    const QString notAFolder = MakeDocument(dir.path(), QStringLiteral("file.txt"), 0);
    for (const QString& folder : {dir.filePath(QStringLiteral("empty")), vanished, notAFolder, QString()}) {
        QStringList documents{existing};
        CollectFolderDocuments(folder, documents, 1);
        EXPECT_EQ(documents, QStringList{existing}) << folder.toStdString();
    }

    const QString only = MakeDocument(dir.path(), QStringLiteral("only.xps"), 0);
    QStringList documents{existing};
    CollectFolderDocuments(dir.path(), documents, 0);
    EXPECT_EQ(documents, (QStringList{existing, only}));
}

TEST(FolderScan, UnreadableFolderGivesNothing) {
    if (geteuid() == 0)
        GTEST_SKIP() << "root reads every folder";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    MakeDocument(dir.path(), QStringLiteral("a.pdf"), 0);
    ASSERT_EQ(chmod(QFile::encodeName(dir.path()).constData(), 0), 0);
    const QStringList found = Scan(dir.path(), 1);
    chmod(QFile::encodeName(dir.path()).constData(), 0700);
    EXPECT_TRUE(found.isEmpty());
}

TEST(FolderScan, ChineseLongAndUndecodablePaths) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QString folder = dir.path();
    // Several levels of long Chinese names take the folder far beyond 260 characters.
    const QString level = QStringLiteral("批量打印的文档文件夹") + QString(60, u'长');
    while (folder.size() < 400) {
        folder += u'/' + level;
        ASSERT_TRUE(QDir().mkdir(folder));
    }
    const QString name = QString(60, u'报') + QStringLiteral("告.PDF");
    const QString newer = MakeDocument(folder, name, LocalMsecs(2020, 2, 29, 23, 59, 59, 999));
    const QString older =
        MakeDocument(folder, QStringLiteral("说明书.xps"), LocalMsecs(2020, 2, 29, 23, 59, 59, 998));
    EXPECT_GT(newer.size(), 400);
    EXPECT_EQ(Scan(folder, 1), (QStringList{newer, older}));

    // A folder whose name is not UTF-8, as a path made from its bytes.
    const QString oddFolder = PathFromNative(QFile::encodeName(dir.path()) + "/\xfe\xff");
    ASSERT_EQ(::mkdir(NativeFromPath(oddFolder).constData(), 0700), 0);
    const QString inside = MakeDocument(oddFolder, QStringLiteral("a.pdf"), 0);
    EXPECT_EQ(Scan(oddFolder, 0), QStringList{inside});
    // QTemporaryDir cannot remove a name that is not UTF-8.
    ::unlink(NativeFromPath(inside).constData());
    ::rmdir(NativeFromPath(oddFolder).constData());
}

TEST(FolderScan, MoreDocumentsThanTheOldTablesHeld) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const qint64 start = LocalMsecs(2021, 1, 1, 0, 0);
    const int count = 2500;
    // Written newest first, so the oldest-first order is the reverse of creation.
    for (int i = 0; i < count; ++i)
        MakeDocument(dir.path(), QStringLiteral("doc%1.%2").arg(i).arg(i % 3 ? "pdf" : "xps"),
                     start - i * 1000LL);
    const QStringList found = Scan(dir.path(), 0);
    ASSERT_EQ(found.size(), count);
    for (int i = 0; i < count; ++i)
        ASSERT_TRUE(found[i].endsWith(
            QStringLiteral("/doc%1.%2").arg(count - 1 - i).arg((count - 1 - i) % 3 ? "pdf" : "xps")))
            << i;
}
