#include "tarnwick_app.h"

#include "platform/file_names.h"
#include "platform/single_instance.h"
#include "platform/termination_signals.h"
#include "ui/tarnwick_dlg.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QTranslator>

namespace {

constexpr int kActivationTimeoutMs = 2000;

const QString kOrganisationName = QStringLiteral("应用程序向导生成的本地应用程序");

} // namespace

bool CTarnwickApp::InitInstance(const QList<QByteArray>& documents) {
    // SIGTERM, SIGINT and SIGHUP leave as the close box does after "是": the batch stops, its scratch folder
    // goes, and the program ends normally. Taken over first, so a signal during start-up is not lost.
    TerminationSignals terminations;
    SingleInstance instance;
    if (!instance.tryBecomePrimary()) {
        // The first instance shows itself; when it has no window yet, this start ends silently all the same.
        instance.activateRunningInstance(kActivationTimeoutMs, documents);
        return false;
    }

    QTranslator qtTexts;
    if (qtTexts.load(QStringLiteral("qtbase_zh_CN"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(&qtTexts);
    QCoreApplication::setOrganizationName(kOrganisationName);

    CTarnwickDlg dialog;
    QObject::connect(&terminations, &TerminationSignals::received, &dialog, &CTarnwickDlg::LeaveNow);
    QStringList paths;
    for (const QByteArray& document : documents)
        paths << PathFromNative(document);
    dialog.AddOutsideDocuments(paths);
    dialog.AcceptHandedDocuments(instance);
    instance.setWindow(&dialog);
    dialog.exec();
    instance.setWindow(nullptr);
    // The dialog's end stops a batch still running and waits for it.
    return false;
}
