#pragma once
// The watched folder's journal: one SQLite database in the user's state folder that says, for every file
// the service took, what it was (path, size, modification time, content hash), how it was to print (its
// ticket and destination), which jobs the print system made of it (id and job-uuid) and how it stands.
// Every change is one SQLite transaction with synchronous=FULL in write-ahead-log mode, so a crash, a full
// disk or a torn last write leaves the journal as it was before the change or after it, never between.
// Every statement is prepared with bound values: no file name ever becomes part of SQL.

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

struct sqlite3;

// How a file stands. Queued: seen, not yet given to a batch. Submitting: its batch has started, so jobs of
// it may exist at the print system before they are written down here. HandedOver: its jobs are written
// down and followed. The other three are final.
enum class JournalState { Queued, Submitting, HandedOver, Printed, Failed, Unconfirmed };

QByteArray JournalStateKeyword(JournalState state);
std::optional<JournalState> JournalStateFromKeyword(const QByteArray& keyword);
bool IsFinal(JournalState state);

struct JournalJob {
    int copy = 0;    // from 1
    int id = 0;      // the print system's job id
    QByteArray uuid; // its job-uuid ("urn:uuid:…"); empty when the print system did not say
};

struct JournalRecord {
    qint64 id = 0;  // the journal's own number, from 1
    QString folder; // the watched folder
    QString path;   // where the file was when it arrived
    qint64 size = 0;
    qint64 modifiedNs = 0; // modification time, nanoseconds since the epoch
    QByteArray sha256;     // of the content, lowercase hex
    QByteArray ticket;     // the options it printed with, a JSON object
    QString printer;       // the destination as named
    QByteArray queue;      // the print-system queue its jobs went to
    int pages = 0;
    int copies = 0;
    JournalState state = JournalState::Queued;
    QString reason;  // why it failed or is unconfirmed; empty otherwise
    QString filedAs; // where it was moved once final; empty before
    QDateTime arrived;
    QDateTime submitted; // when its batch started; invalid before
    QDateTime ended;     // when it became final; invalid before
    QList<JournalJob> jobs;
};

class Journal {
public:
    // The journal's file: $XDG_STATE_HOME/tarnwick/journal.sqlite, else ~/.local/state/tarnwick/….
    static QString DefaultPath();

    // Opens (making the folder and the tables when missing) or says why not.
    static std::unique_ptr<Journal> Open(const QString& path, QString* why);
    ~Journal();
    Journal(const Journal&) = delete;
    Journal& operator=(const Journal&) = delete;

    // Each change below is one transaction: true when it is on disk, false with lastError() when nothing
    // of it is (the journal then reads as before).
    qint64 add(const JournalRecord& record); // the new record's id, 0 on failure
    bool markSubmitting(const QList<qint64>& ids, const QDateTime& when);
    bool markQueued(qint64 id);
    bool setHandedOver(qint64 id, const QByteArray& queue, int pages, const QList<JournalJob>& jobs);
    bool finish(qint64 id, JournalState state, const QString& reason, const QString& filedAs,
                const QDateTime& when);

    std::optional<JournalRecord> record(qint64 id) const;
    // Records not final yet in a folder, oldest first.
    std::vector<JournalRecord> unfinished(const QString& folder) const;
    // The latest record in the folder with this content that printed.
    std::optional<JournalRecord> printedWithContent(const QString& folder, const QByteArray& sha256) const;
    // The latest record of a file that arrived at this path.
    std::optional<JournalRecord> latestAt(const QString& folder, const QString& path) const;
    // Every record that arrived at or after `since` (all when invalid), oldest first.
    std::vector<JournalRecord> since(const QDateTime& since) const;

    QString lastError() const { return m_lastError; }

private:
    explicit Journal(sqlite3* db);
    bool execute(const char* sql);
    bool inTransaction(const std::function<bool()>& body);
    std::vector<JournalRecord> select(const char* where, const std::function<void(void*)>& bind) const;
    bool loadJobs(JournalRecord& record) const;
    void remember(const char* what) const;

    sqlite3* m_db;
    mutable QString m_lastError;
    bool m_lastBusy = false; // the last statement that failed found the journal held by another program
};

struct ReportRow;
// A journal record as a row of the batch report.
ReportRow ReportRowOf(const JournalRecord& record);
