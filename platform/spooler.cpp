#include "spooler.h"

#include "file_names.h"
#include "unique_fd.h"

#include <QDir>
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
// A4 in PDF points, and the print system's hundredths of a millimetre in points.
constexpr double kA4WidthPt = 210.0 * 72.0 / 25.4;
constexpr double kA4HeightPt = 297.0 * 72.0 / 25.4;
constexpr double kPointsPerHundredthMm = 72.0 / 2540.0;

struct DestList {
    cups_dest_t* dests = nullptr;
    int count = 0;
    DestList() { count = cupsGetDests2(CUPS_HTTP_DEFAULT, &dests); }
    ~DestList() { cupsFreeDests(count, dests); }
    DestList(const DestList&) = delete;
    DestList& operator=(const DestList&) = delete;
};

struct DestDeleter {
    void operator()(cups_dest_t* dest) const { cupsFreeDests(1, dest); }
};
using DestPtr = std::unique_ptr<cups_dest_t, DestDeleter>;

struct DestInfoDeleter {
    void operator()(cups_dinfo_t* info) const { cupsFreeDestInfo(info); }
};
using DestInfoPtr = std::unique_ptr<cups_dinfo_t, DestInfoDeleter>;

struct OptionList {
    int count = 0;
    cups_option_t* options = nullptr;
    ~OptionList() { cupsFreeOptions(count, options); }
    void add(const char* name, const char* value) { count = cupsAddOption(name, value, count, &options); }
};

QString lastCupsMessage() {
    return QString::fromUtf8(cupsLastErrorString());
}

struct HttpDeleter {
    void operator()(http_t* http) const { httpClose(http); }
};

SpoolResult failed(SpoolFailure failure, QString message) {
    SpoolResult result;
    result.failure = failure;
    result.message = std::move(message);
    return result;
}

SpoolResult refused(QString message) {
    return failed(SpoolFailure::Refused, std::move(message));
}

// A missing destination and a print system that is not running look alike to cupsGetNamedDest; a plain
// connection tells them apart.
bool printSystemReachable(QString* why) {
    std::unique_ptr<http_t, HttpDeleter> http(
        httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1, 5000, nullptr));
    if (http)
        return true;
    const QString server = QString::fromUtf8(cupsServer());
    // A local socket path has no port.
    *why = server.startsWith(QLatin1Char('/'))
               ? QStringLiteral("打印系统未运行，无法连接 %1").arg(server)
               : QStringLiteral("打印系统未运行，无法连接 %1:%2").arg(server).arg(ippPort());
    return false;
}

