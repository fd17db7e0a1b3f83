#include "print_system_client.h"

#include "platform/connection_watch.h"
#include "platform/file_streaming.h"
#include "platform/reason_text.h"
#include "platform/system_message.h"

#include <QFile>
#include <QList>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <cups/cups.h>
#include <cups/pwg.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// How long libcups waits on a quiet connection before asking us whether to go on: the longest a stop waits.
constexpr double kStopCheckSeconds = 0.1;
// A connection attempt is tried in slices this long, so that a stop is seen while a handshake hangs.
constexpr milliseconds kConnectSlice{200};
struct HttpDeleter {
    void operator()(http_t* http) const { httpClose(http); }
};
struct IppDeleter {
    void operator()(ipp_t* ipp) const { ippDelete(ipp); }
};
using IppPtr = std::unique_ptr<ipp_t, IppDeleter>;

// The successful statuses end at this value. They include those for ignored or substituted
// attributes, so a job accepted with an option changed is not a failure.
bool isFailure(ipp_status_t status) {
    return status > IPP_STATUS_OK_EVENTS_COMPLETE;
}

// libcups reports a connection it lost, or could not use, as these rather than as the server's answer.
bool isLocalFailure(ipp_status_t status) {
    return status == IPP_STATUS_ERROR_INTERNAL || status == IPP_STATUS_ERROR_SERVICE_UNAVAILABLE;
}

// Carries no message: callers tell a stop by its kind.
ExchangeError stoppedError() {
    ExchangeError error;
    error.kind = ExchangeError::Kind::Stopped;
    return error;
}

ExchangeError unreachableError(QString message) {
    ExchangeError error;
    error.kind = ExchangeError::Kind::Unreachable;
    error.message = std::move(message);
    return error;
}

// The ticket's options as the C array libcups expects. cupsAddOption may move the array while it
// grows, so it gets the pointer's address and returns the new count; a name given twice keeps the
// later value. The array belongs to this object, and a copy would free it a second time.
struct OptionList {
    int count = 0;
    cups_option_t* options = nullptr;
    explicit OptionList(const JobTicket& ticket) {
        for (const auto& [name, value] : ticket.options)
            count = cupsAddOption(name.constData(), value.constData(), count, &options);
    }
    ~OptionList() { cupsFreeOptions(count, options); }
    OptionList(const OptionList&) = delete;
    OptionList& operator=(const OptionList&) = delete;
};

} // namespace

// One connection to the print server with the client's deadline and stop check on every wait.
class PrintServerConnection {
public:
    // An answerTimeout of zero or less means the client's own. With ignoreStop the connection
    // works even after a stop was requested, which cancelling a job depends on.
    PrintServerConnection(const PrintSystemClient& client, StopCheck extraStop = {},
                          milliseconds answerTimeout = milliseconds::zero(), bool ignoreStop = false)
        : m_client(client), m_extraStop(std::move(extraStop)),
          m_answerTimeout(answerTimeout > milliseconds::zero() ? answerTimeout : client.m_answerTimeout),
          m_ignoreStop(ignoreStop) {}

    // Either source is enough: the client's stop, or the extra one given for this connection
    // alone.
    bool stopRequested() const {
        if (m_ignoreStop)
            return false;
        return m_client.stopRequested() || (m_extraStop && m_extraStop());
    }

