#include "printer_list_reader.h"

#include "platform/spooler.h"

#include <QThread>

PrinterListReader::PrinterListReader(QObject* parent) : QObject(parent) {}

PrinterListReader::~PrinterListReader() {
    if (m_thread) {
        m_thread->wait();
        delete m_thread;
    }
}

void PrinterListReader::request() {
    if (m_thread)
        return;
    auto result = std::make_shared<PrinterList>();
    m_result = result;
    m_thread = QThread::create([result] {
        const Spooler spooler;
        result->printers = spooler.printerNames();
        result->defaultPrinter = spooler.defaultPrinterName();
    });
    // A read that waitFor already delivered may still have its end signal on the way.
    const int generation = ++m_generation;
    connect(m_thread, &QThread::finished, this, [this, generation] {
        if (generation == m_generation)
            deliver();
    });
    m_thread->start();
}

bool PrinterListReader::waitFor(int timeoutMs) {
    if (!m_thread)
        return true;
    if (!m_thread->wait(QDeadlineTimer(timeoutMs)))
        return false;
    deliver();
    return true;
}

void PrinterListReader::deliver() {
    // Reached twice for one read when waitFor took it before the finished signal arrived.
    if (!m_thread)
        return;
    m_thread->wait();
    delete m_thread;
    m_thread = nullptr;
    const PrinterList list = *std::exchange(m_result, nullptr);
    emit listRead(list);
}
