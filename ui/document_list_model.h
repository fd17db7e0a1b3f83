#pragma once
// The document list: one row per document, the path in column 0 and its status in column 1. New rows go
// on top. Paths are unique (exact, case-sensitive), and an index keeps the duplicate test and the search
// for a document's row independent of the list's length.

#include <QAbstractTableModel>
#include <QHash>
#include <QList>
#include <QString>

class DocumentListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { PathColumn = 0, StatusColumn = 1 };

    explicit DocumentListModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    // Puts each path not yet listed on a new top row with `status`, in the order given, so the last new
    // path ends on top. Returns how many rows were added.
    int addOnTop(const QStringList& paths, const QString& status);
    bool contains(const QString& path) const { return m_positionOf.contains(path); }
    // The row holding `path`, -1 when it is not listed.
    int rowOf(const QString& path) const;

    QString path(int row) const;
    QString status(int row) const;
    QString toolTip(int row) const;
    void setStatus(int row, const QString& status, const QString& toolTip = {});
    void setAllStatuses(const QString& status);
    // Paths from the top row to the bottom one.
    QStringList pathsTopDown() const;

    void removeRowAt(int row);
    void clear();

private:
    struct Entry {
        QString path;
        QString status;
        QString toolTip;
    };
    // Kept bottom row first, so a row added on top is an append and the positions of the rows below it
    // (and so the index) stay as they are.
    qsizetype positionOf(int row) const { return m_entries.size() - 1 - row; }
    int rowAt(qsizetype position) const { return static_cast<int>(m_entries.size() - 1 - position); }

    QList<Entry> m_entries;
    QHash<QString, qsizetype> m_positionOf;
};
