#include "spooler.h"

#include "file_names.h"
#include "part_file.h"
#include "platform/file_streaming.h"
#include "platform/system_message.h"
#include "unique_fd.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <cups/cups.h>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <sys/stat.h>
#include <vector>

namespace {

constexpr const char* kA4Media = "iso_a4_210x297mm";

// The paper a PDF file may have: the common sizes, no margins.
QList<MediaSize> pdfFolderMedia() {
    return {{"iso_a4_210x297mm", 21000, 29700},  {"iso_a3_297x420mm", 29700, 42000},
            {"iso_a5_148x210mm", 14800, 21000},  {"iso_b5_176x250mm", 17600, 25000},
            {"jis_b5_182x257mm", 18200, 25700},  {"na_letter_8.5x11in", 21590, 27940},
            {"na_legal_8.5x14in", 21590, 35560}, {"na_ledger_11x17in", 27940, 43180}};
}

// media-col as the print system's option text takes it.
QByteArray mediaCol(const JobMedia& media) {
    const int width = media.size.width > 0 ? media.size.width : kA4Width;
    const int height = media.size.height > 0 ? media.size.height : kA4Height;
    QByteArray col = "{media-size={x-dimension=" + QByteArray::number(width) +
                     " y-dimension=" + QByteArray::number(height) + "}";
    if (!media.source.isEmpty())
        col += " media-source=" + media.source;
    return col + "}";
}

SpoolResult failed(SpoolFailure failure, QString message) {
    SpoolResult result;
    result.failure = failure;
    result.message = std::move(message);
    return result;
}

SpoolFailure failureOf(ExchangeError::Kind kind) {
    switch (kind) {
    case ExchangeError::Kind::None:
        return SpoolFailure::None;
    case ExchangeError::Kind::Refused:
        return SpoolFailure::Refused;
    case ExchangeError::Kind::Unreachable:
        return SpoolFailure::Unreachable;
    case ExchangeError::Kind::Stopped:
        return SpoolFailure::Stopped;
    }
    return SpoolFailure::Unreachable;
}

SpoolResult fromExchange(const ExchangeError& error) {
    SpoolResult result = failed(failureOf(error.kind), error.message);
    result.status = error.status;
    result.mayHaveArrived = error.mayHaveArrived;
    return result;
}

// The name of the PDF destination's file for a document: its name without the extension, or the job title.
QString outputBaseName(const QString& documentName, const QString& title) {
    QString base = documentName.section(u'/', -1);
    const qsizetype dot = base.lastIndexOf(u'.');
    if (dot > 0)
        base.truncate(dot);
    return base.isEmpty() ? title : base;
}

// base + suffix, the base shortened where the whole would pass the file system's limit on a name.
QString fittingName(QString base, const QString& suffix) {
    while (!base.isEmpty() && NativeFromPath(base + suffix).size() > NAME_MAX)
        base.chop(base.size() >= 2 && base.back().isLowSurrogate() && base[base.size() - 2].isHighSurrogate()
                      ? 2
                      : 1);
    return base + suffix;
}

SpoolResult unreadableDocument(int error) {
    return failed(SpoolFailure::UnreadableDocument,
                  QStringLiteral("无法读取打印文档：%1").arg(SystemMessage(error)));
}

SpoolResult stopped() {
    return failed(SpoolFailure::Stopped, {});
}

// Makes the folder and those above it that are missing: 0, or the errno of the step that failed, so the
// user reads the real cause (a read-only file system is not a missing permission).
int makeFolders(const QByteArray& path) {
    struct stat info {};
    if (::stat(path.constData(), &info) == 0)
        return S_ISDIR(info.st_mode) ? 0 : ENOTDIR;
    const qsizetype slash = path.lastIndexOf('/');
    if (slash > 0) {
        if (const int error = makeFolders(path.left(slash)); error != 0)
            return error;
    }
    return ::mkdir(path.constData(), 0777) == 0 || errno == EEXIST ? 0 : errno;
}

SpoolResult notWritable(const QString& path, int error) {
    return failed(SpoolFailure::OutputNotWritable,
                  QStringLiteral("“%1”：%2").arg(path, SystemMessage(error)));
}

// The process's file mode mask, read without changing it: umask() sets as it reads, and another thread
// creating a file meanwhile would get the wrong mode. Linux shows it in /proc since 4.7.
mode_t currentUmask() {
    QFile status(QStringLiteral("/proc/self/status"));
    // Read whole: a /proc file reports no size, so it seems at its end before it is read.
    if (status.open(QIODevice::ReadOnly)) {
        for (const QByteArray& line : status.readAll().split('\n')) {
            if (line.startsWith("Umask:")) {
                bool ok = false;
                const uint mask = line.mid(6).trimmed().toUInt(&ok, 8);
                if (ok)
                    return static_cast<mode_t>(mask);
            }
        }
    }
    return 022;
}

// Gives the complete file its final name without replacing anything there: a hard link, or on file
// systems without links, a rename that refuses an existing name. 0, or the errno (EEXIST: name taken).
int publish(const QByteArray& from, const QByteArray& to) {
    if (::link(from.constData(), to.constData()) == 0)
        return 0;
    const int linkError = errno;
    if (linkError != EPERM && linkError != ENOTSUP && linkError != EOPNOTSUPP)
        return linkError;
    return ::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0 ? 0
                                                                                                    : errno;
}

// The PDF destination: the job is written whole to a file of our own in the folder, then takes a new name
// beside the others. An existing file, the user's or an earlier job's, is never written, and a write cut
// short (full disk, a stop, the program killed) leaves nothing under a document's name.
SpoolResult writeJobFile(int input, const QString& folder, const QString& base,
                         const KeepSending& keepSending) {
    if (const int error = makeFolders(NativeFromPath(folder)); error != 0)
        return notWritable(folder, error);
    PartFile part(folder);
    if (!part.fd().valid())
        return notWritable(folder, part.error());
    // mkostemps makes it 0600; the published file is the user's, with the mode any new file of theirs gets.
    if (::fchmod(part.fd().get(), 0666 & ~currentUmask()) != 0)
        return notWritable(folder, errno);
    int writeError = 0;
    int readError = 0;
    const StreamEnd end = StreamFile(
        input,
        [&](const char* data, size_t size) {
            const bool written = WriteAll(part.fd().get(), data, size);
            writeError = written ? 0 : errno;
            return written;
        },
        keepSending, &readError);
    if (end == StreamEnd::Stopped)
        return stopped();
    if (end == StreamEnd::ReadFailed)
        return unreadableDocument(readError);
    if (end == StreamEnd::SinkFailed)
        return notWritable(folder, writeError);
    if (!part.fd().close())
        return notWritable(folder, errno);

    for (int n = 1; n < 100000; ++n) {
        const QString suffix = n == 1 ? QStringLiteral(".pdf") : QStringLiteral(" (%1).pdf").arg(n);
        const QString outputPath = QDir(folder).filePath(fittingName(base, suffix));
        const int error = publish(part.native(), NativeFromPath(outputPath));
        if (error == EEXIST)
            continue;
        if (error != 0)
            return notWritable(outputPath, error);
        SpoolResult result;
        result.accepted = true;
        result.outputFile = outputPath;
        return result;
    }
    return failed(SpoolFailure::OutputNotWritable, QStringLiteral("“%1”中没有可用的文件名").arg(folder));
}

} // namespace

