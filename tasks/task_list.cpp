#include "tasks/task_list.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QHeaderView>
#include <QMimeData>
#include <QPointer>
#include <QResizeEvent>
#include <QTreeWidget>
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
constexpr int kShownSubItems = 3;  // sub-items 0..2 have a column; 3..9 are hidden item data
constexpr int kStatusSubItem = 2;
constexpr std::array<int, 4> kColumnWidths{350, 90, 80, 150};
constexpr std::array<double, 4> kGrowFactors{0.49, 0.17, 0.15, 0.19};

// The record's field for each sub-item, and its seconds value where it has one.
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

int hiddenRole(int subItem) { return Qt::UserRole + subItem; }
// What a row holds besides its texts: the id of the probe it waits for, and when its media was
// recorded (as the probe found it).
constexpr int kProbeRole = Qt::UserRole + kSubItems + 1;
constexpr int kRecordedRole = Qt::UserRole + kSubItems + 2;
constexpr int kRowRole = Qt::UserRole + kSubItems + 3;
constexpr int kPartsRole = Qt::UserRole + kSubItems + 4;
constexpr int kByteStreamRole = Qt::UserRole + kSubItems + 5;
constexpr int kRefusalRole = Qt::UserRole + kSubItems + 6;
constexpr int kPartSecondsRole = Qt::UserRole + kSubItems + 7;

QString takeToolTip(const TakeRow& take) {
    if (!take.isTake()) return QString();
    QString tip =
        QStringLiteral("A camera take of %1 %2%3:")
            .arg(take.parts.size())
            .arg(take.parts.size() == 1 ? QStringLiteral("part") : QStringLiteral("parts"))
            .arg(take.byteStream ? QStringLiteral(", read as one stream") : QString());
    for (qsizetype i = 0; i < take.parts.size(); ++i) {
        tip += QLatin1Char('\n') + take.parts[i];
        if (i < take.seconds.size())
            tip += QStringLiteral("  ") + SecondsToTimeText(take.seconds[i]);
    }
    if (!take.refusal.isEmpty()) tip += QLatin1Char('\n') + take.refusal + QLatin1Char('.');
    return tip;
}

QTreeWidgetItem* newRowItem() {
    auto* item = new QTreeWidgetItem;
    item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemIsDragEnabled);
    return item;
}

QString subItemText(const QTreeWidgetItem* item, int k) {
    return k < kShownSubItems ? item->text(k + 1) : item->data(0, hiddenRole(k)).toString();
}

void setSubItemText(QTreeWidgetItem* item, int k, const QString& text) {
    if (k < kShownSubItems) {
        item->setText(k + 1, text);
        // A column cut short still says everything when pointed at ("Convert: H.264 → ...").
        item->setToolTip(k + 1, text);
    } else {
        item->setData(0, hiddenRole(k), text);
    }
}

void readSubItem(const QTreeWidgetItem* item, int k, ltvItemData& data) {
    data.*kSubFields[k] = subItemText(item, k);
    if (kSecondsFields[k]) data.*kSecondsFields[k] = TimeTextToSeconds(data.*kSubFields[k]);
}

}  // namespace

struct TaskList::ProbeOutcome {
    MediaProbeResult media;
    QList<double> partSeconds;  // a take's: each part's length
    QString error;              // empty when the probe read the file
};

QString TaskList::readingStatus() { return QStringLiteral("Reading..."); }

TaskList::TaskList(QTreeWidget* ltvTask, QWidget* owner, QStringList inputExtensions)
    : QObject(ltvTask),
      ltvTask_(ltvTask),
      owner_(owner),
      inputExtensions_(std::move(inputExtensions)),
      prober_(new BackgroundWork(this)) {
    ltvTask_->setColumnCount(4);
    ltvTask_->setHeaderLabels({QStringLiteral("Input File"), QStringLiteral("Length"),
                               QStringLiteral("Size"), QStringLiteral("Status")});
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

    connectCaptionCounts();
    ltvTask_->installEventFilter(this);
    ltvTask_->viewport()->installEventFilter(this);
}

