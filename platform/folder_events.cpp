/*
 * Turns one folder's inotify records into Qt signals. The constructor gives a non-blocking
 * descriptor to a socket notifier, which calls drain when there is something to read; on failure
 * the notifier stays null and m_error holds the reason.
 */
#include "platform/folder_events.h"

#include "platform/file_names.h"
#include "platform/system_message.h"

#include <QSocketNotifier>
#include <cerrno>
#include <sys/inotify.h>
#include <unistd.h>

FolderEvents::FolderEvents(const QString& folder, QObject* parent) : QObject(parent) {
    m_fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (m_fd < 0) {
        m_error = SystemMessage(errno);
        return;
    }
    // Only what ends a writer's work counts as an arrival: a file still open for writing has not arrived.
    if (::inotify_add_watch(m_fd, NativeFromPath(folder).constData(),
                            IN_CLOSE_WRITE | IN_MOVED_TO | IN_MOVED_FROM | IN_DELETE | IN_ONLYDIR) < 0) {
        // Read before close, which may change errno.
        m_error = SystemMessage(errno);
        ::close(m_fd);
        m_fd = -1;
        return;
    }
    m_notifier = new QSocketNotifier(m_fd, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &FolderEvents::drain);
}

FolderEvents::~FolderEvents() {
    if (m_fd >= 0)
        ::close(m_fd);
}

void FolderEvents::drain() {
    alignas(inotify_event) char buffer[64 * 1024];
    for (;;) {
        const ssize_t got = ::read(m_fd, buffer, sizeof buffer);
        if (got <= 0)
            return;
        for (ssize_t at = 0; at < got;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            // Records vary in length: a 16-byte header, then `len` bytes of padded name, so one
            // with len 16 moves `at` by 32.
            at += ssize_t(sizeof(inotify_event) + event->len);
            // Tested before the length, since an overflow record carries no name and would be
            // skipped below.
            if (event->mask & IN_Q_OVERFLOW) {
                emit overflowed();
                continue;
            }
            // Without a name the record is about the folder itself, such as IN_IGNORED; subfolders
            // are passed over too.
            if (event->len == 0 || (event->mask & IN_ISDIR))
                continue;
            const QString name = PathFromNative(QByteArray(event->name));
            if (event->mask & (IN_CLOSE_WRITE | IN_MOVED_TO))
                emit arrived(name);
            else if (event->mask & (IN_MOVED_FROM | IN_DELETE))
                emit left(name);
        }
    }
}
