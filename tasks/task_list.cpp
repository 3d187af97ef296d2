#include "tasks/task_list.h"

#include <QDir>
#include <QDropEvent>
#include <QFileInfo>
#include <QHeaderView>
#include <QMimeData>
#include <QPointer>
#include <QResizeEvent>
#include <QTreeView>
#include <QUndoStack>
#include <QUrl>
#include <algorithm>
#include <array>
#include <cmath>
#include <exception>
#include <utility>

#include "media/take_finder.h"
#include "platform/app_error.h"
#include "platform/background_work.h"
#include "platform/error_handler.h"
#include "platform/message_box.h"
#include "platform/paths.h"
#include "tasks/input_files.h"
#include "tasks/media_probe.h"
#include "tasks/time_text.h"

namespace {

constexpr int kSubItems = 10;
constexpr int kStatusSubItem = 2;
constexpr int kFirstTimeSubItem = 5;  // sub-items 5..9 are the five times
constexpr std::array<int, 4> kColumnWidths{350, 90, 80, 150};
constexpr std::array<double, 4> kGrowFactors{0.49, 0.17, 0.15, 0.19};

// The record's text field for each sub-item, and its seconds value where it has one.
constexpr std::array<QString ltvItemData::*, kSubItems> kSubFields{
    &ltvItemData::Length, &ltvItemData::Size,  &ltvItemData::Status, &ltvItemData::Title,
    &ltvItemData::Extra,  &ltvItemData::Time1, &ltvItemData::Time2,  &ltvItemData::Time3,
    &ltvItemData::Time4,  &ltvItemData::Time5};
constexpr std::array<double ltvItemData::*, kSubItems> kSecondsFields{&ltvItemData::LengthSec,
                                                                      nullptr,
                                                                      nullptr,
                                                                      nullptr,
                                                                      nullptr,
                                                                      &ltvItemData::Time1Sec,
                                                                      &ltvItemData::Time2Sec,
                                                                      &ltvItemData::Time3Sec,
                                                                      &ltvItemData::Time4Sec,
                                                                      &ltvItemData::Time5Sec};

QString timeText(double seconds) { return seconds < 0 ? QString() : SecondsToTimeText(seconds); }

// The row's seconds value of a sub-item that has one.
double* secondsOf(TaskRow& row, int k) {
    if (k == 0) return &row.seconds;
    if (k >= kFirstTimeSubItem) return &row.times[static_cast<size_t>(k - kFirstTimeSubItem)];
    return nullptr;
}

QString* textOf(TaskRow& row, int k) {
    switch (k) {
        case 1:
            return &row.frameSize;
        case 2:
            return &row.status;
        case 3:
            return &row.title;
        case 4:
            return &row.extra;
        default:
            return nullptr;
    }
}

void readSubItem(const TaskRow& row, int k, ltvItemData& data) {
    auto& facts = const_cast<TaskRow&>(row);
    if (const double* seconds = secondsOf(facts, k)) {
        data.*kSubFields[k] = timeText(*seconds);
        data.*kSecondsFields[k] = *seconds;
    } else {
        data.*kSubFields[k] = *textOf(facts, k);
    }
}

void writeSubItem(TaskRow& row, int k, const ltvItemData& data) {
    if (double* seconds = secondsOf(row, k))
        *seconds = TimeTextToSeconds(data.*kSubFields[k]);
    else
        *textOf(row, k) = data.*kSubFields[k];
}

QString statusOfRead(const TakeRow& take) {
    return take.refusal.isEmpty() ? QStringLiteral("OK")
                                  : QStringLiteral("Refused: ") + take.refusal;
}

}  // namespace

struct TaskList::ProbeOutcome {
    MediaProbeResult media;
    double seconds = -1;        // the row's length: a take's is its parts' together
    QList<double> partSeconds;  // a take's: each part's length
    QString error;              // empty when the probe read the file
};

// One change of the rows as the user made it. The change has been made when it is pushed, so
// the first redo does nothing; later ones and undo set the rows of one side again.
class TaskList::ListStep : public QUndoCommand {
public:
    ListStep(TaskList& list, const QString& what, QList<quint64> before, QList<quint64> after)
        : QUndoCommand(what), list_(list), before_(std::move(before)), after_(std::move(after)) {}
    void undo() override { list_.restore(before_); }
    void redo() override {
        if (!std::exchange(made_, false)) list_.restore(after_);
    }

private:
    TaskList& list_;
    QList<quint64> before_, after_;
    bool made_ = true;
};

