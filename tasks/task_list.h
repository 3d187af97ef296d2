#pragma once

#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <deque>
#include <functional>
#include <map>
#include <vector>

#include "media/take_finder.h"
#include "tasks/media_probe.h"
#include "tasks/task_model.h"

class QPoint;
class BackgroundWork;
class QTreeView;
class QUndoStack;
class QWidget;
struct MediaProbeResult;

// The record of one task-list row as texts, for callers that read or write a row by selector.
// The list keeps facts (TaskRow): lengths and times are numbers, and the texts here are made from
// them; a time text written is read as its seconds.
struct ltvItemData {
    QString FileName, Length, Size, Status, Title, Extra, Time1, Time2, Time3, Time4, Time5;
    double LengthSec = 0, Time1Sec = 0, Time2Sec = 0, Time3Sec = 0, Time4Sec = 0, Time5Sec = 0;
};

// The task list: the rows of the main window's list control `ltvTask` and the operations on them.
class TaskList : public QObject {
    Q_OBJECT
public:
    // Shows the rows in the control (four columns, report style, selection rules). `owner` owns
    // the boxes.
    TaskList(QTreeView* ltvTask, QWidget* owner, QStringList inputExtensions);

    QTreeView* view() const { return ltvTask_; }
    const TaskModel& model() const { return *model_; }
    int count() const;
    // The row's facts.
    const TaskRow& row(int index) const { return model_->row(index); }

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
    // finder, camera recordings split into parts come as one row per take. The folder is listed
    // and its takes found off the window's thread: the rows come when that is done, in name and
    // take order, and what is added meanwhile comes after them. Adding holds off the other
    // changes until then (isAdding).
    void AddTaskFolder(const QString& folder);
    // Finds the takes among files in name order; it reads the files (off the window's thread).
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
    bool canUndo() const;
    bool canRedo() const;
    void undo();
    void redo();
    const QUndoStack& undoStack() const { return *undoStack_; }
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
    // A probe that has not answered: the row it fills and the batch its failure belongs to.
    struct PendingProbe {
        quint64 row;
        quint64 batch;
        quint64 work;  // its ticket with the prober
        QString path;
    };
    // The probes and folders of one batch of adds, and the failures among them; reported when the
    // batch has ended and every one of them has answered or left with its row.
    struct ProbeBatch {
        int outstanding = 0;
        bool open = true;
        bool alone = false;  // one add outside any batch: its error is shown as it is
        std::map<quint64, QString> failures;  // by probe id, which is the order of adding
    };
    struct ProbeOutcome;
    // Adds waiting for a folder before them: each a folder still being read, or what is ready.
    struct PendingAdd {
        bool ready = false;
        quint64 batch = 0;
        std::vector<Take> takes;
        bool asTakes = false;  // a take of one part is still a take row
    };
    class ListStep;

    void ltvTaskResize(int newWidth);
    // `now`: even behind a folder still being read. `asTakes`: a take of one part is a take row.
    void addTakes(const std::vector<Take>& takes, quint64 batch, bool now = false,
                  bool asTakes = false);
    // Makes a pending add part of `batch` (a batch of its own when 0), of the change it joins and
    // of adding; flushPendingAdds lets go of all three. Returns the batch.
    quint64 holdBatch(quint64 batch);
    void moveSelected(int by);
    void addRow(const QString& path, const TakeRow& take, quint64 batch);
    void startProbe(int index, quint64 batch);
    void probeAnswered(quint64 id, quint64 row, const ProbeOutcome& outcome);
    // Where a folder's takes have arrived: adds what is ready, in order.
    void flushPendingAdds();
    QList<quint64> state() const;
    // Makes the list hold the rows of `target`, in its order.
    void restore(const QList<quint64>& target);
    // Around every change of the rows: the outermost pair records one undo step named `what`.
    void beginChange(const QString& what);
    void endChange();
    // Every row that leaves the list goes through here: its probe goes with it.
    void removeAt(int index);
    void clearRows();
    void forgetProbe(const TaskRow& row);
    void settleBatch(quint64 batch);
    void updateProbing();
    // moveRowsTo without making it a step.
    void moveBlock(QList<int> rows, int before);
    // The Status column widens to show `status` whole, from the list's spare room first and then
    // from the Input File column, down to that column's least width.
    void fitStatusColumn(const QString& status);
    void beginBatch();
    void endBatch();
    void setAdding(bool adding);
    // Puts the rows in the order of `order` (a permutation of the indices) and selects
    // `selectFrom`..`selectTo` (inclusive) in the new order.
    void reorder(const QList<int>& order, int selectFrom = -1, int selectTo = -2);
    void reorder(const QList<int>& order, const QList<int>& selected);
    QList<int> selectedRows() const;
    bool handleDrag(QEvent* event);

    QTreeView* ltvTask_;
    TaskModel* model_;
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
    BackgroundWork* folderReader_;
    std::deque<PendingAdd> pendingAdds_;
    bool flushing_ = false;
    Probe probe_ = probeMediaOnce;
    int rememberedWidth_ = 562;
    quint64 lastRow_ = 0;
    int changeDepth_ = 0;
    QString changeName_;
    QList<quint64> changeBefore_;
    QUndoStack* undoStack_;
    // Every row that has been listed, as it last stood: undo may bring it back.
    std::map<quint64, TaskRow> known_;
    QSet<quint64> unreadable_;  // rows whose file could not be read: they never come back
    TakeFinder takeFinder_;
};