    // Connects within the client's connect timeout, or says why not.
    bool open(ExchangeError* error) {
        const auto deadline = Clock::now() + std::min(PrintSystemClient::kConnectTimeout, m_answerTimeout);
        for (;;) {
            if (stopRequested()) {
                *error = stoppedError();
                return false;
            }
            const auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now());
            if (left <= milliseconds::zero()) {
                *error = unreachableError(
                    QStringLiteral("无法连接打印系统 %1：连接超时").arg(m_client.serverName()));
                error->status.unreached = true;
                return false;
            }
            const milliseconds slice = std::max(milliseconds(1), std::min(left, kConnectSlice));
            const auto started = Clock::now();
            errno = 0;
            // libcups would ask for a password on the terminal, without a bound; a queue that wants a
            // login is refused instead. The callback is kept per thread.
            cupsSetPasswordCB2(&PrintServerConnection::noPassword, nullptr);
            http_t* http = httpConnect2(m_client.m_host.constData(), m_client.m_port, nullptr, AF_UNSPEC,
                                        static_cast<http_encryption_t>(m_client.m_encryption), 1,
                                        int(slice.count()), nullptr);
            if (http) {
                m_http.reset(http);
                httpSetTimeout(http, kStopCheckSeconds, &PrintServerConnection::keepWaiting, this);
                // libcups's callback runs only on a quiet connection; the watch holds the deadline and the
                // stop against a server that keeps sending.
                m_watch = std::make_unique<ConnectionWatch>([http] { return httpGetFd(http); },
                                                            [this] { return giveUp(); });
                return true;
            }
            const int cause = errno;
            // A refusal comes at once; only a handshake that took its whole slice is tried again.
            if (Clock::now() - started < slice - milliseconds(20)) {
                const QString server = m_client.serverName();
                const bool nothing = cause == ECONNREFUSED || cause == ENOENT || cause == EBADF || cause == 0;
                *error = unreachableError(
                    nothing ? QStringLiteral("打印系统未运行（%1）").arg(server)
                            : QStringLiteral("无法连接打印系统 %1：%2").arg(server, SystemMessage(cause)));
                error->nothingListens = nothing;
                error->status.unreached = true;
                return false;
            }
        }
    }

    http_t* http() const { return m_http.get(); }

    // Starts the wait for the next answer (or the next piece taken) afresh.
    void expectAnswer() {
        m_deadline = (Clock::now() + m_answerTimeout).time_since_epoch().count();
        m_gaveUp = GaveUp::No;
    }

    // The wait was ended by us: a stop, or no answer within the deadline.
    bool cutShort() const { return m_gaveUp != GaveUp::No || stopRequested(); }

    // Why the exchange did not come to an answer.
    ExchangeError lost() const {
        if (m_gaveUp == GaveUp::Stopped || stopRequested())
            return stoppedError();
        if (m_gaveUp == GaveUp::TimedOut)
            return unreachableError(
                QStringLiteral("打印系统在 %1 秒内没有应答")
                    .arg(std::chrono::duration_cast<std::chrono::seconds>(m_answerTimeout).count()));
        if (needsLogin(IPP_STATUS_OK))
            return loginNeeded(cupsLastError());
        const int cause = m_http ? httpError(m_http.get()) : 0;
        ExchangeError error =
            unreachableError(cause != 0 ? SystemMessage(cause) : QStringLiteral("打印系统关闭了连接"));
        if (m_http && httpGetStatus(m_http.get()) != HTTP_STATUS_ERROR)
            error.status.http = httpGetStatus(m_http.get());
        return error;
    }

    // One request and its answer. Null with why when there is no answer or the answer is a refusal.
    IppPtr ask(IppPtr request, const char* resource, ExchangeError* error) {
        // Sending and waiting for the answer get a full deadline each. The request is owned here
        // and freed on return, whatever the result.
        expectAnswer();
        const http_status_t sent =
            cupsSendRequest(m_http.get(), request.get(), resource, ippLength(request.get()));
        if (sent != HTTP_STATUS_CONTINUE && sent != HTTP_STATUS_OK) {
            *error = lost();
            return nullptr;
        }
        expectAnswer();
        IppPtr response(cupsGetResponse(m_http.get(), resource));
        // A response that arrives when a stop is already requested is dropped, and the call
        // reports the stop.
        if (!response || cutShort()) {
            *error = lost();
            return nullptr;
        }
        const ipp_status_t status = ippGetStatusCode(response.get());
        if (isFailure(status)) {
            *error = refusal(status);
            return nullptr;
        }
        return response;
    }

    // The server's answer was no: its status and words.
    ExchangeError refusal(ipp_status_t status) const {
        if (cutShort())
            return lost();
        if (needsLogin(status))
            return loginNeeded(status);
        if (isLocalFailure(status))
            return lost();
        ExchangeError error;
        error.kind = ExchangeError::Kind::Refused;
        error.message = QString::fromUtf8(cupsLastErrorString());
        error.status.ipp = status;
        if (m_http)
            error.status.http = httpGetStatus(m_http.get());
        return error;
    }

    // The server wants a user who logs in: no password is ever asked for.
    bool needsLogin(ipp_status_t status) const {
        return status == IPP_STATUS_ERROR_NOT_AUTHORIZED || status == IPP_STATUS_ERROR_NOT_AUTHENTICATED ||
               status == IPP_STATUS_ERROR_CUPS_AUTHENTICATION_CANCELED ||
               (m_http && (httpGetStatus(m_http.get()) == HTTP_STATUS_UNAUTHORIZED ||
                           httpGetStatus(m_http.get()) == HTTP_STATUS_CUPS_AUTHORIZATION_CANCELED));
    }
    ExchangeError loginNeeded(ipp_status_t status) const {
        ExchangeError error;
        error.kind = ExchangeError::Kind::Refused;
        error.message = QStringLiteral("打印机需要登录");
        error.status.ipp = status;
        error.status.http = HTTP_STATUS_UNAUTHORIZED; // libcups reports its own cancelled login otherwise
        return error;
    }

private:
    enum class GaveUp { No, Stopped, TimedOut };

    // Whether to give the exchange up now, with why; asked on this connection's thread and the watch's.
    bool giveUp() {
        if (m_gaveUp != GaveUp::No)
            return true;
        if (stopRequested()) {
            m_gaveUp = GaveUp::Stopped;
            return true;
        }
        if (Clock::now().time_since_epoch().count() >= m_deadline) {
            m_gaveUp = GaveUp::TimedOut;
            return true;
        }
        return false;
    }

    static const char* noPassword(const char*, http_t*, const char*, const char*, void*) { return nullptr; }

    static int keepWaiting(http_t*, void* data) {
        return static_cast<PrintServerConnection*>(data)->giveUp() ? 0 : 1;
    }

    const PrintSystemClient& m_client;
    StopCheck m_extraStop;
    milliseconds m_answerTimeout;
    bool m_ignoreStop;
    std::unique_ptr<http_t, HttpDeleter> m_http;
    // Destroyed before the connection closes its socket.
    std::unique_ptr<ConnectionWatch> m_watch;
    std::atomic<Clock::rep> m_deadline{Clock::now().time_since_epoch().count()};
    std::atomic<GaveUp> m_gaveUp{GaveUp::No};
};

// Server, port and encryption are read from the libcups settings once, so the connections of one
// client all go to the same place.
PrintSystemClient::PrintSystemClient(StopCheck stopRequested, std::chrono::milliseconds answerTimeout)
    : m_host(cupsServer()), m_port(ippPort()), m_encryption(cupsEncryption()),
      m_stopRequested(std::move(stopRequested)), m_answerTimeout(answerTimeout) {}

QString PrintSystemClient::serverName() const {
    const QString host = QString::fromUtf8(m_host);
    // A local socket path has no port.
    return host.startsWith(QLatin1Char('/')) ? host : QStringLiteral("%1:%2").arg(host).arg(m_port);
}

bool PrintSystemClient::reachable(QString* why) const {
    // Opening the connection is the whole test; no request is sent. After a stop the result is
    // false with an empty message in *why.
    PrintServerConnection connection(*this);
    ExchangeError error;
    if (connection.open(&error))
        return true;
    if (why)
        *why = error.message;
    return false;
}