int TaskList::count() const { return ltvTask_->topLevelItemCount(); }

void TaskList::ReadTaskRow(int index, int selector, ltvItemData& data) const {
    const QTreeWidgetItem* item = ltvTask_->topLevelItem(index);
    if (!item) return;
    if (selector == -2) {
        data.FileName = item->text(0);
        for (int k = 0; k < kSubItems; ++k) readSubItem(item, k, data);
    } else if (selector == -1) {
        data.FileName = item->text(0);
    } else if (selector >= 0 && selector < kSubItems) {
        readSubItem(item, selector, data);
    }
}

void TaskList::WriteTaskRow(int index, int selector, const ltvItemData& data) {
    writeRow(ltvTask_->topLevelItem(index), selector, data);
}

void TaskList::writeRow(QTreeWidgetItem* item, int selector, const ltvItemData& data) {
    if (!item) return;
    if (selector == -2) {
        item->setText(0, data.FileName);
        for (int k = 0; k < kSubItems; ++k) setSubItemText(item, k, data.*kSubFields[k]);
    } else if (selector == -1) {
        item->setText(0, data.FileName);
    } else if (selector >= 0 && selector < kSubItems) {
        setSubItemText(item, selector, data.*kSubFields[selector]);
    }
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
    for (int c = 0; c < ltvTask_->columnCount(); ++c) used += ltvTask_->columnWidth(c);
    const int grow = needed - width;
    const int fromSpare = std::clamp(ltvTask_->viewport()->width() - used, 0, grow);
    const int file = ltvTask_->columnWidth(0);
    const int fromFile = std::clamp(grow - fromSpare, 0, std::max(0, file - kLeastFileWidth));
    if (fromFile > 0) ltvTask_->setColumnWidth(0, file - fromFile);
    ltvTask_->setColumnWidth(kStatusColumn, width + fromSpare + fromFile);
}

bool TaskList::IsInputExt(const QString& path) const { return isInputFile(path, inputExtensions_); }

void TaskList::AddTaskFile(const QString& path) { addRow(path, TakeRow()); }

void TaskList::addTake(const TakeRow& take) {
    if (take.isTake()) addRow(take.parts.front(), take);
}

void TaskList::addRow(const QString& path, const TakeRow& take) {
    emit addAttempted();

    if (captionCounts_.value(path) > 0) {
        QPointer<TaskList> alive(this);
        const auto answer = showMessage(
            owner_, QMessageBox::Question, QStringLiteral("Already Listed"),
            QStringLiteral(
                "This file has been added to the Task List already. Are you sure to add it again?"),
            QMessageBox::Yes | QMessageBox::No);
        if (!alive || answer != QMessageBox::Yes) return;
    }

    beginChange();
    QTreeWidgetItem* item = newRowItem();
    ltvItemData data;
    data.FileName = path;
    data.Status = readingStatus();
    data.Title = RemoveExt(extractFileName(path));
    writeRow(item, -2, data);
    setExtras(item, {0, QVariant(), ++lastRow_, take});
    ltvTask_->addTopLevelItem(item);
    startProbe(item, path, take.parts);
    endChange();
}

TakeRow TaskList::takeRow(int index) const {
    const QTreeWidgetItem* item = ltvTask_->topLevelItem(index);
    return item ? extrasOf(item).take : TakeRow();
}

int TaskList::takeCount() const {
    int takes = 0;
    for (int i = 0; i < count(); ++i) takes += takeRow(i).isTake() ? 1 : 0;
    return takes;
}

