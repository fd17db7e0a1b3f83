#include "dialog_prompts.h"

#include "ui/interface_texts.h"

#include <QFileDialog>
#include <QMessageBox>

namespace {

const QString kDocumentFilter = QStringLiteral("File(*.pdf *.xps)");
const QString kFolderTitle = QStringLiteral("请选择路径: ");

} // namespace

DialogPrompts::Answer QtDialogPrompts::message(QWidget* owner, const QString& text, Buttons buttons) {
    QMessageBox::StandardButtons standard = QMessageBox::Ok;
    if (buttons == Buttons::OkCancel)
        standard = QMessageBox::Ok | QMessageBox::Cancel;
    else if (buttons == Buttons::YesNo)
        standard = QMessageBox::Yes | QMessageBox::No;
    QMessageBox box(QMessageBox::NoIcon, Texts::kApplicationName, text, standard, owner);
    switch (box.exec()) {
    case QMessageBox::Ok:
        return Answer::Ok;
    case QMessageBox::Yes:
        return Answer::Yes;
    case QMessageBox::No:
        return Answer::No;
    default:
        return Answer::Cancel;
    }
}

QStringList QtDialogPrompts::openDocuments(QWidget* owner) {
    QFileDialog dialog(owner);
    dialog.setFileMode(QFileDialog::ExistingFiles);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setNameFilter(kDocumentFilter);
    // Qt's own dialog: its filter then ignores letter case, as the folder scan does.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    if (dialog.exec() != QDialog::Accepted)
        return {};
    return dialog.selectedFiles();
}

QString QtDialogPrompts::chooseFolder(QWidget* owner) {
    return QFileDialog::getExistingDirectory(owner, kFolderTitle);
}
