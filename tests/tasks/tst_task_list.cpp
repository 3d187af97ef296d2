/*
 * Drives a TaskList on a QTreeView through the calls a window makes: adding files, folders and
 * takes, reading and writing rows by field selector, moving, sorting, removing, undo and redo,
 * drag and drop, and column resizing. init gives each test function a fresh RecordingSeams, owner
 * widget, view and list, so boxes are recorded and answered from queues instead of shown. Probes
 * answer later through the event loop: helpers wait with QTRY until isProbing is false, and
 * several tests act first to check that the answers still reach the right rows. Most clips are
 * copies of one 1-second 160x120 clip made in initTestCase.
 */
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QMimeData>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeView>
#include <QUndoStack>
#include <QtTest>
#include <memory>

#include "platform/error_handler.h"
#include "tasks/input_files.h"
#include "tasks/media_probe.h"
#include "tasks/task_list.h"
#include "tests/support/recording_seams.h"
#include "tests/support/test_clips.h"

namespace {
// Read once and given to every TaskList the tests build.
const QStringList kInputExtensions = InputExtensions();
// The exact question text that the list asks before adding a path it already holds.
const QString kAlreadyListed = QStringLiteral(
    "This file has been added to the Task List already. Are you sure to add it again?");
}  // namespace

class TestTaskList : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void controlSetUp();
    void addTaskFileFillsTheRow();
    void readTaskRowSelectors_data();
    void readTaskRowSelectors();
    void writeTaskRowSelectors_data();
    void writeTaskRowSelectors();
    void alreadyListed_data();
    void alreadyListed();
    void duplicateCheckFollowsRowChanges();
    void isInputExt_data();
    void isInputExt();
    void folderListing();
    void nameOrder_data();
    void nameOrder();
    void addTaskFolderAddsInOrderAndHoldsOffChanges();
    void folderIsReadOffTheWindowsThread();
    void closedWhileAFolderIsRead();
    void lengthsStayNumbers();
    void move_data();
    void move();
    void movedRowsCarryHiddenTexts();
    void takeRowKeepsItsPartsThroughChanges();
    void moveRowsTo_data();
    void moveRowsTo();
    void dropPlaces();
    void filesDroppedFromOutside();
    void sortByName();
    void sortByDate();
    void removeSelected_data();
    void removeSelected();
    void probeFailureAlone_data();
    void probeFailureAlone();
    void probeFailuresInABatch();
    void eachActionIsOneStep_data();
    void eachActionIsOneStep();
    void answersFollowTheirRows_data();
    void answersFollowTheirRows();
    void closedWhileRowsAreRead();
    void resizeRule_data();
    void resizeRule();

private:
    // Copies of one real clip under the given names, then added in that order.
    QString clip(const QString& name);
    void addRows(const QStringList& names);
    QStringList captions() const;
    QList<int> selectedRows() const;
    void select(const QList<int>& rows);
    // What the view shows in a cell, and its tooltip.
    QString cell(int row, int column, int role = Qt::DisplayRole) const;
    QModelIndex at(int row) const;

    QTemporaryDir dir_;
    // Path of the one real clip that clip() copies.
    QString base_;
    // Made afresh in init. cleanup destroys it after owner_, so the recorders outlive the widgets
    // that call them.
    std::unique_ptr<RecordingSeams> seams_;
    std::unique_ptr<QWidget> owner_;
    // Child of owner_, so it goes when owner_ is reset.
    QTreeView* view_ = nullptr;
    TaskList* list_ = nullptr;
};

void TestTaskList::initTestCase() {
    QVERIFY(dir_.isValid());
    base_ = dir_.filePath("base.avi");
    QVERIFY(TestClips::makeClip(base_, 1.0, 160, 120));
    // The application name becomes the caption of the general error box, which probeFailureAlone
    // checks.
    QCoreApplication::setApplicationName(QStringLiteral("Joiner Test"));
}

void TestTaskList::init() {
    seams_ = std::make_unique<RecordingSeams>();
    owner_ = std::make_unique<QWidget>();
    view_ = new QTreeView(owner_.get());
    view_->setObjectName("ltvTask");
    // Each test starts with an empty list on a fresh view, with fresh recorders already installed.
    list_ = new TaskList(view_, owner_.get(), kInputExtensions);
}

void TestTaskList::cleanup() {
    owner_.reset();
    seams_.reset();
}

// Copies base_ to clips/name only the first time, so repeated calls with one name give the same
// path, which the already-listed checks need. Names with folders, such as a/clip1.avi, get their
// folders made first.
QString TestTaskList::clip(const QString& name) {
    const QString path = dir_.filePath("clips/" + name);
    QDir().mkpath(QFileInfo(path).absolutePath());
    if (!QFile::exists(path)) QFile::copy(base_, path);
    return path;
}

// Every add must make its row at once; the wait then lets all the probes fill their rows in.
void TestTaskList::addRows(const QStringList& names) {
    for (const QString& n : names) list_->AddTaskFile(clip(n));
    QCOMPARE(list_->count(), names.size());
    QTRY_VERIFY(!list_->isProbing());
}

// File names of column 0 in row order; many tests compare the first letters of these.
QStringList TestTaskList::captions() const {
    QStringList out;
    for (int i = 0; i < list_->count(); ++i) out << QFileInfo(cell(i, 0)).fileName();
    return out;
}

QList<int> TestTaskList::selectedRows() const {
    QList<int> out;
    for (int i = 0; i < list_->count(); ++i) {
        if (view_->selectionModel()->isRowSelected(i)) out << i;
    }
    return out;
}

// Selects whole rows after clearing the selection; the current index stays where it was.
void TestTaskList::select(const QList<int>& rows) {
    view_->clearSelection();
    for (int r : rows)
        view_->selectionModel()->select(at(r),
                                        QItemSelectionModel::Select | QItemSelectionModel::Rows);
}

// Column 0 holds the file path.
QModelIndex TestTaskList::at(int row) const { return view_->model()->index(row, 0); }

QString TestTaskList::cell(int row, int column, int role) const {
    return view_->model()->index(row, column).data(role).toString();
}

void TestTaskList::controlSetUp() {
    QCOMPARE(view_->model()->columnCount(), 4);
    QStringList headers;
    for (int c = 0; c < 4; ++c) headers << view_->model()->headerData(c, Qt::Horizontal).toString();
    QCOMPARE(headers, (QStringList{"Input File", "Length", "Size", "Status"}));
    // The four default column widths, which resizeRule also starts from.
    QCOMPARE((QList<int>{view_->columnWidth(0), view_->columnWidth(1), view_->columnWidth(2),
                         view_->columnWidth(3)}),
             (QList<int>{350, 90, 80, 150}));
    QVERIFY(!view_->rootIsDecorated());
    QCOMPARE(view_->selectionMode(), QAbstractItemView::ExtendedSelection);
    QCOMPARE(view_->selectionBehavior(), QAbstractItemView::SelectRows);
    QCOMPARE(view_->editTriggers(), QAbstractItemView::NoEditTriggers);
    QVERIFY(!view_->isSortingEnabled());
    QVERIFY(!view_->header()->sectionsMovable());
    // Only the colour triple in the header's style sheet is checked.
    QVERIFY(view_->header()->styleSheet().contains("243, 243, 243"));
    // Before any resize the remembered width is 562; resizeRule resets it to the view's actual
    // width.
    QCOMPARE(list_->rememberedWidth(), 562);
}

