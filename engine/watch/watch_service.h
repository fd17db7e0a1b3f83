#pragma once
// The watched folder: every PDF or XPS that arrives in it (written and closed, or moved in) is printed
// with the folder's ticket, in the order the files arrived, and filed by what became of its jobs:
// 已打印/ when they completed, 失败/ with a .txt beside it giving the reason when they failed, 未确认/ (with
// its .txt) when the print system could not confirm them. The journal is written before each step, so
// after a crash files handed over are followed rather than printed again, and files not yet handed over
// are printed.

#include "engine/batch/batch.h"
#include "engine/watch/document_runner.h"
#include "engine/watch/journal.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>
#include <chrono>
#include <functional>

class FolderEvents;

inline const QString kPrintedFolder = QStringLiteral("已打印");
inline const QString kFailedFolder = QStringLiteral("失败");
inline const QString kUnconfirmedFolder = QStringLiteral("未确认");

struct WatchSettings {
    Batch ticket;                           // everything but the documents
    QString printer;                        // the destination as named, for the journal
    bool reprintSameContent = false;        // a file whose content printed before prints again
    std::chrono::milliseconds settle{1000}; // a file must keep its size and time so long before it prints
    int runLimit = 50;                      // documents handed to one batch at most
};

class WatchService : public QObject {
public:
    WatchService(QString folder, WatchSettings settings, Journal& journal, QObject* parent = nullptr);
    ~WatchService() override;

    // Makes the subfolders, takes up what an earlier run left and starts watching; false with why.
    bool start(QString* why);
    // Stops between pages and copies; jobs handed over stay queued and are followed at the next start.
    void stop();
    // The current batch's thread has returned within the bound.
    bool waitFor(std::chrono::milliseconds bound) { return m_runner.waitFor(bound); }

    // Each file's end, for the service's log: its path, its final state and the reason.
    std::function<void(const QString& path, JournalState state, const QString& reason)> onFiled;
    // A problem of the service itself (the journal cannot be written, a file cannot be moved).
    std::function<void(const QString& message)> onTrouble;

    // Files waiting for their turn, in a batch, and followed at the print system.
    int waiting() const { return int(m_pending.size()); }
    bool idle() const { return m_pending.isEmpty() && !m_runner.handingOver() && m_runner.following() == 0; }

private:
    struct Pending {
        QString name;
        qint64 record = 0; // an earlier run's record, printed again under its number
        qint64 size = -1;
        qint64 modifiedNs = -1;
        QElapsedTimer still; // since size and time were last seen to change
    };

    void arrived(const QString& name);
    void left(const QString& name);
    void scan();
    void recover();
    bool resolveSubmitting(const JournalRecord& record);
    void tick();
    bool settled(Pending& pending);
    void startRun();
    void finalFor(qint64 id, const FinalOutcome& outcome);
    QString file(const QString& path, JournalState state, const QString& reason);
    void trouble(const QString& message);

    const QString m_folder;
    const WatchSettings m_settings;
    const QByteArray m_ticketJson;
    Journal& m_journal;
    DocumentRunner m_runner;
    FolderEvents* m_events = nullptr;
    QTimer m_tick;
    QList<Pending> m_pending;
    QList<qint64> m_unresolved;        // records whose jobs the print system could not be asked about yet
    QHash<qint64, QString> m_inRun;    // records of the current batch and what they print, by record
    QHash<qint64, QString> m_followed; // records whose jobs are followed, by record: their paths
    bool m_stopping = false;
};
