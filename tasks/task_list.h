#pragma once

#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>
#include <map>
#include <vector>

#include "media/take_finder.h"
#include "tasks/media_probe.h"

class QPoint;
class BackgroundWork;
struct MediaProbeResult;

class QTreeWidget;
class QTreeWidgetItem;
class QWidget;

// The record of one task-list row: eleven texts and six seconds values.
struct ltvItemData {
    QString FileName, Length, Size, Status, Title, Extra, Time1, Time2, Time3, Time4, Time5;
    double LengthSec = 0, Time1Sec = 0, Time2Sec = 0, Time3Sec = 0, Time4Sec = 0, Time5Sec = 0;
};

// What a take row holds besides its texts: a camera recording split into parts shows as one row,
// named after its first part, its length the parts' together. Empty parts: an ordinary row.
struct TakeRow {
    QStringList parts;
    bool byteStream = false;  // the parts are one stream cut anywhere: read as one
    QString refusal;          // why the take cannot be joined; empty when it can
    QList<double> seconds;    // each part's length, once read
    bool isTake() const { return !parts.isEmpty(); }
};

// The task list: the rows of the main window's list control `ltvTask` and the operations on them.
class TaskList : public QObject {
    Q_OBJECT
public:
    // Sets the control up (four columns, report style, selection rules). `owner` owns the boxes.
    TaskList(QTreeWidget* ltvTask, QWidget* owner, QStringList inputExtensions);

    QTreeWidget* view() const { return ltvTask_; }
    int count() const;

    // Selector -2 all, -1 FileName, 0..9 one sub-item; see the row record.
    void ReadTaskRow(int index, int selector, ltvItemData& data) const;
    void WriteTaskRow(int index, int selector, const ltvItemData& data);

    bool IsInputExt(const QString& path) const;
    // Appends the row at once with its name and the status "Reading..."; its length, frame size
    // and "OK" fill in when the probe, which runs on a thread of its own, answers. A file the
    // probe cannot read leaves the list then and is reported with its batch.
    void AddTaskFile(const QString& path);
    // What reads a row's length and frame size (on the probe's thread); the media probe unless
    // a higher layer gives one that knows more (the lengths of files whose timestamps jump).
    using Probe = std::function<MediaProbeResult(const QString&)>;
    void setProbe(Probe probe) { probe_ = std::move(probe); }
    // A camera take as one row: named after its first part, its tooltip naming every part, its
    // length the parts' together once they are read.
    void addTake(const TakeRow& take);
    // Adds the folder's videos, and those of a camera card's stream folder under it. With a take
    // finder, camera recordings split into parts come as one row per take.
    void AddTaskFolder(const QString& folder);
    // Finds the takes among files in name order; it reads the files, which the list does not.
    using TakeFinder = std::function<std::vector<Take>(const QStringList& files)>;
    void setTakeFinder(TakeFinder finder) { takeFinder_ = std::move(finder); }
    // The take a row shows; empty parts for an ordinary row.
    TakeRow takeRow(int index) const;
    int takeCount() const;

    // The names of the ordinary files directly in `folder` (no folders, no hidden files) whose
    // extension is accepted, sorted without regard to letter case.
    QStringList listFiles(const QString& folder) const;

    void moveUp();
    void moveDown();
    // Moves the rows (indices in any order) as one block, in their order, to the place before
    // row `before` (count() for the end); the block is selected afterwards.
    void moveRowsTo(QList<int> rows, int before);
    // The insertion place for a drop at `pos` in the list's viewport: before the row under it,
    // or after it when `pos` is in the row's lower half; count() below the last row.
    int dropPlace(const QPoint& pos) const;
    // Natural order of the file names (clip2 before clip10).
    void sortByName();
    // Oldest first: the media's own recording time where it has one, else the file's
    // modification time. Waits (does nothing) while rows are being read.
    void sortByDate();
    void removeSelected();
    void clear();
    // Lowest selected index, or -1.
    int firstSelected() const;

    // Every change of the rows or their order (adding, Remove, Clear, a move, a drag, a sort) is
    // a step that can be taken back and done again. The rows come back with what their probes
    // found, also when the probe answered after they left; a row that left before its probe
    // answered is read again. Both wait (do nothing) while a folder is being added.
    bool canUndo() const { return done_ > 0; }
    bool canRedo() const { return done_ < steps_.size(); }
    void undo();
    void redo();
    // How many steps are kept; the oldest go first.
    static constexpr int MaxUndoSteps = 100;

    // The column widths of a fresh list; also makes the current width the remembered one.
    void resetColumnWidths();
    int rememberedWidth() const { return rememberedWidth_; }

    // True while a folder is being added: the commands that change the list wait for it.
    bool isAdding() const { return adding_; }
    // True while some row still waits for its probe: its length and size are not known yet.
    bool isProbing() const { return !probes_.empty(); }
    // The status of a row whose probe has not answered yet.
    static QString readingStatus();

