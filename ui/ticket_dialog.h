#pragma once
// The row dialog ("打印设置…"): the ticket of the selected rows, with the boxes of the 设置 group and copies,
// a choice of saved presets and "保存为预设…"; "跟随批次设置" gives the rows back to the batch's ticket.

#include "engine/batch/print_ticket.h"
#include "ui/ticket_boxes.h"

#include <QDialog>
#include <functional>
#include <optional>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QSpinBox;

// What the dialog came to: the rows' own ticket, or none (they follow the batch).
struct TicketChoice {
    std::optional<PrintTicket> ticket;
};

class TicketDialog : public QDialog {
    Q_OBJECT
public:
    // start: the ticket shown first; offered: what the chosen printer offers (nothing known: A4 and the
    // page-size choice, one-sided, colour); rows: how many rows it is for.
    TicketDialog(const PrintTicket& start, const PrinterOptions& offered, int rows,
                 QWidget* parent = nullptr);

    // The ticket as the boxes hold it; nothing, with why, while the pages are typed wrong.
    std::optional<PrintTicket> ticket(QString* why = nullptr) const;
    void showTicket(const PrintTicket& ticket);
    // The choice once the dialog has closed with 确定 or 跟随批次设置; nothing after 取消.
    std::optional<TicketChoice> choice() const { return m_choice; }

    // Asks the name of a new preset; empty: none. The real one is a text box.
    std::function<QString(QWidget*)> askPresetName;

    // For tests and pictures.
    QLineEdit* pagesEdit() const { return m_pages; }
    QComboBox* paperBox() const { return m_paper; }
    QComboBox* trayBox() const { return m_tray; }
    QComboBox* presetBox() const { return m_presets; }
    QSpinBox* copiesBox() const { return m_copies; }
    const ImposingBoxes& imposingBoxes() const { return m_imposing; }
    void saveAsPreset();
    void acceptTicket();
    void followBatch();

private:
    void fillPresets(const QString& selected);

    PrinterOptions m_offered;
    QLabel* m_error = nullptr;
    QComboBox* m_presets = nullptr;
    QSpinBox* m_copies = nullptr;
    QLineEdit* m_pages = nullptr;
    QComboBox* m_subset = nullptr;
    QCheckBox* m_reverse = nullptr;
    QComboBox* m_paper = nullptr;
    QComboBox* m_tray = nullptr;
    QComboBox* m_sides = nullptr;
    QComboBox* m_color = nullptr;
    QComboBox* m_quality = nullptr;
    ImposingBoxes m_imposing;
    std::optional<TicketChoice> m_choice;
};
