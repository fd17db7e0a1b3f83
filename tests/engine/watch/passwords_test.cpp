// Encrypted documents from the command line and in the watched folder: each password source, a wrong and a
// missing password, a document encrypted only for its attachment; and the password found nowhere the
// program writes or shows: its output, its reports, its journal, the files beside the documents, the
// command lines and environments of its processes.

#include "tests/support/test_paths.h"
#include "tests/support/wait_for.h"
#include "watch_process.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QMultiHash>
#include <QProcess>
#include <QTemporaryDir>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#ifdef TARNWICK_PRINT_PROGRAM

namespace {

const QByteArray kPassword = "Tarnwick-Geheim-7"; // the AES fixture's user password

struct ProgramOutput {
    QString out;
    QString err;
};

// tarnwick-print on one document with the given password source; `passwordFd` is handed to the child as
// descriptor 3 when given.
ProgramOutput printOne(const QString& document, const QStringList& options, int passwordFd = -1) {
    QProcess process;
    if (passwordFd >= 0)
        process.setChildProcessModifier([passwordFd] { ::dup2(passwordFd, 3); });
    process.start(QStringLiteral(TARNWICK_PRINT_PROGRAM),
                  QStringList{QStringLiteral("-P"), TestPrinterName()} + options + QStringList{document});
    process.waitForFinished(120000);
    return {QString::fromUtf8(process.readAllStandardOutput()),
            QString::fromUtf8(process.readAllStandardError())};
}

bool write(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

QByteArray fixture(const QString& name) {
    QFile file(FixturePath(name));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Every file under the folder that holds the password, as bytes or as UTF-16.
QStringList filesHolding(const QString& folder, const QByteArray& secret) {
    QStringList found;
    const QByteArray wide =
        QByteArray(reinterpret_cast<const char*>(QString::fromUtf8(secret).utf16()), secret.size() * 2);
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile file(it.next());
        if (file.open(QIODevice::ReadOnly)) {
            const QByteArray bytes = file.readAll();
            if (bytes.contains(secret) || bytes.contains(wide))
                found << file.fileName();
        }
    }
    return found;
}

// The service and the processes it started (its render processes) whose command line or environment
// holds it; other programs on the machine are not ours to judge.
QStringList processesHolding(qint64 service, const QByteArray& secret) {
    QMultiHash<qint64, qint64> children;
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(entry));
        if (entry.toLongLong() <= 0 || !stat.open(QIODevice::ReadOnly))
            continue;
        // "pid (name) state ppid ...": the name may hold spaces and brackets, so read after the last ')'.
        const QByteArray line = stat.readAll();
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 1)
            children.insert(fields[1].toLongLong(), entry.toLongLong());
    }
    QStringList found;
    QList<qint64> ours{service};
    for (qsizetype i = 0; i < ours.size(); ++i) {
        const qint64 pid = ours[i];
        ours << children.values(pid);
        QFile commandLine(QStringLiteral("/proc/%1/cmdline").arg(pid));
        QFile environ(QStringLiteral("/proc/%1/environ").arg(pid));
        const QByteArray words = commandLine.open(QIODevice::ReadOnly) ? commandLine.readAll() : QByteArray();
        const QByteArray environment = environ.open(QIODevice::ReadOnly) ? environ.readAll() : QByteArray();
        if (words.contains(secret) || environment.contains(secret))
            found << QString::number(pid);
    }
    return found;
}

class Passwords : public ::testing::Test {
protected:
    void SetUp() override {
        if (!PrintServerAvailable())
            GTEST_SKIP() << "no private print server";
        passwordFile = root.filePath(QStringLiteral("passwords"));
        // Tried in turn: the wrong one first.
        ASSERT_TRUE(write(passwordFile, "not this one\r\n" + kPassword + "\n"));
        wrongFile = root.filePath(QStringLiteral("wrong"));
        ASSERT_TRUE(write(wrongFile, "not this one\nnor this\n"));
    }
    QTemporaryDir root;
    QString passwordFile, wrongFile;
};

