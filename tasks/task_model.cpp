/*
 * The model behind the task list view: it holds the rows as TaskRow facts and turns each into the
 * four column texts (file, length, frame size, status) and into tooltips. Rows change only through
 * append, setRow, remove, clear and reorder, each wrapped in the model's change notifications so
 * the view stays in step. Beside the rows, listed_ keeps a tally per path, adjusted by count on
 * every append, path change and removal and emptied on clear.
 */
#include "tasks/task_model.h"

#include "tasks/time_text.h"

namespace {

// A negative length shows as an empty cell; zero or more goes through SecondsToTimeText.
QString lengthText(double seconds) { return seconds < 0 ? QString() : SecondsToTimeText(seconds); }

QString cellText(const TaskRow& row, int column) {
    switch (column) {
        case TaskModel::FileColumn:
            return row.path;
        case TaskModel::LengthColumn:
            return lengthText(row.seconds);
        case TaskModel::SizeColumn:
            return row.frameSize;
        case TaskModel::StatusColumn:
            return row.status;
        default:
            return QString();
    }
}

}  // namespace

int TaskModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int TaskModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant TaskModel::data(const QModelIndex& index, int role) const {
    // An index past the last row gives an empty variant instead of reading out of range.
    if (!index.isValid() || index.row() >= rows_.size()) return {};
    const TaskRow& row = rows_.at(index.row());
    if (role == Qt::DisplayRole) return cellText(row, index.column());
    if (role == Qt::ToolTipRole) {
        // The name's tooltip lists a take's parts; other cells cut short still say everything
        // when pointed at ("Convert: H.264 → ...").
        if (index.column() == FileColumn) {
            const QString tip = takeToolTip(row.take);
            return tip.isEmpty() ? QVariant() : QVariant(tip);
        }
        const QString text = cellText(row, index.column());
        return text.isEmpty() ? QVariant() : QVariant(text);
    }
    return {};
}

QVariant TaskModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    switch (section) {
        case FileColumn:
            return QStringLiteral("Input File");
        case LengthColumn:
            return QStringLiteral("Length");
        case SizeColumn:
            return QStringLiteral("Size");
        case StatusColumn:
            return QStringLiteral("Status");
        default:
            return {};
    }
}

// Cells can be selected and dragged but carry no edit flag, so the view never edits them in place.
Qt::ItemFlags TaskModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    return Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemIsDragEnabled;
}

int TaskModel::indexOf(quint64 id) const {
    for (qsizetype i = 0; i < rows_.size(); ++i)
        if (rows_[i].id == id) return static_cast<int>(i);
    return -1;
}

// A path not yet counted is added only for a positive step; a tally that falls to zero or below is
// erased. E.g. a path appended twice then removed once keeps a tally of 1.
void TaskModel::count(const QString& path, int by) {
    const auto it = listed_.find(path);
    if (it == listed_.end()) {
        if (by > 0) listed_.insert(path, by);
        return;
    }
    if ((it.value() += by) <= 0) listed_.erase(it);
}

void TaskModel::append(const TaskRow& row) {
    const int at = static_cast<int>(rows_.size());
    beginInsertRows({}, at, at);
    rows_.append(row);
    count(row.path, 1);
    endInsertRows();
}

void TaskModel::setRow(int index, const TaskRow& row) {
    if (index < 0 || index >= rows_.size()) return;
    TaskRow& old = rows_[index];
    // The tallies move only when the path itself changes; rewriting other facts leaves them alone.
    if (old.path != row.path) {
        count(old.path, -1);
        count(row.path, 1);
    }
    old = row;
    emit dataChanged(this->index(index, 0), this->index(index, ColumnCount - 1));
}

void TaskModel::remove(int index) {
    if (index < 0 || index >= rows_.size()) return;
    beginRemoveRows({}, index, index);
    // The tally is lowered while the row is still there to read its path.
    count(rows_[index].path, -1);
    rows_.removeAt(index);
    endRemoveRows();
}

void TaskModel::clear() {
    if (rows_.isEmpty()) return;
    beginResetModel();
    rows_.clear();
    // The tallies are dropped wholesale, matching the now empty row list.
    listed_.clear();
    endResetModel();
}

void TaskModel::reorder(const QList<int>& order) {
    QList<TaskRow> moved;
    moved.reserve(order.size());
    // The new list takes the old rows at the given indices, in that order; e.g. {2, 0, 1} puts the
    // old row 2 first. The tallies are untouched, since the paths stay the same.
    for (int i : order) moved << rows_.at(i);
    rows_ = std::move(moved);
    if (!rows_.isEmpty())
        emit dataChanged(index(0, 0), index(static_cast<int>(rows_.size()) - 1, ColumnCount - 1));
}

QString TaskModel::takeToolTip(const TakeRow& take) {
    if (!take.isTake()) return QString();
    QString tip =
        QStringLiteral("A camera take of %1 %2%3:")
            .arg(take.parts.size())
            .arg(take.parts.size() == 1 ? QStringLiteral("part") : QStringLiteral("parts"))
            .arg(take.byteStream ? QStringLiteral(", read as one stream") : QString());
    for (qsizetype i = 0; i < take.parts.size(); ++i) {
        tip += QLatin1Char('\n') + take.parts[i];
        // seconds may be shorter than parts; a part without a time is listed by its name alone.
        if (i < take.seconds.size())
            tip += QStringLiteral("  ") + SecondsToTimeText(take.seconds[i]);
    }
    // A refusal text, when present, ends the tooltip as its own sentence.
    if (!take.refusal.isEmpty()) tip += QLatin1Char('\n') + take.refusal + QLatin1Char('.');
    return tip;
}