void TaskList::startProbe(QTreeWidgetItem* item, const QString& path, const QStringList& parts) {
    quint64 batch = openBatch_;
    if (!batch) {
        batch = ++lastBatch_;
        ProbeBatch& alone = batches_[batch];
        alone.open = false;
        alone.alone = true;
    }
    ++batches_[batch].outstanding;
    const quint64 id = ++lastProbe_;
    const RowExtras extras = extrasOf(item);
    const quint64 row = extras.row;
    const quint64 work = prober_->post(
        [path, parts, byteStream = extras.take.byteStream,
         probe = probe_](const BackgroundWork::Stop&) {
            ProbeOutcome outcome;
            try {
                outcome.media = probe(path);
                // A take's length is its parts' together; the first part gives the rest. A
                // stream cut anywhere is measured whole: its parts alone lose time at each cut.
                std::vector<std::string> stream;
                for (const QString& part : parts) stream.push_back(part.toStdString());
                if (const std::string one = byteStream ? byteStreamName(stream) : std::string();
                    !one.empty()) {
                    outcome.media.durationText =
                        probeMediaOnce(QString::fromStdString(one)).durationText;
                } else if (!parts.isEmpty()) {
                    double total = 0;
                    for (const QString& part : parts) {
                        const double seconds = TimeTextToSeconds(probe(part).durationText);
                        outcome.partSeconds << seconds;
                        total += std::max(0.0, seconds);
                    }
                    outcome.media.durationText = SecondsToTimeText(total);
                }
            } catch (const AppError& e) {
                outcome.error = e.message();
            } catch (const std::exception& e) {
                outcome.error = QString::fromUtf8(e.what());
            }
            return outcome;
        },
        [this, id, row](const ProbeOutcome& outcome) { probeAnswered(id, row, outcome); });
    probes_[id] = PendingProbe{item, batch, work, path};
    setExtras(item, {id, QVariant(), row, extras.take});
    updateProbing();
}

void TaskList::probeAnswered(quint64 id, quint64 row, const ProbeOutcome& outcome) {
    // Kept also when the row has left meanwhile: undo may bring it back.
    if (outcome.error.isEmpty())
        facts_[row] = {outcome.media.durationText, outcome.media.frameSizeText,
                       outcome.media.recorded, outcome.partSeconds};
    else
        unreadable_.insert(row);
    const auto it = probes_.find(id);
    if (it == probes_.end()) return;  // its row has left the list meanwhile
    const PendingProbe probe = it->second;
    probes_.erase(it);
    probe.item->setData(0, kProbeRole, QVariant());
    ProbeBatch& batch = batches_[probe.batch];
    --batch.outstanding;
    if (outcome.error.isEmpty()) {
        ltvItemData data;
        data.Length = outcome.media.durationText;
        data.Size = outcome.media.frameSizeText;
        RowExtras extras = extrasOf(probe.item);
        extras.take.seconds = outcome.partSeconds;
        data.Status = extras.take.refusal.isEmpty()
                          ? QStringLiteral("OK")
                          : QStringLiteral("Refused: ") + extras.take.refusal;
        for (int selector : {0, 1, 2}) writeRow(probe.item, selector, data);
        extras.recorded = outcome.media.recorded;
        extras.probe = 0;
        setExtras(probe.item, extras);
        emit rowsChanged();
    } else {
        // Only complete rows stay in the list.
        batch.failures[id] =
            batch.alone ? outcome.error : probe.path + QStringLiteral(": ") + outcome.error;
        delete probe.item;
    }
    updateProbing();
    settleBatch(probe.batch);
}

QStringList TaskList::listFiles(const QString& folder) const {
    return listInputFiles(folder, inputExtensions_);
}

