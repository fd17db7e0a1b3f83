/*
 * Holds the rows of the document table and answers the view's questions about them. Entries are
 * stored in the reverse of the row order, so row numbers pass through positionOf before an entry
 * is touched. Three things have to stay in step: m_entries, the path index m_positionOf, and
 * m_knownPages, the sum of the known page counts. Changes to the rows are wrapped in Qt's
 * begin/end or layout signals, so that views and selections follow. Moving and sorting build a new
 * top-down list and hand it to reorder, which rebuilds the index.
 */
#include "document_list_model.h"

#include "ui/interface_texts.h"
#include "ui/window_texts.h"

#include <QApplication>
#include <QBrush>
#include <QColor>
#include <QDir>
#include <QFileInfo>
#include <QSet>
#include <QStyle>
#include <algorithm>

namespace {

// Names compared as people read them: runs of digits by their value ("doc-2" before "doc-10"), letters
// without regard to case, then exactly.
int compareNaturally(const QString& a, const QString& b) {
    // The two positions advance separately, because equal numbers can differ in length, as in
    // "a007" and "a7".
    qsizetype i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (a[i].isDigit() && b[j].isDigit()) {
            qsizetype ei = i, ej = j;
            while (ei < a.size() && a[ei].isDigit())
                ++ei;
            while (ej < b.size() && b[ej].isDigit())
                ++ej;
            // Leading zeros say nothing of the value: "007" and "7" are one number.
            const auto value = [](QStringView digits) {
                // The last digit is kept, so "000" becomes "0" and not an empty run.
                while (digits.size() > 1 && digits.front() == u'0')
                    digits = digits.mid(1);
                return digits;
            };
            const QStringView ta = value(QStringView(a).mid(i, ei - i)),
                              tb = value(QStringView(b).mid(j, ej - j));
            // Without leading zeros the longer run is the larger number, so no conversion is
            // needed and long runs cannot overflow: "2" against "10" is decided by 1 < 2 digits.
            if (ta.size() != tb.size())
                return ta.size() < tb.size() ? -1 : 1;
            if (const int c = ta.compare(tb); c != 0)
                return c;
            i = ei;
            j = ej;
            continue;
        }
        const QChar ca = a[i].toCaseFolded(), cb = b[j].toCaseFolded();
        if (ca != cb)
            return ca < cb ? -1 : 1;
        ++i;
        ++j;
    }
    // One name is the beginning of the other, and the shorter comes first: "doc" before "doc-1".
    if (i < a.size() || j < b.size())
        return i < a.size() ? 1 : -1;
    // Reached when the names differ at most in case or leading zeros. The exact comparison gives 0
    // for identical strings only, so "a007" and "a7" still get a fixed order.
    return a.compare(b);
}

} // namespace

QString CleanDocumentPath(const QString& path) {
    return path.isEmpty() ? path : QDir::cleanPath(path);
}

DocumentListModel::DocumentListModel(QObject* parent) : QAbstractTableModel(parent) {}

int DocumentListModel::rowCount(const QModelIndex& parent) const {
    // Rows have no children, so a valid parent has none; Qt asks this of table models.
    return parent.isValid() ? 0 : static_cast<int>(m_entries.size());
}

int DocumentListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : 2;
}

QVariant DocumentListModel::data(const QModelIndex& index, int role) const {
    // A row past the end would give a negative position below. With 3 entries, row 0 is position 2
    // and row 3 would be -1.
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const Entry& entry = m_entries[positionOf(index.row())];
    switch (role) {
    case Qt::DisplayRole:
        return index.column() == PathColumn ? entry.path : textOf(entry);
    case Qt::ToolTipRole:
        // A long path is elided in its cell: the tooltip shows it whole, and the row's own ticket.
        if (index.column() == PathColumn)
            return entry.ticketDescription.isEmpty()
                       ? entry.path
                       : entry.path + QLatin1Char('\n') + entry.ticketDescription;
        return entry.toolTip.isEmpty() ? QVariant() : QVariant(entry.toolTip);
    case Qt::ForegroundRole:
        // A failure has to catch the eye in a long list of finished rows.
        if (index.column() == StatusColumn && entry.state == RowState::Failed)
            return QBrush(QColor(200, 0, 0));
        // Part of it is on paper: less alarming than a failure, yet it still wants printing.
        if (index.column() == StatusColumn && entry.state == RowState::PartlyPrinted)
            return QBrush(QColor(190, 100, 0));
        return {};
    case Qt::DecorationRole:
        // The marker of a row that prints with a ticket of its own.
        if (index.column() == PathColumn && entry.ticket)
            return QApplication::style()->standardIcon(QStyle::SP_FileDialogDetailedView);
        return {};
    case PagesDoneRole:
        // pageCount is above 0 only while progress is being shown, so other rows give an empty
        // value and a delegate can tell them apart from "0 pages done".
        return entry.pageCount > 0 ? QVariant(entry.pagesDone) : QVariant();
    case PageCountRole:
        return entry.pageCount > 0 ? QVariant(entry.pageCount) : QVariant();
    default:
        return {};
    }
}