QString TaskList::readingStatus() { return QStringLiteral("Reading..."); }

TaskList::TaskList(QTreeView* ltvTask, QWidget* owner, QStringList inputExtensions)
    : QObject(ltvTask),
      ltvTask_(ltvTask),
      model_(new TaskModel(this)),
      owner_(owner),
      inputExtensions_(std::move(inputExtensions)),
      prober_(new BackgroundWork(this)),
      folderReader_(new BackgroundWork(this)),
      undoStack_(new QUndoStack(this)) {
    undoStack_->setUndoLimit(MaxUndoSteps);
    ltvTask_->setModel(model_);
    ltvTask_->setRootIsDecorated(false);
    ltvTask_->setItemsExpandable(false);
    ltvTask_->setUniformRowHeights(true);
    ltvTask_->setAllColumnsShowFocus(true);
    ltvTask_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    ltvTask_->setSelectionBehavior(QAbstractItemView::SelectRows);
    ltvTask_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ltvTask_->setSortingEnabled(false);
    // Rows are dragged to a new place; files dragged in from outside are added.
    ltvTask_->setDragEnabled(true);
    ltvTask_->setDragDropMode(QAbstractItemView::DragDrop);
    ltvTask_->setDefaultDropAction(Qt::MoveAction);

    QHeaderView* header = ltvTask_->header();
    header->setSectionsMovable(false);
    header->setSectionsClickable(false);
    header->setSortIndicatorShown(false);
    header->setStretchLastSection(false);
    header->setStyleSheet(QStringLiteral(
        "QHeaderView::section { background-color: rgb(243, 243, 243); border: none;"
        " border-right: 1px solid rgb(215, 215, 215); border-bottom: 1px solid rgb(215, 215, 215);"
        " padding: 3px 4px; }"));
    for (int c = 0; c < 4; ++c) ltvTask_->setColumnWidth(c, kColumnWidths[c]);

    if (ltvTask_->accessibleName().isEmpty())
        ltvTask_->setAccessibleName(QStringLiteral("Task List"));

    for (auto changed : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved})
        connect(model_, changed, this, [this] { emit rowsChanged(); });
    connect(model_, &QAbstractItemModel::modelReset, this, [this] { emit rowsChanged(); });
    ltvTask_->installEventFilter(this);
    ltvTask_->viewport()->installEventFilter(this);
}

int TaskList::count() const { return model_->rowCount(); }

void TaskList::ReadTaskRow(int index, int selector, ltvItemData& data) const {
    if (index < 0 || index >= count()) return;
    const TaskRow& row = model_->row(index);
    if (selector == -2 || selector == -1) data.FileName = row.path;
    if (selector == -2) {
        for (int k = 0; k < kSubItems; ++k) readSubItem(row, k, data);
    } else if (selector >= 0 && selector < kSubItems) {
        readSubItem(row, selector, data);
    }
}

void TaskList::WriteTaskRow(int index, int selector, const ltvItemData& data) {
    if (index < 0 || index >= count()) return;
    TaskRow row = model_->row(index);
    if (selector == -2 || selector == -1) row.path = data.FileName;
    if (selector == -2) {
        for (int k = 0; k < kSubItems; ++k) writeSubItem(row, k, data);
    } else if (selector >= 0 && selector < kSubItems) {
        writeSubItem(row, selector, data);
    } else if (selector != -1) {
        return;
    }
    model_->setRow(index, row);
    if (selector == -2 || selector == kStatusSubItem) fitStatusColumn(data.Status);
}

void TaskList::fitStatusColumn(const QString& status) {
    constexpr int kStatusColumn = kStatusSubItem + 1;
    // The cell's margins and the header's padding.
    constexpr int kCellPadding = 16;
    constexpr int kLeastFileWidth = 160;
    const int width = ltvTask_->columnWidth(kStatusColumn);
    const int needed = ltvTask_->fontMetrics().horizontalAdvance(status) + kCellPadding;
    if (needed <= width) return;
    int used = 0;
    for (int c = 0; c < TaskModel::ColumnCount; ++c) used += ltvTask_->columnWidth(c);
    const int grow = needed - width;
    const int fromSpare = std::clamp(ltvTask_->viewport()->width() - used, 0, grow);
    const int file = ltvTask_->columnWidth(0);
    const int fromFile = std::clamp(grow - fromSpare, 0, std::max(0, file - kLeastFileWidth));
    if (fromFile > 0) ltvTask_->setColumnWidth(0, file - fromFile);
    ltvTask_->setColumnWidth(kStatusColumn, width + fromSpare + fromFile);
}

