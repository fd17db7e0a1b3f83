/*
 * Keeps watched files and their print jobs in an SQLite database and turns a stored record into a
 * report row. Open() prepares the database; after that every change goes through inTransaction, so
 * a file's row and its jobs change together or not at all. The readers share select(), which
 * builds records with recordAt and then adds their jobs. Failures come back as false, 0 or missing
 * rows, with the text in m_lastError. The connection is opened without SQLite's own locking, so
 * two threads must not use one journal at the same time.
 */
#include "engine/watch/journal.h"

#include "engine/batch/batch_report.h"
#include "platform/file_names.h"

#include <QDir>
#include <QFileInfo>
#include <QTimeZone>
#include <chrono>
#include <limits>
#include <sqlite3.h>
#include <thread>

namespace {

constexpr int kSchemaVersion = 1;
// Another process of ours holding the journal (a report while the service writes) is waited for so long.
constexpr int kBusyTimeoutMs = 5000;

// Run at every open, so each statement must be harmless when repeated. IF NOT EXISTS leaves an
// existing table as it is: a column added here does not reach journals already on disk. The id is
// SQLite's rowid, which is why add() can read it back and the queries can sort by it for the order
// of adding.
const char* const kSchema = R"sql(
CREATE TABLE IF NOT EXISTS files (
    id INTEGER PRIMARY KEY,
    folder TEXT NOT NULL,
    path TEXT NOT NULL,
    size INTEGER NOT NULL,
    modified_ns INTEGER NOT NULL,
    sha256 TEXT NOT NULL,
    ticket TEXT NOT NULL,
    printer TEXT NOT NULL,
    queue TEXT NOT NULL DEFAULT '',
    pages INTEGER NOT NULL DEFAULT 0,
    copies INTEGER NOT NULL,
    state TEXT NOT NULL,
    reason TEXT NOT NULL DEFAULT '',
    filed_as TEXT NOT NULL DEFAULT '',
    arrived_ms INTEGER NOT NULL,
    submitted_ms INTEGER,
    ended_ms INTEGER
);
CREATE INDEX IF NOT EXISTS files_by_state ON files(folder, state);
CREATE INDEX IF NOT EXISTS files_by_content ON files(folder, sha256);
CREATE INDEX IF NOT EXISTS files_by_arrival ON files(arrived_ms);
CREATE TABLE IF NOT EXISTS jobs (
    file_id INTEGER NOT NULL REFERENCES files(id) ON DELETE CASCADE,
    copy INTEGER NOT NULL,
    job_id INTEGER NOT NULL,
    job_uuid TEXT NOT NULL,
    PRIMARY KEY (file_id, copy)
);
)sql";

