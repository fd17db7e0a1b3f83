#include "engine/worker/scratch_folder.h"

#include "platform/file_names.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::mutex g_activeMutex;
QString g_activeFolder;
// Where the running batch's folder went when it was discarded while its render processes may still write
// into it; the batch's end removes it.
QString g_discardedFolder;

const QString kOwnerMarker = QStringLiteral(".owner");
const QString kOwnerMarkerBeingWritten = QStringLiteral(".owner.part");
constexpr const char* kFolderPrefix = "tarnwick-";
// A marker that cannot be read yet is one being written, unless it has been so this long.
constexpr qint64 kAbandonedAfterSeconds = 5 * 60;

// Only names exactly as the folders are made (the prefix and six random letters or digits) are looked at:
// a folder the user named alike is not ours.
bool IsScratchFolderName(const QString& name) {
    static const QRegularExpression pattern(QRegularExpression::anchoredPattern(
        QString::fromLatin1(kFolderPrefix) + QStringLiteral("[A-Za-z0-9]{6}")));
    return pattern.match(name).hasMatch();
}

// The start time of a process in clock ticks since boot (field 22 of /proc/PID/stat); empty when there is
// no such process. With the pid it names one process for good: a pid used again starts later.
QByteArray processStartTime(qint64 pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return {};
    const QByteArray line = stat.readAll();
    // The command name (field 2) is in parentheses and may hold spaces: count from after its end.
    const qsizetype nameEnd = line.lastIndexOf(')');
    if (nameEnd < 0)
        return {};
    const QList<QByteArray> fields = line.mid(nameEnd + 2).split(' ');
    constexpr int kStartTimeAfterName = 22 - 3;
    return fields.size() > kStartTimeAfterName ? fields[kStartTimeAfterName] : QByteArray();
}

QByteArray ownerMarker() {
    const qint64 pid = ::getpid();
    return QByteArray::number(pid) + ' ' + processStartTime(pid) + '\n';
}

enum class Owner { Alive, Gone, Unknown };

Owner ownerOf(const QByteArray& marker) {
    const QList<QByteArray> parts = marker.trimmed().split(' ');
    bool ok = false;
    const qint64 pid = parts.size() == 2 ? parts[0].toLongLong(&ok) : 0;
    if (!ok || pid <= 0 || parts[1].isEmpty())
        return Owner::Unknown;
    return processStartTime(pid) == parts[1] ? Owner::Alive : Owner::Gone;
}

// Removes a scratch folder with its owner marker last: everything else first, then the marker and the
// folder, so that a folder something still writes into keeps its marker and a later sweep removes it once
// its owner is gone. True when the folder is gone.
bool removeScratchFolder(const QString& path) {
    QDir folder(path);
    if (!folder.exists())
        return true;
    constexpr int kTries = 3;
    for (int attempt = 0; attempt < kTries; ++attempt) {
        const QFileInfoList entries =
            folder.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
        bool onlyMarker = true;
        for (const QFileInfo& entry : entries) {
            if (entry.fileName() == kOwnerMarker)
                continue;
            onlyMarker = false;
            if (entry.isDir() && !entry.isSymLink())
                QDir(entry.filePath()).removeRecursively();
            else
                QFile::remove(entry.filePath());
        }
        if (onlyMarker) {
            QFile::remove(folder.filePath(kOwnerMarker));
            if (folder.rmdir(folder.absolutePath()))
                return true;
        }
    }
    return false;
}

// Takes a scratch folder away from its path at once, so that nothing can be made under that path any more
// (a document folder made afterwards fails, instead of landing in a folder being removed): it is renamed
// over a fresh, empty folder of the same kind beside it, keeping its marker. Empty when it cannot be.
QString moveAside(const QString& path) {
    const QString folder = QDir::cleanPath(path);
    QByteArray aside = NativeFromPath(QFileInfo(folder).absolutePath() + QLatin1Char('/') +
                                      QString::fromLatin1(kFolderPrefix) + QStringLiteral("XXXXXX"));
    if (!::mkdtemp(aside.data()))
        return {};
    if (::rename(NativeFromPath(folder).constData(), aside.constData()) != 0) {
        ::rmdir(aside.constData());
        return {};
    }
    return PathFromNative(aside);
}

} // namespace

