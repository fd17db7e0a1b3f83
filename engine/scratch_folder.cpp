#include "scratch_folder.h"

#include <QCoreApplication>
#include <QDir>
#include <mutex>

namespace {

std::mutex g_activeMutex;
QString g_activeFolder;

} // namespace

ScratchFolder::ScratchFolder() : m_dir(QDir(QDir::tempPath()).filePath(QStringLiteral("tarnwick-XXXXXX"))) {
    if (!m_dir.isValid())
        return;
    // mkdtemp already makes it 0700; say so explicitly, it is what keeps other users out.
    QFile::setPermissions(m_dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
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
    const std::lock_guard lock(g_activeMutex);
    if (!m_path.isEmpty() && g_activeFolder == m_path)
        g_activeFolder.clear();
    // m_dir removes the folder and what is left in it.
}

QString ActiveScratchFolder() {
    const std::lock_guard lock(g_activeMutex);
    return g_activeFolder;
}

void DiscardActiveScratchFolder() {
    const std::lock_guard lock(g_activeMutex);
    if (g_activeFolder.isEmpty())
        return;
    QDir(g_activeFolder).removeRecursively();
    g_activeFolder.clear();
}