void TestTaskList::addTaskFileFillsTheRow() {
    // addAttempted fires once per AddTaskFile call, so two calls give two signals.
    QSignalSpy attempts(list_, &TaskList::addAttempted);
    addRows({"first.avi"});
    const QString path = clip("My Clip.v2.avi");
    // Row 0 is focused and nothing is selected, so the test can show that adding leaves both as
    // they are.
    view_->setCurrentIndex(at(0));
    view_->clearSelection();
    // Watched only from here, so its two signals are this probe's start and end.
    QSignalSpy probing(list_, &TaskList::probingChanged);
    list_->AddTaskFile(path);
    QCOMPARE(attempts.count(), 2);
    QCOMPARE(list_->count(), 2);
    // The row is there at once with its name; what the probe finds fills in when it answers.
    QVERIFY(list_->isProbing());
    ltvItemData d;
    // Selector -2 reads every field. Before the probe answers, only the path, the reading status
    // and the title are set; the title drops only the last extension, so "My Clip.v2.avi" gives
    // "My Clip.v2".
    list_->ReadTaskRow(1, -2, d);
    QCOMPARE((QStringList{d.FileName, d.Length, d.Size, d.Status, d.Title}),
             (QStringList{path, "", "", TaskList::readingStatus(), "My Clip.v2"}));
    QTRY_VERIFY(!list_->isProbing());
    QCOMPARE(probing.count(), 2);

    d = ltvItemData();
    list_->ReadTaskRow(1, -2, d);
    QCOMPARE(d.FileName, path);
    QCOMPARE(d.Length, QStringLiteral("00:00:01"));
    // The length as the probe read it, not as its text says it.
    QCOMPARE(d.LengthSec, ProbeMedia(path).durationSec);
    QCOMPARE(d.Size, QStringLiteral("160x120"));
    QCOMPARE(d.Status, QStringLiteral("OK"));
    QCOMPARE(d.Title, QStringLiteral("My Clip.v2"));
    // Adding leaves Extra and the times unset, and an unset time reads as -1 seconds.
    QVERIFY(d.Extra.isEmpty() && d.Time1.isEmpty() && d.Time5.isEmpty());
    QCOMPARE(d.Time1Sec, -1.0);
    QCOMPARE(d.Time5Sec, -1.0);
    // Shown columns.
    QCOMPARE((QStringList{cell(1, 0), cell(1, 1), cell(1, 2), cell(1, 3)}),
             (QStringList{path, "00:00:01", "160x120", "OK"}));
    QVERIFY(!(view_->model()->flags(at(1)) & Qt::ItemIsEditable));
    // The new row is neither selected nor focused.
    QVERIFY(selectedRows().isEmpty());
    QCOMPARE(view_->currentIndex().row(), 0);
    QVERIFY(seams_->messages.shown.isEmpty());
}

namespace {
// A record whose every field differs from rowRecord(). The row keeps lengths and times as
// seconds, so those are time texts.
ltvItemData sentinel() {
    ltvItemData d;
    d.FileName = d.Size = d.Status = d.Title = d.Extra = "old";
    d.Length = d.Time1 = d.Time2 = d.Time3 = d.Time4 = d.Time5 = "00:00:42";
    d.LengthSec = d.Time1Sec = d.Time2Sec = d.Time3Sec = d.Time4Sec = d.Time5Sec = 42;
    return d;
}

ltvItemData rowRecord() {
    ltvItemData d;
    d.FileName = "/v/a.avi";
    d.Length = "00:01:00";
    d.Size = "640x480";
    d.Status = "Joining";
    d.Title = "a";
    d.Extra = "x";
    d.Time1 = "00:00:01";
    d.Time2 = "00:00:02";
    d.Time3 = "00:00:03";
    d.Time4 = "00:00:04";
    d.Time5 = "00:00:05.5";
    return d;
}

// Texts in record order: FileName, Length, Size, Status, Title, Extra, Time1..Time5.
QStringList texts(const ltvItemData& d) {
    return {d.FileName, d.Length, d.Size,  d.Status, d.Title, d.Extra,
            d.Time1,    d.Time2,  d.Time3, d.Time4,  d.Time5};
}
// Seconds in record order: LengthSec, then Time1Sec to Time5Sec.
QList<double> seconds(const ltvItemData& d) {
    return {d.LengthSec, d.Time1Sec, d.Time2Sec, d.Time3Sec, d.Time4Sec, d.Time5Sec};
}
}  // namespace

// Selector -2 reads everything and -1 reads only FileName. Selectors 0 to 9 read one field each,
// so selector n reads texts index n + 1; Length and the times also fill their seconds. Values
// outside -2 to 9 read nothing.
void TestTaskList::readTaskRowSelectors_data() {
    QTest::addColumn<int>("selector");
    QTest::addColumn<QList<int>>("textsSet");    // indexes into texts()
    QTest::addColumn<QList<int>>("secondsSet");  // indexes into seconds()
    QTest::newRow("-2 all") << -2 << QList<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}
                            << QList<int>{0, 1, 2, 3, 4, 5};
    QTest::newRow("-1 FileName") << -1 << QList<int>{0} << QList<int>{};
    QTest::newRow("0 Length") << 0 << QList<int>{1} << QList<int>{0};
    QTest::newRow("1 Size") << 1 << QList<int>{2} << QList<int>{};
    QTest::newRow("2 Status") << 2 << QList<int>{3} << QList<int>{};
    QTest::newRow("3 Title") << 3 << QList<int>{4} << QList<int>{};
    QTest::newRow("4 Extra") << 4 << QList<int>{5} << QList<int>{};
    QTest::newRow("5 Time1") << 5 << QList<int>{6} << QList<int>{1};
    QTest::newRow("9 Time5") << 9 << QList<int>{10} << QList<int>{5};
    QTest::newRow("10 nothing") << 10 << QList<int>{} << QList<int>{};
    QTest::newRow("-3 nothing") << -3 << QList<int>{} << QList<int>{};
}

void TestTaskList::readTaskRowSelectors() {
    QFETCH(int, selector);
    QFETCH(QList<int>, textsSet);
    QFETCH(QList<int>, secondsSet);
    addRows({"r.avi"});
    // Every field is written first, so each has a known value to read back.
    list_->WriteTaskRow(0, -2, rowRecord());

    // Reading into a sentinel shows which fields the selector touches: the others keep "old",
    // "00:00:42" or 42.
    ltvItemData d = sentinel();
    list_->ReadTaskRow(0, selector, d);
    const QStringList want = texts(rowRecord());
    const QStringList old = texts(sentinel());
    const QStringList got = texts(d);
    for (int i = 0; i < want.size(); ++i) QCOMPARE(got[i], textsSet.contains(i) ? want[i] : old[i]);
    // The seconds derived from rowRecord's texts.
    const QList<double> wantSec{60, 1, 2, 3, 4, 5.5};
    const QList<double> gotSec = seconds(d);
    for (int i = 0; i < wantSec.size(); ++i)
        QCOMPARE(gotSec[i], secondsSet.contains(i) ? wantSec[i] : 42.0);
}

// Same selector numbering as for reading; selector 10 writes nothing.
void TestTaskList::writeTaskRowSelectors_data() {
    QTest::addColumn<int>("selector");
    QTest::addColumn<QList<int>>("textsSet");
    QTest::newRow("-2 all") << -2 << QList<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    QTest::newRow("-1 caption") << -1 << QList<int>{0};
    QTest::newRow("0") << 0 << QList<int>{1};
    QTest::newRow("2 status") << 2 << QList<int>{3};
    QTest::newRow("3 hidden") << 3 << QList<int>{4};
    QTest::newRow("9 hidden") << 9 << QList<int>{10};
    QTest::newRow("10 nothing") << 10 << QList<int>{};
}

void TestTaskList::writeTaskRowSelectors() {
    QFETCH(int, selector);
    QFETCH(QList<int>, textsSet);
    addRows({"w.avi"});
    // The sentinel goes in first, so each field has a value that the second write must replace or
    // leave alone.
    list_->WriteTaskRow(0, -2, sentinel());
    list_->WriteTaskRow(0, selector, rowRecord());

    ltvItemData d;
    list_->ReadTaskRow(0, -2, d);
    const QStringList want = texts(rowRecord());
    const QStringList old = texts(sentinel());
    const QStringList got = texts(d);
    for (int i = 0; i < want.size(); ++i) QCOMPARE(got[i], textsSet.contains(i) ? want[i] : old[i]);
    // Rows out of range are left alone rather than crashing.
    list_->WriteTaskRow(5, -2, rowRecord());
    list_->WriteTaskRow(-1, -2, rowRecord());
    QCOMPARE(list_->count(), 1);
}

// Columns: how often a.avi is already listed, the name added, the queued answer, the questions
// expected and the rows gained. "A.AVI" is a separate file in the temporary folder and is not
// asked about, so the comparison is exact in letter case.
void TestTaskList::alreadyListed_data() {
    QTest::addColumn<int>("timesListed");  // how often a.avi is listed already
    QTest::addColumn<QString>("added");
    QTest::addColumn<int>("answer");  // QMessageBox::StandardButton
    QTest::addColumn<int>("questions");
    QTest::addColumn<int>("rowsAdded");
    QTest::newRow("same path, No") << 1 << "a.avi" << int(QMessageBox::No) << 1 << 0;
    QTest::newRow("same path, Yes") << 1 << "a.avi" << int(QMessageBox::Yes) << 1 << 1;
    QTest::newRow("letter case differs") << 1 << "A.AVI" << int(QMessageBox::No) << 0 << 1;
    QTest::newRow("listed twice, asked once") << 2 << "a.avi" << int(QMessageBox::Yes) << 1 << 1;
}