QVariant DocumentListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal)
        return {};
    if (role == Qt::DisplayRole)
        return section == PathColumn ? Texts::kPathColumn : Texts::kStatusColumn;
    if (role == Qt::TextAlignmentRole)
        return QVariant::fromValue(Qt::AlignLeft | Qt::AlignVCenter);
    return {};
}

int DocumentListModel::addOnTop(const QStringList& paths) {
    // Weed out listed paths first (a path given twice counts once), then insert the new rows in one step.
    QList<Entry> fresh;
    QSet<QString> freshPaths;
    for (const QString& given : paths) {
        // One file, one row: "x.pdf", "./x.pdf", "dir//x.pdf" and "a/../x.pdf" name the same document.
        const QString path = CleanDocumentPath(given);
        if (m_positionOf.contains(path) || freshPaths.contains(path))
            continue;
        freshPaths.insert(path);
        Entry entry;
        entry.path = path;
        // A count learned earlier outlives removal and clear(), so a document that is added again
        // has its pages at once; -1 stands for no count.
        entry.documentPages = m_pageCounts.value(path, -1);
        fresh.append(std::move(entry));
    }
    if (fresh.isEmpty())
        return 0;
    const int added = static_cast<int>(fresh.size());
    // The entries are appended, yet the new rows are 0 to added - 1, because the end of m_entries
    // is the top of the table. Adding B and C to a list of A stores A, B, C and shows C, B, A.
    beginInsertRows({}, 0, added - 1);
    m_entries.reserve(m_entries.size() + fresh.size());
    for (Entry& entry : fresh) {
        m_knownPages += std::max(entry.documentPages, 0);
        // The size before the append is the position the entry is about to take. The path has to
        // be indexed before the entry is moved from in the next line.
        m_positionOf.insert(entry.path, m_entries.size());
        m_entries.append(std::move(entry));
    }
    endInsertRows();
    return added;
}

int DocumentListModel::rowOf(const QString& path) const {
    // The path is looked up exactly as given, so callers pass the cleaned form that the row holds.
    const auto found = m_positionOf.constFind(path);
    return found == m_positionOf.constEnd() ? -1 : rowAt(*found);
}

QString DocumentListModel::path(int row) const {
    return row >= 0 && row < rowCount() ? m_entries[positionOf(row)].path : QString();
}

QString DocumentListModel::textOf(const Entry& entry) {
    return entry.state == RowState::Working ? WindowTexts::Working(entry.pagesDone, entry.pageCount)
                                            : RowStateText(entry.state, entry.says);
}

QString DocumentListModel::status(int row) const {
    return row >= 0 && row < rowCount() ? textOf(m_entries[positionOf(row)]) : QString();
}

RowState DocumentListModel::state(int row) const {
    return row >= 0 && row < rowCount() ? m_entries[positionOf(row)].state : RowState::Pending;
}

QString DocumentListModel::toolTip(int row) const {
    return row >= 0 && row < rowCount() ? m_entries[positionOf(row)].toolTip : QString();
}

void DocumentListModel::setState(int row, RowState state, const QString& toolTip, const QString& says) {
    if (row < 0 || row >= rowCount())
        return;
    Entry& entry = m_entries[positionOf(row)];
    entry.state = state;
    entry.says = says;
    entry.toolTip = toolTip;
    // Resets the page progress, so the progress roles go empty and progress() returns {-1, 0}
    // again.
    entry.pagesDone = -1;
    entry.pageCount = 0;
    emit dataChanged(index(row, PathColumn), index(row, StatusColumn));
}

void DocumentListModel::setProgress(int row, int pagesDone, int pageCount) {
    if (row < 0 || row >= rowCount())
        return;
    Entry& entry = m_entries[positionOf(row)];
    entry.state = RowState::Working;
    // A working row's text is made from its page numbers, so what an earlier state left behind is
    // cleared. Only the status column is announced as changed, since the path cell shows none of
    // this.
    entry.says.clear();
    entry.toolTip.clear();
    entry.pagesDone = pagesDone;
    entry.pageCount = pageCount;
    emit dataChanged(index(row, StatusColumn), index(row, StatusColumn));
}

