#include "engine/watch/watch_service.h"

#include "engine/batch/batch_report.h"
#include "platform/file_names.h"
#include "platform/file_writers.h"
#include "platform/folder_events.h"
#include "platform/print_system_client.h"
#include "platform/system_message.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>

namespace {

constexpr std::chrono::milliseconds kTick{100};
// CUPS keeps job times in whole seconds, and a remote server's clock may be a little off ours.
constexpr qint64 kCreationSlackSeconds = 5;

bool isDocumentName(const QString& name) {
    return !name.startsWith(u'.') && (name.endsWith(QLatin1String(".pdf"), Qt::CaseInsensitive) ||
                                      name.endsWith(QLatin1String(".xps"), Qt::CaseInsensitive) ||
                                      name.endsWith(QLatin1String(".oxps"), Qt::CaseInsensitive));
}

struct Stamp {
    bool regular = false;
    qint64 size = -1;
    qint64 modifiedNs = -1;
};

Stamp stampOf(const QString& path) {
    struct stat info {};
    if (::stat(NativeFromPath(path).constData(), &info) != 0)
        return {};
    return {S_ISREG(info.st_mode), qint64(info.st_size),
            qint64(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec};
}

QByteArray contentHash(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!hash.addData(&file))
        return {};
    return hash.result().toHex();
}

QString fileNameOf(const QString& path) {
    return path.section(u'/', -1);
}

// Moves the file into the folder under its own name, or "name (2).pdf" and so on when that is taken:
// nothing already filed is ever replaced. The new path, or empty with errno set.
QString moveWithoutReplacing(const QString& path, const QString& folder) {
    const QString name = fileNameOf(path);
    const qsizetype dot = name.lastIndexOf(u'.');
    const QString stem = dot > 0 ? name.left(dot) : name;
    const QString extension = dot > 0 ? name.mid(dot) : QString();
    for (int n = 1; n < 10'000; ++n) {
        const QString target =
            folder + u'/' + (n == 1 ? name : QStringLiteral("%1 (%2)%3").arg(stem).arg(n).arg(extension));
        if (::renameat2(AT_FDCWD, NativeFromPath(path).constData(), AT_FDCWD,
                        NativeFromPath(target).constData(), RENAME_NOREPLACE) == 0)
            return target;
        if (errno != EEXIST)
            return {};
    }
    errno = EEXIST;
    return {};
}

QString reasonFileText(const QString& path, JournalState state, const QString& reason) {
    return QStringLiteral("%1\n%2：%3\n")
        .arg(fileNameOf(path),
             state == JournalState::Unconfirmed ? QStringLiteral("未确认") : QStringLiteral("失败"), reason);
}

} // namespace

WatchService::WatchService(QString folder, WatchSettings settings, Journal& journal, QObject* parent)
    : QObject(parent), m_folder(QDir::cleanPath(std::move(folder))), m_settings(std::move(settings)),
      m_ticketJson(BatchTicketJson(m_settings.ticket, m_settings.printer)), m_journal(journal) {
    m_runner.onHandedOver = [this](qint64 id, const QByteArray& queue, int pages,
                                   const QList<JournalJob>& jobs) {
        if (!m_journal.setHandedOver(id, queue, pages, jobs))
            trouble(QStringLiteral("无法写入日志：%1").arg(m_journal.lastError()));
        m_followed.insert(id, m_inRun.take(id));
    };
    m_runner.onFinal = [this](qint64 id, const FinalOutcome& outcome) { finalFor(id, outcome); };
    // A document cut short by a stop stays "submitting": the next start asks the print system what of it
    // arrived there.
    m_runner.onStopped = [this](qint64 id) { m_inRun.remove(id); };
    m_runner.onRunDone = [this] {
        m_inRun.clear();
        tick();
    };
    m_tick.setInterval(kTick);
    connect(&m_tick, &QTimer::timeout, this, &WatchService::tick);
}

WatchService::~WatchService() = default;