namespace {

// ippNewRequest puts the charset and language in first, as IPP demands, and the target and user
// follow. Without a printerUri the request names no queue, which suits questions to the server as
// a whole and requests that add a job-uri themselves.
IppPtr newRequest(ipp_op_t operation, const QByteArray& printerUri = {}) {
    IppPtr request(ippNewRequest(operation));
    if (!printerUri.isEmpty())
        ippAddString(request.get(), IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr,
                     printerUri.constData());
    ippAddString(request.get(), IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
    return request;
}

// An attribute read from an answer has to be named here too, or it may look as if the server did
// not have it.
void askFor(ipp_t* request, const std::vector<const char*>& names) {
    ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", int(names.size()),
                  nullptr, names.data());
}

// IPP_TAG_ZERO matches a value of any type, so names, keywords and texts are read alike. A missing
// attribute and one that holds no string both give an empty result.
QString stringOf(ipp_t* ipp, const char* name) {
    ipp_attribute_t* attribute = ippFindAttribute(ipp, name, IPP_TAG_ZERO);
    const char* value = attribute ? ippGetString(attribute, 0, nullptr) : nullptr;
    return value ? QString::fromUtf8(value) : QString();
}

// The -1 keeps an absent number apart from a real 0, which matters for margins.
int integerOf(ipp_t* collection, const char* name) {
    ipp_attribute_t* attribute = ippFindAttribute(collection, name, IPP_TAG_INTEGER);
    return attribute ? ippGetInteger(attribute, 0) : -1;
}

// The default the user chose for themselves: $LPDEST, $PRINTER, or the Default line of their lpoptions
// (the system's first, the user's over it), as the print system's own tools take it. Instances are
// option sets of a queue: the queue is what counts here.
QString usersDefault() {
    // LPDEST goes before PRINTER, and either one set to "lp" is passed over as if unset. An
    // instance is cut off: "office/draft" gives "office".
    for (const char* variable : {"LPDEST", "PRINTER"}) {
        const QString value = qEnvironmentVariable(variable);
        if (!value.isEmpty() && value != QLatin1String("lp"))
            return value.section(QLatin1Char('/'), 0, 0);
    }
    QString chosen;
    QStringList files{QStringLiteral("/etc/cups/lpoptions")};
    const QString home = qEnvironmentVariable("HOME");
    if (!home.isEmpty())
        files << home + QStringLiteral("/.cups/lpoptions");
    for (const QString& path : files) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        while (!file.atEnd()) {
            // Each match overwrites the one before, so the last Default line wins and the user's
            // file, read second, beats the system's. "Default office/draft sides=one-sided" loses
            // its first 8 characters, then what follows the space, then the instance, and leaves
            // "office".
            const QString line = QString::fromUtf8(file.readLine()).trimmed();
            if (line.startsWith(QLatin1String("Default "), Qt::CaseInsensitive))
                chosen =
                    line.mid(8).trimmed().section(QLatin1Char(' '), 0, 0).section(QLatin1Char('/'), 0, 0);
        }
    }
    return chosen;
}

// An A4 entry of a queue's media-col-database: the one with margins (a borderless one only when there is
// no other), the narrowest margins among them.
std::optional<MediaMargins> a4MarginsIn(ipp_t* printer) {
    ipp_attribute_t* database = ippFindAttribute(printer, "media-col-database", IPP_TAG_BEGIN_COLLECTION);
    std::optional<MediaMargins> best;
    const auto total = [](const MediaMargins& m) { return m.left + m.bottom + m.right + m.top; };
    for (int i = 0; database && i < ippGetCount(database); ++i) {
        ipp_t* media = ippGetCollection(database, i);
        ipp_attribute_t* sizeAttribute = ippFindAttribute(media, "media-size", IPP_TAG_BEGIN_COLLECTION);
        ipp_t* size = sizeAttribute ? ippGetCollection(sizeAttribute, 0) : nullptr;
        // IPP gives lengths in hundredths of a millimetre, so A4 is 21000 by 29700 and the
        // tolerance is 0.1 mm: a width of 20990 passes, 20989 does not. A missing dimension comes
        // as -1 and fails as well.
        if (!size || std::abs(integerOf(size, "x-dimension") - 21000) > 10 ||
            std::abs(integerOf(size, "y-dimension") - 29700) > 10)
            continue;
        const MediaMargins margins{
            integerOf(media, "media-left-margin"), integerOf(media, "media-bottom-margin"),
            integerOf(media, "media-right-margin"), integerOf(media, "media-top-margin")};
        // An entry that leaves out a margin is skipped, since -1 would otherwise count as a very
        // narrow one.
        if (margins.left < 0 || margins.bottom < 0 || margins.right < 0 || margins.top < 0)
            continue;
        // With entries whose margins add up to 0, 1200 and 1000, the first is taken for want of
        // another, 1200 replaces it because it has margins, and 1000 replaces that because it is
        // narrower. A further 0 would change nothing.
        const bool borderless = total(margins) == 0;
        const bool bestBorderless = best && total(*best) == 0;
        if (!best || (bestBorderless && !borderless) ||
            (!borderless && bestBorderless == borderless && total(margins) < total(*best)))
            best = margins;
    }
    return best;
}

// The printer's own resolution across, in dots per inch; 0 when it does not say or says nonsense.
int resolutionIn(ipp_t* printer) {
    ipp_attribute_t* attribute = ippFindAttribute(printer, "printer-resolution-default", IPP_TAG_RESOLUTION);
    if (!attribute)
        return 0;
    int down = 0;
    ipp_res_t units = IPP_RES_PER_INCH;
    const int across = ippGetResolution(attribute, 0, &down, &units);
    const int dpi = units == IPP_RES_PER_CM ? int(across * 2.54 + 0.5) : across;
    return dpi >= 36 && dpi <= 4800 ? dpi : 0;
}

// The keywords of an attribute, each as ours where we know it, in our order without repeats.
template <typename Value>
QList<Value> knownKeywords(ipp_t* printer, const char* name,
                           std::optional<Value> (*fromKeyword)(const QByteArray&)) {
    QList<Value> values;
    ipp_attribute_t* attribute = ippFindAttribute(printer, name, IPP_TAG_KEYWORD);
    for (int i = 0; attribute && i < ippGetCount(attribute); ++i) {
        if (const std::optional<Value> value = fromKeyword(ippGetString(attribute, i, nullptr));
            value && !values.contains(*value))
            values << *value;
    }
    // Sorted by the order of the enumerators, so two answers that list the same keywords
    // differently still compare equal.
    std::sort(values.begin(), values.end());
    return values;
}