// The destination a job for `printer` goes to; empty name: the print system's default. Null with the
// reason when there is none.
DestPtr findDestination(const QString& printer, SpoolResult* why) {
    const QByteArray name = printer.toUtf8();
    DestPtr dest(
        cupsGetNamedDest(CUPS_HTTP_DEFAULT, printer.isEmpty() ? nullptr : name.constData(), nullptr));
    if (dest)
        return dest;
    if (!printSystemReachable(&why->message)) {
        why->failure = SpoolFailure::Unreachable;
        return nullptr;
    }
    why->failure = SpoolFailure::Refused;
    const bool serverFailed = cupsLastError() > IPP_STATUS_OK_EVENTS_COMPLETE;
    if (printer.isEmpty()) {
        why->message = serverFailed ? QStringLiteral("打印系统不可用：%1").arg(lastCupsMessage())
                                    : QStringLiteral("打印系统没有默认打印机");
    } else {
        why->message = serverFailed ? QStringLiteral("打印机“%1”不可用：%2").arg(printer, lastCupsMessage())
                                    : QStringLiteral("打印系统没有名为“%1”的打印机").arg(printer);
    }
    return nullptr;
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

QString systemMessage(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

SpoolResult unreadableDocument(int error) {
    return failed(SpoolFailure::UnreadableDocument,
                  QStringLiteral("无法读取打印文档：%1").arg(systemMessage(error)));
}

SpoolResult stopped() {
    return failed(SpoolFailure::Stopped, {});
}

// Why sending stopped between the pieces of a file.
enum class StreamEnd { Complete, ReadFailed, SinkFailed, Stopped };

// Hands the rest of the file to `sink` in pieces, asking keepSending before each. readError receives the
// errno of a failed read.
StreamEnd streamFile(int fd, const std::function<bool(const char*, size_t)>& sink,
                     const KeepSending& keepSending, int* readError) {
    *readError = 0;
    // Pieces small enough that a stop is seen within a few milliseconds of upload.
    std::vector<char> buffer(256 << 10);
    for (;;) {
        if (keepSending && !keepSending())
            return StreamEnd::Stopped;
        const ssize_t got = ::read(fd, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            *readError = errno;
            return StreamEnd::ReadFailed;
        }
        if (got == 0)
            return StreamEnd::Complete;
        if (!sink(buffer.data(), size_t(got)))
            return StreamEnd::SinkFailed;
    }
}

SpoolResult notWritable(const QString& path, int error) {
    return failed(SpoolFailure::OutputNotWritable,
                  QStringLiteral("“%1”：%2").arg(path, systemMessage(error)));
}

// A file of ours in the output folder under a name no document can have; unlinked when it goes.
class PartFile {
public:
    explicit PartFile(const QString& folder) {
        QByteArray pattern = NativeFromPath(folder) + "/.tarnwick-XXXXXX.part";
        m_fd.reset(::mkostemps(pattern.data(), 5, O_CLOEXEC));
        if (m_fd.valid())
            m_native = pattern;
        else
            m_error = errno;
    }
    ~PartFile() {
        if (!m_native.isEmpty())
            ::unlink(m_native.constData());
    }
    PartFile(const PartFile&) = delete;
    PartFile& operator=(const PartFile&) = delete;

    UniqueFd& fd() { return m_fd; }
    const QByteArray& native() const { return m_native; }
    int error() const { return m_error; }

private:
    UniqueFd m_fd;
    QByteArray m_native;
    int m_error = 0;
};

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
    if (!QDir().mkpath(folder))
        return notWritable(folder, QFileInfo(folder).exists() ? ENOTDIR : EACCES);
    PartFile part(folder);
    if (!part.fd().valid())
        return notWritable(folder, part.error());
    int writeError = 0;
    int readError = 0;
    const StreamEnd end = streamFile(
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

struct IppDeleter {
    void operator()(ipp_t* ipp) const { ippDelete(ipp); }
};
using IppPtr = std::unique_ptr<ipp_t, IppDeleter>;

// The job and its document in one Print-Job exchange on a connection of its own: several times faster per
// copy than Create-Job and Send-Document. Sets twoSteps when the server wants what only that way offers
// (authentication): the caller then takes it. A document that cannot be read to its end closes the
// connection before the request is complete, so no job is made of part of it.
// The connection broke or the server stopped answering: the print system's text when it has one, else the
// system's word for the connection's error.
SpoolResult connectionLost(http_t* http) {
    const int error = http ? httpError(http) : 0;
    QString detail = error != 0 ? systemMessage(error) : QString();
    if (detail.isEmpty() && cupsLastError() > IPP_STATUS_OK_EVENTS_COMPLETE)
        detail = lastCupsMessage();
    return failed(SpoolFailure::Unreachable, detail);
}

// An answer with no job: the print system's reason. An answer that never came: the connection was lost.
SpoolResult refusal(http_t* http, bool answered) {
    if (!answered || cupsLastError() == IPP_STATUS_ERROR_SERVICE_UNAVAILABLE ||
        cupsLastError() == IPP_STATUS_ERROR_INTERNAL)
        return connectionLost(http);
    return refused(lastCupsMessage());
}

SpoolResult printJob(const QByteArray& queue, const QByteArray& title, const QByteArray& documentName,
                     const OptionList& options, int fd, const KeepSending& keepSending, bool* twoSteps) {
    *twoSteps = false;
    struct stat info {};
    if (::fstat(fd, &info) != 0)
        return unreadableDocument(errno);
    std::unique_ptr<http_t, HttpDeleter> http(
        httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1, 30000, nullptr));
    if (!http) {
        *twoSteps = true; // the usual way reports why
        return {};
    }
    IppPtr request(ippNewRequest(IPP_OP_PRINT_JOB));
    char uri[HTTP_MAX_URI];
    httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", ippPort(),
                     "/printers/%s", queue.constData());
    ippAddString(request.get(), IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri);
    ippAddString(request.get(), IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
    ippAddString(request.get(), IPP_TAG_OPERATION, IPP_TAG_NAME, "job-name", nullptr, title.constData());
    ippAddString(request.get(), IPP_TAG_OPERATION, IPP_TAG_NAME, "document-name", nullptr,
                 documentName.constData());
    ippAddString(request.get(), IPP_TAG_OPERATION, IPP_TAG_MIMETYPE, "document-format", nullptr,
                 CUPS_FORMAT_PDF);
    cupsEncodeOptions2(request.get(), options.count, options.options, IPP_TAG_OPERATION);
    cupsEncodeOptions2(request.get(), options.count, options.options, IPP_TAG_JOB);

    const QByteArray resource = "/printers/" + queue;
    const http_status_t status = cupsSendRequest(http.get(), request.get(), resource.constData(),
                                                 ippLength(request.get()) + size_t(info.st_size));
    if (status == HTTP_STATUS_UNAUTHORIZED || status == HTTP_STATUS_UPGRADE_REQUIRED) {
        *twoSteps = true;
        return {};
    }
    if (status == HTTP_STATUS_ERROR)
        return connectionLost(http.get());
    if (status == HTTP_STATUS_CONTINUE) {
        int readError = 0;
        const auto send = [&](const char* data, size_t size) {
            return cupsWriteRequestData(http.get(), data, size) == HTTP_STATUS_CONTINUE;
        };
        // Leaving before the request is complete drops the connection: the server makes no job of it.
        switch (streamFile(fd, send, keepSending, &readError)) {
        case StreamEnd::Complete:
            break;
        case StreamEnd::Stopped:
            return stopped();
        case StreamEnd::ReadFailed:
            return unreadableDocument(readError);
        case StreamEnd::SinkFailed:
            return connectionLost(http.get());
        }
    }
    const IppPtr response(cupsGetResponse(http.get(), resource.constData()));
    const ipp_status_t answer = cupsLastError();
    if (answer == IPP_STATUS_ERROR_NOT_AUTHORIZED || answer == IPP_STATUS_ERROR_OPERATION_NOT_SUPPORTED) {
        *twoSteps = true;
        return {};
    }
    if (!response || answer > IPP_STATUS_OK_EVENTS_COMPLETE)
        return refusal(http.get(), response != nullptr);
    SpoolResult result;
    result.accepted = true;
    result.jobId = ippGetInteger(ippFindAttribute(response.get(), "job-id", IPP_TAG_INTEGER), 0);
    return result;
}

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

QStringList Spooler::destinations() const {
    return printerNames() << kPdfDestination;
}

bool Spooler::reachable(QString* why) const {
    QString reason;
    const bool answers = printSystemReachable(&reason);
    if (why)
        *why = reason;
    return answers;
}

PrintDestination Spooler::preferredDestination() const {
    const QString byDefault = defaultPrinterName();
    if (!byDefault.isEmpty())
        return PrintDestination::Queue(byDefault);
    const QStringList printers = printerNames();
    return printers.isEmpty() ? PrintDestination::PdfFolder() : PrintDestination::Queue(printers.first());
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

PrintableArea Spooler::a4PrintableArea(const PrintDestination& destination, bool landscape,
                                       SpoolResult* unknown) const {
    double left = 0, top = 0, right = 0, bottom = 0; // portrait margins in points
    if (!destination.isPdfFolder()) {
        SpoolResult why;
        DestPtr dest = findDestination(destination.queue, &why);
        if (!dest) {
            if (unknown)
                *unknown = why;
        } else {
            // The jobs to it need not look the queue up again, from whichever thread they go.
            m_queuePrinter = destination.queue;
            m_queue = dest->name;
            m_server = cupsServer();
            DestInfoPtr info(cupsCopyDestInfo(CUPS_HTTP_DEFAULT, dest.get()));
            cups_size_t size{};
            // A printer that reports no A4 margins still takes A4 jobs: the whole sheet is the best guess.
            if (info && cupsGetDestMediaByName(CUPS_HTTP_DEFAULT, dest.get(), info.get(), kA4Media,
                                               CUPS_MEDIA_FLAGS_DEFAULT, &size)) {
                left = size.left * kPointsPerHundredthMm;
                top = size.top * kPointsPerHundredthMm;
                right = size.right * kPointsPerHundredthMm;
                bottom = size.bottom * kPointsPerHundredthMm;
                if (left < 0 || top < 0 || right < 0 || bottom < 0 || left + right >= kA4WidthPt ||
                    top + bottom >= kA4HeightPt)
                    left = top = right = bottom = 0;
            }
        }
    }
    PrintableArea area;
    if (!landscape) {
        area.paper = QSizeF(kA4WidthPt, kA4HeightPt);
        area.printable = QRectF(left, top, kA4WidthPt - left - right, kA4HeightPt - top - bottom);
    } else {
        // Landscape turns the content a quarter counter-clockwise on the paper: the paper's left edge
        // becomes the top, its bottom edge the left, and so on.
        area.paper = QSizeF(kA4HeightPt, kA4WidthPt);
        area.printable = QRectF(bottom, left, kA4HeightPt - bottom - top, kA4WidthPt - left - right);
    }
    return area;
}

QByteArray Spooler::queueFor(const QString& printer, SpoolResult* why) const {
    if (m_queuePrinter && *m_queuePrinter == printer)
        return m_queue;
    DestPtr dest = findDestination(printer, why);
    if (!dest)
        return {};
    m_queuePrinter = printer;
    m_queue = dest->name;
    return m_queue;
}

SpoolResult Spooler::submitPdf(const PrintDestination& destination, const QString& title,
                               const QString& pdfFile, bool landscape, const QString& documentName,
                               const KeepSending& keepSending) const {
    UniqueFd input(::open(NativeFromPath(pdfFile).constData(), O_RDONLY | O_CLOEXEC));
    if (!input.valid())
        return unreadableDocument(errno);

    if (destination.isPdfFolder())
        return writeJobFile(input.get(), pdfOutputFolder(), outputBaseName(documentName, title), keepSending);

    // The client library keeps its server per thread; a copy sent from a helper thread goes where the
    // queue was found.
    if (!m_server.isEmpty() && m_server != cupsServer())
        cupsSetServer(m_server.constData());
    SpoolResult why;
    const QByteArray queue = queueFor(destination.queue, &why);
    if (queue.isEmpty())
        return why;

    OptionList options;
    options.add("media", kA4Media);
    options.add("orientation-requested", landscape ? "4" : "3");
    const QByteArray titleBytes = title.toUtf8();
    const QByteArray documentBytes = (documentName.isEmpty() ? title : documentName).toUtf8();

    bool twoSteps = false;
    SpoolResult direct =
        printJob(queue, titleBytes, documentBytes, options, input.get(), keepSending, &twoSteps);
    if (!twoSteps)
        return direct;
    if (::lseek(input.get(), 0, SEEK_SET) != 0)
        return unreadableDocument(errno);

    const int jobId = cupsCreateJob(CUPS_HTTP_DEFAULT, queue.constData(), titleBytes.constData(),
                                    options.count, options.options);
    if (jobId == 0)
        return refusal(nullptr, cupsLastError() != IPP_STATUS_ERROR_INTERNAL);

    std::optional<SpoolResult> failure;
    if (cupsStartDocument(CUPS_HTTP_DEFAULT, queue.constData(), jobId, documentBytes.constData(),
                          CUPS_FORMAT_PDF, 1) != HTTP_STATUS_CONTINUE) {
        failure = refusal(nullptr, cupsLastError() != IPP_STATUS_ERROR_INTERNAL);
    } else {
        int readError = 0;
        const auto send = [](const char* data, size_t size) {
            return cupsWriteRequestData(CUPS_HTTP_DEFAULT, data, size) == HTTP_STATUS_CONTINUE;
        };
        switch (streamFile(input.get(), send, keepSending, &readError)) {
        case StreamEnd::Complete:
            break;
        case StreamEnd::Stopped:
            failure = stopped();
            break;
        case StreamEnd::ReadFailed:
            failure = unreadableDocument(readError);
            break;
        case StreamEnd::SinkFailed:
            failure = connectionLost(nullptr);
            break;
        }
        // The document must be finished either way, so the connection reads the server's answer.
        const ipp_status_t status = cupsFinishDocument(CUPS_HTTP_DEFAULT, queue.constData());
        if (!failure && status > IPP_STATUS_OK_EVENTS_COMPLETE)
            failure = refusal(nullptr, status != IPP_STATUS_ERROR_INTERNAL);
    }
    if (failure) {
        // A job without its whole document must not print.
        cupsCancelJob2(CUPS_HTTP_DEFAULT, queue.constData(), jobId, 0);
        return *failure;
    }
    SpoolResult result;
    result.accepted = true;
    result.jobId = jobId;
    return result;
}
