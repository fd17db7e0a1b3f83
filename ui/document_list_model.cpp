#include "document_list_model.h"

#include "ui/interface_texts.h"
#include "ui/window_texts.h"

#include <QBrush>
#include <QColor>
#include <QDir>
#include <QSet>

QString CleanDocumentPath(const QString& path) {
    return path.isEmpty() ? path : QDir::cleanPath(path);
}

DocumentListModel::DocumentListModel(QObject* parent) : QAbstractTableModel(parent) {}

int DocumentListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(m_entries.size());
}

int DocumentListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : 2;
}

QVariant DocumentListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const Entry& entry = m_entries[positionOf(index.row())];
    switch (role) {
    case Qt::DisplayRole:
        return index.column() == PathColumn ? entry.path : textOf(entry);
    case Qt::ToolTipRole:
        // A long path is elided in its cell: the tooltip shows it whole.
        if (index.column() == PathColumn)
            return entry.path;
        return entry.toolTip.isEmpty() ? QVariant() : QVariant(entry.toolTip);
    case Qt::ForegroundRole:
        // A failure has to catch the eye in a long list of finished rows.
        if (index.column() == StatusColumn && entry.state == RowState::Failed)
            return QBrush(QColor(200, 0, 0));
        return {};
    case PagesDoneRole:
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
        fresh.append(std::move(entry));
    }
    if (fresh.isEmpty())
        return 0;
    const int added = static_cast<int>(fresh.size());
    beginInsertRows({}, 0, added - 1);
    m_entries.reserve(m_entries.size() + fresh.size());
    for (Entry& entry : fresh) {
        m_positionOf.insert(entry.path, m_entries.size());
        m_entries.append(std::move(entry));
    }
    endInsertRows();
    return added;
}

int DocumentListModel::rowOf(const QString& path) const {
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
    entry.pagesDone = -1;
    entry.pageCount = 0;
    emit dataChanged(index(row, PathColumn), index(row, StatusColumn));
}

void DocumentListModel::setProgress(int row, int pagesDone, int pageCount) {
    if (row < 0 || row >= rowCount())
        return;
    Entry& entry = m_entries[positionOf(row)];
    entry.state = RowState::Working;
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
    if (m_entries.isEmpty())
        return;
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
    m_positionOf.remove(m_entries[position].path);
    m_entries.removeAt(position);
    for (qsizetype p = position; p < m_entries.size(); ++p)
        m_positionOf[m_entries[p].path] = p;
    endRemoveRows();
}

void DocumentListModel::clear() {
    beginResetModel();
    m_entries.clear();
    m_positionOf.clear();
    endResetModel();
}