// A queue's paper sizes from its media-col-database, in the order listed, each once: for a size listed
// with several margins, the narrowest that are not borderless (borderless only when there is no other).
QList<MediaSize> mediaIn(ipp_t* printer) {
    QList<MediaSize> sizes;
    ipp_attribute_t* database = ippFindAttribute(printer, "media-col-database", IPP_TAG_BEGIN_COLLECTION);
    const auto total = [](const MediaSize& m) { return m.left + m.bottom + m.right + m.top; };
    for (int i = 0; database && i < ippGetCount(database); ++i) {
        ipp_t* media = ippGetCollection(database, i);
        ipp_attribute_t* sizeAttribute = ippFindAttribute(media, "media-size", IPP_TAG_BEGIN_COLLECTION);
        ipp_t* size = sizeAttribute ? ippGetCollection(sizeAttribute, 0) : nullptr;
        if (!size)
            continue;
        MediaSize found;
        found.width = integerOf(size, "x-dimension");
        found.height = integerOf(size, "y-dimension");
        if (found.width <= 0 || found.height <= 0)
            continue; // a range of custom sizes
        const pwg_media_t* known = pwgMediaForSize(found.width, found.height);
        if (!known || !known->pwg)
            continue;
        found.name = known->pwg;
        found.left = integerOf(media, "media-left-margin");
        found.bottom = integerOf(media, "media-bottom-margin");
        found.right = integerOf(media, "media-right-margin");
        found.top = integerOf(media, "media-top-margin");
        if (found.left < 0 || found.bottom < 0 || found.right < 0 || found.top < 0)
            found.left = found.bottom = found.right = found.top = 0;
        const auto same = std::find_if(sizes.begin(), sizes.end(),
                                       [&](const MediaSize& m) { return m.name == found.name; });
        if (same == sizes.end()) {
            sizes << found;
            continue;
        }
        const bool borderless = total(found) == 0, sameBorderless = total(*same) == 0;
        if ((sameBorderless && !borderless) || (!borderless && total(found) < total(*same)))
            *same = found;
    }
    return sizes;
}

// A keyword as IPP spells one: anything else (braces, spaces, quotes) would change the option text a job's
// media-col is written in, so a server's odd keyword is never offered.
bool isKeyword(const QByteArray& word) {
    return !word.isEmpty() && std::all_of(word.begin(), word.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
               c == '_' || c == '.';
    });
}

// A queue's trays: its media-source keywords without "auto", which is no tray of its own.
QList<QByteArray> traysIn(ipp_t* printer) {
    QList<QByteArray> trays;
    ipp_attribute_t* attribute = ippFindAttribute(printer, "media-source-supported", IPP_TAG_ZERO);
    for (int i = 0; attribute && i < ippGetCount(attribute); ++i) {
        const QByteArray tray = ippGetString(attribute, i, nullptr);
        if (isKeyword(tray) && tray != "auto" && !trays.contains(tray))
            trays << tray;
    }
    return trays;
}

// A queue's sides and print-color-mode: what it supports of ours, and its defaults.
PrinterOptions optionsIn(ipp_t* printer) {
    PrinterOptions options;
    options.media = mediaIn(printer);
    options.trays = traysIn(printer);
    options.sides = knownKeywords(printer, "sides-supported", &SidesFromKeyword);
    options.sidesDefault =
        SidesFromKeyword(stringOf(printer, "sides-default").toUtf8()).value_or(Sides::QueueDefault);
    options.colors = knownKeywords(printer, "print-color-mode-supported", &ColorModeFromKeyword);
    options.colorDefault = ColorModeFromKeyword(stringOf(printer, "print-color-mode-default").toUtf8())
                               .value_or(ColorMode::QueueDefault);
    return options;
}

} // namespace

PrinterList PrintSystemClient::printers(ExchangeError* error) const {
    *error = {};
    PrintServerConnection connection(*this);
    if (!connection.open(error))
        return {};
    IppPtr request = newRequest(IPP_OP_CUPS_GET_PRINTERS);
    askFor(request.get(), {"printer-name"});
    const IppPtr response = connection.ask(std::move(request), "/", error);
    // No printer at all is an answer too.
    if (!response && error->status.ipp != IPP_STATUS_ERROR_NOT_FOUND)
        return {};
    *error = {};
    // With a not-found answer there is no response to walk through, and the list stays empty
    // without an error.
    PrinterList list;
    for (ipp_attribute_t* attribute =
             response ? ippFindAttribute(response.get(), "printer-name", IPP_TAG_NAME) : nullptr;
         attribute; attribute = ippFindNextAttribute(response.get(), "printer-name", IPP_TAG_NAME))
        list.printers << QString::fromUtf8(ippGetString(attribute, 0, nullptr));
    if (list.printers.isEmpty())
        return list;
    // The user's choice counts only if the server lists it. A name left over from a removed queue
    // falls through to the server's default.
    const QString chosen = usersDefault();
    if (list.printers.contains(chosen)) {
        list.defaultPrinter = chosen;
        return list;
    }
    IppPtr askDefault = newRequest(IPP_OP_CUPS_GET_DEFAULT);
    askFor(askDefault.get(), {"printer-name"});
    // Kept apart from *error because the list itself is already complete: a server that refuses to
    // name a default merely leaves defaultPrinter empty. A stop or a lost connection does fail the
    // whole call, and the list is then given up too.
    ExchangeError defaultError;
    if (const IppPtr answer = connection.ask(std::move(askDefault), "/", &defaultError))
        list.defaultPrinter = stringOf(answer.get(), "printer-name");
    else if (defaultError.kind == ExchangeError::Kind::Stopped ||
             defaultError.kind == ExchangeError::Kind::Unreachable)
        *error = defaultError;
    return error->failed() ? PrinterList{} : list;
}