const QString Spooler::kPdfDestination = QStringLiteral("打印到PDF文件");

PrinterList Spooler::printerList(ExchangeError* error) const {
    ExchangeError why;
    PrinterList list = m_client.printers(&why);
    if (error)
        *error = why;
    return list;
}

QStringList Spooler::printerNames() const {
    return printerList().printers;
}

QString Spooler::defaultPrinterName() const {
    return printerList().defaultPrinter;
}

QStringList Spooler::destinations() const {
    return printerNames() << kPdfDestination;
}

bool Spooler::reachable(QString* why) const {
    return m_client.reachable(why);
}

PrintDestination Spooler::preferredDestination() const {
    const PrinterList list = printerList();
    if (!list.defaultPrinter.isEmpty())
        return PrintDestination::Queue(list.defaultPrinter);
    return list.printers.isEmpty() ? PrintDestination::PdfFolder()
                                   : PrintDestination::Queue(list.printers.first());
}

QString Spooler::pdfOutputFolder() const {
    if (!m_pdfOutputFolder.isEmpty())
        return m_pdfOutputFolder;
    const QString fromEnvironment = qEnvironmentVariable("TARNWICK_PDF_OUTPUT");
    if (!fromEnvironment.isEmpty())
        return fromEnvironment;
    return QDir(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation))
        .filePath(QStringLiteral("Tarnwick"));
}