void TestTaskList::alreadyListed() {
    QFETCH(int, timesListed);
    QFETCH(QString, added);
    QFETCH(int, answer);
    QFETCH(int, questions);
    QFETCH(int, rowsAdded);
    for (int i = 0; i < timesListed; ++i) list_->AddTaskFile(clip("a.avi"));  // unanswered: Yes
    QCOMPARE(list_->count(), timesListed);
    // When a.avi is listed twice, the second set-up add already asked; that question is dropped so
    // only the next add's question counts.
    seams_->messages.shown.clear();

    seams_->messages.answers.enqueue(QMessageBox::StandardButton(answer));
    list_->AddTaskFile(clip(added));
    QCOMPARE(seams_->messages.shown.size(), questions);
    QCOMPARE(list_->count(), timesListed + rowsAdded);
    if (questions) {
        const RecordedMessage& m = seams_->messages.shown.first();
        // The box is owned by the window that was given to the list.
        QCOMPARE(m.owner.data(), owner_.get());
        QCOMPARE(m.icon, QMessageBox::Question);
        QCOMPARE(m.caption, QStringLiteral("Already Listed"));
        QCOMPARE(m.text, kAlreadyListed);
        QCOMPARE(m.buttons, QMessageBox::Yes | QMessageBox::No);
    }
}

void TestTaskList::duplicateCheckFollowsRowChanges() {
    // The look-up behind the question must follow every way rows change.
    const QString a = clip("a.avi"), b = clip("b.avi"), c = clip("c.avi");
    // Returns whether adding path asks the question. No is queued, so an asked add leaves the list
    // unchanged, while an unasked add is undone by removing the new last row. The unused answer is
    // cleared so it cannot answer a later question.
    const auto asks = [&](const QString& path) {
        seams_->messages.shown.clear();
        seams_->messages.answers.enqueue(QMessageBox::No);
        const int before = list_->count();
        list_->AddTaskFile(path);
        if (seams_->messages.shown.isEmpty()) {
            // Not asked: the file was added; take it away again for the next check.
            select({before});
            list_->removeSelected();
            seams_->messages.answers.clear();
            return false;
        }
        return true;
    };
    list_->AddTaskFile(a);
    list_->AddTaskFile(b);
    // With a and b listed, both are asked about and c is not; the clean removal of c also proves
    // asks() leaves two rows.
    QVERIFY(asks(a) && asks(b) && !asks(c));

    select({0});
    list_->moveDown();  // b, a
    QVERIFY(asks(a) && asks(b));

    ltvItemData d;
    d.FileName = c;
    list_->WriteTaskRow(0, -1, d);  // b renamed to c
    // The look-up must now know c at row 0 and have forgotten b.
    QVERIFY(!asks(b) && asks(c));

    select({1});
    list_->removeSelected();  // a gone
    QVERIFY(!asks(a) && asks(c));

    // After clear the look-up is empty, so c is added without a question and asks() removes it
    // again, leaving no rows.
    list_->clear();
    QVERIFY(!asks(c));
    QCOMPARE(list_->count(), 0);
}

// Only the text after the file name's last dot counts, in any letter case. A dot in a folder name,
// or a dot with nothing after it, gives no accepted extension.
void TestTaskList::isInputExt_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("lower") << "/v/a.avi" << true;
    QTest::newRow("upper") << "/v/B.AVI" << true;
    QTest::newRow("mixed mpeg") << "/v/c.MpEg" << true;
    QTest::newRow("last dot counts") << "/v/a.avi.txt" << false;
    QTest::newRow("not accepted") << "/v/d.mp3" << false;
    QTest::newRow("matroska") << "/v/d.MKV" << true;
    QTest::newRow("webm") << "/v/d.webm" << true;
    QTest::newRow("m4v") << "/v/d.M4v" << true;
    QTest::newRow("camera mts") << "/v/00001.MTS" << true;
    QTest::newRow("m2ts") << "/v/00001.m2ts" << true;
    QTest::newRow("ts") << "/v/rec.TS" << true;
    QTest::newRow("3gp") << "/v/phone.3GP" << true;
    QTest::newRow("flv") << "/v/d.flv" << true;
    QTest::newRow("ogv") << "/v/d.Ogv" << true;
    QTest::newRow("ts is not a prefix") << "/v/d.tsv" << false;
    QTest::newRow("no dot") << "/v/avi" << false;
    QTest::newRow("dot in folder only") << "/v.avi/file" << false;
    QTest::newRow("dot alone") << "/v/a." << false;
}

void TestTaskList::isInputExt() {
    QFETCH(QString, path);
    QFETCH(bool, accepted);
    QCOMPARE(list_->IsInputExt(path), accepted);
}

void TestTaskList::folderListing() {
    const QString folder = dir_.filePath("listing");
    // A folder named sub.avi must not be listed as a file.
    QVERIFY(QDir().mkpath(folder + "/sub.avi"));
    QVERIFY(QDir().mkpath(folder + "/sub"));
    for (const char* n : {"B.AVI", "a.mpg", "c.txt", "d.flv", ".hidden.avi", "C.Mp4", "sub/x.avi",
                          "e.Vob", "A.mov", "f.MKV", "g.mp3", "h.m2ts"}) {
        QFile f(folder + "/" + QLatin1String(n));
        QVERIFY(f.open(QIODevice::WriteOnly));
    }
    // Only accepted files directly in the folder are listed, ordered without regard to letter
    // case. Subfolders, the dot-file .hidden.avi, and the .txt and .mp3 files are left out.
    QCOMPARE(list_->listFiles(folder), (QStringList{"A.mov", "a.mpg", "B.AVI", "C.Mp4", "d.flv",
                                                    "e.Vob", "f.MKV", "h.m2ts"}));
    // A trailing slash makes no difference.
    QCOMPARE(list_->listFiles(folder + "/"), list_->listFiles(folder));
    // A camera's folder: its parts take by take, its proxies and thumbnails not at all.
    const QString card = dir_.filePath("listing/100GOPRO");
    QVERIFY(QDir().mkpath(card));
    for (const char* n : {"GX010042.MP4", "GX010043.MP4", "GX020042.MP4", "GL010042.LRV",
                          "GX010042.THM", "GX020043.MP4", "GX030042.MP4"}) {
        QFile f(card + "/" + QLatin1String(n));
        QVERIFY(f.open(QIODevice::WriteOnly));
    }
    // The LRV and THM files are left out. The three files ending 0042 come together before the two
    // ending 0043.
    QCOMPARE(list_->listFiles(card), (QStringList{"GX010042.MP4", "GX020042.MP4", "GX030042.MP4",
                                                  "GX010043.MP4", "GX020043.MP4"}));
    // A missing folder and an empty path both give an empty list.
    QVERIFY(list_->listFiles(dir_.filePath("no such folder")).isEmpty());
    QVERIFY(list_->listFiles(QString()).isEmpty());
}

