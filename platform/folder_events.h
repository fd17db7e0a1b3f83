#pragma once
// Names that arrive in and leave one folder, from the kernel's inotify: a file written and closed or moved
// in arrives; one deleted or moved out leaves. Read in the event loop of the thread that made the object.

#include <QObject>
#include <QString>

class QSocketNotifier;

class FolderEvents : public QObject {
    Q_OBJECT
public:
    explicit FolderEvents(const QString& folder, QObject* parent = nullptr);
    ~FolderEvents() override;

    // False with why when the folder cannot be watched.
    bool isValid() const { return m_notifier != nullptr; }
    QString error() const { return m_error; }

signals:
    // A file name in the folder (not a path), as the file system's bytes through file_names.h.
    void arrived(const QString& name);
    void left(const QString& name);
    // The kernel dropped events: the folder must be looked at afresh.
    void overflowed();

private:
    void drain();

    int m_fd = -1;
    QSocketNotifier* m_notifier = nullptr;
    QString m_error;
};
