/*
 * Converts between the combo box's items and plain Entry values, so that a list written by
 * setEntries reads back equal through entries.
 */
#include "printer_box.h"

QList<PrinterBox::Entry> PrinterBox::entries() const {
    QList<Entry> all;
    for (int i = 0; i < count(); ++i)
        all.append({itemText(i), itemData(i, kPrinterNameRole).toString(), itemData(i).toInt()});
    return all;
}

void PrinterBox::setEntries(const QList<Entry>& entries) {
    clear();
    for (const Entry& entry : entries) {
        // Kind 0 is stored as an invalid QVariant, which toInt turns back into 0.
        addItem(entry.label, entry.kind == 0 ? QVariant() : QVariant(entry.kind));
        setItemData(count() - 1, entry.printer, kPrinterNameRole);
    }
}

void PrinterBox::showPopup() {
    if (m_beforePopup)
        m_beforePopup();
    QComboBox::showPopup();
}