std::optional<PrintSystemClient::Queue>
PrintSystemClient::findQueue(const QString& printer, QueueQuestions ask, ExchangeError* error) const {
    *error = {};
    PrintServerConnection connection(*this);
    if (!connection.open(error))
        return std::nullopt;
    QString name = printer;
    if (name.isEmpty()) {
        name = usersDefault();
        if (name.isEmpty()) {
            IppPtr askDefault = newRequest(IPP_OP_CUPS_GET_DEFAULT);
            askFor(askDefault.get(), {"printer-name"});
            const IppPtr answer = connection.ask(std::move(askDefault), "/", error);
            if (!answer) {
                if (error->kind == ExchangeError::Kind::Refused) {
                    const bool none = error->status.ipp == IPP_STATUS_ERROR_NOT_FOUND;
                    error->message = none ? QStringLiteral("打印系统没有默认打印机")
                                          : WithDetail(QStringLiteral("打印系统不可用"), error->message);
                    if (none)
                        error->status = {};
                }
                return std::nullopt;
            }
            name = stringOf(answer.get(), "printer-name");
        }
    }
    char uri[HTTP_MAX_URI];
    httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", m_port,
                     "/printers/%s", name.toUtf8().constData());
    IppPtr request = newRequest(IPP_OP_GET_PRINTER_ATTRIBUTES, uri);
    std::vector<const char*> wanted{"printer-name"};
    if (ask.margins) {
        wanted.push_back("media-col-database");
        wanted.push_back("printer-resolution-default");
    }
    if (ask.options) {
        for (const char* attribute :
             {"sides-supported", "sides-default", "print-color-mode-supported", "print-color-mode-default",
              "media-col-database", "media-source-supported"})
            wanted.push_back(attribute);
    }
    askFor(request.get(), wanted);
    const IppPtr answer = connection.ask(std::move(request), "/", error);
    if (!answer) {
        if (error->kind == ExchangeError::Kind::Refused) {
            const bool unknown = error->status.ipp == IPP_STATUS_ERROR_NOT_FOUND;
            error->message = unknown
                                 ? QStringLiteral("打印系统没有名为“%1”的打印机").arg(name)
                                 : WithDetail(QStringLiteral("打印机“%1”不可用").arg(name), error->message);
            if (unknown)
                error->status = {};
        }
        return std::nullopt;
    }
    Queue queue;
    const QString found = stringOf(answer.get(), "printer-name");
    queue.name = (found.isEmpty() ? name : found).toUtf8();
    if (ask.margins) {
        queue.a4Margins = a4MarginsIn(answer.get());
        queue.resolutionDpi = resolutionIn(answer.get());
    }
    if (ask.options)
        queue.options = optionsIn(answer.get());
    return queue;
}

namespace {

// Hands the rest of the file to the connection in pieces, asking for a stop before each.
StreamEnd sendFile(int fd, PrintServerConnection& connection, int* readError) {
    const StreamEnd end = StreamFile(
        fd,
        [&](const char* data, std::size_t size) {
            connection.expectAnswer();
            return cupsWriteRequestData(connection.http(), data, size) == HTTP_STATUS_CONTINUE;
        },
        [&] { return !connection.stopRequested(); }, readError);
    return end == StreamEnd::SinkFailed && connection.stopRequested() ? StreamEnd::Stopped : end;
}

// The job-uuid of a job just made, asked on the connection that made it. Print-Job and Create-Job answers
// need not carry it (CUPS's do not). Empty when the server does not say: the job stands all the same.
QByteArray uuidOfJob(PrintServerConnection& connection, int jobId, int port) {
    char uri[HTTP_MAX_URI];
    httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", port, "/jobs/%d",
                     jobId);
    IppPtr ask = newRequest(IPP_OP_GET_JOB_ATTRIBUTES);
    ippAddString(ask.get(), IPP_TAG_OPERATION, IPP_TAG_URI, "job-uri", nullptr, uri);
    askFor(ask.get(), {"job-uuid"});
    ExchangeError ignored;
    const IppPtr answer = connection.ask(std::move(ask), "/", &ignored);
    return answer ? stringOf(answer.get(), "job-uuid").toUtf8() : QByteArray();
}

ExchangeError unreadable(int cause) {
    ExchangeError error;
    error.kind = ExchangeError::Kind::Refused;
    error.message = WithDetail(QStringLiteral("无法读取打印文档"), SystemMessage(cause));
    return error;
}

} // namespace

