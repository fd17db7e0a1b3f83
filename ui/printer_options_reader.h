#pragma once
// Asks in the background what a destination offers of duplex and colour, so a slow or absent print server
// never freezes the window. Only the answer for the destination asked last is delivered: a read still
// running when another is asked for, or when this object goes, is abandoned; its thread ends on its own,
// each of its exchanges bounded by the print-system client's deadlines.

#include "platform/job_options.h"
#include "platform/print_destination.h"

#include <QObject>
#include <memory>
#include <optional>

class PrinterOptionsReader : public QObject {
    Q_OBJECT
public:
    explicit PrinterOptionsReader(QObject* parent = nullptr);
    // Never waits.
    ~PrinterOptionsReader() override;

    // Starts a read for `destination`; the PDF destination is answered at once, before this returns.
    void request(const PrintDestination& destination);
    // A read is under way.
    bool reading() const { return m_read != nullptr; }

signals:
    // Nothing when the print system could not say.
    void optionsRead(const PrintDestination& destination, const std::optional<PrinterOptions>& options);

private:
    struct Read;
    void deliver(const std::shared_ptr<Read>& read);
    void abandon();

    std::shared_ptr<Read> m_read; // the read running now, shared with its thread
};