// Digit runs compare by value, so p9 comes before p010 and p0011. Letters ignore case. The file
// name decides before the folder, and a name that is a prefix of another comes first.
void TestTaskList::nameOrder_data() {
    QTest::addColumn<QStringList>("paths");
    QTest::addColumn<QStringList>("ordered");
    QTest::newRow("numbers by value")
        << QStringList{"/v/clip10.avi", "/v/clip2.avi", "/v/clip1.avi"}
        << QStringList{"/v/clip1.avi", "/v/clip2.avi", "/v/clip10.avi"};
    QTest::newRow("letter case ignored") << QStringList{"/v/b.avi", "/v/C.avi", "/v/A.avi"}
                                         << QStringList{"/v/A.avi", "/v/b.avi", "/v/C.avi"};
    QTest::newRow("leading zeros") << QStringList{"/v/p010.avi", "/v/p9.avi", "/v/p0011.avi"}
                                   << QStringList{"/v/p9.avi", "/v/p010.avi", "/v/p0011.avi"};
    QTest::newRow("several numbers") << QStringList{"/v/s2e10.mp4", "/v/s2e9.mp4", "/v/s10e1.mp4"}
                                     << QStringList{"/v/s2e9.mp4", "/v/s2e10.mp4", "/v/s10e1.mp4"};
    QTest::newRow("file name before folder")
        << QStringList{"/a/z.avi", "/z/a.avi"} << QStringList{"/z/a.avi", "/a/z.avi"};
    QTest::newRow("same name: folders decide")
        << QStringList{"/v10/a.avi", "/v2/a.avi"} << QStringList{"/v2/a.avi", "/v10/a.avi"};
    QTest::newRow("prefix first") << QStringList{"/v/clip.avi", "/v/clip 1.avi", "/v/clip"}
                                  << QStringList{"/v/clip", "/v/clip 1.avi", "/v/clip.avi"};
    QTest::newRow("camera chapters take by take")
        << QStringList{"/c/GX010042.MP4", "/c/GX010043.MP4", "/c/GX020042.MP4", "/c/GX020043.MP4",
                       "/c/GX030042.MP4"}
        << QStringList{"/c/GX010042.MP4", "/c/GX020042.MP4", "/c/GX030042.MP4", "/c/GX010043.MP4",
                       "/c/GX020043.MP4"};
    QTest::newRow("old camera chapters take by take")
        << QStringList{"/c/GOPR0042.MP4", "/c/GOPR0043.MP4", "/c/GP010042.MP4", "/c/GP010043.MP4"}
        << QStringList{"/c/GOPR0042.MP4", "/c/GP010042.MP4", "/c/GOPR0043.MP4", "/c/GP010043.MP4"};
}

// Each list is also sorted reversed, so the result cannot depend on the input order.
void TestTaskList::nameOrder() {
    QFETCH(QStringList, paths);
    QFETCH(QStringList, ordered);
    QCOMPARE(inNameOrder(paths), ordered);
    std::reverse(paths.begin(), paths.end());
    QCOMPARE(inNameOrder(paths), ordered);
}

void TestTaskList::addTaskFolderAddsInOrderAndHoldsOffChanges() {
    const QString folder = dir_.filePath("clips/folder");
    QDir().mkpath(folder + "/sub");
    // sub/z.avi lies in a subfolder and c.txt has the wrong extension, so neither is expected.
    for (const char* n : {"B.AVI", "a.mpg", "sub/z.avi"})
        QVERIFY(QFile::copy(base_, folder + "/" + QLatin1String(n)));
    QFile(folder + "/c.txt").open(QIODevice::WriteOnly);

    QSignalSpy adding(list_, &TaskList::addingChanged);
    QList<bool> addingDuringAdds;
    // Runs inside each add. The clear, remove and move calls made here must be refused while
    // adding, or the two expected rows would not survive in order.
    connect(list_, &TaskList::addAttempted, this, [&] {
        addingDuringAdds << list_->isAdding();
        // Commands that change the list wait until the folder is done.
        if (list_->count() > 0) select({0});
        list_->clear();
        list_->removeSelected();
        list_->moveDown();
    });
    list_->AddTaskFolder(folder);
    // The folder is read off the window's thread: adding holds off the other commands from now
    // until its rows are in.
    QVERIFY(list_->isAdding());
    QCOMPARE(adding.count(), 1);
    QTRY_VERIFY(!list_->isAdding());
    QCOMPARE(captions(), (QStringList{"a.mpg", "B.AVI"}));
    QCOMPARE(cell(0, 0), folder + "/a.mpg");
    QCOMPARE(addingDuringAdds, (QList<bool>{true, true}));
    QCOMPARE(adding.count(), 2);
    QCOMPARE(adding.at(0).at(0).toBool(), true);
    QCOMPARE(adding.at(1).at(0).toBool(), false);
    QVERIFY(seams_->messages.shown.isEmpty());
    // The folder's rows are one step.
    QCOMPARE(list_->undoStack().count(), 1);

    // A folder without matching files adds nothing.
    list_->AddTaskFolder(folder + "/c.txt");
    list_->AddTaskFolder(dir_.filePath("missing"));
    // Neither call adds a row or an undo step.
    QTRY_VERIFY(!list_->isAdding());
    QCOMPARE(list_->count(), 2);
    QCOMPARE(list_->undoStack().count(), 1);
}

namespace {
// A take finder that waits, on the thread that reads the folder, until the test lets it go.
struct HeldFinder {
    // entered is released once the finder starts, so the test knows the reading thread is inside
    // it; gate holds the finder there until the test releases it.
    std::shared_ptr<QSemaphore> entered = std::make_shared<QSemaphore>();
    std::shared_ptr<QSemaphore> gate = std::make_shared<QSemaphore>();
    std::vector<Take> takes;

    TaskList::TakeFinder finder() const {
        // Captures copies of the shared pointers and the takes, so the finder does not depend on
        // the HeldFinder object itself.
        return [entered = entered, gate = gate, takes = takes](const QStringList&) {
            entered->release();
            gate->acquire();
            return takes;
        };
    }
};
}  // namespace

void TestTaskList::folderIsReadOffTheWindowsThread() {
    const QString folder = dir_.filePath("clips/card");
    QVERIFY(QDir().mkpath(folder));
    for (const char* n : {"GX010001.MP4", "GX020001.MP4", "GX010002.MP4", "a.avi"})
        QVERIFY(QFile::copy(base_, folder + "/" + QLatin1String(n)));
    const auto path = [&](const char* n) {
        return (folder + "/" + QLatin1String(n)).toStdString();
    };
    HeldFinder held;
    // Three takes: one of two parts and two of one part each. The rows follow this list, not the
    // folder's contents.
    held.takes = {Take{{path("GX010001.MP4"), path("GX020001.MP4")}, false, {}},
                  Take{{path("GX010002.MP4")}, false, {}}, Take{{path("a.avi")}, false, {}}};
    list_->setTakeFinder(held.finder());

    list_->AddTaskFolder(folder);
    // Waits up to 30 seconds for the reading thread to enter the finder.
    QVERIFY(held.entered->tryAcquire(1, 30000));
    // While the camera files are read the window's thread goes on: its timers fire, and a file
    // added meanwhile waits to come after the folder's rows.
    int ticks = 0;
    QTimer tick;
    connect(&tick, &QTimer::timeout, this, [&ticks] { ++ticks; });
    // A 1 ms timer reaching three ticks shows that the event loop runs while the finder is
    // blocked.
    tick.start(1);
    QTRY_VERIFY(ticks >= 3);
    QVERIFY(list_->isAdding());
    QCOMPARE(list_->count(), 0);
    list_->AddTaskFile(clip("later.avi"));
    TakeRow laterTake;
    laterTake.parts = QStringList{clip("GX010009.MP4")};
    list_->addTake(laterTake);
    // Neither the file nor the take is a row yet; both wait behind the folder.
    QCOMPARE(list_->count(), 0);

    held.gate->release();
    QTRY_VERIFY(!list_->isAdding());
    // The rows come in the finder's order: take by take, part by part; then what waited.
    const QStringList rows{"GX010001.MP4", "GX010002.MP4", "a.avi", "later.avi", "GX010009.MP4"};
    QCOMPARE(captions(), rows);
    // Row 0 is the two-part take, shown under its first part's name.
    QCOMPARE(list_->takeRow(0).parts.size(), 2);
    // A take of one finder's part is an ordinary row; one added as a take stays one.
    QVERIFY(!list_->takeRow(1).isTake());
    QVERIFY(list_->takeRow(4).isTake());
    // The two-part take and GX010009, which was added as a take.
    QCOMPARE(list_->takeCount(), 2);
    QTRY_VERIFY(!list_->isProbing());
    // Both parts are copies of the base clip, so the take lasts twice one copy's length; a.avi is
    // probed here as another copy of it.
    QCOMPARE(list_->row(0).seconds, 2 * ProbeMedia(folder + "/a.avi").durationSec);
    // What came in while the folder was read is one step with it.
    QCOMPARE(list_->undoStack().count(), 1);
    // One undo removes all five rows, including those that waited.
    list_->undo();
    QCOMPARE(list_->count(), 0);
    list_->redo();
    QCOMPARE(captions(), rows);
    QVERIFY(seams_->messages.shown.isEmpty());
}

