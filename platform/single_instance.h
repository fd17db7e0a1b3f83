#pragma once
// One running copy of the program per user. The first start holds a lock file in the user's runtime folder
// and listens on a local socket beside it; a later start hands it the documents it was given and asks it
// to bring its window forward, then ends. A first start on its way out gives both up before it winds down.

#include <QList>
#include <QLocalServer>
#include <QLockFile>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <memory>

class QLocalSocket;

// How a later start's hand-over to the first instance went.
enum class Handover {
    Shown,       // it took the documents and brought its window forward
    NoWindow,    // it answered, but has no window yet; nothing was handed over
    Unreachable, // no answer in time: it is frozen or stuck, or something else sits at its socket's path
};

class SingleInstance : public QObject {
    Q_OBJECT
public:
    // How long a later start keeps trying to connect: the first instance listens a moment after it locks.
    static constexpr int kConnectTimeoutMs = 1000;
    // The longest a later start waits for the whole hand-over, connecting included.
    static constexpr int kHandoverTimeoutMs = 2000;

    explicit SingleInstance(const QString& name = QStringLiteral("Tarnwick"), QObject* parent = nullptr);
    ~SingleInstance() override;

    // True when this process is now the user's one instance (it then listens for later starts).
    bool tryBecomePrimary();
    // In a later start: hands the running instance `documents` (absolute paths as the file system's bytes)
    // and asks it to bring its window forward, waiting at most timeoutMs in all.
    Handover activateRunningInstance(const QList<QByteArray>& documents = {},
                                     int timeoutMs = kHandoverTimeoutMs);
    // In the primary: the window to bring forward (un-minimise, show, raise, activateWindow,
    // QApplication::alert); until it is set, requests are answered "no window".
    void setWindow(QWidget* window);
    // In the primary: stops listening and unlocks, so that the next start becomes the one instance.
    void release();

    // Where the lock and the socket live; the name holds the user id so that users never meet.
    QString lockFilePath() const { return m_basePath + QStringLiteral(".lock"); }
    QString serverPath() const { return m_basePath + QStringLiteral(".socket"); }

signals:
    // The primary brought its window forward for a later start.
    void activated();
    // A later start handed documents over (paths as platform/file_names.h carries them); emitted before
    // activated(), only while there is a window.
    void documentsHanded(const QStringList& paths);

private:
    void answerRequests();
    void answer(QLocalSocket* socket, const QList<QByteArray>& documents);

    QString m_basePath;
    std::unique_ptr<QLockFile> m_lock;
    std::unique_ptr<QLocalServer> m_server;
    QPointer<QWidget> m_window;
};
