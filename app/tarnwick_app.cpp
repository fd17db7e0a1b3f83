#include "tarnwick_app.h"

#include "engine/print_worker.h"
#include "platform/file_names.h"
#include "platform/single_instance.h"
#include "ui/tarnwick_dlg.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QTranslator>
#include <cstdlib>

namespace {

constexpr int kActivationTimeoutMs = 2000;

const QString kOrganisationName = QStringLiteral("应用程序向导生成的本地应用程序");

} // namespace

bool CTarnwickApp::InitInstance(const QList<QByteArray>& documents) {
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
    QStringList paths;
    for (const QByteArray& document : documents)
        paths << PathFromNative(document);
    dialog.AddOutsideDocuments(paths);
    dialog.AcceptHandedDocuments(instance);
    instance.setWindow(&dialog);
    dialog.exec();
    instance.setWindow(nullptr);

    if (dialog.workerAlive()) {
        // The user chose to leave during a batch: the rest of the queue is not printed. The worker cannot
        // be stopped mid-document, so the process ends without waiting for it, taking its page images along.
        DiscardActiveScratchFolder();
        std::_Exit(EXIT_SUCCESS);
    }
    return false;
}
