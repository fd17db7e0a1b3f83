#pragma once
// One running copy of the program per user. The first start holds a lock file in the user's runtime folder
// and listens on a local socket beside it; a later start asks it to bring its window forward, then ends.

#include <QLocalServer>
#include <QLockFile>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <memory>

class SingleInstance : public QObject {
    Q_OBJECT
public:
    explicit SingleInstance(const QString& name = QStringLiteral("Tarnwick"), QObject* parent = nullptr);
    ~SingleInstance() override;

    // True when this process is now the user's one instance (it then listens for later starts).
    bool tryBecomePrimary();
    // In a later start: asks the running instance to bring its window forward. True when it had a
    // window and did so; false when it has none yet (then exit silently) or did not answer.
    bool activateRunningInstance(int timeoutMs = 3000);
    // In the primary: the window to bring forward (show, raise, activateWindow, QApplication::alert);
    // until it is set, requests are answered "no window".
    void setWindow(QWidget* window);

    // Where the lock and the socket live; the name holds the user id so that users never meet.
    QString lockFilePath() const { return m_basePath + QStringLiteral(".lock"); }
    QString serverPath() const { return m_basePath + QStringLiteral(".socket"); }

signals:
    // The primary brought its window forward for a later start.
    void activated();

private:
    void answerRequests();

    QString m_basePath;
    std::unique_ptr<QLockFile> m_lock;
    std::unique_ptr<QLocalServer> m_server;
    QPointer<QWidget> m_window;
};
