#pragma once
// The printer drop-down list: it lets its owner read the printers again each time it opens. Each entry
// carries the printer's name apart from its label, so a label may mark a printer (as no longer available).

#include <QComboBox>
#include <QList>
#include <functional>

class PrinterBox : public QComboBox {
    Q_OBJECT
public:
    // The print system's name of an entry's printer; empty for the PDF destination.
    static constexpr int kPrinterNameRole = Qt::UserRole + 1;

    struct Entry {
        QString label;
        QString printer;
        int kind = 0; // Qt::UserRole data: 0 for a listed printer, else WindowTexts' entry kinds
        bool operator==(const Entry&) const = default;
    };

    using QComboBox::QComboBox;

    QList<Entry> entries() const;
    void setEntries(const QList<Entry>& entries);

    // Called before the list opens.
    void setBeforePopup(std::function<void()> beforePopup) { m_beforePopup = std::move(beforePopup); }
    void showPopup() override;

private:
    std::function<void()> m_beforePopup;
};