bool TaskList::IsInputExt(const QString& path) const { return isInputFile(path, inputExtensions_); }

void TaskList::AddTaskFile(const QString& path) {
    addTakes({Take{{path.toStdString()}, false, {}}}, openBatch_);
}

void TaskList::addTake(const TakeRow& take) {
    if (!take.isTake()) return;
    Take one;
    for (const QString& p : take.parts) one.parts.push_back(p.toStdString());
    one.byteStream = take.byteStream;
    one.refusal = take.refusal.toStdString();
    addTakes({one}, openBatch_, false, true);
}

void TaskList::addTakes(const std::vector<Take>& takes, quint64 batch, bool now, bool asTakes) {
    // Behind a folder still being read: these come after its rows.
    if (!now && !pendingAdds_.empty()) {
        pendingAdds_.push_back({true, holdBatch(batch), takes, asTakes});
        return;
    }
    QPointer<TaskList> alive(this);
    for (const Take& take : takes) {
        // A take of one part is an ordinary row, unless it is refused (a missing chapter) or
        // added as a take.
        if (!take.parts.empty() && (asTakes || take.parts.size() > 1 || !take.refusal.empty())) {
            TakeRow row;
            for (const std::string& p : take.parts) row.parts << QString::fromStdString(p);
            row.byteStream = take.byteStream;
            row.refusal = QString::fromStdString(take.refusal);
            addRow(row.parts.front(), row, batch);
        } else if (!take.parts.empty()) {
            addRow(QString::fromStdString(take.parts.front()), TakeRow(), batch);
        }
        // The question about a file listed already lets the window close.
        if (!alive) return;
    }
}

void TaskList::addRow(const QString& path, const TakeRow& take, quint64 batch) {
    emit addAttempted();

    if (model_->listed(path) > 0) {
        QPointer<TaskList> alive(this);
        const auto answer = showMessage(
            owner_, QMessageBox::Question, QStringLiteral("Already Listed"),
            QStringLiteral(
                "This file has been added to the Task List already. Are you sure to add it again?"),
            QMessageBox::Yes | QMessageBox::No);
        if (!alive || answer != QMessageBox::Yes) return;
    }

    beginChange(QStringLiteral("Add"));
    TaskRow row;
    row.id = ++lastRow_;
    row.path = path;
    row.status = readingStatus();
    row.title = RemoveExt(extractFileName(path));
    row.take = take;
    model_->append(row);
    fitStatusColumn(row.status);
    startProbe(count() - 1, batch);
    endChange();
}

TakeRow TaskList::takeRow(int index) const {
    return index >= 0 && index < count() ? model_->row(index).take : TakeRow();
}

int TaskList::takeCount() const {
    return static_cast<int>(std::count_if(model_->rows().begin(), model_->rows().end(),
                                          [](const TaskRow& r) { return r.take.isTake(); }));
}

void TaskList::startProbe(int index, quint64 batch) {
    if (!batch) {
        batch = ++lastBatch_;
        ProbeBatch& alone = batches_[batch];
        alone.open = false;
        alone.alone = true;
    }
    ++batches_[batch].outstanding;
    const quint64 id = ++lastProbe_;
    TaskRow row = model_->row(index);
    const quint64 rowId = row.id;
    const quint64 work = prober_->post(
        [path = row.path, parts = row.take.parts, byteStream = row.take.byteStream,
         probe = probe_](const BackgroundWork::Stop&) {
            ProbeOutcome outcome;
            try {
                outcome.media = probe(path);
                outcome.seconds = outcome.media.durationSec;
                // A take's length is its parts' together; the first part gives the rest. A
                // stream cut anywhere is measured whole: its parts alone lose time at each cut.
                std::vector<std::string> stream;
                for (const QString& part : parts) stream.push_back(part.toStdString());
                if (const std::string one = byteStream ? byteStreamName(stream) : std::string();
                    !one.empty()) {
                    outcome.seconds = probeMediaOnce(QString::fromStdString(one)).durationSec;
                } else if (!parts.isEmpty()) {
                    double total = 0;
                    for (const QString& part : parts) {
                        const double seconds = probe(part).durationSec;
                        outcome.partSeconds << seconds;
                        total += std::max(0.0, seconds);
                    }
                    outcome.seconds = total;
                }
            } catch (const AppError& e) {
                outcome.error = e.message();
            } catch (const std::exception& e) {
                outcome.error = QString::fromUtf8(e.what());
            }
            return outcome;
        },
        [this, id, rowId](const ProbeOutcome& outcome) { probeAnswered(id, rowId, outcome); });
    probes_[id] = PendingProbe{rowId, batch, work, row.path};
    row.probe = id;
    model_->setRow(index, row);
    updateProbing();
}