CreatedJob PrintSystemClient::printPdf(const QByteArray& queue, const JobTicket& ticket, int fd,
                                       ExchangeError* error, const StopCheck& stopSending,
                                       Upload upload) const {
    *error = {};
    if (upload == Upload::AfterTheJobIsMade)
        return createAndSend(queue, ticket, fd, error, stopSending);
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        *error = unreadable(errno);
        return {};
    }
    // The job and its document in one Print-Job exchange: several times faster per copy than Create-Job
    // and Send-Document. A server that wants what only that way offers (authentication) gets it.
    PrintServerConnection connection(*this, stopSending);
    if (!connection.open(error))
        return {};
    IppPtr request(ippNewRequest(IPP_OP_PRINT_JOB));
    char uri[HTTP_MAX_URI];
    httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", m_port,
                     "/printers/%s", queue.constData());
    ippAddString(request.get(), IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri);
    ippAddString(request.get(), IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
    ippAddString(request.get(), IPP_TAG_OPERATION, IPP_TAG_NAME, "job-name", nullptr,
                 ticket.title.constData());
    ippAddString(request.get(), IPP_TAG_OPERATION, IPP_TAG_NAME, "document-name", nullptr,
                 ticket.documentName.constData());
    ippAddString(request.get(), IPP_TAG_OPERATION, IPP_TAG_MIMETYPE, "document-format", nullptr,
                 CUPS_FORMAT_PDF);
    const OptionList options(ticket);
    cupsEncodeOptions2(request.get(), options.count, options.options, IPP_TAG_OPERATION);
    cupsEncodeOptions2(request.get(), options.count, options.options, IPP_TAG_JOB);

    const QByteArray resource = "/printers/" + queue;
    connection.expectAnswer();
    const http_status_t status = cupsSendRequest(connection.http(), request.get(), resource.constData(),
                                                 ippLength(request.get()) + size_t(info.st_size));
    if (status == HTTP_STATUS_CUPS_AUTHORIZATION_CANCELED) {
        *error = connection.loginNeeded(cupsLastError());
        return {};
    }
    if (status == HTTP_STATUS_UNAUTHORIZED || status == HTTP_STATUS_UPGRADE_REQUIRED)
        return createAndSend(queue, ticket, fd, error, stopSending);
    if (status != HTTP_STATUS_CONTINUE && status != HTTP_STATUS_OK) {
        *error = connection.lost();
        return {};
    }
    if (status == HTTP_STATUS_CONTINUE) {
        int readError = 0;
        // Leaving before the request is complete drops the connection: the server makes no job of it.
        switch (sendFile(fd, connection, &readError)) {
        case StreamEnd::Complete:
            break;
        case StreamEnd::Stopped:
            *error = stoppedError();
            return {};
        case StreamEnd::ReadFailed:
            *error = unreadable(readError);
            return {};
        case StreamEnd::SinkFailed: {
            // A server that turns a job down (a full job limit, a queue that takes no jobs) may answer and
            // close before it has read the whole document: its answer, when one came, says why.
            connection.expectAnswer();
            const IppPtr early(cupsGetResponse(connection.http(), resource.constData()));
            const ipp_status_t earlyAnswer = cupsLastError();
            if (early && !connection.cutShort() && isFailure(earlyAnswer)) {
                *error = connection.refusal(earlyAnswer);
                return {};
            }
            *error = connection.lost();
            // Ended by the deadline or a stop, the upload was cut off by us: no second try is owed.
            if (error->kind != ExchangeError::Kind::Unreachable || connection.cutShort())
                return {};
            return askedAgainWithoutUpload(queue, ticket, fd, error, stopSending);
        }
        }
    }
    connection.expectAnswer();
    const IppPtr response(cupsGetResponse(connection.http(), resource.constData()));
    const ipp_status_t answer = cupsLastError();
    // From here the server has the whole job: without its answer nobody knows whether it made one.
    const auto unanswered = [&]() -> CreatedJob {
        *error = connection.lost();
        error->mayHaveArrived = true;
        return {};
    };
    if (!connection.cutShort() &&
        (answer == IPP_STATUS_ERROR_NOT_AUTHORIZED || answer == IPP_STATUS_ERROR_OPERATION_NOT_SUPPORTED)) {
        if (::lseek(fd, 0, SEEK_SET) != 0) {
            *error = unreadable(errno);
            return {};
        }
        return createAndSend(queue, ticket, fd, error, stopSending);
    }
    if (!response || connection.cutShort())
        return unanswered();
    if (isFailure(answer)) {
        *error = connection.refusal(answer);
        return {};
    }
    CreatedJob job;
    job.id = ippGetInteger(ippFindAttribute(response.get(), "job-id", IPP_TAG_INTEGER), 0);
    if (job.id == 0) {
        error->kind = ExchangeError::Kind::Refused;
        error->message = QStringLiteral("打印系统接受了打印任务，却没有给出任务编号");
        error->status.ipp = answer;
        error->status.http = httpGetStatus(connection.http());
        return job;
    }
    job.uuid = stringOf(response.get(), "job-uuid").toUtf8();
    if (job.uuid.isEmpty())
        job.uuid = uuidOfJob(connection, job.id, m_port);
    return job;
}

CreatedJob PrintSystemClient::askedAgainWithoutUpload(const QByteArray& queue, const JobTicket& ticket,
                                                      int fd, ExchangeError* error,
                                                      const StopCheck& stopSending) const {
    // The server never had the whole request, so it made no job of it. One that refused it may have closed
    // so soon that its answer went with the connection: the job is asked for once more the way that waits
    // for the server's yes before the document goes, whose answer says which it was. Only a yes or a no of
    // the server's stands for the broken upload; without one, the broken connection is what is said.
    const ExchangeError broken = *error;
    if (::lseek(fd, 0, SEEK_SET) != 0)
        return {};
    ExchangeError again;
    CreatedJob job = createAndSend(queue, ticket, fd, &again, stopSending);
    if (job.id != 0 || again.kind == ExchangeError::Kind::Refused ||
        again.kind == ExchangeError::Kind::Stopped)
        *error = again;
    else
        *error = broken;
    return job;
}

CreatedJob PrintSystemClient::createAndSend(const QByteArray& queue, const JobTicket& ticket, int fd,
                                            ExchangeError* error, const StopCheck& stopSending) const {
    PrintServerConnection connection(*this, stopSending);
    if (!connection.open(error))
        return {};
    const OptionList options(ticket);
    connection.expectAnswer();
    const int jobId = cupsCreateJob(connection.http(), queue.constData(), ticket.title.constData(),
                                    options.count, options.options);
    if (jobId == 0) {
        *error = connection.refusal(cupsLastError());
        // A job made without its document does not print; one whose answer was lost may be held for it.
        error->mayHaveArrived = error->kind != ExchangeError::Kind::Refused;
        return {};
    }
    connection.expectAnswer();
    if (cupsStartDocument(connection.http(), queue.constData(), jobId, ticket.documentName.constData(),
                          CUPS_FORMAT_PDF, 1) != HTTP_STATUS_CONTINUE) {
        *error = connection.refusal(cupsLastError());
    } else {
        int readError = 0;
        switch (sendFile(fd, connection, &readError)) {
        case StreamEnd::Complete: {
            connection.expectAnswer();
            const ipp_status_t status = cupsFinishDocument(connection.http(), queue.constData());
            if (isFailure(status))
                *error = connection.refusal(status);
            break;
        }
        case StreamEnd::Stopped:
            *error = stoppedError();
            break;
        case StreamEnd::ReadFailed:
            *error = unreadable(readError);
            break;
        case StreamEnd::SinkFailed:
            *error = connection.lost();
            break;
        }
    }
    if (!error->failed())
        return {jobId, uuidOfJob(connection, jobId, m_port)};
    // A job without its whole document must not print. Withdrawn on a connection of its own, with a short
    // deadline of its own, since the stop that may have ended the upload must not end this too.
    PrintServerConnection cancel(*this, {}, kCancelTimeout, true);
    ExchangeError ignored;
    if (cancel.open(&ignored)) {
        cancel.expectAnswer();
        cupsCancelJob2(cancel.http(), queue.constData(), jobId, 0);
    }
    return {};
}

