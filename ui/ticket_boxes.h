#pragma once
// The boxes a ticket is chosen with, in the 设置 group and in the row dialog alike: pages, paper, tray, and
// a ticket told in words for a row's tooltip.

#include "engine/batch/print_ticket.h"

#include <QString>

class QCheckBox;
class QComboBox;
class QLineEdit;

// 全部页面 / 奇数页 / 偶数页, with `wanted` selected.
void FillPageSubsetBox(QComboBox* box, PageSubset wanted);
PageSubset SelectedPageSubset(const QComboBox* box);

// A4 first (the default), the other sizes the printer offers, then 按文档页面尺寸; `wanted` selected where
// offered, else A4.
void FillPaperBox(QComboBox* box, const PrinterOptions& offered, const PaperChoice& wanted);
PaperChoice SelectedPaper(const QComboBox* box);

// 由打印机选择, then the printer's trays; a box with no tray to choose is greyed out and chooses none.
void FillTrayBox(QComboBox* box, const PrinterOptions& offered, const QByteArray& wanted);
QByteArray SelectedTray(const QComboBox* box);

// 每张页数 (1, 2, 4, 6, 9, 16), the cells' order (先横后竖 / 先竖后横), 边框 and 小册子. A booklet has its
// own order, two to a side: the number and the order are then greyed out; one page a side has no order or
// border to choose.
struct ImposingBoxes {
    QComboBox* numberUp = nullptr;
    QComboBox* order = nullptr;
    QCheckBox* border = nullptr;
    QCheckBox* booklet = nullptr;
};
// Fills the boxes (once) and keeps their greying as the choices change.
void SetUpImposingBoxes(const ImposingBoxes& boxes);
void ShowImposing(const ImposingBoxes& boxes, const Imposing& imposing);
Imposing SelectedImposing(const ImposingBoxes& boxes);

// The pages as the boxes hold them; nothing, with why, for pages typed wrong.
std::optional<PageSelection> SelectedPages(const QLineEdit* ranges, const QComboBox* subset,
                                           const QCheckBox* reverse, QString* why);

// What the printer cannot honour of a ticket, in the window's words ("打印机“Office”没有纸盒“纸盒 2”，可选：
// 主纸盒、照片纸盒"); empty when it can honour it all.
QString TicketProblemText(const PrintTicket& ticket, const PrinterOptions& offered, const QString& printer);

// "第 1-3 页，奇数页，逆序，A3，纸盒 2，2 份，双面长边，黑白，精细": what differs from a plain ticket.
QString DescribeTicket(const PrintTicket& ticket);