// A prepared statement, finalised on every way out.
class Statement {
public:
    // SQL that fails to compile leaves the statement null. SQLite answers binds on a null
    // statement with an error code and ignores finalising it, so callers may bind first and test
    // valid() just before run().
    Statement(sqlite3* db, const char* sql) { sqlite3_prepare_v2(db, sql, -1, &m_statement, nullptr); }
    ~Statement() { sqlite3_finalize(m_statement); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    bool valid() const { return m_statement != nullptr; }
    sqlite3_stmt* get() const { return m_statement; }

    void bind(int index, qint64 value) { sqlite3_bind_int64(m_statement, index, value); }
    // SQLITE_TRANSIENT makes SQLite copy the bytes at once. That is needed because callers pass
    // temporaries, such as the result of toUtf8(), that are gone before the statement runs.
    void bind(int index, const QByteArray& value) {
        sqlite3_bind_text(m_statement, index, value.constData(), int(value.size()), SQLITE_TRANSIENT);
    }
    // Paths keep bytes that are not UTF-8 through the escapes of file_names.h, stored as their UTF-8 form.
    void bind(int index, const QString& value) { bind(index, value.toUtf8()); }
    // An invalid time is stored as NULL, which timeAt reads back as an invalid time.
    void bindTime(int index, const QDateTime& value) {
        if (value.isValid())
            bind(index, value.toMSecsSinceEpoch());
        else
            sqlite3_bind_null(m_statement, index);
    }
    // One step of a statement that returns no rows.
    bool run() { return sqlite3_step(m_statement) == SQLITE_DONE; }

private:
    sqlite3_stmt* m_statement = nullptr;
};

// The text must be fetched before its length: the first call may convert the value, and the second
// then counts the converted bytes. The copy is needed because SQLite's pointer does not outlive
// the next step.
QByteArray textAt(sqlite3_stmt* statement, int column) {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
    return text ? QByteArray(text, sqlite3_column_bytes(statement, column)) : QByteArray();
}

// Without the NULL test a missing time would read as 0, the start of 1970.
QDateTime timeAt(sqlite3_stmt* statement, int column) {
    if (sqlite3_column_type(statement, column) == SQLITE_NULL)
        return {};
    return QDateTime::fromMSecsSinceEpoch(sqlite3_column_int64(statement, column), QTimeZone::utc());
}

// recordAt reads these columns by position, 0 to 16, so both must change together. The space at
// the end separates the clause that select() appends.
const char* const kColumns =
    "SELECT id, folder, path, size, modified_ns, sha256, ticket, printer, queue, pages, copies, state, "
    "reason, filed_as, arrived_ms, submitted_ms, ended_ms FROM files ";

// Leaves record.jobs empty; select() fills it once the query has run to its end.
JournalRecord recordAt(sqlite3_stmt* statement) {
    JournalRecord record;
    record.id = sqlite3_column_int64(statement, 0);
    record.folder = QString::fromUtf8(textAt(statement, 1));
    record.path = QString::fromUtf8(textAt(statement, 2));
    record.size = sqlite3_column_int64(statement, 3);
    record.modifiedNs = sqlite3_column_int64(statement, 4);
    record.sha256 = textAt(statement, 5);
    record.ticket = textAt(statement, 6);
    record.printer = QString::fromUtf8(textAt(statement, 7));
    record.queue = textAt(statement, 8);
    record.pages = sqlite3_column_int(statement, 9);
    record.copies = sqlite3_column_int(statement, 10);
    // A keyword this program does not know reads as Unconfirmed, a final state, so the file is not
    // taken for printed.
    record.state = JournalStateFromKeyword(textAt(statement, 11)).value_or(JournalState::Unconfirmed);
    record.reason = QString::fromUtf8(textAt(statement, 12));
    record.filedAs = QString::fromUtf8(textAt(statement, 13));
    record.arrived = timeAt(statement, 14);
    record.submitted = timeAt(statement, 15);
    record.ended = timeAt(statement, 16);
    return record;
}

} // namespace

// These words are stored in the database, and some are repeated in the SQL of unfinished() and
// printedWithContent(). Changing one would cut off the rows already written with it.
QByteArray JournalStateKeyword(JournalState state) {
    switch (state) {
    case JournalState::Queued:
        return "queued";
    case JournalState::Submitting:
        return "submitting";
    case JournalState::HandedOver:
        return "handed_over";
    case JournalState::Printed:
        return "printed";
    case JournalState::Failed:
        return "failed";
    case JournalState::Unconfirmed:
        return "unconfirmed";
    }
    return "unconfirmed";
}

// Searches through JournalStateKeyword, so the two directions cannot disagree. A new state must be
// added to this list, or its rows would read back as unknown.
std::optional<JournalState> JournalStateFromKeyword(const QByteArray& keyword) {
    for (JournalState state : {JournalState::Queued, JournalState::Submitting, JournalState::HandedOver,
                               JournalState::Printed, JournalState::Failed, JournalState::Unconfirmed}) {
        if (JournalStateKeyword(state) == keyword)
            return state;
    }
    return std::nullopt;
}

// The states left out here are the ones unfinished() selects; a new state belongs in one of the
// two.
bool IsFinal(JournalState state) {
    return state == JournalState::Printed || state == JournalState::Failed ||
           state == JournalState::Unconfirmed;
}

// A relative XDG_STATE_HOME is ignored like an unset one, since it would make the journal's place
// depend on the working directory.
QString Journal::DefaultPath() {
    QString state = qEnvironmentVariable("XDG_STATE_HOME");
    if (state.isEmpty() || !QDir::isAbsolutePath(state))
        state = QDir::homePath() + QStringLiteral("/.local/state");
    return state + QStringLiteral("/tarnwick/journal.sqlite");
}

