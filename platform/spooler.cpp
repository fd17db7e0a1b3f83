#include "spooler.h"

#include <cups/cups.h>

#include <QDir>
#include <QStandardPaths>

#include <memory>

namespace {

struct DestList {
    cups_dest_t* dests = nullptr;
    int count = 0;
    DestList() { count = cupsGetDests2(CUPS_HTTP_DEFAULT, &dests); }
    ~DestList() { cupsFreeDests(count, dests); }
    DestList(const DestList&) = delete;
    DestList& operator=(const DestList&) = delete;
};

} // namespace

const QString Spooler::kPdfDestination = QStringLiteral("打印到PDF文件");

QStringList Spooler::printerNames() const {
    DestList list;
    QStringList names;
    for (int i = 0; i < list.count; ++i) {
        // Instances (printer/instance) are option sets of the same queue, not printers of their own.
        if (list.dests[i].instance == nullptr)
            names << QString::fromUtf8(list.dests[i].name);
    }
    return names;
}

QString Spooler::defaultPrinterName() const {
    DestList list;
    for (int i = 0; i < list.count; ++i) {
        if (list.dests[i].is_default)
            return QString::fromUtf8(list.dests[i].name);
    }
    return {};
}

QStringList Spooler::destinations() const { return printerNames() << kPdfDestination; }

QString Spooler::pdfOutputFolder() const {
    if (!m_pdfOutputFolder.isEmpty())
        return m_pdfOutputFolder;
    return QDir(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation)).filePath(QStringLiteral("Tarnwick"));
}