void TaskList::probeAnswered(quint64 id, quint64 rowId, const ProbeOutcome& outcome) {
    const auto it = probes_.find(id);
    if (it == probes_.end()) return;  // its row has left the list meanwhile
    const PendingProbe probe = it->second;
    probes_.erase(it);
    ProbeBatch& batch = batches_[probe.batch];
    --batch.outstanding;
    const int index = model_->indexOf(rowId);
    if (index < 0) {
        // Cannot happen: a row takes its probe along when it leaves.
        updateProbing();
        settleBatch(probe.batch);
        return;
    }
    if (outcome.error.isEmpty()) {
        TaskRow row = model_->row(index);
        row.seconds = outcome.seconds;
        row.frameSize = outcome.media.frameSizeText;
        row.recorded = outcome.media.recorded;
        row.take.seconds = outcome.partSeconds;
        row.status = statusOfRead(row.take);
        row.probe = 0;
        model_->setRow(index, row);
        fitStatusColumn(row.status);
        emit rowsChanged();
    } else {
        // Only complete rows stay in the list, and one that could not be read never comes back.
        unreadable_.insert(rowId);
        batch.failures[id] =
            batch.alone ? outcome.error : probe.path + QStringLiteral(": ") + outcome.error;
        removeAt(index);
    }
    updateProbing();
    settleBatch(probe.batch);
}

QStringList TaskList::listFiles(const QString& folder) const {
    return listInputFiles(folder, inputExtensions_);
}

void TaskList::AddTaskFolder(const QString& folder) {
    // The folder's failures are reported together, also outside any batch.
    pendingAdds_.push_back({false, holdBatch(openBatch_), {}, false});
    // Listing a folder and reading camera files to find their takes may take long (a slow disk,
    // a card of hundreds of files): done off the window's thread, the rows come when it ends.
    folderReader_->post(
        [folder, extensions = inputExtensions_,
         finder = takeFinder_](const BackgroundWork::Stop& stop) -> std::vector<Take> {
            // A camera card's root holds its recordings a few folders down.
            QStringList paths;
            for (const QString& name : listInputFiles(folder, extensions))
                paths << WithTrailingBackslash(folder) + name;
            for (const QString& stream : cameraStreamFolders(folder))
                for (const QString& name : listInputFiles(stream, extensions))
                    paths << WithTrailingBackslash(stream) + name;
            if (paths.isEmpty() || stop) return {};
            // Only a folder with camera names is read for its takes: others are added as ever.
            const bool cameraNames = std::any_of(paths.begin(), paths.end(), [](const QString& p) {
                return cameraName(p.toStdString()).kind != CameraName::Kind::None;
            });
            if (finder && cameraNames) {
                try {
                    return finder(inNameOrder(paths));
                } catch (const std::exception&) {
                    // A finder that cannot read the files leaves them ordinary rows.
                }
            }
            std::vector<Take> takes;
            for (const QString& p : paths) takes.push_back(Take{{p.toStdString()}, false, {}});
            return takes;
        },
        [this, slot = &pendingAdds_.back()](std::vector<Take> takes) {
            // A deque keeps its elements in place while others are added behind them.
            slot->takes = std::move(takes);
            slot->ready = true;
            flushPendingAdds();
        });
}

quint64 TaskList::holdBatch(quint64 batch) {
    if (!batch) {
        batch = ++lastBatch_;
        batches_[batch].open = false;
    }
    ++batches_[batch].outstanding;
    beginChange(QStringLiteral("Add"));
    setAdding(true);
    return batch;
}

