#pragma once
// The document list: one row per document, the path in column 0 and its status in column 1. New rows go
// on top. Paths are unique (exact, case-sensitive), and an index keeps the duplicate test and the search
// for a document's row independent of the list's length.

#include "engine/batch/print_ticket.h"
#include "ui/row_state.h"

#include <QAbstractTableModel>
#include <QHash>
#include <QList>
#include <QString>
#include <optional>
#include <utility>

// How the list can be ordered: by file name (numbers in names compared as numbers), by modification time
// (oldest first), or by folder and then name.
enum class ListOrder { Name, ModificationTime, Folder };

// The path a row keeps: without "." and ".." steps or doubled slashes, so one file makes one row whichever
// way it came in. Only the name is looked at; links are not followed.
QString CleanDocumentPath(const QString& path);

class DocumentListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { PathColumn = 0, StatusColumn = 1 };
    // Pages done and pages in all of the document being printed (ints); no value for other rows.
    enum Role { PagesDoneRole = Qt::UserRole + 1, PageCountRole };

    explicit DocumentListModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    // Puts each path (cleaned) not yet listed on a new top row (待处理), in the order given, so the last new
    // path ends on top. Returns how many rows were added.
    int addOnTop(const QStringList& paths);
    bool contains(const QString& path) const { return m_positionOf.contains(path); }
    // The row holding `path`, -1 when it is not listed.
    int rowOf(const QString& path) const;

    QString path(int row) const;
    // The status cell's text, derived from the row's state.
    QString status(int row) const;
    RowState state(int row) const;
    QString toolTip(int row) const;
    // A finished or waiting state, with what holds a waiting row's jobs; the row shows no page progress any
    // more.
    void setState(int row, RowState state, const QString& toolTip = {}, const QString& says = {});
    // The document on `row` is being printed and has `pagesDone` of `pageCount` pages behind it.
    void setProgress(int row, int pagesDone, int pageCount);
    // Pages done and page count of a row in progress; {-1, 0} for every other row.
    std::pair<int, int> progress(int row) const;
    void setAllStates(RowState state);
    // Paths from the top row to the bottom one.
    QStringList pathsTopDown() const;

    void removeRowAt(int row);
    void clear();

    // A row's own ticket; none: it prints as the batch does.
    std::optional<PrintTicket> ticket(int row) const;
    void setTicket(int row, const std::optional<PrintTicket>& ticket);
    // A row with a ticket of its own shows this (the marker), and its ticket in words as the path's tooltip.
    void setTicketDescription(int row, const QString& description);

    // The document's page count, once known (set by path; -1 while unknown or when it cannot be read).
    void setDocumentPages(const QString& path, int pages);
    int documentPages(int row) const;
    // Pages of the documents whose count is known, and how many are still unknown.
    int knownPages() const { return m_knownPages; }
    int rowsWithoutPageCount() const;

    // The rows (each given once) moved up (delta < 0) or down by delta places, keeping their order among
    // themselves; rows at the edge stop there. Returns the rows' new places.
    QList<int> moveRows(QList<int> rows, int delta);
    // The rows (in their order) taken out and put before row `before` (rowCount() for the end); returns
    // their new places.
    QList<int> moveRowsTo(QList<int> rows, int before);
    // The whole list in that order, top row first; descending reverses it.
    void sortRows(ListOrder order, bool descending = false);

private:
    struct Entry {
        QString path;
        RowState state = RowState::Pending;
        QString says; // WaitingForPrinter: what holds the jobs
        QString toolTip;
        int pagesDone = -1;
        int pageCount = 0;
        std::optional<PrintTicket> ticket;
        QString ticketDescription;
        int documentPages = -1;
    };
    // Kept bottom row first, so a row added on top is an append and the positions of the rows below it
    // (and so the index) stay as they are.
    static QString textOf(const Entry& entry);
    qsizetype positionOf(int row) const { return m_entries.size() - 1 - row; }
    int rowAt(qsizetype position) const { return static_cast<int>(m_entries.size() - 1 - position); }
    // Puts the entries in this top-down order and renumbers the index.
    void reorder(const QList<Entry>& topDown);

    QList<Entry> m_entries;
    QHash<QString, qsizetype> m_positionOf;
    QHash<QString, int> m_pageCounts; // known page counts by path, kept over removal and re-adding
    int m_knownPages = 0;             // of the listed rows
};