TEST_F(Passwords, EachSourceRightWrongAndMissing) {
    const QString locked = FixturePath(QStringLiteral("password-aes.pdf"));
    struct Case {
        const char* name;
        QStringList options;
        bool viaDescriptor;
        QString expected;
    };
    const Case cases[] = {
        {"from a file", {QStringLiteral("--password-file"), passwordFile}, false, QStringLiteral("完成")},
        {"from a descriptor",
         {QStringLiteral("--password-fd"), QStringLiteral("3")},
         true,
         QStringLiteral("完成")},
        {"wrong", {QStringLiteral("--password-file"), wrongFile}, false, QStringLiteral("失败：密码不正确")},
        {"missing", {}, false, QStringLiteral("失败：未提供密码")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int fd = -1;
        if (c.viaDescriptor)
            fd = ::open(QFile::encodeName(passwordFile).constData(), O_RDONLY);
        const ProgramOutput run = printOne(locked, c.options, fd);
        if (fd >= 0)
            ::close(fd);
        EXPECT_EQ(run.out.section(u'\n', 0, 0), locked + u'\t' + c.expected) << run.err.toStdString();
        EXPECT_FALSE(run.out.toUtf8().contains(kPassword) || run.err.toUtf8().contains(kPassword));
    }
    // Encrypted for its attachment only: its pages are in the clear, and it prints without asking.
    const QString attachment = FixturePath(QStringLiteral("attachment-password.pdf"));
    EXPECT_EQ(printOne(attachment, {}).out.section(u'\n', 0, 0), attachment + QStringLiteral("\t完成"));
}

TEST_F(Passwords, TheServicePrintsEncryptedFilesAndThePasswordIsFoundNowhere) {
    const QString folder = root.filePath(QStringLiteral("in"));
    const QString state = root.filePath(QStringLiteral("state"));
    QDir().mkpath(folder);
    QStringList leaks;
    {
        WatchProcess service(
            folder, state,
            {QStringLiteral("-P"), TestPrinterName(), QStringLiteral("--password-file"), passwordFile});
        ASSERT_TRUE(
            write(folder + QStringLiteral("/locked.pdf"), fixture(QStringLiteral("password-aes.pdf"))));
        ASSERT_TRUE(
            write(folder + QStringLiteral("/other-password.pdf"), fixture(QStringLiteral("password.pdf"))));
        // While it prints: its processes and its render processes.
        ASSERT_TRUE(WaitFor(
            [&] {
                leaks << processesHolding(service.pid(), kPassword);
                return service.waitForLines(2, 50);
            },
            60000))
            << service.errors().toStdString();
        EXPECT_TRUE(service.lines().contains(folder + QStringLiteral("/locked.pdf\t已打印")))
            << service.lines().join(u'\n').toStdString();
        EXPECT_TRUE(
            service.lines().contains(folder + QStringLiteral("/other-password.pdf\t失败：密码不正确")))
            << service.lines().join(u'\n').toStdString();
        const QByteArray said = service.lines().join(u'\n').toUtf8() + service.errors().toUtf8();
        EXPECT_FALSE(said.contains(kPassword));
        EXPECT_GE(service.terminate(), 0);
    }
    EXPECT_TRUE(leaks.isEmpty()) << leaks.join(u' ').toStdString();
    // The reports, the journal and everything filed beside the documents.
    for (const char* format : {"csv", "json"}) {
        const QByteArray report = RunReport(state, {QStringLiteral("--format"), QString::fromLatin1(format)});
        EXPECT_TRUE(report.contains("locked.pdf")) << format;
        EXPECT_FALSE(report.contains(kPassword)) << format;
    }
    ASSERT_TRUE(QFile::remove(passwordFile));
    // The service's scratch folder (its TMPDIR) is under root too.
    EXPECT_EQ(filesHolding(root.path(), kPassword).join(u' ').toStdString(), "");
}

} // namespace

#endif