namespace {

// IPP expresses "no reasons" as the single keyword "none". It is dropped, so an empty list means
// that there is nothing to report.
QStringList keywordsOf(ipp_t* ipp, const char* name) {
    QStringList words;
    ipp_attribute_t* attribute = ippFindAttribute(ipp, name, IPP_TAG_KEYWORD);
    for (int i = 0; attribute && i < ippGetCount(attribute); ++i) {
        const QString word = QString::fromUtf8(ippGetString(attribute, i, nullptr));
        if (!word.isEmpty() && word != QLatin1String("none"))
            words << word;
    }
    return words;
}

JobStatus jobStatusOf(ipp_t* job, int id) {
    JobStatus status;
    status.id = id;
    switch (ippGetInteger(ippFindAttribute(job, "job-state", IPP_TAG_ENUM), 0)) {
    case IPP_JSTATE_COMPLETED:
        status.state = JobStatus::State::Completed;
        break;
    case IPP_JSTATE_ABORTED:
        status.state = JobStatus::State::Aborted;
        break;
    case IPP_JSTATE_CANCELED:
        status.state = JobStatus::State::Canceled;
        break;
    case IPP_JSTATE_HELD:
        status.state = JobStatus::State::Held;
        break;
    case IPP_JSTATE_PENDING:
    case IPP_JSTATE_PROCESSING:
    case IPP_JSTATE_STOPPED:
        status.state = JobStatus::State::Waiting;
        break;
    default:
        status.state = JobStatus::State::Unknown;
        break;
    }
    status.uuid = stringOf(job, "job-uuid").toUtf8();
    status.reasons = keywordsOf(job, "job-state-reasons");
    status.printerMessage = stringOf(job, "job-printer-state-message");
    return status;
}

constexpr std::initializer_list<const char*> kJobAttributes = {
    "job-id", "job-uuid", "job-state", "job-state-reasons", "job-printer-state-message"};

QByteArray printerUri(const QByteArray& queue, int port) {
    char uri[HTTP_MAX_URI];
    httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", port, "/printers/%s",
                     queue.constData());
    return uri;
}

} // namespace

std::vector<JobStatus> PrintSystemClient::jobStatuses(const QByteArray& queue, const std::vector<int>& ids,
                                                      ExchangeError* error) const {
    *error = {};
    // Filled in the server's order for unfinished jobs, followed by the ended ones, so callers
    // have to match entries by id and not by position.
    std::vector<JobStatus> statuses;
    if (ids.empty())
        return statuses;
    PrintServerConnection connection(*this);
    if (!connection.open(error))
        return statuses;
    IppPtr request = newRequest(IPP_OP_GET_JOBS, printerUri(queue, m_port));
    // One answer covers the unfinished jobs of the queue: for 50 jobs of which 48 still wait,
    // three requests do, this one and one for each of the 2 that ended.
    ippAddString(request.get(), IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "which-jobs", nullptr, "not-completed");
    askFor(request.get(), kJobAttributes);
    const IppPtr unfinished = connection.ask(std::move(request), "/", error);
    if (!unfinished)
        return statuses;
    std::vector<int> seen;
    // Get-Jobs answers with one group of attributes per job, the groups parted by separators.
    const auto takeJob = [&](IppPtr& job) {
        // The queue may hold jobs that were not asked about; these are passed over.
        const int id = ippGetInteger(ippFindAttribute(job.get(), "job-id", IPP_TAG_INTEGER), 0);
        if (id != 0 && std::find(ids.begin(), ids.end(), id) != ids.end()) {
            statuses.push_back(jobStatusOf(job.get(), id));
            seen.push_back(id);
        }
        // Starts an empty set for the next job, whether or not this one was wanted. Otherwise the
        // attributes of two jobs would mix.
        job.reset(ippNew());
    };
    IppPtr job(ippNew());
    for (ipp_attribute_t* attribute = ippFirstAttribute(unfinished.get()); attribute;
         attribute = ippNextAttribute(unfinished.get())) {
        // Separators have no name, so they fail this test and close the current job. The check for
        // content keeps the operation attributes at the front, or two separators in a row, from
        // producing an empty job.
        if (ippGetGroupTag(attribute) == IPP_TAG_JOB && ippGetName(attribute))
            ippCopyAttribute(job.get(), attribute, 0);
        else if (ippFirstAttribute(job.get()))
            takeJob(job);
    }
    // The last job need not be followed by a separator, so it is closed here.
    if (ippFirstAttribute(job.get()))
        takeJob(job);
    // The others have ended: ask each for how.
    for (int id : ids) {
        if (std::find(seen.begin(), seen.end(), id) != seen.end())
            continue;
        char uri[HTTP_MAX_URI];
        httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", m_port,
                         "/jobs/%d", id);
        IppPtr ask = newRequest(IPP_OP_GET_JOB_ATTRIBUTES);
        ippAddString(ask.get(), IPP_TAG_OPERATION, IPP_TAG_URI, "job-uri", nullptr, uri);
        askFor(ask.get(), kJobAttributes);
        // Kept apart from *error, because a refusal concerns this one job: a job the server no
        // longer knows is simply absent from the result. A stop or a lost connection fails the
        // whole call and drops the statuses gathered so far.
        ExchangeError why;
        const IppPtr answer = connection.ask(std::move(ask), "/", &why);
        if (answer) {
            statuses.push_back(jobStatusOf(answer.get(), id));
        } else if (why.kind != ExchangeError::Kind::Refused) {
            *error = why;
            return {};
        }
    }
    return statuses;
}

