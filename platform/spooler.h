#pragma once
// The one place that talks to the print system (CUPS). Printers are addressed by name; the user's default
// printer is read but never changed. Besides the print system's queues there is one built-in destination,
// kPdfDestination, that writes every job as a PDF file into an output folder.

#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <optional>

// Where a sheet goes on an A4 page of a printer: the paper and its printable rectangle in PDF points
// (origin top-left), already turned for the orientation.
struct PrintableArea {
    QSizeF paper;
    QRectF printable;
};

struct SpoolResult {
    bool accepted = false;
    int jobId = 0;      // the print system's job id, 0 for the PDF destination
    QString outputFile; // the PDF destination's file
    QString message;    // the print system's message when not accepted
};

class Spooler {
public:
    static const QString kPdfDestination; // "打印到PDF文件"

    // The print system's printers, in the order it lists them. Empty when it has none or is not running.
    QStringList printerNames() const;
    // The print system's default printer (the user's lpoptions default honoured); empty when there is none.
    QString defaultPrinterName() const;
    // What the window offers: the print system's printers, then the built-in PDF destination.
    QStringList destinations() const;

    // The printable area of A4 paper on the printer, in the given orientation. An unknown printer or one
    // without A4 margins gives the whole sheet; `error` (when given) receives why.
    PrintableArea a4PrintableArea(const QString& printer, bool landscape, QString* error = nullptr) const;

    // Sends the finished PDF file pdfFile as one job titled `title` on A4 paper in the orientation. An
    // empty printer name means the print system's default destination. `documentName` names the
    // document in the job and the output file of the PDF destination (never an existing file).
    SpoolResult submitPdf(const QString& printer, const QString& title, const QString& pdfFile,
                          bool landscape, const QString& documentName) const;

    // Whether the print system answers at all; why not when it does not.
    bool reachable(QString* why = nullptr) const;

    // Where a batch goes when nobody chose: the default printer, else the first printer, else the PDF
    // destination.
    QString preferredDestination() const;

    // The PDF destination's output folder; default: $TARNWICK_PDF_OUTPUT, else the user's documents folder,
    // subfolder Tarnwick.
    void setPdfOutputFolder(const QString& folder) { m_pdfOutputFolder = folder; }
    QString pdfOutputFolder() const;

private:
    // The print system's queue for a printer name; empty with the reason when there is none. Resolved once
    // per Spooler, so the copies of a document do not ask again: use one Spooler per document or batch.
    QByteArray queueFor(const QString& printer, QString* why) const;

    QString m_pdfOutputFolder;
    mutable std::optional<QString> m_queuePrinter;
    mutable QByteArray m_queue;
};