std::pair<int, int> DocumentListModel::progress(int row) const {
    if (row < 0 || row >= rowCount())
        return {-1, 0};
    const Entry& entry = m_entries[positionOf(row)];
    return {entry.pagesDone, entry.pageCount};
}

void DocumentListModel::setAllStates(RowState state) {
    // Without rows the last index below would be for row -1.
    if (m_entries.isEmpty())
        return;
    // Tickets and document page counts are left alone; only the state and what belongs to it start
    // afresh.
    for (Entry& entry : m_entries) {
        entry.state = state;
        entry.says.clear();
        entry.toolTip.clear();
        entry.pagesDone = -1;
        entry.pageCount = 0;
    }
    emit dataChanged(index(0, PathColumn), index(rowCount() - 1, StatusColumn));
}

QStringList DocumentListModel::pathsTopDown() const {
    QStringList paths;
    paths.reserve(m_entries.size());
    for (auto it = m_entries.crbegin(); it != m_entries.crend(); ++it)
        paths.append(it->path);
    return paths;
}

void DocumentListModel::removeRowAt(int row) {
    if (row < 0 || row >= rowCount())
        return;
    const qsizetype position = positionOf(row);
    beginRemoveRows({}, row, row);
    // The sum and the index are updated while the entry still exists, as both need its data.
    m_knownPages -= std::max(m_entries[position].documentPages, 0);
    m_positionOf.remove(m_entries[position].path);
    m_entries.removeAt(position);
    // Only the entries stored after the removed one, which are the rows above it, move down by one
    // position. Removing the top row therefore renumbers nothing, while removing the bottom row
    // renumbers all that remain.
    for (qsizetype p = position; p < m_entries.size(); ++p)
        m_positionOf[m_entries[p].path] = p;
    endRemoveRows();
}

void DocumentListModel::clear() {
    beginResetModel();
    m_entries.clear();
    m_positionOf.clear();
    // m_pageCounts is kept on purpose of reuse: addOnTop reads it when a cleared document returns.
    m_knownPages = 0;
    endResetModel();
}

std::optional<PrintTicket> DocumentListModel::ticket(int row) const {
    return row >= 0 && row < rowCount() ? m_entries[positionOf(row)].ticket : std::nullopt;
}

void DocumentListModel::setTicket(int row, const std::optional<PrintTicket>& ticket) {
    if (row < 0 || row >= rowCount())
        return;
    Entry& entry = m_entries[positionOf(row)];
    entry.ticket = ticket;
    // Otherwise the path's tooltip would go on describing a ticket that the row no longer has.
    if (!ticket)
        entry.ticketDescription.clear();
    emit dataChanged(index(row, PathColumn), index(row, PathColumn));
}

void DocumentListModel::setTicketDescription(int row, const QString& description) {
    if (row < 0 || row >= rowCount())
        return;
    m_entries[positionOf(row)].ticketDescription = description;
    emit dataChanged(index(row, PathColumn), index(row, PathColumn));
}

void DocumentListModel::setDocumentPages(const QString& path, int pages) {
    // Stored even when the path is not listed, so a count that arrives after the row was removed
    // is there for the next adding.
    m_pageCounts.insert(path, pages);
    const int row = rowOf(path);
    if (row < 0)
        return;
    Entry& entry = m_entries[positionOf(row)];
    // Adds the difference, with -1 counted as 0: going from -1 to 12 adds 12, and going from 12 to
    // -1 takes 12 away. No dataChanged follows, because data() does not show this count.
    m_knownPages += std::max(pages, 0) - std::max(entry.documentPages, 0);
    entry.documentPages = pages;
}

int DocumentListModel::documentPages(int row) const {
    return row >= 0 && row < rowCount() ? m_entries[positionOf(row)].documentPages : -1;
}

int DocumentListModel::rowsWithoutPageCount() const {
    // Asks whether an answer has come, not whether it was a number: a document recorded with -1 no
    // longer counts as outstanding.
    return int(std::count_if(m_entries.begin(), m_entries.end(),
                             [this](const Entry& e) { return !m_pageCounts.contains(e.path); }));
}