// Returns null with the reason in *why, which must point to a string. The folder is made first
// because SQLite creates the file but not the folders above it.
std::unique_ptr<Journal> Journal::Open(const QString& path, QString* why) {
    const QString folder = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(folder)) {
        *why = QStringLiteral("无法创建日志文件夹 %1").arg(folder);
        return nullptr;
    }
    sqlite3* db = nullptr;
    const int opened =
        sqlite3_open_v2(NativeFromPath(path).constData(), &db,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    // Wrapped before the result is checked: SQLite usually hands out a connection even when
    // opening fails, and the destructor then closes it.
    std::unique_ptr<Journal> journal(new Journal(db));
    if (opened != SQLITE_OK) {
        *why = QStringLiteral("无法打开日志 %1：%2").arg(path, QString::fromUtf8(sqlite3_errstr(opened)));
        return nullptr;
    }
    sqlite3_busy_timeout(db, kBusyTimeoutMs);
    sqlite3_extended_result_codes(db, 1);
    // The write-ahead log keeps every committed transaction through a crash; FULL syncs it at each commit,
    // so a commit that returned is on disk, and a torn last write is one SQLite discards when it reads.
    // Another program opening the journal at the same moment (a report asked for while the service starts)
    // can hold it in ways SQLite's busy wait does not cover, as while the journal mode changes: tried again
    // within the same bound.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::milliseconds(kBusyTimeoutMs);
    bool ready = false;
    for (;;) {
        ready = journal->execute("PRAGMA journal_mode=WAL") && journal->execute("PRAGMA synchronous=FULL") &&
                journal->execute("PRAGMA foreign_keys=ON") &&
                journal->inTransaction([&] { return journal->execute(kSchema); });
        // Only a busy database is worth another try; any other error ends the loop at once.
        if (ready || !journal->m_lastBusy || std::chrono::steady_clock::now() > giveUp)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (!ready) {
        *why = QStringLiteral("无法打开日志 %1：%2").arg(path, journal->lastError());
        return nullptr;
    }
    // A new file has version 0 and passes, as does 1; a journal marked 2 is refused.
    Statement version(db, "PRAGMA user_version");
    if (version.valid() && sqlite3_step(version.get()) == SQLITE_ROW &&
        sqlite3_column_int(version.get(), 0) > kSchemaVersion) {
        *why = QStringLiteral("日志 %1 由更新版本的程序写入").arg(path);
        return nullptr;
    }
    journal->execute("PRAGMA user_version=1");
    return journal;
}

Journal::Journal(sqlite3* db) : m_db(db) {}

// Accepts a null connection, as after an open that gave none.
Journal::~Journal() {
    sqlite3_close_v2(m_db);
}

// Call this straight after the failing call, because SQLite's message is replaced by later calls
// on the connection.
void Journal::remember(const char* what) const {
    m_lastError =
        QStringLiteral("%1：%2").arg(QString::fromUtf8(what), QString::fromUtf8(sqlite3_errmsg(m_db)));
}

bool Journal::execute(const char* sql) {
    char* message = nullptr;
    const int result = sqlite3_exec(m_db, sql, nullptr, nullptr, &message);
    if (result == SQLITE_OK)
        return true;
    // Extended codes keep the basic code in the low byte: SQLITE_BUSY_SNAPSHOT is 517, and 517 &
    // 0xff gives 5, SQLITE_BUSY.
    m_lastBusy = (result & 0xff) == SQLITE_BUSY;
    m_lastError = QString::fromUtf8(message ? message : sqlite3_errmsg(m_db));
    sqlite3_free(message);
    return false;
}

// Commits if body returns true and undoes everything otherwise. It cannot be nested, as SQLite
// refuses a BEGIN inside a transaction. A body that returns false must have recorded its error
// first. Its statements are finalised when it returns, so none is still open at the COMMIT.
bool Journal::inTransaction(const std::function<bool()>& body) {
    // IMMEDIATE takes the write lock at once, so two writers wait for each other instead of failing late.
    if (!execute("BEGIN IMMEDIATE"))
        return false;
    if (body() && execute("COMMIT"))
        return true;
    // Kept aside because a ROLLBACK that fails would put its own error over the one that matters.
    const QString why = m_lastError;
    const bool busy = m_lastBusy;
    // A failed COMMIT (a full disk) may have rolled back already; the rollback then fails harmlessly.
    if (sqlite3_get_autocommit(m_db) == 0)
        execute("ROLLBACK");
    m_lastError = why;
    m_lastBusy = busy;
    return false;
}

// Returns the new row's id, or 0 on failure, which SQLite does not hand out as an automatic id
// here. Queue, pages, reason and filed_as start from the schema's defaults, and any jobs in the
// record are not stored.
qint64 Journal::add(const JournalRecord& record) {
    qint64 id = 0;
    const bool done = inTransaction([&] {
        Statement insert(m_db, "INSERT INTO files (folder, path, size, modified_ns, sha256, ticket, printer, "
                               "copies, state, arrived_ms) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)");
        if (!insert.valid()) {
            remember("add");
            return false;
        }
        insert.bind(1, record.folder);
        insert.bind(2, record.path);
        insert.bind(3, record.size);
        insert.bind(4, record.modifiedNs);
        insert.bind(5, record.sha256);
        insert.bind(6, record.ticket);
        insert.bind(7, record.printer);
        insert.bind(8, qint64(record.copies));
        insert.bind(9, JournalStateKeyword(record.state));
        // arrived_ms may not be NULL, so a record without an arrival time gets the present one.
        insert.bindTime(10, record.arrived.isValid() ? record.arrived : QDateTime::currentDateTimeUtc());
        if (!insert.run()) {
            remember("add");
            return false;
        }
        id = sqlite3_last_insert_rowid(m_db);
        return true;
    });
    // The id is already set when the COMMIT runs; if that fails the row is gone and the id must
    // not leak out.
    return done ? id : 0;
}

// Marks all the files or none. An id without a row changes nothing and still counts as success,
// and an empty list succeeds too.
bool Journal::markSubmitting(const QList<qint64>& ids, const QDateTime& when) {
    return inTransaction([&] {
        Statement update(m_db, "UPDATE files SET state = ?1, submitted_ms = ?2 WHERE id = ?3");
        for (qint64 id : ids) {
            // A statement that has been stepped takes no new values until it is reset.
            sqlite3_reset(update.get());
            update.bind(1, JournalStateKeyword(JournalState::Submitting));
            update.bindTime(2, when);
            update.bind(3, id);
            if (!update.valid() || !update.run()) {
                remember("submitting");
                return false;
            }
        }
        return true;
    });
}

// Clearing the submission time makes ReportRowOf fall back to the arrival time.
bool Journal::markQueued(qint64 id) {
    return inTransaction([&] {
        Statement update(m_db, "UPDATE files SET state = ?1, submitted_ms = NULL WHERE id = ?2");
        update.bind(1, JournalStateKeyword(JournalState::Queued));
        update.bind(2, id);
        if (update.valid() && update.run())
            return true;
        remember("queued");
        return false;
    });
}

// Stores the state and the jobs in one transaction, so no reader sees a handed-over file with half
// its jobs. Two jobs with the same copy number break the primary key and undo the whole call.
bool Journal::setHandedOver(qint64 id, const QByteArray& queue, int pages, const QList<JournalJob>& jobs) {
    return inTransaction([&] {
        Statement update(m_db, "UPDATE files SET state = ?1, queue = ?2, pages = ?3 WHERE id = ?4");
        update.bind(1, JournalStateKeyword(JournalState::HandedOver));
        update.bind(2, queue);
        update.bind(3, qint64(pages));
        update.bind(4, id);
        if (!update.valid() || !update.run()) {
            remember("handed over");
            return false;
        }
        // Old jobs go first, so a second call for the same file replaces them: two copies followed
        // by one leaves a single row, not a clash on copy 1.
        Statement forget(m_db, "DELETE FROM jobs WHERE file_id = ?1");
        forget.bind(1, id);
        if (!forget.valid() || !forget.run()) {
            remember("handed over");
            return false;
        }
        Statement insert(m_db, "INSERT INTO jobs (file_id, copy, job_id, job_uuid) VALUES (?1, ?2, ?3, ?4)");
        for (const JournalJob& job : jobs) {
            sqlite3_reset(insert.get());
            insert.bind(1, id);
            insert.bind(2, qint64(job.copy));
            insert.bind(3, qint64(job.id));
            insert.bind(4, job.uuid);
            if (!insert.valid() || !insert.run()) {
                remember("handed over");
                return false;
            }
        }
        return true;
    });
}

// The jobs rows stay, so a finished record still lists its job ids.
bool Journal::finish(qint64 id, JournalState state, const QString& reason, const QString& filedAs,
                     const QDateTime& when) {
    return inTransaction([&] {
        Statement update(
            m_db, "UPDATE files SET state = ?1, reason = ?2, filed_as = ?3, ended_ms = ?4 WHERE id = ?5");
        update.bind(1, JournalStateKeyword(state));
        update.bind(2, reason);
        update.bind(3, filedAs);
        update.bindTime(4, when);
        update.bind(5, id);
        if (update.valid() && update.run())
            return true;
        remember("finish");
        return false;
    });
}

// The where text becomes part of the SQL, so it must be a fixed string; values go in through bind,
// which receives the sqlite3_stmt as a void pointer. If reading fails part way, the rows read so
// far are returned and m_lastError holds the reason.
std::vector<JournalRecord> Journal::select(const char* where, const std::function<void(void*)>& bind) const {
    std::vector<JournalRecord> records;
    Statement query(m_db, (QByteArray(kColumns) + where).constData());
    if (!query.valid()) {
        remember("read");
        return records;
    }
    bind(query.get());
    int step;
    while ((step = sqlite3_step(query.get())) == SQLITE_ROW)
        records.push_back(recordAt(query.get()));
    if (step != SQLITE_DONE)
        remember("read");
    for (JournalRecord& record : records)
        loadJobs(record);
    return records;
}

// Appends to record.jobs, so the list must be empty beforehand. Sorting by copy gives the report
// its job ids in copy order.
bool Journal::loadJobs(JournalRecord& record) const {
    Statement query(m_db, "SELECT copy, job_id, job_uuid FROM jobs WHERE file_id = ?1 ORDER BY copy");
    query.bind(1, record.id);
    while (query.valid() && sqlite3_step(query.get()) == SQLITE_ROW)
        record.jobs << JournalJob{sqlite3_column_int(query.get(), 0), sqlite3_column_int(query.get(), 1),
                                  textAt(query.get(), 2)};
    return query.valid();
}

namespace {
void bindText(void* statement, int index, const QByteArray& text) {
    sqlite3_bind_text(static_cast<sqlite3_stmt*>(statement), index, text.constData(), int(text.size()),
                      SQLITE_TRANSIENT);
}
} // namespace

std::optional<JournalRecord> Journal::record(qint64 id) const {
    auto found = select("WHERE id = ?1", [&](void* statement) {
        sqlite3_bind_int64(static_cast<sqlite3_stmt*>(statement), 1, id);
    });
    if (found.empty())
        return std::nullopt;
    return found.front();
}

// Oldest first, by order of adding.
std::vector<JournalRecord> Journal::unfinished(const QString& folder) const {
    return select("WHERE folder = ?1 AND state IN ('queued', 'submitting', 'handed_over') ORDER BY id",
                  [&](void* statement) { bindText(statement, 1, folder.toUtf8()); });
}

// Finds the newest printed file with the same bytes in this folder. Failed and unconfirmed files
// do not count as printed.
std::optional<JournalRecord> Journal::printedWithContent(const QString& folder,
                                                         const QByteArray& sha256) const {
    auto found = select("WHERE folder = ?1 AND sha256 = ?2 AND state = 'printed' ORDER BY id DESC LIMIT 1",
                        [&](void* statement) {
                            bindText(statement, 1, folder.toUtf8());
                            bindText(statement, 2, sha256);
                        });
    if (found.empty())
        return std::nullopt;
    return found.front();
}

std::vector<JournalRecord> Journal::since(const QDateTime& since) const {
    // An invalid time means no lower limit. A valid one is inclusive: a file that arrived at that
    // very millisecond is returned.
    const qint64 from = since.isValid() ? since.toMSecsSinceEpoch() : std::numeric_limits<qint64>::min();
    return select("WHERE arrived_ms >= ?1 ORDER BY id", [&](void* statement) {
        sqlite3_bind_int64(static_cast<sqlite3_stmt*>(statement), 1, from);
    });
}

// One path can have several rows, one for each time it was added; the highest id is the latest.
std::optional<JournalRecord> Journal::latestAt(const QString& folder, const QString& path) const {
    auto found = select("WHERE folder = ?1 AND path = ?2 ORDER BY id DESC LIMIT 1", [&](void* statement) {
        bindText(statement, 1, folder.toUtf8());
        bindText(statement, 2, path.toUtf8());
    });
    if (found.empty())
        return std::nullopt;
    return found.front();
}

// Narrows six states to five outcomes: queued and submitting both report as pending, while a file
// already handed over reports as waiting.
ReportRow ReportRowOf(const JournalRecord& record) {
    ReportRow row;
    row.file = record.path;
    row.pages = record.pages;
    row.copies = record.copies;
    row.printer = record.printer;
    row.ticket = record.ticket;
    switch (record.state) {
    case JournalState::Printed:
        row.outcome = "printed";
        row.outcomeText = QStringLiteral("完成");
        break;
    case JournalState::Failed:
        row.outcome = "failed";
        row.outcomeText = QStringLiteral("失败");
        break;
    case JournalState::Unconfirmed:
        row.outcome = "unconfirmed";
        row.outcomeText = QStringLiteral("未确认");
        break;
    case JournalState::HandedOver:
        row.outcome = "waiting";
        row.outcomeText = QStringLiteral("等待打印机");
        break;
    case JournalState::Queued:
    case JournalState::Submitting:
        row.outcome = "pending";
        row.outcomeText = QStringLiteral("待处理");
        break;
    }
    row.reason = record.reason;
    for (const JournalJob& job : record.jobs)
        row.jobIds << job.id;
    // A file that was never submitted, or was put back in the queue, shows its arrival as the
    // start.
    row.started = record.submitted.isValid() ? record.submitted : record.arrived;
    row.ended = record.ended;
    return row;
}
