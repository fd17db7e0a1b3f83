#pragma once
// The about box: the program's picture, the maker's name, a few lines about the program, and buttons that
// open the maker's web site and online shop.

#include "web_links.h"

#include <QDialog>
#include <QSize>

class QPainter;

class CAboutDlg : public QDialog {
    Q_OBJECT

public:
    explicit CAboutDlg(QWidget* parent = nullptr);
    ~CAboutDlg() override;

protected:
    void paintEvent(QPaintEvent* event) override;
    // Enter closes the box whichever control has focus; the link buttons answer a click or Space.
    void keyPressEvent(QKeyEvent* event) override;
};

// The about box's background at fixed pixel positions: grey ground, maker's name, the about text (lines cut
// at the right edge of their box, never wrapped) and the picture.
void PaintAboutBox(QPainter& painter, QSize client);

// Opens the about box over its owner and waits until it closes; what it closed with does not matter.
void ShowAboutBox(QWidget* owner);
