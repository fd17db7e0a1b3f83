#pragma once
// Reads the print system's printers in the background, so a slow or absent print server never freezes the
// window. One read runs at a time; asking while one runs is answered by that read.

#include "platform/print_system_client.h"

#include <QObject>
#include <QStringList>
#include <memory>

class QThread;

class PrinterListReader : public QObject {
    Q_OBJECT
public:
    explicit PrinterListReader(QObject* parent = nullptr);
    // Waits for a read still running: it posts to this object.
    ~PrinterListReader() override;

    // Starts a read unless one runs already.
    void request();
    // Waits at most `timeoutMs` for the running read and delivers its answer now when it came. True when
    // no read is running any more.
    bool waitFor(int timeoutMs);

signals:
    void listRead(const PrinterList& list);

private:
    void deliver();

    QThread* m_thread = nullptr;
    int m_generation = 0;
    std::shared_ptr<PrinterList> m_result;
};