void TestTaskList::closedWhileAFolderIsRead() {
    const QString folder = dir_.filePath("clips/closing card");
    QVERIFY(QDir().mkpath(folder));
    QVERIFY(QFile::copy(base_, folder + "/GX010001.MP4"));
    HeldFinder held;
    held.takes = {Take{{(folder + "/GX010001.MP4").toStdString()}, false, {}}};
    list_->setTakeFinder(held.finder());
    list_->AddTaskFolder(folder);
    QVERIFY(held.entered->tryAcquire(1, 30000));
    // The window goes while the folder is read: its takes reach nothing.
    owner_.reset();
    held.gate->release();
    // Lets the finder's result arrive through posted events; no box may come of it.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    QVERIFY(seams_->messages.shown.isEmpty());
}

void TestTaskList::lengthsStayNumbers() {
    // The probe's seconds are the row's length as they are; only the shown text is rounded.
    list_->setProbe([](const QString& path) {
        MediaProbeResult r;
        r.durationSec = path.endsWith("b.avi") ? 0.75 : 83.44;
        r.frameSizeText = "64x48";
        return r;
    });
    addRows({"a.avi"});
    TakeRow take;
    take.parts = QStringList{clip("b.avi"), clip("b2.avi")};
    list_->addTake(take);
    QTRY_VERIFY(!list_->isProbing());
    QCOMPARE(list_->row(0).seconds, 83.44);
    // 83.44 seconds is shown as 00:01:23.4: the text has one decimal, while the row keeps the full
    // value.
    QCOMPARE(cell(0, 1), QStringLiteral("00:01:23.4"));
    ltvItemData d;
    list_->ReadTaskRow(0, 0, d);
    QCOMPARE(d.LengthSec, 83.44);
    // A take's length is its parts' together, each as read.
    QCOMPARE(list_->row(1).take.seconds, (QList<double>{0.75, 83.44}));
    QCOMPARE(list_->row(1).seconds, 0.75 + 83.44);
    // Writing a status, moving and sorting leave the number alone.
    d.Status = "Copy";
    // Selector 2 writes only the status.
    list_->WriteTaskRow(0, 2, d);
    select({0});
    list_->moveDown();
    list_->sortByName();
    // moveDown puts the take first, then sortByName brings a.avi back to row 0 ahead of the take's
    // b.avi.
    QCOMPARE(list_->row(0).seconds, 83.44);
    QCOMPARE(list_->row(0).status, QStringLiteral("Copy"));
}

// Five rows, A to E, and a selection that moves one place as a whole. A selected row that is
// already at the edge stays there and loses its selection while the rest move past it: up on rows
// 0 and 1 gives BACDE, with only row 0 (B) selected.
void TestTaskList::move_data() {
    QTest::addColumn<bool>("up");
    QTest::addColumn<QList<int>>("selected");
    QTest::addColumn<QString>("order");
    QTest::addColumn<QList<int>>("selectedAfter");
    QTest::newRow("up: block") << true << QList<int>{1, 2} << "BCADE" << QList<int>{0, 1};
    QTest::newRow("down: block") << false << QList<int>{1, 2} << "ADBCE" << QList<int>{2, 3};
    QTest::newRow("up: first two") << true << QList<int>{0, 1} << "BACDE" << QList<int>{0};
    QTest::newRow("down: last two") << false << QList<int>{3, 4} << "ABCED" << QList<int>{4};
    QTest::newRow("up: first alone stays") << true << QList<int>{0} << "ABCDE" << QList<int>{0};
    QTest::newRow("down: last alone stays") << false << QList<int>{4} << "ABCDE" << QList<int>{4};
    QTest::newRow("up: scattered") << true << QList<int>{1, 3} << "BADCE" << QList<int>{0, 2};
    QTest::newRow("down: scattered") << false << QList<int>{0, 2} << "BADCE" << QList<int>{1, 3};
    QTest::newRow("up: nothing selected") << true << QList<int>{} << "ABCDE" << QList<int>{};
    QTest::newRow("down: nothing selected") << false << QList<int>{} << "ABCDE" << QList<int>{};
}

void TestTaskList::move() {
    QFETCH(bool, up);
    QFETCH(QList<int>, selected);
    QFETCH(QString, order);
    QFETCH(QList<int>, selectedAfter);
    addRows({"A.avi", "B.avi", "C.avi", "D.avi", "E.avi"});
    // The current index is set without selecting, so the test can show that moves leave it on row
    // 2.
    view_->selectionModel()->setCurrentIndex(at(2), QItemSelectionModel::NoUpdate);
    select(selected);
    up ? list_->moveUp() : list_->moveDown();
    QString got;
    for (const QString& c : captions()) got += c.left(1);
    QCOMPARE(got, order);
    QCOMPARE(selectedRows(), selectedAfter);
    // firstSelected is -1 when nothing is selected.
    QCOMPARE(list_->firstSelected(), selectedAfter.isEmpty() ? -1 : selectedAfter.first());
    // Only the texts move: the focused position stays.
    QCOMPARE(view_->currentIndex().row(), 2);
}

void TestTaskList::movedRowsCarryHiddenTexts() {
    addRows({"A.avi", "B.avi"});
    ltvItemData d;
    d.Extra = "extra of A";
    d.Time3 = "00:00:03.5";
    // Selector 4 writes Extra and selector 7 writes Time3, both hidden fields; selector 2 then
    // writes the status.
    list_->WriteTaskRow(0, 4, d);
    list_->WriteTaskRow(0, 7, d);
    ltvItemData status;
    status.Status = "Converting";
    list_->WriteTaskRow(0, 2, status);
    select({0});
    list_->moveDown();
    ltvItemData moved;
    // Row 1 now holds A's path, title, hidden texts and status, with Time3 read back as 3.5
    // seconds.
    list_->ReadTaskRow(1, -2, moved);
    QCOMPARE(QFileInfo(moved.FileName).fileName(), QStringLiteral("A.avi"));
    QCOMPARE(moved.Title, QStringLiteral("A"));
    QCOMPARE(moved.Extra, QStringLiteral("extra of A"));
    QCOMPARE(moved.Status, QStringLiteral("Converting"));
    QCOMPARE(moved.Time3Sec, 3.5);
    ltvItemData other;
    list_->ReadTaskRow(0, -2, other);
    QCOMPARE(other.Title, QStringLiteral("B"));
    // B, now at row 0, has none of A's fields and keeps its own OK status.
    QVERIFY(other.Extra.isEmpty() && other.Time3.isEmpty());
    QCOMPARE(other.Status, QStringLiteral("OK"));
}

// A take row is its parts wherever it goes: a move, a sort, Remove and its undo carry the parts,
// the length of them all and the tooltip naming them; the row beside it stays an ordinary one.
void TestTaskList::takeRowKeepsItsPartsThroughChanges() {
    addRows({"Z.avi"});
    TakeRow take;
    take.parts = QStringList{clip("GX010042.MP4"), clip("GX020042.MP4")};
    list_->addTake(take);
    QTRY_VERIFY(!list_->isProbing());
    // Checks the take at row at, and checks that the other of the two rows, 1 - at, is an ordinary
    // row without a tooltip.
    const auto check = [this](int at) {
        const TakeRow row = list_->takeRow(at);
        QCOMPARE(row.parts, QStringList({clip("GX010042.MP4"), clip("GX020042.MP4")}));
        QCOMPARE(row.seconds.size(), 2);
        ltvItemData rec;
        list_->ReadTaskRow(at, -2, rec);
        QCOMPARE(QFileInfo(rec.FileName).fileName(), QStringLiteral("GX010042.MP4"));
        QCOMPARE(rec.LengthSec, row.seconds[0] + row.seconds[1]);
        // Two copies of the 1-second clip, so more than 1.5 seconds.
        QVERIFY(rec.LengthSec > 1.5);
        const QString tip = cell(at, 0, Qt::ToolTipRole);
        QVERIFY2(tip.contains(clip("GX020042.MP4")), qPrintable(tip));
        QVERIFY(!list_->takeRow(1 - at).isTake());
        QVERIFY(cell(1 - at, 0, Qt::ToolTipRole).isEmpty());
    };
    check(1);
    QCOMPARE(list_->takeCount(), 1);
    select({1});
    list_->moveUp();
    check(0);
    // GX010042 sorts before Z.avi, so the take stays at row 0.
    list_->sortByName();
    check(0);
    select({0});
    list_->removeSelected();
    QCOMPARE(list_->takeCount(), 0);
    // Undoing Remove must bring back the parts and their lengths, not only the row.
    list_->undo();
    check(0);
}

