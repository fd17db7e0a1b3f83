#include "single_instance.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QThread>
#include <unistd.h>

namespace {

const QByteArray kActivateRequest = "activate\n";
const QByteArray kShownReply = "shown\n";
const QByteArray kNoWindowReply = "nowindow\n";

} // namespace

SingleInstance::SingleInstance(const QString& name, QObject* parent) : QObject(parent) {
    // The runtime folder is the user's own (mode 0700), so no other user can take or block the names.
    QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty())
        folder = QDir::tempPath();
    m_basePath = folder + u'/' + name + u'-' + QString::number(getuid());
}

SingleInstance::~SingleInstance() = default;

bool SingleInstance::tryBecomePrimary() {
    m_lock = std::make_unique<QLockFile>(lockFilePath());
    // Never stale by age: a lock is stale only when the process that wrote it is gone.
    m_lock->setStaleLockTime(0);
    const bool locked = m_lock->tryLock(0);
    if (!locked && m_lock->error() == QLockFile::LockFailedError)
        return false;
    if (!locked) {
        // The lock cannot be written at all (the runtime folder is not writable, so neither is a socket
        // there): go on as the one instance rather than refuse to start, and take no requests.
        qWarning("Tarnwick: cannot create the single-instance lock %s", qPrintable(lockFilePath()));
        return true;
    }
    // A primary that crashed left its socket behind; the lock proves nobody listens on it any more.
    QLocalServer::removeServer(serverPath());
    m_server = std::make_unique<QLocalServer>();
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    connect(m_server.get(), &QLocalServer::newConnection, this, &SingleInstance::answerRequests);
    if (!m_server->listen(serverPath()))
        qWarning("Tarnwick: cannot listen on %s: %s", qPrintable(serverPath()),
                 qPrintable(m_server->errorString()));
    return true;
}

void SingleInstance::setWindow(QWidget* window) {
    m_window = window;
}

void SingleInstance::answerRequests() {
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            if (!socket->canReadLine())
                return;
            if (socket->readLine() != kActivateRequest) {
                socket->disconnectFromServer();
                return;
            }
            QWidget* window = m_window.data();
            if (window == nullptr) {
                socket->write(kNoWindowReply);
            } else {
                // Shown in its current size and position: a minimised window stays minimised.
                window->show();
                window->raise();
                window->activateWindow();
                QApplication::alert(window);
                socket->write(kShownReply);
                emit activated();
            }
            socket->flush();
            socket->disconnectFromServer();
        });
    }
}

bool SingleInstance::activateRunningInstance(int timeoutMs) {
    const QDeadlineTimer deadline(timeoutMs);
    QLocalSocket socket;
    // The primary takes its lock a moment before it listens; a start in that moment tries again.
    for (;;) {
        socket.connectToServer(serverPath());
        if (socket.waitForConnected(static_cast<int>(deadline.remainingTime())))
            break;
        const QLocalSocket::LocalSocketError error = socket.error();
        if ((error != QLocalSocket::ServerNotFoundError && error != QLocalSocket::ConnectionRefusedError) ||
            deadline.hasExpired())
            return false;
        QThread::msleep(50);
    }
    socket.write(kActivateRequest);
    socket.flush();
    while (!socket.canReadLine()) {
        if (deadline.hasExpired() || !socket.waitForReadyRead(static_cast<int>(deadline.remainingTime())))
            return false;
    }
    return socket.readLine() == kShownReply;
}