bool WatchService::start(QString* why) {
    for (const QString& sub : {kPrintedFolder, kFailedFolder, kUnconfirmedFolder}) {
        if (!QDir().mkpath(m_folder + u'/' + sub)) {
            *why = QStringLiteral("无法创建文件夹 %1/%2").arg(m_folder, sub);
            return false;
        }
    }
    m_events = new FolderEvents(m_folder, this);
    if (!m_events->isValid()) {
        *why = QStringLiteral("无法监视文件夹 %1：%2").arg(m_folder, m_events->error());
        return false;
    }
    connect(m_events, &FolderEvents::arrived, this, &WatchService::arrived);
    connect(m_events, &FolderEvents::left, this, &WatchService::left);
    connect(m_events, &FolderEvents::overflowed, this, &WatchService::scan);
    recover();
    scan();
    m_tick.start();
    return true;
}

void WatchService::stop() {
    m_stopping = true;
    m_tick.stop();
    m_runner.stop();
}

void WatchService::trouble(const QString& message) {
    if (onTrouble)
        onTrouble(message);
}

void WatchService::recover() {
    for (const JournalRecord& record : m_journal.unfinished(m_folder)) {
        if (record.state == JournalState::HandedOver) {
            m_followed.insert(record.id, record.path);
            m_runner.resume(record.id, record.path, record.queue, record.jobs, record.pages);
        } else if (!resolveSubmitting(record)) {
            m_unresolved << record.id;
        }
    }
}

// A file whose batch had started when the last run ended: the jobs of it that reached the print system are
// followed; when none did, it prints again under the same record. False when the print system cannot say.
bool WatchService::resolveSubmitting(const JournalRecord& record) {
    const QString name = fileNameOf(record.path);
    std::vector<JobIdentity> made;
    if (record.state == JournalState::Submitting && !m_settings.ticket.destination.isPdfFolder()) {
        const PrintSystemClient client;
        ExchangeError error;
        const std::optional<PrintSystemClient::Queue> queue = client.findQueue(record.printer, {}, &error);
        if (!queue)
            return error.kind == ExchangeError::Kind::Refused; // a queue that is gone made no jobs
        const qint64 since = record.submitted.toSecsSinceEpoch() - kCreationSlackSeconds;
        for (const JobIdentity& job : client.jobsCreatedSince(queue->name, since, &error)) {
            // A copy withdrawn by the stop that ended the last run did not print.
            if (job.documentName == name.toUtf8() && job.state != JobStatus::State::Canceled)
                made.push_back(job);
        }
        if (error.failed())
            return false;
        if (!made.empty()) {
            std::sort(made.begin(), made.end(), [](const auto& a, const auto& b) { return a.id < b.id; });
            QList<JournalJob> jobs;
            for (const JobIdentity& job : made)
                jobs << JournalJob{int(jobs.size() + 1), job.id, job.uuid};
            if (!m_journal.setHandedOver(record.id, queue->name, record.pages, jobs)) {
                trouble(QStringLiteral("无法写入日志：%1").arg(m_journal.lastError()));
                return false;
            }
            m_followed.insert(record.id, record.path);
            m_runner.resume(record.id, record.path, queue->name, jobs, record.pages);
            return true;
        }
    }
    const Stamp stamp = stampOf(record.path);
    if (!stamp.regular) {
        m_journal.finish(record.id, JournalState::Failed, QStringLiteral("文件在打印前已被移走或删除"), {},
                         QDateTime::currentDateTimeUtc());
        return true;
    }
    Pending pending;
    pending.name = name;
    pending.record = record.id;
    pending.still.start();
    m_pending.prepend(pending);
    return true;
}