void TaskList::flushPendingAdds() {
    // A question (a file listed already) may run events while rows go in: the folders that end
    // meanwhile wait for this loop.
    if (flushing_) return;
    flushing_ = true;
    QPointer<TaskList> alive(this);
    while (!pendingAdds_.empty() && pendingAdds_.front().ready) {
        const PendingAdd add = std::move(pendingAdds_.front());
        pendingAdds_.pop_front();
        addTakes(add.takes, add.batch, true, add.asTakes);
        if (!alive) return;
        endChange();
        setAdding(false);
        --batches_[add.batch].outstanding;
        settleBatch(add.batch);
    }
    flushing_ = false;
}

void TaskList::setAdding(bool adding) {
    addingDepth_ += adding ? 1 : -1;
    const bool now = addingDepth_ > 0;
    if (now == adding_) return;
    adding_ = now;
    emit addingChanged(adding_);
}

QList<int> TaskList::selectedRows() const {
    QList<int> rows;
    if (!ltvTask_->selectionModel()) return rows;
    for (const QModelIndex& index : ltvTask_->selectionModel()->selectedRows()) rows << index.row();
    std::sort(rows.begin(), rows.end());
    return rows;
}

void TaskList::moveUp() { moveSelected(-1); }

void TaskList::moveDown() { moveSelected(+1); }

void TaskList::moveSelected(int by) {
    if (adding_ || firstSelected() < 0) return;
    // Each selected row swaps with its neighbour, walking from the side it moves to; the
    // selection goes with it. A selected row at the edge stays, and one swapped into its place
    // takes its selection.
    QList<int> order;
    QList<bool> selected(count(), false);
    for (int i = 0; i < count(); ++i) order << i;
    for (int i : selectedRows()) selected[i] = true;
    const int n = count();
    for (int k = 0; k < n - 1; ++k) {
        const int i = by < 0 ? k + 1 : n - 2 - k;
        if (!selected[i]) continue;
        order.swapItemsAt(i, i + by);
        selected[i + by] = true;
        selected[i] = false;
    }
    QList<int> after;
    for (int i = 0; i < n; ++i)
        if (selected[i]) after << i;
    beginChange(by < 0 ? QStringLiteral("Move Up") : QStringLiteral("Move Down"));
    reorder(order, after);
    endChange();
}

void TaskList::removeSelected() {
    if (adding_) return;
    beginChange(QStringLiteral("Remove"));
    const QList<int> selected = selectedRows();
    for (auto it = selected.crbegin(); it != selected.crend(); ++it) removeAt(*it);
    endChange();
}

void TaskList::clear() {
    if (adding_) return;
    beginChange(QStringLiteral("Clear"));
    clearRows();
    endChange();
}

void TaskList::removeAt(int index) {
    if (index < 0 || index >= count()) return;
    const TaskRow row = model_->row(index);
    known_[row.id] = row;
    model_->remove(index);
    forgetProbe(row);
}

void TaskList::clearRows() {
    const QList<TaskRow> rows = model_->rows();
    for (const TaskRow& row : rows) known_[row.id] = row;
    model_->clear();
    for (const TaskRow& row : rows) forgetProbe(row);
}

void TaskList::forgetProbe(const TaskRow& row) {
    // A row leaving the list takes its probe along: if it has not started it never runs, an
    // answer still to come is dropped, and its batch need not wait for it.
    const auto it = probes_.find(row.probe);
    if (it == probes_.end()) return;
    const quint64 batch = it->second.batch;
    prober_->cancel(it->second.work);
    --batches_[batch].outstanding;
    probes_.erase(it);
    updateProbing();
    settleBatch(batch);
}

QList<quint64> TaskList::state() const {
    QList<quint64> ids;
    for (const TaskRow& row : model_->rows()) ids << row.id;
    return ids;
}

void TaskList::beginChange(const QString& what) {
    if (changeDepth_++ > 0) return;
    changeBefore_ = state();
    changeName_ = what;
}

void TaskList::endChange() {
    if (--changeDepth_ > 0) return;
    QList<quint64> after = state();
    // A move that moved nothing, or a Clear of an empty list, is no step.
    if (after == changeBefore_) return;
    undoStack_->push(
        new ListStep(*this, changeName_, std::exchange(changeBefore_, {}), std::move(after)));
    emit undoChanged();
}

bool TaskList::canUndo() const { return undoStack_->canUndo(); }

bool TaskList::canRedo() const { return undoStack_->canRedo(); }