void TaskList::AddTaskFolder(const QString& folder) {
    // A camera card's root holds its recordings a few folders down.
    QStringList paths;
    for (const QString& name : listFiles(folder)) paths << WithTrailingBackslash(folder) + name;
    for (const QString& stream : cameraStreamFolders(folder))
        for (const QString& name : listFiles(stream)) paths << WithTrailingBackslash(stream) + name;
    if (paths.isEmpty()) return;

    // Only a folder with camera names is read for its takes: other folders are added as ever.
    std::vector<Take> takes;
    const bool cameraNames = std::any_of(paths.begin(), paths.end(), [](const QString& p) {
        return cameraName(p.toStdString()).kind != CameraName::Kind::None;
    });
    if (takeFinder_ && cameraNames) {
        takes = takeFinder_(inNameOrder(paths));
    } else {
        for (const QString& p : paths) takes.push_back(Take{{p.toStdString()}, false, {}});
    }

    // Events run between the files, and the window may go away meanwhile: touch nothing of
    // this object once it has.
    QPointer<TaskList> alive(this);
    beginBatch();
    setAdding(true);
    // Pending events run before the first file and then at least every kEventInterval: the
    // window repaints and answers at a steady rate, while repainting the list after every
    // one of hundreds of quick probes would cost several times the probes themselves.
    constexpr qint64 kEventInterval = 30;  // ms
    QElapsedTimer sinceEvents;
    try {
        for (const Take& take : takes) {
            if (!sinceEvents.isValid() || sinceEvents.elapsed() >= kEventInterval) {
                QCoreApplication::processEvents();
                if (!alive) return;
                sinceEvents.start();
            }
            // A take of one part is an ordinary row, unless it is refused (a missing chapter).
            if (take.parts.size() > 1 || !take.refusal.empty()) {
                TakeRow row;
                for (const std::string& p : take.parts) row.parts << QString::fromStdString(p);
                row.byteStream = take.byteStream;
                row.refusal = QString::fromStdString(take.refusal);
                addTake(row);
            } else if (!take.parts.empty()) {
                AddTaskFile(QString::fromStdString(take.parts.front()));
            }
            if (!alive) return;
        }
    } catch (...) {
        if (alive) {
            setAdding(false);
            endBatch();
        }
        throw;
    }
    setAdding(false);
    endBatch();
}

void TaskList::setAdding(bool adding) {
    addingDepth_ += adding ? 1 : -1;
    const bool now = addingDepth_ > 0;
    if (now == adding_) return;
    adding_ = now;
    emit addingChanged(adding_);
}

void TaskList::moveUp() {
    if (adding_ || firstSelected() < 0) return;
    beginChange();
    for (int i = 1; i < count(); ++i) {
        QTreeWidgetItem* item = ltvTask_->topLevelItem(i);
        if (!item->isSelected()) continue;
        swapRows(i, i - 1);
        ltvTask_->topLevelItem(i - 1)->setSelected(true);
        item->setSelected(false);
    }
    emit rowsChanged();
    endChange();
}

void TaskList::moveDown() {
    if (adding_ || firstSelected() < 0) return;
    beginChange();
    for (int i = count() - 2; i >= 0; --i) {
        QTreeWidgetItem* item = ltvTask_->topLevelItem(i);
        if (!item->isSelected()) continue;
        swapRows(i, i + 1);
        ltvTask_->topLevelItem(i + 1)->setSelected(true);
        item->setSelected(false);
    }
    emit rowsChanged();
    endChange();
}

void TaskList::swapRows(int a, int b) {
    ltvItemData first, second;
    ReadTaskRow(a, -2, first);
    ReadTaskRow(b, -2, second);
    QTreeWidgetItem* itemA = ltvTask_->topLevelItem(a);
    QTreeWidgetItem* itemB = ltvTask_->topLevelItem(b);
    const RowExtras extrasA = extrasOf(itemA);
    const RowExtras extrasB = extrasOf(itemB);
    WriteTaskRow(b, -2, first);
    WriteTaskRow(a, -2, second);
    setExtras(itemB, extrasA);
    setExtras(itemA, extrasB);
}

quint64 TaskList::probeOf(const QTreeWidgetItem* item) const {
    return item->data(0, kProbeRole).toULongLong();
}

