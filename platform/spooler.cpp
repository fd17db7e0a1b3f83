#include "spooler.h"

#include "file_names.h"
#include "unique_fd.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <cerrno>
#include <climits>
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
DestPtr findDestination(const QString& printer, QString* why) {
    const QByteArray name = printer.toUtf8();
    DestPtr dest(
        cupsGetNamedDest(CUPS_HTTP_DEFAULT, printer.isEmpty() ? nullptr : name.constData(), nullptr));
    if (dest)
        return dest;
    if (!printSystemReachable(why))
        return nullptr;
    const bool serverFailed = cupsLastError() > IPP_STATUS_OK_EVENTS_COMPLETE;
    if (printer.isEmpty()) {
        *why = serverFailed ? QStringLiteral("打印系统不可用：%1").arg(lastCupsMessage())
                            : QStringLiteral("打印系统没有默认打印机");
    } else {
        *why = serverFailed ? QStringLiteral("打印机“%1”不可用：%2").arg(printer, lastCupsMessage())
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

SpoolResult refused(QString message) {
    SpoolResult result;
    result.message = std::move(message);
    return result;
}

QString systemMessage(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

QString unreadableDocument(int error) {
    return QStringLiteral("无法读取打印文档：%1").arg(systemMessage(error));
}

// Hands the rest of the file to `sink` in large pieces. False when a read fails (readError receives its
// errno) or the sink refuses a piece (readError is 0: the sink knows why).
bool streamFile(int fd, const std::function<bool(const char*, size_t)>& sink, int* readError) {
    *readError = 0;
    std::vector<char> buffer(1 << 20);
    for (;;) {
        const ssize_t got = ::read(fd, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            *readError = errno;
            return false;
        }
        if (got == 0)
            return true;
        if (!sink(buffer.data(), size_t(got)))
            return false;
    }
}

// The PDF destination: the job becomes a new file in the folder. O_EXCL: an existing file, ours or the
// user's, is never opened for writing.
SpoolResult writeJobFile(int input, const QString& folder, const QString& base) {
    if (!QDir().mkpath(folder))
        return refused(QStringLiteral("无法创建输出文件夹“%1”").arg(folder));
    UniqueFd output;
    QString outputPath;
    for (int n = 1; n < 100000 && !output.valid(); ++n) {
        const QString suffix = n == 1 ? QStringLiteral(".pdf") : QStringLiteral(" (%1).pdf").arg(n);
        outputPath = QDir(folder).filePath(fittingName(base, suffix));
        output.reset(
            ::open(NativeFromPath(outputPath).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
        if (!output.valid() && errno != EEXIST)
            return refused(QStringLiteral("无法写入“%1”：%2").arg(outputPath, systemMessage(errno)));
    }
    if (!output.valid())
        return refused(QStringLiteral("输出文件夹“%1”中没有可用的文件名").arg(folder));
    int writeError = 0;
    int readError = 0;
    const bool copied = streamFile(
        input,
        [&](const char* data, size_t size) {
            const bool written = WriteAll(output.get(), data, size);
            writeError = written ? 0 : errno;
            return written;
        },
        &readError);
    if (!copied || !output.close()) {
        const int failure = !copied ? (readError ? readError : writeError) : errno;
        output.reset();
        ::unlink(NativeFromPath(outputPath).constData()); // our own half-written file
        return refused(QStringLiteral("无法写入“%1”：%2").arg(outputPath, systemMessage(failure)));
    }
    SpoolResult result;
    result.accepted = true;
    result.outputFile = outputPath;
    return result;
}

struct IppDeleter {
    void operator()(ipp_t* ipp) const { ippDelete(ipp); }
};
using IppPtr = std::unique_ptr<ipp_t, IppDeleter>;

// The job and its document in one Print-Job exchange on a connection of its own: several times faster per
// copy than Create-Job and Send-Document. Sets twoSteps when the server wants what only that way offers
// (authentication): the caller then takes it. A document that cannot be read to its end closes the
// connection before the request is complete, so no job is made of part of it.
SpoolResult printJob(const QByteArray& queue, const QByteArray& title, const QByteArray& documentName,
                     const OptionList& options, int fd, bool* twoSteps) {
    *twoSteps = false;
    struct stat info {};
    if (::fstat(fd, &info) != 0)
        return refused(unreadableDocument(errno));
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
    if (status == HTTP_STATUS_CONTINUE) {
        int readError = 0;
        const auto send = [&](const char* data, size_t size) {
            return cupsWriteRequestData(http.get(), data, size) == HTTP_STATUS_CONTINUE;
        };
        if (!streamFile(fd, send, &readError))
            return refused(readError ? unreadableDocument(readError) : lastCupsMessage());
    }
    const IppPtr response(cupsGetResponse(http.get(), resource.constData()));
    const ipp_status_t answer = cupsLastError();
    if (answer == IPP_STATUS_ERROR_NOT_AUTHORIZED || answer == IPP_STATUS_ERROR_OPERATION_NOT_SUPPORTED) {
        *twoSteps = true;
        return {};
    }
    if (!response || answer > IPP_STATUS_OK_EVENTS_COMPLETE)
        return refused(lastCupsMessage());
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

QString Spooler::preferredDestination() const {
    const QString byDefault = defaultPrinterName();
    if (!byDefault.isEmpty())
        return byDefault;
    const QStringList printers = printerNames();
    return printers.isEmpty() ? kPdfDestination : printers.first();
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

PrintableArea Spooler::a4PrintableArea(const QString& printer, bool landscape, QString* error) const {
    double left = 0, top = 0, right = 0, bottom = 0; // portrait margins in points
    if (printer != kPdfDestination) {
        QString why;
        DestPtr dest = findDestination(printer, &why);
        if (!dest) {
            if (error)
                *error = why;
        } else {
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

QByteArray Spooler::queueFor(const QString& printer, QString* why) const {
    if (m_queuePrinter && *m_queuePrinter == printer)
        return m_queue;
    DestPtr dest = findDestination(printer, why);
    if (!dest)
        return {};
    m_queuePrinter = printer;
    m_queue = dest->name;
    return m_queue;
}

SpoolResult Spooler::submitPdf(const QString& printer, const QString& title, const QString& pdfFile,
                               bool landscape, const QString& documentName) const {
    UniqueFd input(::open(NativeFromPath(pdfFile).constData(), O_RDONLY | O_CLOEXEC));
    if (!input.valid())
        return refused(unreadableDocument(errno));

    if (printer == kPdfDestination)
        return writeJobFile(input.get(), pdfOutputFolder(), outputBaseName(documentName, title));

    QString why;
    const QByteArray queue = queueFor(printer, &why);
    if (queue.isEmpty())
        return refused(why);

    OptionList options;
    options.add("media", kA4Media);
    options.add("orientation-requested", landscape ? "4" : "3");
    const QByteArray titleBytes = title.toUtf8();
    const QByteArray documentBytes = (documentName.isEmpty() ? title : documentName).toUtf8();

    bool twoSteps = false;
    SpoolResult direct = printJob(queue, titleBytes, documentBytes, options, input.get(), &twoSteps);
    if (!twoSteps)
        return direct;
    if (::lseek(input.get(), 0, SEEK_SET) != 0)
        return refused(unreadableDocument(errno));

    const int jobId = cupsCreateJob(CUPS_HTTP_DEFAULT, queue.constData(), titleBytes.constData(),
                                    options.count, options.options);
    if (jobId == 0)
        return refused(lastCupsMessage());

    bool sent = cupsStartDocument(CUPS_HTTP_DEFAULT, queue.constData(), jobId, documentBytes.constData(),
                                  CUPS_FORMAT_PDF, 1) == HTTP_STATUS_CONTINUE;
    QString failure = sent ? QString() : lastCupsMessage();
    if (sent) {
        int readError = 0;
        const auto send = [](const char* data, size_t size) {
            return cupsWriteRequestData(CUPS_HTTP_DEFAULT, data, size) == HTTP_STATUS_CONTINUE;
        };
        if (!streamFile(input.get(), send, &readError)) {
            sent = false;
            failure = readError ? unreadableDocument(readError) : lastCupsMessage();
        }
        // The document must be finished either way, so the connection reads the server's answer.
        const ipp_status_t status = cupsFinishDocument(CUPS_HTTP_DEFAULT, queue.constData());
        if (sent && status > IPP_STATUS_OK_EVENTS_COMPLETE) {
            sent = false;
            failure = lastCupsMessage();
        }
    }
    if (!sent) {
        // A job without its whole document must not print.
        cupsCancelJob2(CUPS_HTTP_DEFAULT, queue.constData(), jobId, 0);
        return refused(failure);
    }
    SpoolResult result;
    result.accepted = true;
    result.jobId = jobId;
    return result;
}