void TaskList::undo() {
    if (adding_ || !canUndo()) return;
    undoStack_->undo();
    emit undoChanged();
}

void TaskList::redo() {
    if (adding_ || !canRedo()) return;
    undoStack_->redo();
    emit undoChanged();
}

void TaskList::restore(const QList<quint64>& target) {
    // A file found unreadable left the list for good, whichever step listed it.
    QSet<quint64> wanted;
    for (quint64 id : target)
        if (!unreadable_.contains(id)) wanted.insert(id);
    for (int i = count() - 1; i >= 0; --i)
        if (!wanted.contains(model_->row(i).id)) removeAt(i);
    // Rows still listed keep what they show now (a probe may have answered since); the others
    // come back as they left, or are read again when their probe never answered.
    QHash<quint64, int> at;
    for (int i = 0; i < count(); ++i) at.insert(model_->row(i).id, i);
    QList<int> order;
    for (quint64 id : target) {
        if (!wanted.contains(id)) continue;
        if (!at.contains(id)) {
            TaskRow row = known_.at(id);
            const bool read = row.probe == 0;
            row.probe = 0;
            if (!read) row.status = readingStatus();
            model_->append(row);
            if (!read) startProbe(count() - 1, 0);
            at.insert(id, count() - 1);
        }
        order << at.value(id);
    }
    reorder(order);
}

int TaskList::firstSelected() const {
    const QList<int> rows = selectedRows();
    return rows.isEmpty() ? -1 : rows.first();
}

void TaskList::resetColumnWidths() {
    for (int c = 0; c < 4; ++c) ltvTask_->setColumnWidth(c, kColumnWidths[c]);
    rememberedWidth_ = ltvTask_->width();
}

bool TaskList::eventFilter(QObject* watched, QEvent* event) {
    if (watched == ltvTask_ && event->type() == QEvent::Resize) {
        ltvTaskResize(static_cast<QResizeEvent*>(event)->size().width());
    }
    if (watched == ltvTask_->viewport() &&
        (event->type() == QEvent::DragEnter || event->type() == QEvent::DragMove ||
         event->type() == QEvent::Drop))
        return handleDrag(event);
    return QObject::eventFilter(watched, event);
}

bool TaskList::handleDrag(QEvent* event) {
    auto* drag = static_cast<QDropEvent*>(event);
    const bool ownRows = drag->source() == ltvTask_;
    QStringList paths;
    if (!ownRows) {
        for (const QUrl& url : drag->mimeData()->urls())
            if (url.isLocalFile()) paths << url.toLocalFile();
    }
    if (adding_ || (!ownRows && paths.isEmpty())) {
        drag->ignore();
        return true;
    }
    if (event->type() != QEvent::Drop) {
        drag->setDropAction(ownRows ? Qt::MoveAction : Qt::CopyAction);
        drag->accept();
        return true;
    }
    if (ownRows) {
        moveRowsTo(selectedRows(), dropPlace(drag->position().toPoint()));
        // Reported as a copy: a move would make the view remove the dragged rows afterwards.
        drag->setDropAction(Qt::CopyAction);
        drag->accept();
        return true;
    }
    drag->setDropAction(Qt::CopyAction);
    drag->accept();
    emit filesDropped(paths);
    return true;
}

int TaskList::dropPlace(const QPoint& pos) const {
    const QModelIndex index = ltvTask_->indexAt(pos);
    if (!index.isValid()) return pos.y() < 0 ? 0 : count();
    return pos.y() > ltvTask_->visualRect(index).center().y() ? index.row() + 1 : index.row();
}

void TaskList::moveRowsTo(QList<int> rows, int before) {
    if (adding_) return;
    beginChange(QStringLiteral("Move"));
    moveBlock(std::move(rows), before);
    endChange();
}

void TaskList::moveBlock(QList<int> rows, int before) {
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    rows.erase(
        std::remove_if(rows.begin(), rows.end(), [this](int r) { return r < 0 || r >= count(); }),
        rows.end());
    if (rows.isEmpty()) return;
    before = std::clamp(before, 0, count());
    QList<int> others;
    int place = 0;
    for (int i = 0; i < count(); ++i) {
        if (rows.contains(i)) continue;
        if (i < before) ++place;
        others << i;
    }
    QList<int> order = others.mid(0, place);
    order << rows << others.mid(place);
    reorder(order, place, place + static_cast<int>(rows.size()) - 1);
}