// before counts rows of the list as it was. The given rows are taken out, keep their order in the
// list and go in ahead of the row that was at before; 5 or more means the end. For example, rows 0
// and 3 before 2 put A and D ahead of C, giving BADCE with them at 1 and 2.
void TestTaskList::moveRowsTo_data() {
    QTest::addColumn<QList<int>>("rows");
    QTest::addColumn<int>("before");
    QTest::addColumn<QString>("order");
    QTest::addColumn<QList<int>>("selectedAfter");
    QTest::newRow("block to the end") << QList<int>{1, 2} << 5 << "ADEBC" << QList<int>{3, 4};
    QTest::newRow("block to the top") << QList<int>{2, 3} << 0 << "CDABE" << QList<int>{0, 1};
    QTest::newRow("scattered rows gather") << QList<int>{0, 3} << 2 << "BADCE" << QList<int>{1, 2};
    QTest::newRow("scattered, listed backwards")
        << QList<int>{4, 1} << 3 << "ACBED" << QList<int>{2, 3};
    QTest::newRow("onto itself") << QList<int>{1, 2} << 2 << "ABCDE" << QList<int>{1, 2};
    QTest::newRow("just below itself") << QList<int>{1, 2} << 3 << "ABCDE" << QList<int>{1, 2};
    QTest::newRow("one down by two") << QList<int>{0} << 3 << "BCADE" << QList<int>{2};
    QTest::newRow("beyond the end") << QList<int>{0} << 99 << "BCDEA" << QList<int>{4};
    QTest::newRow("nothing") << QList<int>{} << 0 << "ABCDE" << QList<int>{};
}

void TestTaskList::moveRowsTo() {
    QFETCH(QList<int>, rows);
    QFETCH(int, before);
    QFETCH(QString, order);
    QFETCH(QList<int>, selectedAfter);
    addRows({"A.avi", "B.avi", "C.avi", "D.avi", "E.avi"});
    ltvItemData d;
    d.Extra = "extra of A";
    // Selector 4 gives A a hidden Extra text that must travel with it.
    list_->WriteTaskRow(0, 4, d);
    select(rows);
    list_->moveRowsTo(rows, before);
    QString got;
    for (const QString& c : captions()) got += c.left(1);
    QCOMPARE(got, order);
    // The selection is checked only when rows were given.
    if (!rows.isEmpty()) QCOMPARE(selectedRows(), selectedAfter);
    ltvItemData a;
    list_->ReadTaskRow(order.indexOf('A'), -2, a);
    QCOMPARE(a.Extra, QStringLiteral("extra of A"));
    // The "already listed" question still knows every row.
    seams_->messages.answers << QMessageBox::No;
    list_->AddTaskFile(clip("C.avi"));
    QCOMPARE(seams_->messages.shown.size(), 1);
}

// A point just inside row 1's top edge drops before row 1, one just inside its bottom edge drops
// before row 2, and one below the last row drops at the end.
void TestTaskList::dropPlaces() {
    addRows({"A.avi", "B.avi", "C.avi"});
    owner_->resize(600, 400);
    view_->resize(600, 400);
    // Shown and exposed so that visualRect gives real row rectangles.
    owner_->show();
    QVERIFY(QTest::qWaitForWindowExposed(owner_.get()));
    const QRect b = view_->visualRect(at(1));
    QCOMPARE(list_->dropPlace(b.topLeft() + QPoint(5, 1)), 1);
    QCOMPARE(list_->dropPlace(b.bottomLeft() + QPoint(5, -1)), 2);
    const QRect c = view_->visualRect(at(2));
    QCOMPARE(list_->dropPlace(c.bottomLeft() + QPoint(5, 20)), 3);
}