TaskList::RowExtras TaskList::extrasOf(const QTreeWidgetItem* item) const {
    TakeRow take;
    take.parts = item->data(0, kPartsRole).toStringList();
    take.byteStream = item->data(0, kByteStreamRole).toBool();
    take.refusal = item->data(0, kRefusalRole).toString();
    for (const QVariant& v : item->data(0, kPartSecondsRole).toList()) take.seconds << v.toDouble();
    return {probeOf(item), item->data(0, kRecordedRole), item->data(0, kRowRole).toULongLong(),
            take};
}

void TaskList::setExtras(QTreeWidgetItem* item, const RowExtras& extras) {
    item->setData(0, kRecordedRole, extras.recorded);
    item->setData(0, kRowRole, extras.row);
    const TakeRow& take = extras.take;
    item->setData(0, kPartsRole, take.isTake() ? QVariant(take.parts) : QVariant());
    item->setData(0, kByteStreamRole, take.byteStream ? QVariant(true) : QVariant());
    item->setData(0, kRefusalRole, take.refusal.isEmpty() ? QVariant() : QVariant(take.refusal));
    QVariantList seconds;
    for (double v : take.seconds) seconds << v;
    item->setData(0, kPartSecondsRole, seconds.isEmpty() ? QVariant() : QVariant(seconds));
    // Moves carry the texts and the extras: the take's tooltip goes with its parts.
    item->setToolTip(0, takeToolTip(take));
    if (!extras.probe) {
        item->setData(0, kProbeRole, QVariant());
        return;
    }
    item->setData(0, kProbeRole, extras.probe);
    // A probe's answer goes to the row that now shows its file.
    probes_.at(extras.probe).item = item;
}

void TaskList::removeSelected() {
    if (adding_) return;
    beginChange();
    for (int i = count() - 1; i >= 0; --i) {
        QTreeWidgetItem* item = ltvTask_->topLevelItem(i);
        if (item->isSelected()) delete item;
    }
    endChange();
}

void TaskList::clear() {
    if (adding_) return;
    beginChange();
    ltvTask_->clear();
    endChange();
}

TaskList::ListState TaskList::state() const {
    ListState rows;
    for (int i = 0; i < count(); ++i) {
        const QTreeWidgetItem* item = ltvTask_->topLevelItem(i);
        const RowExtras extras = extrasOf(item);
        RowState row{extras.row, {}, extras.recorded, extras.take};
        ReadTaskRow(i, -2, row.data);
        rows << row;
    }
    return rows;
}

void TaskList::beginChange() {
    if (changeDepth_++ == 0) changeBefore_ = state();
}

void TaskList::endChange() {
    if (--changeDepth_ > 0) return;
    ListState after = state();
    const auto rowsOf = [](const ListState& s) {
        QList<quint64> rows;
        for (const RowState& r : s) rows << r.row;
        return rows;
    };
    // A move that moved nothing, or a Clear of an empty list, is no step.
    if (rowsOf(after) == rowsOf(changeBefore_)) return;
    steps_.resize(done_);
    steps_.append({std::exchange(changeBefore_, {}), std::move(after)});
    if (steps_.size() > MaxUndoSteps) steps_.removeFirst();
    done_ = steps_.size();
    emit undoChanged();
}

void TaskList::undo() {
    if (adding_ || !canUndo()) return;
    --done_;
    restore(steps_.at(done_).before);
    emit undoChanged();
}

void TaskList::redo() {
    if (adding_ || !canRedo()) return;
    restore(steps_.at(done_).after);
    ++done_;
    emit undoChanged();
}

