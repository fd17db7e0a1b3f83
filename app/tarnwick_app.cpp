#include "tarnwick_app.h"

#include "platform/file_names.h"
#include "platform/single_instance.h"
#include "platform/termination_signals.h"
#include "program_identity.h"
#include "ui/tarnwick_dlg.h"

#include <QApplication>
#include <QGuiApplication>
#include <QLibraryInfo>
#include <QTranslator>

namespace {

// The organisation's name only: the settings live under the program's own (ui/settings_file.h).
const QString kOrganisationName = QStringLiteral("应用程序向导生成的本地应用程序");

} // namespace

void CTarnwickApp::InitInstance(const QList<QByteArray>& documents) {
    // SIGTERM, SIGINT and SIGHUP leave as the close box does after "是": the batch stops, its scratch folder
    // goes, and the program ends normally. Taken over first, so a signal during start-up is not lost.
    TerminationSignals terminations;
    SingleInstance instance;
    const bool first = instance.tryBecomePrimary();
    if (!first) {
        const Handover handover = instance.activateRunningInstance(documents);
        // Shown: the first instance has the documents. No window: it is starting up and shows itself soon.
        if (handover == Handover::Shown || (handover == Handover::NoWindow && documents.isEmpty()))
            return;
        // It cannot take them (frozen, stuck on its way out, its socket's path taken by something else):
        // the documents open in a window of this start's own rather than nowhere.
    }

    QTranslator qtTexts;
    if (qtTexts.load(QStringLiteral("qtbase_zh_CN"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(&qtTexts);
    QCoreApplication::setOrganizationName(kOrganisationName);
    // A Wayland desktop matches the window to its entry and icon by this name.
    QGuiApplication::setDesktopFileName(QStringLiteral(TARNWICK_DESKTOP_ID));

    CTarnwickDlg dialog;
    QObject::connect(&terminations, &TerminationSignals::received, &dialog, &CTarnwickDlg::LeaveNow);
    // A start made while this one winds down becomes the one instance instead of meeting a silent lock.
    QObject::connect(&dialog, &CTarnwickDlg::leaving, &instance, &SingleInstance::release);
    QStringList paths;
    for (const QByteArray& document : documents)
        paths << PathFromNative(document);
    dialog.AddOutsideDocuments(paths);
    if (first) {
        dialog.AcceptHandedDocuments(instance);
        instance.setWindow(&dialog);
    }
    dialog.exec();
    // The window's end waits for a batch still stopping only up to the leave bound; past it the process
    // ends there (see ~CTarnwickDlg).
}