// topDown has to hold exactly the entries already listed, in a new order. That is why m_knownPages
// needs no change and each saved path is found again.
void DocumentListModel::reorder(const QList<Entry>& topDown) {
    emit layoutAboutToBeChanged();
    const QModelIndexList before = persistentIndexList();
    // Persistent indexes, which selections rest on, are remembered by path. This has to happen
    // before m_entries is replaced, as path() reads the current order.
    QList<QString> pathsBefore;
    for (const QModelIndex& i : before)
        pathsBefore << path(i.row());
    m_entries = QList<Entry>(topDown.crbegin(), topDown.crend());
    m_positionOf.clear();
    for (qsizetype p = 0; p < m_entries.size(); ++p)
        m_positionOf.insert(m_entries[p].path, p);
    QModelIndexList after;
    for (qsizetype i = 0; i < before.size(); ++i)
        after << index(rowOf(pathsBefore[i]), before[i].column());
    changePersistentIndexList(before, after);
    emit layoutChanged();
}

QList<int> DocumentListModel::moveRows(QList<int> rows, int delta) {
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    rows.removeIf([this](int row) { return row < 0 || row >= rowCount(); });
    if (rows.isEmpty() || delta == 0)
        return rows;
    // The block keeps its shape: it moves as far as its first (or last) row can.
    const int room = delta < 0 ? -rows.first() : rowCount() - 1 - rows.last();
    // Rows 1 and 2 moved by -3 have room for only -1, so both move up one place to 0 and 1. A
    // block already at the edge gets 0 and stays.
    delta = delta < 0 ? std::max(delta, room) : std::min(delta, room);
    QList<Entry> topDown(m_entries.crbegin(), m_entries.crend());
    QList<Entry> moved, rest;
    for (int row = 0; row < topDown.size(); ++row)
        (rows.contains(row) ? moved : rest) << topDown[row];
    // Each moved row keeps its distance to the others: placed one by one at its new place.
    QList<int> places;
    for (const int row : rows)
        places << row + delta;
    QList<Entry> result;
    qsizetype next = 0, nextMoved = 0;
    // Moved rows go to their places and the rest fill the gaps in order. With A B C D E, rows 1
    // and 3 and delta 1, the places are 2 and 4 and the result is A C B E D.
    for (int row = 0; row < topDown.size(); ++row)
        result << (places.contains(row) ? moved[nextMoved++] : rest[next++]);
    reorder(result);
    return places;
}

QList<int> DocumentListModel::moveRowsTo(QList<int> rows, int before) {
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    rows.removeIf([this](int row) { return row < 0 || row >= rowCount(); });
    if (rows.isEmpty())
        return rows;
    QList<Entry> topDown(m_entries.crbegin(), m_entries.crend());
    QList<Entry> moved, rest;
    int insertAt = 0;
    for (int row = 0; row < topDown.size(); ++row) {
        if (rows.contains(row))
            moved << topDown[row];
        else {
            // `before` counts rows of the old list, so only unmoved rows above it count towards
            // the insertion point. Moving rows 0 and 1 of A B C D E before row 4 gives insertAt 2
            // and C D A B E, with the new places 2 and 3.
            if (row < before)
                ++insertAt;
            rest << topDown[row];
        }
    }
    QList<Entry> result = rest.mid(0, insertAt) + moved + rest.mid(insertAt);
    reorder(result);
    QList<int> places;
    for (int i = 0; i < moved.size(); ++i)
        places << insertAt + i;
    return places;
}

void DocumentListModel::sortRows(ListOrder order, bool descending) {
    QList<Entry> topDown(m_entries.crbegin(), m_entries.crend());
    const auto name = [](const Entry& e) { return e.path.section(QLatin1Char('/'), -1); };
    const auto folder = [](const Entry& e) { return e.path.section(QLatin1Char('/'), 0, -2); };
    QHash<QString, qint64> times;
    // The times are read once, before sorting. Reading them in the comparison would touch the disk
    // many times, and a file changed meanwhile could make the order contradict itself.
    if (order == ListOrder::ModificationTime)
        for (const Entry& e : topDown)
            times.insert(e.path, QFileInfo(e.path).lastModified().toMSecsSinceEpoch());
    const auto less = [&](const Entry& a, const Entry& b) {
        switch (order) {
        case ListOrder::Name:
            break;
        case ListOrder::ModificationTime:
            if (times.value(a.path) != times.value(b.path))
                return times.value(a.path) < times.value(b.path);
            break;
        case ListOrder::Folder:
            if (const int c = compareNaturally(folder(a), folder(b)); c != 0)
                return c < 0;
            break;
        }
        // Shared last steps: ties in time or folder are settled by name, and equal names by the
        // whole path. As paths are unique, no two rows tie, and descending is the exact mirror of
        // ascending.
        if (const int c = compareNaturally(name(a), name(b)); c != 0)
            return c < 0;
        return a.path < b.path;
    };
    std::stable_sort(topDown.begin(), topDown.end(), less);
    if (descending)
        std::reverse(topDown.begin(), topDown.end());
    reorder(topDown);
}
