#pragma once
// Reads the print system's printers in the background, so a slow or absent print server never freezes the
// window. One read runs at a time; asking while one runs is answered by that read. A read that outlives
// its deadline, or this object, is abandoned: its thread ends on its own and its answer goes nowhere.

#include "platform/print_system_client.h"

#include <QObject>
#include <QStringList>
#include <chrono>
#include <memory>

class PrinterListReader : public QObject {
    Q_OBJECT
public:
    // How long a read may take before the next request starts a fresh one.
    static constexpr std::chrono::milliseconds kReadDeadline{10000};

    explicit PrinterListReader(QObject* parent = nullptr);
    // Never waits: a read still running is abandoned.
    ~PrinterListReader() override;

    // Starts a read unless one runs already within its deadline.
    void request();
    // Waits at most `timeoutMs` for the running read and delivers its answer now when it came. True when
    // no read is running any more.
    bool waitFor(int timeoutMs);

signals:
    void listRead(const PrinterList& list);

private:
    struct Read;
    void deliver(const std::shared_ptr<Read>& read);
    void abandon();

    std::shared_ptr<Read> m_read; // the read running now, shared with its thread
};
