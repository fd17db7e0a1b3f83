#include "test_print_server.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QThread>
#include <csignal>
#include <random>
#include <sys/prctl.h>
#include <unistd.h>

namespace {

bool Run(const QString& program, const QStringList& arguments, int timeoutMs = 20000,
         QString* output = nullptr) {
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    const bool finished = process.waitForFinished(timeoutMs);
    if (output)
        *output = QString::fromUtf8(process.readAll());
    if (!finished) {
        process.kill();
        process.waitForFinished(5000);
        return false;
    }
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

// lpadmin against the server CUPS_SERVER names, tried again for a few seconds: a scheduler busy writing
// another queue's files may refuse a connection for a moment.
bool Lpadmin(const QStringList& arguments, QString* error) {
    QString output;
    for (int tries = 0; tries < 20; ++tries) {
        if (Run(QStringLiteral("lpadmin"),
                QStringList{QStringLiteral("-h"), qEnvironmentVariable("CUPS_SERVER")} + arguments, 20000,
                &output))
            return true;
        QThread::msleep(250);
    }
    *error = QStringLiteral("lpadmin %1 failed: %2").arg(arguments.join(u' '), output);
    return false;
}

// The lowest port the kernel hands to outgoing connections.
int LowestOutgoingPort() {
    QFile range(QStringLiteral("/proc/sys/net/ipv4/ip_local_port_range"));
    if (!range.open(QIODevice::ReadOnly))
        return 32768;
    return range.readAll().simplified().split(' ').value(0).toInt();
}

// A free port below the range for outgoing connections: a port from that range can be taken by any of the
// suite's many client connections while a printer on it starts again.
quint16 FreePort() {
    static std::mt19937 random{std::random_device{}()};
    const int highest = LowestOutgoingPort() - 1;
    if (highest > 10000) {
        std::uniform_int_distribution<int> ports(10000, highest);
        for (int attempt = 0; attempt < 500; ++attempt) {
            const auto port = quint16(ports(random));
            QTcpServer probe;
            if (probe.listen(QHostAddress::LocalHost, port))
                return port;
        }
    }
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost);
    return probe.serverPort();
}

// Who listens on a local port: a port found free may be taken by another case at the same moment, whose
// printer then answers in place of ours.
enum class Listener { Nobody, Process, Other };
Listener ListenerOn(quint16 port, qint64 pid, QByteArray* others) {
    QProcess ss;
    ss.start(QStringLiteral("ss"), {QStringLiteral("-Hltnp"), QStringLiteral("sport = :%1").arg(port)});
    if (!ss.waitForFinished(5000))
        return Listener::Nobody;
    // Only the listening sockets' lines with their owners count: a warning of ss's own is nobody, and so is a
    // socket made while ss was reading which process holds which (it shows no owner).
    Listener found = Listener::Nobody;
    for (const QByteArray& line : ss.readAllStandardOutput().split('\n')) {
        if (!line.startsWith("LISTEN") || !line.contains("users:"))
            continue;
        if (line.contains("pid=" + QByteArray::number(pid) + ','))
            return Listener::Process;
        found = Listener::Other;
        *others += line + '\n';
    }
    return found;
}

} // namespace

bool TestPrintServer::setUp(QString* error) {
    const QString mode = qEnvironmentVariable("TARNWICK_TEST_PRINT_SERVER");
    if (mode.isEmpty() || qEnvironmentVariableIsEmpty("TARNWICK_TEST_CUPS_ROOT"))
        return true;
    if (mode == QLatin1String("queues"))
        return makeOwnQueues(error);
    if (mode == QLatin1String("own"))
        return startOwnServer(error);
    *error = QStringLiteral("unknown TARNWICK_TEST_PRINT_SERVER: ") + mode;
    return false;
}

// Office prints to a virtual printer of this process's own (its received/ folder holds only this process's
// documents); Stalled prints there too and is the one tests stop; Unplugged points where nothing listens.
bool TestPrintServer::makeOwnQueues(QString* error) {
    const QString root = qEnvironmentVariable("TARNWICK_TEST_CUPS_ROOT");
    const QString tag = QString::number(::getpid());
    m_folder = QDir(root).filePath(QStringLiteral("private/") + tag);
    const QString received = QDir(m_folder).filePath(QStringLiteral("received"));
    if (!QDir().mkpath(received)) {
        *error = QStringLiteral("cannot make ") + received;
        return false;
    }

    // A port found free may be taken by another case before the printer binds it: then another one, after a
    // moment (a printer has been seen to end at once a few times in a row on a loaded machine).
    quint16 port = 0;
    for (int attempt = 0; attempt < 5 && port == 0; ++attempt) {
        if (attempt > 0)
            QThread::msleep(250 * attempt);
        port = startPrinter(root, received, tag, error);
    }
    if (port == 0)
        return false;
    const QString uri = QStringLiteral("ipp://127.0.0.1:%1/ipp/print").arg(port);

    const QString ppd = QDir(root).filePath(QStringLiteral("etc/ppd/Office.ppd"));
    const QString office = QStringLiteral("Office-") + tag;
    const QString stalled = QStringLiteral("Stalled-") + tag;
    const QString unplugged = QStringLiteral("Unplugged-") + tag;
    const QString nowhere = QStringLiteral("ipp://127.0.0.1:%1/ipp/print").arg(FreePort());
    for (const auto& [name, target] : {std::pair{office, uri}, {stalled, uri}, {unplugged, nowhere}}) {
        if (!Lpadmin({QStringLiteral("-p"), name, QStringLiteral("-E"), QStringLiteral("-v"), target,
                      QStringLiteral("-P"), ppd},
                     error))
            return false;
        m_queues << name;
    }
    qputenv("TARNWICK_TEST_PRINTER", office.toUtf8());
    qputenv("TARNWICK_TEST_PRINTER_URI", uri.toUtf8());
    qputenv("TARNWICK_TEST_STALLED_PRINTER", stalled.toUtf8());
    qputenv("TARNWICK_TEST_UNPLUGGED_PRINTER", unplugged.toUtf8());
    qputenv("TARNWICK_TEST_RECEIVED", QFile::encodeName(received));
    return true;
}