    // Collects the probe failures of one batch of adds (a dialog selection, a folder, a drop, the
    // command line) and reports them together once it has ended and all its probes have answered.
    class Batch {
    public:
        explicit Batch(TaskList& list);
        ~Batch();
        Batch(const Batch&) = delete;
        Batch& operator=(const Batch&) = delete;

    private:
        TaskList& list_;
    };

signals:
    // Every add attempt; the main window hides its getting-started panel.
    void addAttempted();
    void addingChanged(bool adding);
    void probingChanged(bool probing);
    // The rows, their order or what is known of them changed (not when only a status is written):
    // anything worked out from the rows is out of date.
    void rowsChanged();
    // Files or folders from outside dropped on the list.
    void filesDropped(const QStringList& paths);
    // What undo and redo can do has changed.
    void undoChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // A probe that has not answered: the row it fills (rows move by their texts, so the row's
    // item follows the probe's id) and the batch its failure belongs to.
    struct PendingProbe {
        QTreeWidgetItem* item;
        quint64 batch;
        quint64 work;  // its id in the work queue
        QString path;
    };
    // The probes of one batch of adds, and the failures among them; reported when the batch has
    // ended and every one of them has answered or left with its row.
    struct ProbeBatch {
        int outstanding = 0;
        bool open = true;
        bool alone = false;  // one add outside any batch: its error is shown as it is
        std::map<quint64, QString> failures;  // by probe id, which is the order of adding
    };
    struct ProbeOutcome;
    // What a row holds besides its texts; it moves with them.
    struct RowExtras {
        quint64 probe = 0;
        QVariant recorded;
        quint64 row = 0;  // who the row is, for undo: its texts may be those of a copy
        TakeRow take;
    };
    // A row as it stood, for undo.
    struct RowState {
        quint64 row;
        ltvItemData data;
        QVariant recorded;
        TakeRow take;
    };
    using ListState = QList<RowState>;
    struct UndoStep {
        ListState before, after;
    };
    // What a probe found, kept for rows that may come back.
    struct RowFacts {
        QString length, size;
        QVariant recorded;
        QList<double> partSeconds;
    };

    void ltvTaskResize(int newWidth);
    void addRow(const QString& path, const TakeRow& take);
    void startProbe(QTreeWidgetItem* item, const QString& path, const QStringList& parts = {});
    void probeAnswered(quint64 id, quint64 row, const ProbeOutcome& outcome);
    ListState state() const;
    // Makes the list hold the rows of `target`, in its order.
    void restore(const ListState& target);
    // Around every change of the rows: the outermost pair records one undo step.
    void beginChange();
    void endChange();
    void forgetProbes(const QList<QTreeWidgetItem*>& items);
    void settleBatch(quint64 batch);
    void updateProbing();
    quint64 probeOf(const QTreeWidgetItem* item) const;
    RowExtras extrasOf(const QTreeWidgetItem* item) const;
    void setExtras(QTreeWidgetItem* item, const RowExtras& extras);
    void swapRows(int a, int b);
    // moveRowsTo without making it a step.
    void moveBlock(QList<int> rows, int before);
    void writeRow(QTreeWidgetItem* item, int selector, const ltvItemData& data);
    // The Status column widens to show `status` whole, from the list's spare room first and then
    // from the Input File column, down to that column's least width.
    void fitStatusColumn(const QString& status);
    void beginBatch();
    void endBatch();
    void setAdding(bool adding);
    // Puts the rows in the order of `order` (a permutation of the indices) and selects
    // `selectFrom`..`selectTo` (inclusive) in the new order.
    void reorder(const QList<int>& order, int selectFrom = -1, int selectTo = -2);
    bool handleDrag(QEvent* event);

    // Counts of the listed captions, so the "already listed" check costs one look-up. Each row
    // keeps the caption it is counted under, and the model's signals keep the counts in step
    // with every change of the rows, whoever makes it.
    void countCaption(QTreeWidgetItem* item);
    void uncountCaption(QTreeWidgetItem* item);
    void connectCaptionCounts();

    QTreeWidget* ltvTask_;
    QWidget* owner_;
    QStringList inputExtensions_;
    bool adding_ = false;
    int addingDepth_ = 0;
    int batchDepth_ = 0;
    quint64 openBatch_ = 0;  // the batch the adds now join; 0 outside any
    quint64 lastBatch_ = 0;
    std::map<quint64, ProbeBatch> batches_;
    std::map<quint64, PendingProbe> probes_;
    quint64 lastProbe_ = 0;
    bool probing_ = false;
    BackgroundWork* prober_;
    Probe probe_ = probeMediaOnce;
    int rememberedWidth_ = 562;
    QHash<QString, int> captionCounts_;
    quint64 lastRow_ = 0;
    int changeDepth_ = 0;
    ListState changeBefore_;
    QList<UndoStep> steps_;
    qsizetype done_ = 0;  // the steps in effect; those after it can be redone
    std::map<quint64, RowFacts> facts_;
    QSet<quint64> unreadable_;  // rows whose file could not be read: they never come back
    QHash<QTreeWidgetItem*, QString> countedAs_;
    TakeFinder takeFinder_;
};