void TaskList::restore(const ListState& target) {
    // A file found unreadable left the list for good, whichever step listed it.
    QSet<quint64> wanted;
    for (const RowState& r : target)
        if (!unreadable_.contains(r.row)) wanted.insert(r.row);
    for (int i = count() - 1; i >= 0; --i) {
        QTreeWidgetItem* item = ltvTask_->topLevelItem(i);
        if (!wanted.contains(extrasOf(item).row)) delete item;
    }
    // Rows still listed keep what they show now (a probe may have answered since); the others
    // come back with what their probe found, or are read again when it never answered.
    QHash<quint64, int> at;
    for (int i = 0; i < count(); ++i) at.insert(extrasOf(ltvTask_->topLevelItem(i)).row, i);
    QList<int> order;
    for (const RowState& r : target) {
        if (!wanted.contains(r.row)) continue;
        if (!at.contains(r.row)) {
            QTreeWidgetItem* item = newRowItem();
            ltvItemData data = r.data;
            QVariant recorded = r.recorded;
            TakeRow take = r.take;
            const auto facts = facts_.find(r.row);
            const bool read = facts != facts_.end();
            if (read) {
                data.Length = facts->second.length;
                data.Size = facts->second.size;
                recorded = facts->second.recorded;
                take.seconds = facts->second.partSeconds;
                if (data.Status == readingStatus()) data.Status = QStringLiteral("OK");
            } else {
                data.Status = readingStatus();
            }
            writeRow(item, -2, data);
            ltvTask_->addTopLevelItem(item);
            setExtras(item, {0, recorded, r.row, take});
            if (!read) startProbe(item, data.FileName, take.parts);
            at.insert(r.row, count() - 1);
        }
        order << at.value(r.row);
    }
    reorder(order);
}

int TaskList::firstSelected() const {
    for (int i = 0; i < count(); ++i) {
        if (ltvTask_->topLevelItem(i)->isSelected()) return i;
    }
    return -1;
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
        QList<int> rows;
        for (int i = 0; i < count(); ++i)
            if (ltvTask_->topLevelItem(i)->isSelected()) rows << i;
        moveRowsTo(rows, dropPlace(drag->position().toPoint()));
        // Reported as a copy: a move would make the view delete the dragged rows afterwards.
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
    const QTreeWidgetItem* item = ltvTask_->itemAt(pos);
    if (!item) return pos.y() < 0 ? 0 : count();
    const int row = ltvTask_->indexOfTopLevelItem(const_cast<QTreeWidgetItem*>(item));
    return pos.y() > ltvTask_->visualItemRect(item).center().y() ? row + 1 : row;
}

void TaskList::moveRowsTo(QList<int> rows, int before) {
    if (adding_) return;
    beginChange();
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
    beginChange();
    QList<int> order;
    for (int i = 0; i < count(); ++i) order << i;
    std::stable_sort(order.begin(), order.end(), [this](int a, int b) {
        return naturalNameLess(ltvTask_->topLevelItem(a)->text(0),
                               ltvTask_->topLevelItem(b)->text(0));
    });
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
        const QTreeWidgetItem* item = ltvTask_->topLevelItem(i);
        QDateTime t = item->data(0, kRecordedRole).toDateTime();
        if (!t.isValid()) t = QFileInfo(item->text(0)).lastModified();
        when << t;
    }
    std::stable_sort(order.begin(), order.end(), [&when](int a, int b) {
        // Files whose time is unknown (gone since they were added) go last.
        if (when[a].isValid() != when[b].isValid()) return when[a].isValid();
        return when[a] < when[b];
    });
    beginChange();
    reorder(order);
    endChange();
}