QString TemporaryLocation() {
    const QByteArray fromEnvironment = qgetenv("TMPDIR");
    struct stat info {};
    if (fromEnvironment.startsWith('/') && ::stat(fromEnvironment.constData(), &info) == 0 &&
        S_ISDIR(info.st_mode) && ::access(fromEnvironment.constData(), W_OK | X_OK) == 0)
        return QDir::cleanPath(PathFromNative(fromEnvironment));
    return QStringLiteral("/tmp");
}

ScratchFolder::ScratchFolder(const QString& location)
    : m_dir(QDir(location.isEmpty() ? TemporaryLocation() : location)
                .filePath(QString::fromLatin1(kFolderPrefix) + QStringLiteral("XXXXXX"))) {
    if (!m_dir.isValid())
        return;
    // Removed here, marker last, not by QTemporaryDir.
    m_dir.setAutoRemove(false);
    // mkdtemp already makes it 0700; say so explicitly, it is what keeps other users out.
    QFile::setPermissions(m_dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // Written whole under another name, then renamed: a sweep never reads half a marker.
    const QString markerPath = QDir(m_dir.path()).filePath(kOwnerMarker);
    QFile marker(QDir(m_dir.path()).filePath(kOwnerMarkerBeingWritten));
    if (marker.open(QIODevice::WriteOnly) && marker.write(ownerMarker()) > 0 && marker.flush()) {
        marker.close();
        ::rename(NativeFromPath(marker.fileName()).constData(), NativeFromPath(markerPath).constData());
    }
    m_path = m_dir.path() + QLatin1Char('/');
    {
        const std::lock_guard lock(g_activeMutex);
        g_activeFolder = m_path;
    }
    // A program that ends in the middle of a batch never runs this folder's destructor: the application
    // object's end removes it instead. Added once per application object.
    if (QCoreApplication::instance()) {
        qRemovePostRoutine(DiscardActiveScratchFolder);
        qAddPostRoutine(DiscardActiveScratchFolder);
    }
}

ScratchFolder::~ScratchFolder() {
    if (m_path.isEmpty())
        return;
    // The batch is over: its render processes write nothing more, here or where a discard moved it.
    const std::lock_guard lock(g_activeMutex);
    if (g_activeFolder == m_path)
        g_activeFolder.clear();
    removeScratchFolder(m_path);
    if (!g_discardedFolder.isEmpty() && removeScratchFolder(g_discardedFolder))
        g_discardedFolder.clear();
}

int RemoveStaleScratchFolders(const QString& location) {
    const QDir folder(location.isEmpty() ? TemporaryLocation() : location);
    int removed = 0;
    const QStringList names =
        folder.entryList({QString::fromLatin1(kFolderPrefix) + QLatin1Char('*')},
                         QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::NoSymLinks);
    for (const QString& name : names) {
        if (!IsScratchFolderName(name))
            continue;
        const QString path = folder.filePath(name);
        struct stat info {};
        // Only real folders of this user; a link or someone else's folder is not ours to judge.
        if (::lstat(NativeFromPath(path).constData(), &info) != 0 || !S_ISDIR(info.st_mode) ||
            info.st_uid != ::getuid())
            continue;
        const QDir scratch(path);
        QFile marker(scratch.filePath(kOwnerMarker));
        const bool hasMarker = marker.exists() || QFile::exists(scratch.filePath(kOwnerMarkerBeingWritten));
        // No marker at all: not a folder of ours.
        if (!hasMarker)
            continue;
        const Owner owner = marker.open(QIODevice::ReadOnly) ? ownerOf(marker.read(64)) : Owner::Unknown;
        marker.close();
        if (owner == Owner::Alive)
            continue;
        // A marker not yet readable is being written, unless it was left long ago.
        if (owner == Owner::Unknown && ::time(nullptr) - info.st_mtim.tv_sec < kAbandonedAfterSeconds)
            continue;
        if (removeScratchFolder(path))
            ++removed;
    }
    return removed;
}

QString ActiveScratchFolder() {
    const std::lock_guard lock(g_activeMutex);
    return g_activeFolder;
}

void DiscardActiveScratchFolder() {
    const std::lock_guard lock(g_activeMutex);
    if (g_activeFolder.isEmpty())
        return;
    // Render processes may still write sheets into it: moved aside first, so that its path takes nothing
    // new, then removed marker last. What they write meanwhile stays in a marked folder that the batch's
    // end, or the next batch's sweep once this process is gone, removes.
    const QString aside = moveAside(g_activeFolder);
    const QString folder = aside.isEmpty() ? g_activeFolder : aside;
    if (!removeScratchFolder(folder))
        g_discardedFolder = folder;
    g_activeFolder.clear();
}
