// Pictures of the window's guards on a real X display (run it under Xvfb): the question a start asks when the
// list holds finished rows, a long batch mid-way with its position and the list following it, and the window
// as it opens (run with QT_SCALE_FACTOR=2 on a small screen to see it fit).
//
//   trap_screenshots OUTPUT_FOLDER LONG_DOCUMENT

#include "res/dialog_templates.h"
#include "ui/tarnwick_dlg.h"
#include "ui/window_texts.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QLibraryInfo>
#include <QMessageBox>
#include <QPixmap>
#include <QScreen>
#include <QTextStream>
#include <QThread>
#include <QTimer>
#include <QTranslator>
#include <algorithm>

namespace {

void Settle(int ms) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms) {
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(10);
    }
}

bool ShootScreen(const QString& file) {
    const QPixmap shot = QApplication::primaryScreen()->grabWindow(0);
    const bool saved = shot.save(file);
    QTextStream(stdout) << (saved ? "wrote " : "could not write ") << file << Qt::endl;
    return saved;
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tarnwick"));
    // Qt's own buttons in Chinese, as the program shows them.
    QTranslator qtTexts;
    if (qtTexts.load(QStringLiteral("qtbase_zh_CN"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(&qtTexts);
    const QStringList args = QApplication::arguments();
    if (args.size() < 3) {
        QTextStream(stderr) << "usage: trap_screenshots OUTPUT_FOLDER LONG_DOCUMENT" << Qt::endl;
        return 2;
    }
    const QDir out(args[1]);
    out.mkpath(QStringLiteral("."));
    bool ok = true;

    CTarnwickDlg dialog;
    dialog.move(0, 0);
    QStringList paths;
    for (int i = 0; i < 300; ++i)
        paths << (i == 149 ? args[2] : QStringLiteral("/srv/文档/第%1号报告.pdf").arg(i + 1));
    std::reverse(paths.begin(), paths.end());
    dialog.AddDocumentRows(paths);
    auto* printer = static_cast<QComboBox*>(dialog.GetDlgItem(ControlId::kPrinter));
    dialog.show();
    Settle(1500);
    ok &= ShootScreen(out.filePath(QStringLiteral("opened.png")));

    printer->setCurrentIndex(printer->findData(WindowTexts::kPdfDestinationEntry));

    // The start question: shot while it is open, then answered "取消".
    for (int row = 0; row < 40; ++row)
        dialog.documentList().setState(row, RowState::Done);
    QTimer::singleShot(1500, [&] {
        ok &= ShootScreen(out.filePath(QStringLiteral("start-question.png")));
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()))
            box->button(QMessageBox::Cancel)->click();
    });
    dialog.OnStart();

    // "否": the whole list; most documents are missing and fail at once, the long one is seen mid-way.
    dialog.documentList().setAllStates(RowState::Pending);
    dialog.OnStart();
    const int longRow = dialog.documentList().rowOf(args[2]);
    for (int waited = 0; waited < 3000 && dialog.batchRunning() &&
                         !dialog.documentList().status(longRow).startsWith(QStringLiteral("正在处理 1"));
         ++waited)
        Settle(20);
    Settle(1200);
    ok &= ShootScreen(out.filePath(QStringLiteral("long-batch.png")));
    // Stopped only while it runs: a start over an ended batch would ask its question and wait for good.
    if (dialog.batchRunning())
        dialog.OnStart();
    for (int waited = 0; waited < 3000 && dialog.batchRunning(); ++waited)
        Settle(20);
    return ok ? 0 : 1;
}
