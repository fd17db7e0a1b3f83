#pragma once
// The printer drop-down list: it lets its owner read the printers again each time it opens.

#include <QComboBox>
#include <functional>

class PrinterBox : public QComboBox {
    Q_OBJECT
public:
    using QComboBox::QComboBox;

    // Called before the list opens.
    void setBeforePopup(std::function<void()> beforePopup) { m_beforePopup = std::move(beforePopup); }
    void showPopup() override;

private:
    std::function<void()> m_beforePopup;
};
