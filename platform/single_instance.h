#pragma once
// One running copy of the program per user. The first start holds a lock file in the user's runtime folder
// and listens on a local socket beside it; a later start hands it the documents it was given and asks it
// to bring its window forward, then ends.

#include <QList>
#include <QLocalServer>
#include <QLockFile>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <memory>

class QLocalSocket;

class SingleInstance : public QObject {
    Q_OBJECT
public:
    explicit SingleInstance(const QString& name = QStringLiteral("Tarnwick"), QObject* parent = nullptr);
    ~SingleInstance() override;

    // True when this process is now the user's one instance (it then listens for later starts).
    bool tryBecomePrimary();
    // In a later start: hands the running instance `documents` (absolute paths as the file system's bytes)
    // and asks it to bring its window forward. True when it had a window and did so; false when it has
    // none yet (then exit silently; the documents are dropped) or did not answer.
    bool activateRunningInstance(int timeoutMs = 3000, const QList<QByteArray>& documents = {});
    // In the primary: the window to bring forward (un-minimise, show, raise, activateWindow,
    // QApplication::alert); until it is set, requests are answered "no window".
    void setWindow(QWidget* window);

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
