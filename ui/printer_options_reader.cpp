#include "printer_options_reader.h"

#include "platform/spooler.h"

#include <mutex>
#include <thread>

// What a read's thread and the reader share. The thread may outlive the reader: it reaches the reader only
// through `owner`, under the mutex, which the reader clears before it goes.
struct PrinterOptionsReader::Read {
    std::mutex mutex;
    PrinterOptionsReader* owner = nullptr;
    PrintDestination destination;
    std::optional<PrinterOptions> options;
};

PrinterOptionsReader::PrinterOptionsReader(QObject* parent) : QObject(parent) {}

PrinterOptionsReader::~PrinterOptionsReader() {
    abandon();
}

void PrinterOptionsReader::abandon() {
    if (!m_read)
        return;
    const std::lock_guard lock(m_read->mutex);
    m_read->owner = nullptr;
    m_read.reset();
}

void PrinterOptionsReader::request(const PrintDestination& destination) {
    abandon();
    if (destination.isPdfFolder()) {
        emit optionsRead(destination, Spooler().printerOptions(destination));
        return;
    }
    auto read = std::make_shared<Read>();
    read->owner = this;
    read->destination = destination;
    m_read = read;
    // Detached: a print system that never answers must not hold the window, nor the program's end.
    std::thread([read] {
        std::optional<PrinterOptions> options = Spooler().printerOptions(read->destination);
        const std::lock_guard lock(read->mutex);
        read->options = std::move(options);
        // Posted while the lock keeps the owner alive; a pending call dies with the owner.
        if (PrinterOptionsReader* owner = read->owner)
            QMetaObject::invokeMethod(
                owner, [owner, read] { owner->deliver(read); }, Qt::QueuedConnection);
    }).detach();
}

void PrinterOptionsReader::deliver(const std::shared_ptr<Read>& read) {
    // A read abandoned since it posted its answer is not wanted.
    if (read != m_read)
        return;
    m_read.reset();
    std::optional<PrinterOptions> options;
    {
        const std::lock_guard lock(read->mutex);
        options = read->options;
    }
    emit optionsRead(read->destination, options);
}