// Files already in the folder: those of records still open are taken up by recover(); one filed by the last
// run whose move did not happen is moved now; the rest arrive in the order of their modification times.
void WatchService::scan() {
    // Oldest first by the nanosecond time, then by name, so files written in the same moment keep an order.
    std::vector<std::pair<qint64, QString>> found;
    for (const QString& name : QDir(m_folder).entryList(QDir::Files | QDir::Hidden)) {
        if (isDocumentName(name))
            found.emplace_back(stampOf(m_folder + u'/' + name).modifiedNs, name);
    }
    std::sort(found.begin(), found.end());
    for (const auto& [modified, name] : found) {
        const QString path = m_folder + u'/' + name;
        const auto known = m_journal.latestAt(m_folder, path);
        if (known && !IsFinal(known->state))
            continue;
        if (known && IsFinal(known->state) && !known->filedAs.isEmpty() &&
            !QFileInfo::exists(known->filedAs)) {
            const Stamp stamp = stampOf(path);
            if (stamp.size == known->size && stamp.modifiedNs == known->modifiedNs) {
                const QString target = QFileInfo(known->filedAs).path();
                if (moveWithoutReplacing(path, target).isEmpty())
                    trouble(QStringLiteral("无法移动 %1：%2").arg(path, SystemMessage(errno)));
                continue;
            }
        }
        arrived(name);
    }
}

void WatchService::arrived(const QString& name) {
    if (!isDocumentName(name))
        return;
    const QString path = m_folder + u'/' + name;
    for (const QString& busy : m_inRun) {
        if (busy == path)
            return;
    }
    for (Pending& pending : m_pending) {
        if (pending.name == name) {
            pending.still.start();
            return;
        }
    }
    Pending pending;
    pending.name = name;
    pending.still.start();
    m_pending << pending;
}

void WatchService::left(const QString& name) {
    m_pending.removeIf([&](const Pending& pending) {
        if (pending.name != name || pending.record != 0)
            return false;
        return true;
    });
}

// A file is ready once nobody has it open for writing and its size and time have held for the settle time.
bool WatchService::settled(Pending& pending) {
    if (pending.size < 0 || pending.still.elapsed() < m_settings.settle.count())
        return false;
    return FileHasWriter(m_folder + u'/' + pending.name) != true;
}

void WatchService::tick() {
    if (m_stopping)
        return;
    if (!m_unresolved.isEmpty()) {
        const QList<qint64> unresolved = std::exchange(m_unresolved, {});
        for (qint64 id : unresolved) {
            const std::optional<JournalRecord> record = m_journal.record(id);
            if (record && !IsFinal(record->state) && !resolveSubmitting(*record))
                m_unresolved << id;
        }
    }
    // Every waiting file is looked at each tick: one that is gone, or is not a file, leaves the queue; one
    // whose size or time changed starts its settle time again.
    QList<Pending> present;
    for (Pending& pending : m_pending) {
        const Stamp stamp = stampOf(m_folder + u'/' + pending.name);
        if (!stamp.regular) {
            if (pending.record != 0)
                m_journal.finish(pending.record, JournalState::Failed,
                                 QStringLiteral("文件在打印前已被移走或删除"), {},
                                 QDateTime::currentDateTimeUtc());
            continue;
        }
        if (stamp.size != pending.size || stamp.modifiedNs != pending.modifiedNs) {
            pending.size = stamp.size;
            pending.modifiedNs = stamp.modifiedNs;
            pending.still.start();
        }
        present << pending;
    }
    m_pending = std::move(present);
    if (!m_runner.handingOver())
        startRun();
}

