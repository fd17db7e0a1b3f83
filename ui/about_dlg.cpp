#include "about_dlg.h"

#include "main_dialog_painting.h"
#include "platform/dialog_units.h"
#include "res/dialog_templates.h"
#include "res/program_images.h"
#include "ui/interface_texts.h"

#include <QKeyEvent>
#include <QPainter>
#include <QPushButton>

namespace {

constexpr int kAboutFont = 100; // tenths of a point

// The about text's box, right and bottom edges excluded: (130, 20) to (350, 220).
const QRect kAboutTextBox(130, 20, 220, 200);
const QPoint kMakerNamePosition(35, 105);
const QPoint kPicturePosition(30, 40);

} // namespace

CAboutDlg::CAboutDlg(QWidget* parent) : QDialog(parent) {
    const DialogTemplate& layout = kAboutDialogTemplate;
    setFont(DialogUnits::dialogFont());
    const DialogUnits units(font());
    setWindowTitle(QString::fromUtf8(layout.caption));
    setFixedSize(units.toPixelsX(layout.cx), units.toPixelsY(layout.cy));

    for (const ControlTemplate& control : layout.controls) {
        auto* button = new QPushButton(QString::fromUtf8(control.text), this);
        button->setObjectName(QStringLiteral("control%1").arg(control.id));
        button->setGeometry(units.toPixels(control.x, control.y, control.cx, control.cy));
        button->setVisible(control.visible);
        // Enter on a focused link button must close the box, not open a browser.
        button->setAutoDefault(false);
        button->setDefault(false);
        switch (control.id) {
        case ControlId::kOk:
            connect(button, &QPushButton::clicked, this, &QDialog::accept);
            break;
        case ControlId::kAboutWebSite:
            button->setText(Texts::kAboutVisitWebSite);
            connect(button, &QPushButton::clicked, this, [] { OpenWebSite(); });
            break;
        case ControlId::kAboutShop:
            button->setText(Texts::kAboutVisitShop);
            connect(button, &QPushButton::clicked, this, [] { OpenOnlineShop(); });
            break;
        default:
            break;
        }
    }
}

CAboutDlg::~CAboutDlg() = default;

void CAboutDlg::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void CAboutDlg::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    PaintAboutBox(painter, size());
}

void PaintAboutBox(QPainter& painter, QSize client) {
    painter.save();
    painter.fillRect(QRect(QPoint(0, 0), client), PaintColors::kGround);

    // Black on opaque white cells: each line stands on a white strip over the grey ground.
    painter.setFont(PointFont(kAboutFont));
    painter.setPen(Qt::black);
    painter.setBackgroundMode(Qt::OpaqueMode);
    painter.setBackground(Qt::white);
    DrawTextCell(painter, kMakerNamePosition, Texts::kMakerName);

    painter.setClipRect(kAboutTextBox);
    const int lineHeight = painter.fontMetrics().height();
    int top = kAboutTextBox.top();
    for (const QString& line : Texts::kAboutText.split(QStringLiteral("\r\n"))) {
        DrawTextCell(painter, QPoint(kAboutTextBox.left(), top), line);
        top += lineHeight;
    }
    painter.setClipping(false);

    const QImage picture = LoadBannerPicture();
    if (!picture.isNull())
        painter.drawImage(kPicturePosition, picture);
    painter.restore();
}

void ShowAboutBox(QWidget* owner) {
    CAboutDlg about(owner);
    about.exec();
}

// Compiled here rather than in the library's shared moc unit, so that taking the about box does not pull in
// every other window class of the library.
#include "moc_about_dlg.cpp"
