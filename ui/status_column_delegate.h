#pragma once
// Draws the document list's status column: a document being printed as a thin progress bar with
// "pages done/page count" inside it, every other status as its text.

#include <QStyledItemDelegate>

class StatusColumnDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;

    // Where the bar goes inside a cell: a few pixels of the row's ground stay free around it.
    static QRect BarRect(const QRect& cell);
    // The text inside the bar.
    static QString BarText(int pagesDone, int pageCount);
};
