#pragma once

#include <QAbstractTableModel>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <array>

// What a take row holds besides an ordinary row's facts: a camera recording split into parts shows
// as one row, named after its first part, its length the parts' together. Empty parts: an
// ordinary row.
struct TakeRow {
    QStringList parts;
    bool byteStream = false;  // the parts are one stream cut anywhere: read as one
    QString refusal;          // why the take cannot be joined; empty when it can
    QList<double> seconds;    // each part's length, once read
    bool isTake() const { return !parts.isEmpty(); }
};

// One row of the task list as facts; its texts are made only where it is shown.
struct TaskRow {
    quint64 id = 0;  // who the row is, for undo: the same file may be listed twice
    QString path;
    TakeRow take;
    double seconds = -1;  // the length; -1 until the probe has read it
    QString frameSize;    // "640x480", empty until read
    QString status;
    QDateTime recorded;  // when the media was recorded, where it says so
    quint64 probe = 0;   // the probe the row waits for; 0 once read
    // What a caller keeps with the row and moves with it: a title, an extra text and five times.
    QString title, extra;
    std::array<double, 5> times{-1, -1, -1, -1, -1};
};

// The rows of the task list for a view: four columns (Input File, Length, Size, Status). Rows
// change only through these calls, which keep the count of each listed path.
class TaskModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { FileColumn, LengthColumn, SizeColumn, StatusColumn, ColumnCount };

    using QAbstractTableModel::QAbstractTableModel;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    const TaskRow& row(int index) const { return rows_.at(index); }
    const QList<TaskRow>& rows() const { return rows_; }
    // The index of the row with this id, or -1.
    int indexOf(quint64 id) const;
    // How many rows show this path (letter case counts).
    int listed(const QString& path) const { return listed_.value(path); }

    void append(const TaskRow& row);
    void setRow(int index, const TaskRow& row);
    void remove(int index);
    void clear();
    // Rows take the places of `order` (a permutation of the indices). Like a rewrite of every
    // row, not a move: a view's current and selected places stay where they were.
    void reorder(const QList<int>& order);

    // The tooltip of a take row: its parts with their lengths, and why it is refused.
    static QString takeToolTip(const TakeRow& take);

private:
    void count(const QString& path, int by);

    QList<TaskRow> rows_;
    QHash<QString, int> listed_;
};
