/*
 * Creates the temporary file a writer fills, and sweeps up those left behind. The two halves meet
 * in the flock: the constructor takes it on the new file, and the sweep deletes a file only after
 * getting that same lock itself.
 */
#include "part_file.h"

#include "file_names.h"

#include <QDir>
#include <QRegularExpression>
#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// mkostemps needs this length to find the six X in front of the suffix.
constexpr int kSuffixLength = 5; // ".part"

// Stricter than the glob used by the sweep, which would also let ".tarnwick-notes.part" through.
bool IsPartFileName(const QString& name) {
    static const QRegularExpression pattern(
        QRegularExpression::anchoredPattern(QStringLiteral("\\.tarnwick-[A-Za-z0-9]{6}\\.part")));
    return pattern.match(name).hasMatch();
}

} // namespace

PartFile::PartFile(const QString& folder) {
    QByteArray pattern = NativeFromPath(folder) + "/.tarnwick-XXXXXX.part";
    m_fd.reset(::mkostemps(pattern.data(), kSuffixLength, O_CLOEXEC));
    if (!m_fd.valid()) {
        m_error = errno;
        return;
    }
    m_native = pattern;
    // Held until the descriptor closes, however the process ends.
    ::flock(m_fd.get(), LOCK_EX | LOCK_NB);
}

PartFile::~PartFile() {
    // The name is empty when creation failed, so there is nothing to unlink.
    if (!m_native.isEmpty())
        ::unlink(m_native.constData());
}

int RemoveAbandonedPartFiles(const QString& folder, std::chrono::seconds grace) {
    const QDir dir(folder);
    int removed = 0;
    for (const QString& name :
         dir.entryList({QStringLiteral(".tarnwick-*.part")}, QDir::Files | QDir::Hidden)) {
        if (!IsPartFileName(name))
            continue;
        const QByteArray path = NativeFromPath(dir.filePath(name));
        // O_NOFOLLOW refuses a symbolic link, and O_NONBLOCK keeps a pipe under such a name from
        // hanging the open.
        const UniqueFd file(::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        struct stat info {};
        if (!file.valid() || ::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode) ||
            info.st_uid != ::getuid() || ::time(nullptr) - info.st_mtim.tv_sec < grace.count())
            continue;
        if (::flock(file.get(), LOCK_EX | LOCK_NB) != 0)
            continue; // its writer is still there
        // Still the same file under that name: unlinking a name swapped in meanwhile would lose it.
        struct stat named {};
        if (::lstat(path.constData(), &named) == 0 && named.st_ino == info.st_ino &&
            named.st_dev == info.st_dev && ::unlink(path.constData()) == 0)
            ++removed;
    }
    return removed;
}