void WatchService::startRun() {
    QList<qint64> ids;
    Batch batch = m_settings.ticket;
    batch.documents.clear();
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // In arrival order: the first file still being written holds those after it.
    while (!m_pending.isEmpty() && ids.size() < m_settings.runLimit && settled(m_pending.first())) {
        const Pending pending = m_pending.takeFirst();
        const QString path = m_folder + u'/' + pending.name;
        qint64 id = pending.record;
        if (id == 0) {
            JournalRecord record;
            record.folder = m_folder;
            record.path = path;
            record.size = pending.size;
            record.modifiedNs = pending.modifiedNs;
            record.sha256 = contentHash(path);
            record.ticket = m_ticketJson;
            record.printer = m_settings.printer;
            record.copies = m_settings.ticket.ticket.copies;
            record.arrived = now;
            if (!m_settings.reprintSameContent && !record.sha256.isEmpty()) {
                if (const auto earlier = m_journal.printedWithContent(m_folder, record.sha256)) {
                    record.state = JournalState::Failed;
                    const QString reason =
                        QStringLiteral("内容与已打印的 %1 相同（%2），未再次打印")
                            .arg(fileNameOf(earlier->path), earlier->ended.toLocalTime().toString(
                                                                QStringLiteral("yyyy-MM-dd HH:mm:ss")));
                    const qint64 skipped = m_journal.add(record);
                    if (skipped == 0) {
                        trouble(QStringLiteral("无法写入日志：%1").arg(m_journal.lastError()));
                        m_pending.prepend(pending);
                        break;
                    }
                    m_journal.finish(skipped, JournalState::Failed, reason,
                                     file(path, JournalState::Failed, reason),
                                     QDateTime::currentDateTimeUtc());
                    if (onFiled)
                        onFiled(path, JournalState::Failed, reason);
                    continue;
                }
            }
            id = m_journal.add(record);
            if (id == 0) {
                // Without its record a file must not print: it waits until the journal takes writes again.
                trouble(QStringLiteral("无法写入日志：%1").arg(m_journal.lastError()));
                m_pending.prepend(pending);
                break;
            }
        }
        ids << id;
        batch.documents << path;
        m_inRun.insert(id, path);
    }
    if (ids.isEmpty())
        return;
    // Written before any job of theirs can exist: after a crash these are asked about at the print system.
    if (!m_journal.markSubmitting(ids, now)) {
        trouble(QStringLiteral("无法写入日志：%1").arg(m_journal.lastError()));
        for (qsizetype i = ids.size() - 1; i >= 0; --i) {
            Pending again;
            again.name = fileNameOf(batch.documents[i]);
            again.record = ids[i];
            again.still.start();
            m_pending.prepend(again);
        }
        m_inRun.clear();
        return;
    }
    m_runner.start(ids, batch);
}

void WatchService::finalFor(qint64 id, const FinalOutcome& outcome) {
    QString path = m_inRun.take(id);
    if (path.isEmpty())
        path = m_followed.take(id);
    else
        m_followed.remove(id);
    if (path.isEmpty()) {
        const std::optional<JournalRecord> record = m_journal.record(id);
        if (!record)
            return;
        path = record->path;
    }
    const QString filed = file(path, outcome.state, outcome.reason);
    if (!m_journal.finish(id, outcome.state, outcome.reason, filed, QDateTime::currentDateTimeUtc()))
        trouble(QStringLiteral("无法写入日志：%1").arg(m_journal.lastError()));
    if (onFiled)
        onFiled(path, outcome.state, outcome.reason);
}

// Moves the file to the folder of its state, with the reason beside it unless it printed; the new path.
QString WatchService::file(const QString& path, JournalState state, const QString& reason) {
    const QString folder = m_folder + u'/' +
                           (state == JournalState::Printed       ? kPrintedFolder
                            : state == JournalState::Unconfirmed ? kUnconfirmedFolder
                                                                 : kFailedFolder);
    if (!QFileInfo::exists(path))
        return {};
    const QString target = moveWithoutReplacing(path, folder);
    if (target.isEmpty()) {
        trouble(QStringLiteral("无法移动 %1：%2").arg(path, SystemMessage(errno)));
        return {};
    }
    if (state != JournalState::Printed) {
        QSaveFile note(target + QStringLiteral(".txt"));
        if (!note.open(QIODevice::WriteOnly) ||
            note.write(reasonFileText(path, state, reason).toUtf8()) < 0 || !note.commit())
            trouble(QStringLiteral("无法写入 %1.txt").arg(target));
    }
    return target;
}