PrintableArea Spooler::a4PrintableArea(const PrintDestination& destination, Orientation orientation,
                                       SpoolResult* unknown) const {
    MediaSize a4{kA4Media, kA4Width, kA4Height};
    int dpi = 0;
    if (!destination.isPdfFolder()) {
        ExchangeError why;
        const auto queue = m_client.findQueue(destination.queue, {.margins = true}, &why);
        if (!queue) {
            if (unknown)
                *unknown = fromExchange(why);
        } else {
            // The jobs to it need not look the queue up again, from whichever thread they go.
            m_queuePrinter = destination.queue;
            m_queue = queue->name;
            dpi = queue->resolutionDpi;
            // A printer that reports no A4 margins still takes A4 jobs: the whole sheet is the best guess.
            if (const auto& margins = queue->a4Margins) {
                a4.left = margins->left;
                a4.top = margins->top;
                a4.right = margins->right;
                a4.bottom = margins->bottom;
            }
        }
    }
    PrintableArea area = PrintableAreaOf(a4, orientation);
    area.dpi = dpi;
    return area;
}

QByteArray Spooler::queueFor(const QString& printer, SpoolResult* why) const {
    if (m_queuePrinter && *m_queuePrinter == printer)
        return m_queue;
    ExchangeError error;
    const auto queue = m_client.findQueue(printer, {}, &error);
    if (!queue) {
        *why = fromExchange(error);
        return {};
    }
    m_queuePrinter = printer;
    m_queue = queue->name;
    return m_queue;
}

std::optional<PrinterOptions> Spooler::printerOptions(const PrintDestination& destination,
                                                      ExchangeError* error, SpoolResult* unknown) const {
    if (error)
        *error = {};
    if (destination.isPdfFolder()) {
        // Its files are read on one screen or printed anywhere: no duplex of its own, grey pages when
        // asked, any common paper.
        return PrinterOptions{{Sides::OneSided}, Sides::OneSided,  {ColorMode::Color, ColorMode::Monochrome},
                              ColorMode::Color,  pdfFolderMedia(), {}};
    }
    ExchangeError why;
    const auto queue = m_client.findQueue(destination.queue, {.options = true}, &why);
    if (error)
        *error = why;
    if (!queue) {
        if (unknown)
            *unknown = fromExchange(why);
        return std::nullopt;
    }
    m_queuePrinter = destination.queue;
    m_queue = queue->name;
    return queue->options;
}

SpoolResult Spooler::submitPdf(const PrintDestination& destination, const QString& title,
                               const QString& pdfFile, Orientation orientation, const QString& documentName,
                               const KeepSending& keepSending, const JobOptions& options,
                               const JobMedia& media, Upload upload) const {
    UniqueFd input(::open(NativeFromPath(pdfFile).constData(), O_RDONLY | O_CLOEXEC));
    if (!input.valid())
        return unreadableDocument(errno);

    if (destination.isPdfFolder()) {
        const KeepSending keepWriting = [&] {
            return !m_client.stopRequested() && (!keepSending || keepSending());
        };
        return writeJobFile(input.get(), pdfOutputFolder(), outputBaseName(documentName, title), keepWriting);
    }

    SpoolResult why;
    const QByteArray queue = queueFor(destination.queue, &why);
    if (queue.isEmpty())
        return why;

    JobTicket ticket;
    ticket.title = title.toUtf8();
    ticket.documentName = (documentName.isEmpty() ? title : documentName).toUtf8();
    ticket.options = {{"media-col", mediaCol(media)},
                      {"orientation-requested", orientation == Orientation::Landscape ? "4" : "3"}};
    if (!media.pageRanges.isEmpty())
        ticket.options.emplace_back("page-ranges", media.pageRanges);
    if (const QByteArray sides = SidesKeyword(options.sides); !sides.isEmpty())
        ticket.options.emplace_back("sides", sides);
    if (const QByteArray color = ColorModeKeyword(options.color); !color.isEmpty())
        ticket.options.emplace_back("print-color-mode", color);
    ExchangeError error;
    const StopCheck stopSending = [&] { return keepSending && !keepSending(); };
    const CreatedJob job = m_client.printPdf(queue, ticket, input.get(), &error, stopSending, upload);
    if (job.id == 0)
        return fromExchange(error);
    SpoolResult result;
    result.accepted = true;
    result.jobId = job.id;
    result.jobUuid = job.uuid;
    return result;
}