// Starts this process's virtual printer on a free port and waits until it answers; its port, or 0.
quint16 TestPrintServer::startPrinter(const QString& root, const QString& received, const QString& tag,
                                      QString* error) {
    const quint16 port = FreePort();
    m_printer = std::make_unique<QProcess>();
    QProcess& printer = *m_printer;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"),
                       QStringLiteral("unix:path=%1/run/dbus.socket").arg(root));
    printer.setProcessEnvironment(environment);
    printer.setStandardOutputFile(QDir(m_folder).filePath(QStringLiteral("ippeveprinter.log")));
    printer.setStandardErrorFile(QDir(m_folder).filePath(QStringLiteral("ippeveprinter.log")),
                                 QIODevice::Append);
    // It ends with this process, even one that a timeout kills.
    printer.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    printer.setProgram(QStringLiteral("ippeveprinter"));
    printer.setArguments({QStringLiteral("-p"),
                          QString::number(port),
                          QStringLiteral("-d"),
                          received,
                          QStringLiteral("-k"),
                          QStringLiteral("-c"),
                          QStringLiteral("/bin/true"),
                          QStringLiteral("-r"),
                          QStringLiteral("off"),
                          QStringLiteral("-n"),
                          QStringLiteral("localhost"),
                          QStringLiteral("-f"),
                          QStringLiteral("application/pdf,image/pwg-raster,image/jpeg"),
                          QStringLiteral("-F"),
                          QStringLiteral("application/pdf"),
                          QStringLiteral("-s"),
                          QStringLiteral("10,10"),
                          QStringLiteral("-m"),
                          QStringLiteral("Virtual PDF"),
                          QStringLiteral("Tarnwick Test Printer ") + tag});
    printer.start();
    if (!printer.waitForStarted(20000)) {
        *error = QStringLiteral("ippeveprinter did not start");
        return 0;
    }
    bool answering = false;
    bool ended = false;
    QByteArray others; // who listened on the port instead
    for (int waited = 0; waited < 200 && !answering && !ended; ++waited) {
        const Listener listener = ListenerOn(port, printer.processId(), &others);
        if (listener == Listener::Other)
            break;
        answering = listener == Listener::Process &&
                    Run(QStringLiteral("ipptool"),
                        {QStringLiteral("-q"), QStringLiteral("ipp://localhost:%1/ipp/print").arg(port),
                         QStringLiteral("get-printer-attributes.test")},
                        5000);
        // Without an event loop only a wait sees the printer end.
        if (!answering)
            ended = printer.waitForFinished(100);
    }
    if (!answering) {
        printer.kill();
        printer.waitForFinished(5000);
        QFile log(QDir(m_folder).filePath(QStringLiteral("ippeveprinter.log")));
        const QString said =
            log.open(QIODevice::ReadOnly) ? QString::fromUtf8(log.readAll().right(2000)) : QString();
        *error =
            QStringLiteral("ippeveprinter on port %1 did not answer%2: %3")
                .arg(port)
                .arg(ended ? QStringLiteral(" (it ended with status %1)").arg(printer.exitCode()) : QString(),
                     said) +
            (others.isEmpty() ? QString()
                              : QStringLiteral("; listening there: ") + QString::fromUtf8(others));
        return 0;
    }
    return port;
}

// A whole server (scripts/print-server.sh) for this process, its environment taking the shared one's place.
bool TestPrintServer::startOwnServer(QString* error) {
    const QString base = qEnvironmentVariable("TARNWICK_TEST_CUPS_ROOT");
    m_ownServerRoot = QDir(base).filePath(QStringLiteral("own/") + QString::number(::getpid()));
    QString output;
    if (!Run(QStringLiteral("bash"),
             {QStringLiteral(TARNWICK_SOURCE_DIR "/scripts/print-server.sh"), QStringLiteral("start"),
              m_ownServerRoot},
             120000, &output)) {
        *error = QStringLiteral("a print server of the test's own did not start: ") + output;
        return false;
    }
    for (const QString& line : output.split(u'\n', Qt::SkipEmptyParts)) {
        if (!line.startsWith(QLatin1String("export ")))
            continue;
        const QString assignment = line.mid(7);
        const qsizetype equals = assignment.indexOf(u'=');
        if (equals > 0)
            qputenv(assignment.left(equals).toUtf8().constData(), assignment.mid(equals + 1).toUtf8());
    }
    return true;
}

TestPrintServer::~TestPrintServer() {
    for (const QString& queue : m_queues) {
        QString ignored;
        Lpadmin({QStringLiteral("-x"), queue}, &ignored);
    }
    if (m_printer && m_printer->state() != QProcess::NotRunning) {
        m_printer->terminate();
        if (!m_printer->waitForFinished(5000)) {
            m_printer->kill();
            m_printer->waitForFinished(5000);
        }
    }
    if (!m_ownServerRoot.isEmpty()) {
        Run(QStringLiteral("bash"),
            {QStringLiteral(TARNWICK_SOURCE_DIR "/scripts/print-server.sh"), QStringLiteral("stop"),
             m_ownServerRoot},
            60000);
        QDir(m_ownServerRoot).removeRecursively();
    }
    if (!m_folder.isEmpty())
        QDir(m_folder).removeRecursively();
}
