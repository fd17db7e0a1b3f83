#include "single_instance.h"

#include "platform/file_names.h"

#include <QApplication>
#include <QDataStream>
#include <QDeadlineTimer>
#include <QDir>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QThread>
#include <algorithm>
#include <unistd.h>

namespace {

// A request is one line; "open" is followed by the documents as a QDataStream list of byte strings.
const QByteArray kActivateRequest = "activate\n";
const QByteArray kOpenRequest = "open\n";
constexpr QDataStream::Version kStreamVersion = QDataStream::Qt_6_0;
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

void SingleInstance::release() {
    m_window = nullptr;
    // Closing removes the socket file; the lock file goes with the unlock.
    m_server.reset();
    m_lock.reset();
}

void SingleInstance::answerRequests() {
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        auto request = std::make_shared<QByteArray>();
        connect(socket, &QLocalSocket::readyRead, this, [this, socket, request] {
            if (request->isEmpty()) {
                if (!socket->canReadLine())
                    return;
                *request = socket->readLine();
                if (*request == kActivateRequest) {
                    answer(socket, {});
                    return;
                }
                if (*request != kOpenRequest) {
                    socket->disconnectFromServer();
                    return;
                }
            }
            // The list may arrive in pieces: read it whole or not at all.
            QDataStream in(socket);
            in.setVersion(kStreamVersion);
            in.startTransaction();
            QList<QByteArray> documents;
            in >> documents;
            if (!in.commitTransaction()) {
                if (in.status() != QDataStream::ReadPastEnd)
                    socket->disconnectFromServer();
                return;
            }
            answer(socket, documents);
        });
    }
}

void SingleInstance::answer(QLocalSocket* socket, const QList<QByteArray>& documents) {
    QWidget* window = m_window.data();
    if (window == nullptr) {
        socket->write(kNoWindowReply);
    } else {
        if (!documents.isEmpty()) {
            QStringList paths;
            paths.reserve(documents.size());
            for (const QByteArray& document : documents)
                paths << PathFromNative(document);
            emit documentsHanded(paths);
        }
        // A minimised window comes back in its last size and position.
        window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
        window->show();
        window->raise();
        window->activateWindow();
        QApplication::alert(window);
        socket->write(kShownReply);
        emit activated();
    }
    socket->flush();
    socket->disconnectFromServer();
}

Handover SingleInstance::activateRunningInstance(const QList<QByteArray>& documents, int timeoutMs) {
    const QDeadlineTimer deadline(timeoutMs);
    const QDeadlineTimer connectDeadline(std::min(timeoutMs, kConnectTimeoutMs));
    QLocalSocket socket;
    // The primary takes its lock a moment before it listens; a start in that moment tries again.
    for (;;) {
        socket.connectToServer(serverPath());
        if (socket.waitForConnected(static_cast<int>(connectDeadline.remainingTime())))
            break;
        const QLocalSocket::LocalSocketError error = socket.error();
        if ((error != QLocalSocket::ServerNotFoundError && error != QLocalSocket::ConnectionRefusedError) ||
            connectDeadline.hasExpired())
            return Handover::Unreachable;
        QThread::msleep(50);
    }
    if (documents.isEmpty()) {
        socket.write(kActivateRequest);
    } else {
        socket.write(kOpenRequest);
        QDataStream out(&socket);
        out.setVersion(kStreamVersion);
        out << documents;
    }
    // A frozen primary still has its connections accepted by the system: only its answer tells.
    while (socket.bytesToWrite() > 0) {
        if (deadline.hasExpired() || !socket.waitForBytesWritten(static_cast<int>(deadline.remainingTime())))
            return Handover::Unreachable;
    }
    while (!socket.canReadLine()) {
        if (deadline.hasExpired() || !socket.waitForReadyRead(static_cast<int>(deadline.remainingTime())))
            return Handover::Unreachable;
    }
    const QByteArray reply = socket.readLine();
    if (reply == kShownReply)
        return Handover::Shown;
    return reply == kNoWindowReply ? Handover::NoWindow : Handover::Unreachable;
}
