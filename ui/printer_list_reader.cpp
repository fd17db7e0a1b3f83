#include "printer_list_reader.h"

#include "platform/spooler.h"

#include <QDeadlineTimer>
#include <condition_variable>
#include <mutex>
#include <thread>

// What a read's thread and the reader share. The thread may outlive the reader: it reaches the reader
// only through `owner`, under the mutex, which the reader clears before it goes.
struct PrinterListReader::Read {
    std::mutex mutex;
    std::condition_variable finishedChanged;
    bool finished = false;
    PrinterList list;
    PrinterListReader* owner = nullptr;
    QDeadlineTimer deadline;
};

PrinterListReader::PrinterListReader(QObject* parent) : QObject(parent) {}

PrinterListReader::~PrinterListReader() {
    abandon();
}

void PrinterListReader::abandon() {
    if (!m_read)
        return;
    const std::lock_guard lock(m_read->mutex);
    m_read->owner = nullptr;
    m_read.reset();
}

void PrinterListReader::request() {
    if (m_read && !m_read->deadline.hasExpired())
        return;
    abandon();
    auto read = std::make_shared<Read>();
    read->owner = this;
    read->deadline = QDeadlineTimer(kReadDeadline);
    m_read = read;
    // Detached: a print system that never answers must not hold the window, nor the program's end.
    std::thread([read] {
        // One exchange for both, each wait of it bounded by the client's deadlines.
        ExchangeError error;
        PrinterList list = Spooler().printerList(&error);
        if (error.failed() && !error.nothingListens)
            list.unanswered = error.message.isEmpty() ? QStringLiteral("打印系统没有应答") : error.message;
        else if (error.failed())
            list.unreachable = QStringLiteral("无法连接打印系统：%1").arg(error.message);
        const std::lock_guard lock(read->mutex);
        read->list = std::move(list);
        read->finished = true;
        read->finishedChanged.notify_all();
        // Posted while the lock keeps the owner alive; a pending call dies with the owner.
        if (PrinterListReader* owner = read->owner)
            QMetaObject::invokeMethod(
                owner, [owner, read] { owner->deliver(read); }, Qt::QueuedConnection);
    }).detach();
}

bool PrinterListReader::waitFor(int timeoutMs) {
    if (!m_read)
        return true;
    const std::shared_ptr<Read> read = m_read;
    {
        std::unique_lock lock(read->mutex);
        if (!read->finishedChanged.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                            [&] { return read->finished; }))
            return false;
    }
    deliver(read);
    return true;
}

void PrinterListReader::deliver(const std::shared_ptr<Read>& read) {
    // Reached twice for one read when waitFor took it before the posted call arrived; an abandoned read's
    // answer is not wanted.
    if (read != m_read)
        return;
    m_read.reset();
    PrinterList list;
    {
        const std::lock_guard lock(read->mutex);
        list = read->list;
    }
    emit listRead(list);
}