namespace {

constexpr std::initializer_list<const char*> kIdentityAttributes = {
    "job-id", "job-uuid", "job-state", "document-name-supplied", "time-at-creation"};

JobIdentity jobIdentityOf(ipp_t* job) {
    JobIdentity identity;
    identity.id = ippGetInteger(ippFindAttribute(job, "job-id", IPP_TAG_INTEGER), 0);
    identity.uuid = stringOf(job, "job-uuid").toUtf8();
    identity.state = jobStatusOf(job, identity.id).state;
    identity.documentName = stringOf(job, "document-name-supplied").toUtf8();
    identity.createdAt = ippGetInteger(ippFindAttribute(job, "time-at-creation", IPP_TAG_INTEGER), 0);
    return identity;
}

} // namespace

std::vector<JobIdentity> PrintSystemClient::jobIdentities(const std::vector<int>& ids,
                                                          ExchangeError* error) const {
    *error = {};
    std::vector<JobIdentity> identities;
    if (ids.empty())
        return identities;
    PrintServerConnection connection(*this);
    if (!connection.open(error))
        return identities;
    for (int id : ids) {
        char uri[HTTP_MAX_URI];
        httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", m_port,
                         "/jobs/%d", id);
        IppPtr ask = newRequest(IPP_OP_GET_JOB_ATTRIBUTES);
        ippAddString(ask.get(), IPP_TAG_OPERATION, IPP_TAG_URI, "job-uri", nullptr, uri);
        askFor(ask.get(), kIdentityAttributes);
        ExchangeError why;
        if (const IppPtr answer = connection.ask(std::move(ask), "/", &why)) {
            identities.push_back(jobIdentityOf(answer.get()));
        } else if (why.kind != ExchangeError::Kind::Refused) {
            *error = why;
            return {};
        }
    }
    return identities;
}

std::vector<JobIdentity> PrintSystemClient::jobsCreatedSince(const QByteArray& queue, qint64 since,
                                                             ExchangeError* error) const {
    *error = {};
    std::vector<JobIdentity> jobs;
    PrintServerConnection connection(*this);
    if (!connection.open(error))
        return jobs;
    IppPtr request = newRequest(IPP_OP_GET_JOBS, printerUri(queue, m_port));
    ippAddString(request.get(), IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "which-jobs", nullptr, "all");
    ippAddBoolean(request.get(), IPP_TAG_OPERATION, "my-jobs", 1);
    askFor(request.get(), kIdentityAttributes);
    const IppPtr answer = connection.ask(std::move(request), "/", error);
    if (!answer)
        return jobs;
    IppPtr job(ippNew());
    const auto takeJob = [&] {
        JobIdentity identity = jobIdentityOf(job.get());
        if (identity.id != 0 && identity.createdAt >= since)
            jobs.push_back(std::move(identity));
        job.reset(ippNew());
    };
    for (ipp_attribute_t* attribute = ippFirstAttribute(answer.get()); attribute;
         attribute = ippNextAttribute(answer.get())) {
        if (ippGetGroupTag(attribute) == IPP_TAG_JOB && ippGetName(attribute))
            ippCopyAttribute(job.get(), attribute, 0);
        else if (ippFirstAttribute(job.get()))
            takeJob();
    }
    if (ippFirstAttribute(job.get()))
        takeJob();
    return jobs;
}

std::optional<PrinterStatus> PrintSystemClient::printerStatus(const QByteArray& queue,
                                                              ExchangeError* error) const {
    *error = {};
    PrintServerConnection connection(*this);
    if (!connection.open(error))
        return std::nullopt;
    IppPtr request = newRequest(IPP_OP_GET_PRINTER_ATTRIBUTES, printerUri(queue, m_port));
    askFor(request.get(),
           {"printer-state", "printer-state-reasons", "printer-state-message", "printer-is-accepting-jobs"});
    const IppPtr answer = connection.ask(std::move(request), "/", error);
    if (!answer)
        return std::nullopt;
    PrinterStatus status;
    // Missing attributes are read in the printer's favour: no state gives 0, which is not stopped,
    // and no word on accepting jobs counts as accepting them.
    status.stopped =
        ippGetInteger(ippFindAttribute(answer.get(), "printer-state", IPP_TAG_ENUM), 0) == IPP_PSTATE_STOPPED;
    ipp_attribute_t* accepting = ippFindAttribute(answer.get(), "printer-is-accepting-jobs", IPP_TAG_BOOLEAN);
    status.acceptingJobs = !accepting || ippGetBoolean(accepting, 0);
    status.reasons = keywordsOf(answer.get(), "printer-state-reasons");
    status.message = stringOf(answer.get(), "printer-state-message");
    return status;
}

bool PrintSystemClient::cancelJob(int jobId, ExchangeError* error) const {
    *error = {};
    // The last argument ignores stops: once one has been requested, open() would otherwise fail
    // before the cancel was sent.
    PrintServerConnection connection(*this, {}, kCancelTimeout, true);
    if (!connection.open(error))
        return false;
    char uri[HTTP_MAX_URI];
    // The job's number is enough to address it, as in /jobs/42, so the queue is not needed.
    httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", m_port, "/jobs/%d",
                     jobId);
    IppPtr request = newRequest(IPP_OP_CANCEL_JOB);
    ippAddString(request.get(), IPP_TAG_OPERATION, IPP_TAG_URI, "job-uri", nullptr, uri);
    // A refusal, for example because the job has already ended, gives false too, with the server's
    // status in *error.
    return connection.ask(std::move(request), "/jobs", error) != nullptr;
}