void TaskList::reorder(const QList<int>& order, int selectFrom, int selectTo) {
    // Like Move Up and Move Down, only the rows' texts move, and what they hold besides.
    QList<ltvItemData> records;
    QList<RowExtras> extras;
    for (int i : order) {
        ltvItemData record;
        ReadTaskRow(i, -2, record);
        records << record;
        extras << extrasOf(ltvTask_->topLevelItem(i));
    }
    ltvTask_->clearSelection();
    for (int i = 0; i < records.size(); ++i) {
        WriteTaskRow(i, -2, records[i]);
        setExtras(ltvTask_->topLevelItem(i), extras[i]);
        if (i >= selectFrom && i <= selectTo) ltvTask_->topLevelItem(i)->setSelected(true);
    }
    if (selectFrom >= 0 && selectFrom < count())
        ltvTask_->setCurrentItem(ltvTask_->topLevelItem(selectFrom), 0,
                                 QItemSelectionModel::NoUpdate);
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
    beginChange();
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

void TaskList::forgetProbes(const QList<QTreeWidgetItem*>& items) {
    // Rows leaving the list take their probes along: what has not started never runs, an answer
    // still to come is dropped, and their batches need not wait for them.
    QSet<quint64> work;
    QList<quint64> batches;
    for (QTreeWidgetItem* item : items) {
        const auto it = probes_.find(probeOf(item));
        if (it == probes_.end()) continue;
        work << it->second.work;
        batches << it->second.batch;
        --batches_[it->second.batch].outstanding;
        probes_.erase(it);
    }
    if (work.isEmpty()) return;
    for (const quint64 ticket : work) prober_->cancel(ticket);
    // The model is in the middle of removing rows: report and tell once it is done.
    QMetaObject::invokeMethod(
        this,
        [this, batches] {
            updateProbing();
            for (quint64 batch : batches) settleBatch(batch);
        },
        Qt::QueuedConnection);
}

void TaskList::countCaption(QTreeWidgetItem* item) {
    const QString caption = item->text(0);
    countedAs_.insert(item, caption);
    ++captionCounts_[caption];
}

void TaskList::uncountCaption(QTreeWidgetItem* item) {
    const auto it = countedAs_.find(item);
    if (it == countedAs_.end()) return;
    const auto c = captionCounts_.find(it.value());
    if (c != captionCounts_.end() && --c.value() <= 0) captionCounts_.erase(c);
    countedAs_.erase(it);
}

void TaskList::connectCaptionCounts() {
    QAbstractItemModel* model = ltvTask_->model();
    connect(model, &QAbstractItemModel::rowsInserted, this,
            [this](const QModelIndex& parent, int first, int last) {
                if (parent.isValid()) return;
                for (int i = first; i <= last; ++i) countCaption(ltvTask_->topLevelItem(i));
            });
    connect(model, &QAbstractItemModel::rowsAboutToBeRemoved, this,
            [this](const QModelIndex& parent, int first, int last) {
                if (parent.isValid()) return;
                QList<QTreeWidgetItem*> leaving;
                for (int i = first; i <= last; ++i) leaving << ltvTask_->topLevelItem(i);
                for (QTreeWidgetItem* item : leaving) uncountCaption(item);
                forgetProbes(leaving);
            });
    connect(model, &QAbstractItemModel::modelAboutToBeReset, this, [this] {
        captionCounts_.clear();
        countedAs_.clear();
        QList<QTreeWidgetItem*> leaving;
        for (int i = 0; i < count(); ++i) leaving << ltvTask_->topLevelItem(i);
        forgetProbes(leaving);
    });
    for (auto changed : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved})
        connect(model, changed, this, [this] { emit rowsChanged(); });
    connect(model, &QAbstractItemModel::modelReset, this, [this] { emit rowsChanged(); });
    connect(model, &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex& topLeft, const QModelIndex& bottomRight) {
                if (topLeft.parent().isValid() || topLeft.column() > 0) return;
                for (int i = topLeft.row(); i <= bottomRight.row(); ++i) {
                    QTreeWidgetItem* item = ltvTask_->topLevelItem(i);
                    if (!item) continue;
                    const auto it = countedAs_.constFind(item);
                    if (it != countedAs_.cend() && it.value() == item->text(0)) continue;
                    uncountCaption(item);
                    countCaption(item);
                }
            });
}

TaskList::Batch::Batch(TaskList& list) : list_(list) { list_.beginBatch(); }

TaskList::Batch::~Batch() {
    try {
        list_.endBatch();
    } catch (...) {
        // A destructor must not throw; the box seam does not either.
    }
}