void TaskList::sortByName() {
    if (adding_) return;
    QList<int> order;
    for (int i = 0; i < count(); ++i) order << i;
    std::stable_sort(order.begin(), order.end(), [this](int a, int b) {
        return naturalNameLess(model_->row(a).path, model_->row(b).path);
    });
    beginChange(QStringLiteral("Sort by Name"));
    reorder(order);
    endChange();
}

void TaskList::sortByDate() {
    // The recording times come with the probes; the file is not read again here.
    if (adding_ || isProbing()) return;
    QList<int> order;
    QList<QDateTime> when;
    for (int i = 0; i < count(); ++i) {
        order << i;
        const TaskRow& row = model_->row(i);
        when << (row.recorded.isValid() ? row.recorded : QFileInfo(row.path).lastModified());
    }
    std::stable_sort(order.begin(), order.end(), [&when](int a, int b) {
        // Files whose time is unknown (gone since they were added) go last.
        if (when[a].isValid() != when[b].isValid()) return when[a].isValid();
        return when[a] < when[b];
    });
    beginChange(QStringLiteral("Sort by Date"));
    reorder(order);
    endChange();
}

void TaskList::reorder(const QList<int>& order, int selectFrom, int selectTo) {
    QList<int> selected;
    for (int i = selectFrom; i <= selectTo; ++i) selected << i;
    reorder(order, selected);
    if (selectFrom >= 0 && selectFrom < count() && ltvTask_->selectionModel())
        ltvTask_->selectionModel()->setCurrentIndex(model_->index(selectFrom, 0),
                                                    QItemSelectionModel::NoUpdate);
}

void TaskList::reorder(const QList<int>& order, const QList<int>& selected) {
    // Like Move Up and Move Down, the rows' facts take new places; the view's places stay.
    model_->reorder(order);
    if (QItemSelectionModel* selection = ltvTask_->selectionModel()) {
        QItemSelection rows;
        for (int i : selected)
            if (i >= 0 && i < count()) rows.select(model_->index(i, 0), model_->index(i, 0));
        selection->select(rows, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    }
    emit rowsChanged();
}

void TaskList::ltvTaskResize(int newWidth) {
    const int d = newWidth - rememberedWidth_;
    rememberedWidth_ = newWidth;
    if (d == 0) return;
    for (int c = 0; c < 4; ++c) {
        // Nearest whole pixel, halves to the even neighbour (the default rounding mode).
        const double w = std::nearbyint(ltvTask_->columnWidth(c) + d * kGrowFactors[c]);
        ltvTask_->setColumnWidth(c, std::max(0, static_cast<int>(w)));
    }
}

void TaskList::beginBatch() {
    // The files of one add are one step.
    beginChange(QStringLiteral("Add"));
    if (batchDepth_++ > 0) return;
    openBatch_ = ++lastBatch_;
    batches_[openBatch_] = ProbeBatch{};
}

void TaskList::endBatch() {
    endChange();
    if (--batchDepth_ > 0) return;
    const quint64 batch = std::exchange(openBatch_, 0);
    batches_[batch].open = false;
    settleBatch(batch);
}

void TaskList::settleBatch(quint64 id) {
    const auto it = batches_.find(id);
    if (it == batches_.end() || it->second.open || it->second.outstanding > 0) return;
    const ProbeBatch batch = std::move(it->second);
    batches_.erase(it);
    if (batch.failures.empty()) return;
    if (batch.alone) {
        showUnexpectedError(batch.failures.begin()->second);
        return;
    }
    QStringList failures;
    for (const auto& [probe, text] : batch.failures) failures << text;
    const QString head = failures.size() == 1
                             ? QStringLiteral("This file could not be added to the Task List:")
                             : QStringLiteral("These %1 files could not be added to the Task List:")
                                   .arg(failures.size());
    showUnexpectedError(head + QLatin1Char('\n') + failures.join(QLatin1Char('\n')));
}

void TaskList::updateProbing() {
    if (probing_ == isProbing()) return;
    probing_ = isProbing();
    emit probingChanged(probing_);
}

TaskList::Batch::Batch(TaskList& list) : list_(list) { list_.beginBatch(); }

TaskList::Batch::~Batch() {
    try {
        list_.endBatch();
    } catch (...) {
        // A destructor must not throw; the box seam does not either.
    }
}