void TestTaskList::filesDroppedFromOutside() {
    addRows({"A.avi"});
    owner_->resize(600, 400);
    view_->resize(600, 400);
    owner_->show();
    QVERIFY(QTest::qWaitForWindowExposed(owner_.get()));
    QSignalSpy dropped(list_, &TaskList::filesDropped);
    QMimeData data;
    // One local file and one web address; only the local path is passed on.
    data.setUrls({QUrl::fromLocalFile("/v/new.mkv"), QUrl("https://example.com/x.avi")});
    // As the window system delivers it, at the list's place in its window.
    const QPoint at = view_->viewport()->mapTo(owner_.get(), QPoint(20, 20));
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    // Sent to the window handle, so the event reaches the list the way a real drag does.
    QCoreApplication::sendEvent(owner_->windowHandle(), &enter);
    QVERIFY(enter.isAccepted());
    QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(owner_->windowHandle(), &drop);
    QCOMPARE(dropped.size(), 1);
    QCOMPARE(dropped[0][0].toStringList(), QStringList{"/v/new.mkv"});
    // A drop only emits filesDropped; the list itself gains no row.
    QCOMPARE(list_->count(), 1);

    // Text alone is not something to add.
    QMimeData text;
    text.setText(QStringLiteral("hello"));
    QDragEnterEvent refused(at, Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(owner_->windowHandle(), &refused);
    QVERIFY(!refused.isAccepted());
}

void TestTaskList::sortByName() {
    // clip10 and Clip2 lie in the clips folder, and clip1 in both a and b, so the two equal names
    // are ordered by folder.
    addRows({"clip10.avi", "Clip2.avi", "b/clip1.avi", "a/clip1.avi"});
    select({0});
    list_->sortByName();
    QStringList paths;
    for (int i = 0; i < list_->count(); ++i) paths << cell(i, 0);
    QCOMPARE(paths, QStringList({clip("a/clip1.avi"), clip("b/clip1.avi"), clip("Clip2.avi"),
                                 clip("clip10.avi")}));
    ltvItemData first;
    list_->ReadTaskRow(0, -2, first);
    // The title travels with its path.
    QCOMPARE(first.Title, QStringLiteral("clip1"));
}

void TestTaskList::sortByDate() {
    // Two clips that carry their recording time, two that only have a file time.
    const QString dated = dir_.filePath("dated");
    QVERIFY(QDir().mkpath(dated));
    const auto recorded = [&](const QString& name, const char* when) {
        const QString path = dated + "/" + name;
        // -metadata creation_time stores a recording time in the new file.
        return TestClips::ffmpeg({"-f", "lavfi", "-i", "testsrc=size=32x24:rate=5:duration=0.4",
                                  "-metadata", QString::fromLatin1(when), path})
                   ? path
                   : QString();
    };
    const QString morning = recorded("z-morning.mp4", "creation_time=2021-06-01T08:00:00Z");
    const QString evening = recorded("a-evening.mp4", "creation_time=2021-06-01T20:00:00Z");
    QVERIFY(!morning.isEmpty() && !evening.isEmpty());
    const QString noon = clip("noon.avi");
    const QString old = clip("old.avi");
    const auto touch = [](const QString& path, const QDateTime& when) {
        QFile f(path);
        return f.open(QIODevice::ReadWrite) &&
               f.setFileTime(when, QFileDevice::FileModificationTime);
    };
    // noon.avi and old.avi have only their modification times set.
    QVERIFY(touch(noon, QDateTime(QDate(2021, 6, 1), QTime(12, 0), Qt::UTC)));
    QVERIFY(touch(old, QDateTime(QDate(2019, 1, 1), QTime(0, 0), Qt::UTC)));
    // The recorded files were written just now: only their recording time puts them in June.
    for (const QString& p : {evening, noon, morning, old}) list_->AddTaskFile(p);
    QCOMPARE(list_->count(), 4);
    // The recording time is read from the file; the .avi copies have none.
    QCOMPARE(mediaCreationTime(morning), QDateTime(QDate(2021, 6, 1), QTime(8, 0), Qt::UTC));
    QVERIFY(!mediaCreationTime(old).isValid());
    const auto paths = [this] {
        QStringList out;
        for (int i = 0; i < list_->count(); ++i) out << cell(i, 0);
        return out;
    };
    // The times come with the probes: until they have all answered, the order stays.
    QVERIFY(list_->isProbing());
    list_->sortByDate();
    QCOMPARE(paths(), QStringList({evening, noon, morning, old}));
    QTRY_VERIFY(!list_->isProbing());
    // Nor is a file read again to sort: the recording time of one gone since still counts.
    QVERIFY(QFile::remove(morning));
    list_->sortByDate();
    // Oldest first, using the recording time where there is one and the file time otherwise: 2019,
    // then 08:00, 12:00 and 20:00 on the same day.
    QCOMPARE(paths(), QStringList({old, morning, noon, evening}));
}

void TestTaskList::removeSelected_data() {
    QTest::addColumn<QList<int>>("selected");
    QTest::addColumn<QString>("left");
    QTest::newRow("nothing selected") << QList<int>{} << "ABCD";
    QTest::newRow("scattered") << QList<int>{0, 2} << "BD";
    QTest::newRow("all") << QList<int>{0, 1, 2, 3} << "";
}

void TestTaskList::removeSelected() {
    QFETCH(QList<int>, selected);
    QFETCH(QString, left);
    addRows({"A.avi", "B.avi", "C.avi", "D.avi"});
    select(selected);
    list_->removeSelected();
    QString got;
    for (const QString& c : captions()) got += c.left(1);
    QCOMPARE(got, left);
    // Removing never asks for confirmation.
    QVERIFY(seams_->messages.shown.isEmpty());
}

void TestTaskList::probeFailureAlone_data() {
    QTest::addColumn<QString>("name");
    QTest::newRow("text named .avi") << "notes.avi";
    QTest::newRow("text named .mp4") << "notes.mp4";
}

void TestTaskList::probeFailureAlone() {
    QFETCH(QString, name);
    QFile text(dir_.filePath("clips/" + name));
    QVERIFY(text.open(QIODevice::WriteOnly));
    text.write("not a video");
    text.close();
    addRows({"A.avi"});
    list_->AddTaskFile(text.fileName());
    // The failing file first gets a row like any other add.
    QCOMPARE(list_->count(), 2);
    // Once the probe answers, the half-made row is gone again, and the error is shown as the
    // general error handler does.
    QTRY_COMPARE(seams_->messages.shown.size(), 1);
    QCOMPARE(captions(), QStringList{"A.avi"});
    QVERIFY(!list_->isProbing());
    const RecordedMessage& m = seams_->messages.shown.first();
    QCOMPARE(m.icon, QMessageBox::Critical);
    // The caption is the application name set in initTestCase.
    QCOMPARE(m.caption, QStringLiteral("Joiner Test"));
    QCOMPARE(m.text,
             QStringLiteral("\"%1\" cannot be read as a video: its format is not recognised.")
                 .arg(name));
    // A second add of the same failing path is not "already listed".
    list_->AddTaskFile(text.fileName());
    QTRY_COMPARE(seams_->messages.shown.size(), 2);
    QCOMPARE(seams_->messages.shown.last().icon, QMessageBox::Critical);
    QCOMPARE(captions(), QStringList{"A.avi"});
}

void TestTaskList::probeFailuresInABatch() {
    const QString folder = dir_.filePath("clips/mixed");
    QDir().mkpath(folder);
    QVERIFY(QFile::copy(base_, folder + "/1 good.avi"));
    QVERIFY(QFile::copy(base_, folder + "/4 good.mp4"));
    QFile bad(folder + "/2 text.avi");
    QVERIFY(bad.open(QIODevice::WriteOnly));
    bad.write("text");
    bad.close();
    // A text .avi, a zero-byte .mp4 and a missing file make three failures.
    QFile(folder + "/3 empty.mp4").open(QIODevice::WriteOnly);

    int rowsWhenShown = -1;
    // Notes the row count at the moment the box appears, to show that the good rows are in before
    // the report.
    seams_->messages.onShow = [&](const RecordedMessage&) { rowsWhenShown = list_->count(); };
    {
        // While the Batch lives, failures are held back; it ends at the closing brace.
        TaskList::Batch batch(*list_);
        list_->AddTaskFolder(folder);
        list_->AddTaskFile(dir_.filePath("clips/missing.avi"));
        QVERIFY(seams_->messages.shown.isEmpty());  // nothing until the batch ends
    }
    // The good files are all added; one box names every failed file with its error.
    QTRY_COMPARE(seams_->messages.shown.size(), 1);
    QCOMPARE(captions(), (QStringList{"1 good.avi", "4 good.mp4"}));
    QCOMPARE(rowsWhenShown, 2);
    const RecordedMessage& m = seams_->messages.shown.first();
    QCOMPARE(m.icon, QMessageBox::Critical);
    QVERIFY2(m.text.startsWith("These 3 files could not be added"), qPrintable(m.text));
    // Each failure line is the path, a colon, and the whole probe message with the file name
    // quoted.
    for (const QString& p :
         {folder + "/2 text.avi", folder + "/3 empty.mp4", dir_.filePath("clips/missing.avi")})
        QVERIFY2(m.text.contains(p + ": \"" + QFileInfo(p).fileName() +
                                 "\" cannot be read as a video: "),
                 qPrintable(m.text));

    // A folder added outside any batch still reports its failures once, after the folder.
    seams_->messages.shown.clear();
    list_->clear();
    list_->AddTaskFolder(folder);
    QTRY_COMPARE(seams_->messages.shown.size(), 1);
    QCOMPARE(list_->count(), 2);
    // Without missing.avi, two failures remain.
    QVERIFY(seams_->messages.shown.first().text.startsWith("These 2 files"));
}

void TestTaskList::eachActionIsOneStep_data() {
    // On rows A B C D, row 1 (B) selected: the action, the step it makes (empty: none) and the
    // order after it. Undo gives back ABCD, redo the order after.
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("step");
    QTest::addColumn<QString>("order");
    QTest::newRow("move up") << "up"
                             << "Move Up"
                             << "BACD";
    QTest::newRow("move down") << "down"
                               << "Move Down"
                               << "ACBD";
    QTest::newRow("drag to the end") << "drag"
                                     << "Move"
                                     << "ACDB";
    QTest::newRow("sort by name") << "sort"
                                  << "Sort by Name"
                                  << "ABCD";
    QTest::newRow("remove") << "remove"
                            << "Remove"
                            << "ACD";
    QTest::newRow("clear") << "clear"
                           << "Clear"
                           << "";
    // E and F are added inside one Batch, so they make a single Add step.
    QTest::newRow("two files in one batch") << "batch"
                                            << "Add"
                                            << "ABCDEF";
    QTest::newRow("drag onto itself") << "drag onto itself"
                                      << ""
                                      << "ABCD";
    QTest::newRow("remove with nothing selected") << "remove nothing"
                                                  << ""
                                                  << "ABCD";
}

void TestTaskList::eachActionIsOneStep() {
    QFETCH(QString, action);
    QFETCH(QString, step);
    QFETCH(QString, order);
    {
        TaskList::Batch batch(*list_);
        for (const char* n : {"A.avi", "B.avi", "C.avi", "D.avi"}) list_->AddTaskFile(clip(n));
    }
    QTRY_VERIFY(!list_->isProbing());
    QCOMPARE(list_->undoStack().count(), 1);          // the batch is one step
    if (action == "sort") list_->moveRowsTo({0}, 4);  // BCDA: something to sort
    // Steps are counted from here, so the steps made during set-up do not matter.
    const int start = list_->undoStack().count();
    const auto got = [this] {
        QString out;
        for (const QString& c : captions()) out += c.left(1);
        return out;
    };
    const QString was = got();
    select({1});
    if (action == "up")
        list_->moveUp();
    else if (action == "down")
        list_->moveDown();
    else if (action == "drag")
        list_->moveRowsTo({1}, 4);
    else if (action == "drag onto itself")
        list_->moveRowsTo({1}, 1);
    else if (action == "sort")
        list_->sortByName();
    else if (action == "remove")
        list_->removeSelected();
    else if (action == "remove nothing") {
        view_->clearSelection();
        list_->removeSelected();
    } else if (action == "clear")
        list_->clear();
    else if (action == "batch") {
        TaskList::Batch batch(*list_);
        list_->AddTaskFile(clip("E.avi"));
        list_->AddTaskFile(clip("F.avi"));
    }
    QCOMPARE(got(), order);
    // An action that changes nothing must push no step.
    if (step.isEmpty()) {
        QCOMPARE(list_->undoStack().count(), start);
        return;
    }
    QCOMPARE(list_->undoStack().count(), start + 1);
    QCOMPARE(list_->undoStack().text(start), step);
    list_->undo();
    QCOMPARE(got(), was);
    list_->redo();
    QCOMPARE(got(), order);
    // Waits until no probe is running before the test function ends.
    QTRY_VERIFY(!list_->isProbing());
}

void TestTaskList::answersFollowTheirRows_data() {
    // Rows A, B, C, D (each its own frame size) and X, a text file named .mp4, are added; the
    // step runs before any probe has answered. After " | " come undo and redo, also before: rows
    // that left before their probe answered come back and are read again.
    QTest::addColumn<QString>("step");
    QTest::addColumn<QString>("order");  // once every probe has answered
    QTest::addColumn<bool>("reported");  // X's failure
    QTest::newRow("move up") << "up 3"
                             << "ABDC" << true;
    QTest::newRow("move down") << "down 0"
                               << "BACD" << true;
    QTest::newRow("block to the top") << "to top 2 3"
                                      << "CDAB" << true;
    QTest::newRow("failing row to the top") << "to top 4"
                                            << "ABCD" << true;
    QTest::newRow("sort by name, backwards first") << "reverse, sort"
                                                   << "ABCD" << true;
    QTest::newRow("remove") << "remove 1"
                            << "ACD" << true;
    QTest::newRow("remove the failing row") << "remove 4"
                                            << "ABCD" << false;
    QTest::newRow("clear, add C again") << "clear, add C"
                                        << "C" << false;
    // After " | ", each word is one undo or redo, run in turn and each checked to be available
    // first.
    QTest::newRow("move up, undone and redone") << "up 3 | undo redo"
                                                << "ABDC" << true;
    QTest::newRow("block to the top, undone") << "to top 2 3 | undo"
                                              << "ABCD" << true;
    QTest::newRow("sort, undone") << "reverse, sort | undo"
                                  << "DCBA" << true;
    QTest::newRow("remove, undone") << "remove 1 | undo"
                                    << "ABCD" << true;
    QTest::newRow("remove the failing row, undone") << "remove 4 | undo"
                                                    << "ABCD" << true;
    QTest::newRow("clear, undone, redone, undone") << "clear, add C | undo undo redo undo"
                                                   << "ABCD" << true;
    QTest::newRow("clear, add C, both undone") << "clear, add C | undo undo"
                                               << "ABCD" << true;
}

void TestTaskList::answersFollowTheirRows() {
    QFETCH(QString, step);
    // Splits the step from its undo and redo words; with no " | " the word list is empty.
    const QStringList undoRedo = step.section(" | ", 1).split(' ', Qt::SkipEmptyParts);
    step = step.section(" | ", 0, 0);
    QFETCH(QString, order);
    QFETCH(bool, reported);
    // Each letter's own frame size shows whether an answer reached its row.
    const QMap<QChar, QString> sizes{
        {'A', "160x120"}, {'B', "64x48"}, {'C', "96x72"}, {'D', "32x24"}};
    const QString folder = dir_.filePath("sized");
    QVERIFY(QDir().mkpath(folder));
    for (auto it = sizes.cbegin(); it != sizes.cend(); ++it) {
        const QString path = folder + "/" + it.key() + ".avi";
        const QStringList wh = it.value().split('x');
        // Clips are made once and reused by later data rows.
        if (!QFile::exists(path))
            QVERIFY(TestClips::makeClip(path, 0.4, wh[0].toInt(), wh[1].toInt()));
    }
    QFile text(folder + "/X.mp4");
    QVERIFY(text.open(QIODevice::WriteOnly));
    text.write("not a video");
    text.close();

    for (const char* name : {"A.avi", "B.avi", "C.avi", "D.avi", "X.mp4"})
        list_->AddTaskFile(folder + "/" + QLatin1String(name));
    // The answers come through the event loop, which has not run since.
    if (step == "up 3") {
        select({3});
        list_->moveUp();
    } else if (step == "down 0") {
        select({0});
        list_->moveDown();
    } else if (step == "to top 2 3") {
        list_->moveRowsTo({2, 3}, 0);
    } else if (step == "to top 4") {
        list_->moveRowsTo({4}, 0);
    } else if (step == "reverse, sort") {
        // Moving rows 1 to 4 to the top one by one reverses the list to XDCBA.
        for (int i = 1; i < 5; ++i) list_->moveRowsTo({i}, 0);
        QCOMPARE(captions().join("").remove(".avi").remove(".mp4"), QString("XDCBA"));
        list_->sortByName();
    } else if (step.startsWith("remove ")) {
        select({step.mid(7).toInt()});
        list_->removeSelected();
    } else if (step == "clear, add C") {
        list_->clear();
        // Clear drops every pending probe, so nothing is probing before C is added again.
        QVERIFY(!list_->isProbing());
        list_->AddTaskFile(folder + "/C.avi");
    } else {
        QFAIL("unknown step");
    }
    // Still probing shows that the step ran before any answer came; the clear-and-add step is
    // excused from this check.
    QVERIFY(list_->isProbing() || step == "clear, add C");
    for (const QString& what : undoRedo) {
        QVERIFY(what == "undo" ? list_->canUndo() : list_->canRedo());
        what == "undo" ? list_->undo() : list_->redo();
    }

    QTRY_VERIFY(!list_->isProbing());
    QString got;
    for (int i = 0; i < list_->count(); ++i) {
        ltvItemData d;
        list_->ReadTaskRow(i, -2, d);
        const QChar name = QFileInfo(d.FileName).fileName().at(0);
        got += name;
        // X never stays, because its failed probe takes its row away. Every remaining row has its
        // own size, a length of 0.4 seconds and status OK, so no answer went to the wrong row.
        QCOMPARE(d.Size, sizes.value(name));
        QCOMPARE(d.Length, QStringLiteral("00:00:00.4"));
        QCOMPARE(d.Status, QStringLiteral("OK"));
    }
    QCOMPARE(got, order);
    // An answer dropped for a row that has gone is not reported either.
    QCOMPARE(seams_->messages.shown.size(), reported ? 1 : 0);
    if (reported)
        QVERIFY(seams_->messages.shown.first().text.startsWith(
            "\"X.mp4\" cannot be read as a video: "));
}

void TestTaskList::closedWhileRowsAreRead() {
    // The window may close while rows are read: the running probe is waited for, the others
    // never run, and no answer reaches the rows that are gone.
    QStringList names;
    for (int i = 0; i < 20; ++i) names << QStringLiteral("closing %1.avi").arg(i);
    for (const QString& n : names) list_->AddTaskFile(clip(n));
    QVERIFY(list_->isProbing());
    // Destroys the window while probes are still pending.
    owner_.reset();
    // Delivers whatever the probes posted; none of it may show a box.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    QVERIFY(seams_->messages.shown.isEmpty());
}

void TestTaskList::resizeRule_data() {
    QTest::addColumn<int>("delta");
    QTest::addColumn<QList<int>>("widths");
    // A width change is shared out as 49, 17, 15 and 19 pixels per hundred. For example, +100
    // gives 399, 107, 95 and 169.
    QTest::newRow("wider by 100") << 100 << QList<int>{399, 107, 95, 169};
    QTest::newRow("narrower by 100") << -100 << QList<int>{301, 73, 65, 131};
    // 24.5, 8.5, 7.5 and 9.5 pixels: halves go to the even neighbour.
    QTest::newRow("wider by 50") << 50 << QList<int>{374, 98, 88, 160};
    QTest::newRow("unchanged width") << 0 << QList<int>{350, 90, 80, 150};
}

void TestTaskList::resizeRule() {
    QFETCH(int, delta);
    QFETCH(QList<int>, widths);
    view_->resize(600, 300);
    owner_->show();
    QVERIFY(QTest::qWaitForWindowExposed(owner_.get()));
    // Sets the default widths and remembers the view's present width of 600.
    list_->resetColumnWidths();
    QCOMPARE(list_->rememberedWidth(), 600);
    view_->resize(600 + delta, 250);  // height changes too, so a resize event always arrives
    QCoreApplication::sendPostedEvents();
    QCOMPARE(list_->rememberedWidth(), 600 + delta);
    QCOMPARE((QList<int>{view_->columnWidth(0), view_->columnWidth(1), view_->columnWidth(2),
                         view_->columnWidth(3)}),
             widths);
    // Back to the start: the columns return by the same amounts.
    view_->resize(600, 300);
    QCOMPARE((QList<int>{view_->columnWidth(0), view_->columnWidth(1), view_->columnWidth(2),
                         view_->columnWidth(3)}),
             (QList<int>{350, 90, 80, 150}));
}

// A full application object is created, since these tests show widgets and send drag events.
QTEST_MAIN(TestTaskList)
#include "tst_task_list.moc"
