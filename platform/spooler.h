#pragma once
// Printers and jobs as the batch sees them, over the print-system client (print_system_client.h, which does
// every IPP exchange). Printers are addressed by name; the user's default printer is read but never changed.
// Besides the print system's queues there is one built-in destination (PrintDestination::Kind::PdfFolder,
// shown as kPdfDestination) that writes every job as a PDF file into an output folder.

#include "job_options.h"
#include "orientation.h"
#include "platform/print_system_side.h"
#include "platform/printable_area.h"
#include "print_destination.h"
#include "print_system_client.h"
#include "print_system_status.h"

#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

// Why a job was not accepted.
enum class SpoolFailure {
    None,
    Refused,            // the print system answered no (unknown queue, queue not accepting jobs, ...)
    Unreachable,        // the print system could not be reached, or the connection broke mid-job
    OutputNotWritable,  // the PDF destination could not write its file
    UnreadableDocument, // the job document itself could not be read
    Stopped,            // the caller asked to stop while the job was being sent; nothing of it stays
};

struct SpoolResult {
    bool accepted = false;
    SpoolFailure failure = SpoolFailure::None;
    int jobId = 0;            // the print system's job id, 0 for the PDF destination
    QByteArray jobUuid;       // its job-uuid as the print system gave it at once; empty when it did not
    QString outputFile;       // the PDF destination's file
    QString message;          // the detail when not accepted, in Chinese, with the print system's or the file
                              // system's own words after it
    PrintSystemStatus status; // what the print system answered, when the failure came from it
    bool mayHaveArrived = false; // not accepted, yet the print system may have made a job of it
};

// Asked while a job is being sent: false stops it, and the job is withdrawn.
using KeepSending = std::function<bool()>;

class Spooler {
public:
    static const QString kPdfDestination; // "打印到PDF文件"

    // stopRequested ends whatever this Spooler (and every copy of it) has under way with the print system.
    explicit Spooler(StopCheck stopRequested = {}) : m_client(std::move(stopRequested)) {}

    // The print system's printers and its default, in one exchange; why not when it cannot say.
    PrinterList printerList(ExchangeError* error = nullptr) const;

    // The print system's printers, in the order it lists them. Empty when it has none or is not running.
    QStringList printerNames() const;
    // The print system's default printer (the user's lpoptions default honoured); empty when there is none.
    QString defaultPrinterName() const;
    // What the window offers: the print system's printers, then the built-in PDF destination's label.
    QStringList destinations() const;

    // The printable area of A4 paper at the destination, in the given orientation. An unknown printer or
    // one without A4 margins gives the whole sheet; `unknown` (when given) receives why the printer is
    // unknown, as the job to it would have been refused. A known printer's queue is remembered for the
    // jobs this Spooler (or a copy of it) sends.
    PrintableArea a4PrintableArea(const PrintDestination& destination, Orientation orientation,
                                  SpoolResult* unknown = nullptr) const;

    // What the destination offers of duplex, colour, paper and trays, and its defaults, asked of its queue;
    // nothing with why when the print system cannot say. The PDF destination: one-sided only, colour or
    // grey, the common paper sizes without margins, no tray. A known queue is remembered for the jobs this
    // Spooler (or a copy of it) sends; `unknown` (when given) receives why the printer is unknown, as the
    // job to it would have been refused.
    std::optional<PrinterOptions> printerOptions(const PrintDestination& destination,
                                                 ExchangeError* error = nullptr,
                                                 SpoolResult* unknown = nullptr) const;

    // Sends the finished PDF file pdfFile as one job titled `title` on the paper of `media` (A4 when it
    // names none; media-col with its media-size and, when given, media-source) in the orientation, with
    // the options that are not QueueDefault and the page ranges of `media`. `documentName` names the document
    // in the job and the output file of the PDF destination (never an existing file; the file appears under
    // its name only once complete). When keepSending says no, the job being sent is withdrawn: no part of it
    // stays queued or written. The PDF destination ignores the options: its file is written as it is made.
    SpoolResult submitPdf(const PrintDestination& destination, const QString& title, const QString& pdfFile,
                          Orientation orientation, const QString& documentName,
                          const KeepSending& keepSending = {}, const JobOptions& options = {},
                          const JobMedia& media = {}, Upload upload = Upload::WithTheRequest) const;

    // The print system's name of the queue this Spooler's jobs go to, once it has been looked up.
    QByteArray queueName() const { return m_queue; }

    // Whether the print system answers at all; why not when it does not.
    bool reachable(QString* why = nullptr) const;

    // Where a batch goes when nobody chose: the default printer, else the first printer, else the PDF
    // destination.
    PrintDestination preferredDestination() const;

    // The PDF destination's output folder; default: $TARNWICK_PDF_OUTPUT, else the user's documents folder,
    // subfolder Tarnwick.
    void setPdfOutputFolder(const QString& folder) { m_pdfOutputFolder = folder; }
    QString pdfOutputFolder() const;

private:
    // The print system's queue for a printer name; empty with the reason when there is none. Resolved once
    // per Spooler, so the copies of a document do not ask again: use one Spooler per document or batch,
    // and a copy of it per thread.
    QByteArray queueFor(const QString& printer, SpoolResult* why) const;

    PrintSystemClient m_client;
    QString m_pdfOutputFolder;
    mutable std::optional<QString> m_queuePrinter;
    mutable QByteArray m_queue;
};
