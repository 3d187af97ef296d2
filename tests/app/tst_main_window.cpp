/*
 * Drives the main window of the video joiner through a QtTest suite: each slot builds its own
 * AppFixture, creates the windows, acts on the TMainForm through widgets, keys, mouse clicks,
 * drops and public handlers, and then checks both the screen and what the fixture's seams recorded
 * (messages, shell opens, file and folder dialogs, notifications, preferences text). initTestCase
 * fills one shared temporary folder with short generated clips, empty files with video extensions
 * and a text file, and every test names paths in it through clip(). The helpers in the anonymous
 * namespace read the enabled toolbar buttons and the task list's rows, count paint events, and
 * answer a real dialog once it is shown. main turns on Qt's own dialogs before the application
 * object exists, so tests can drive them.
 */
#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QSemaphore>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>

#include "../support/test_clips.h"
#include "app/about_form.h"
#include "app/main_window.h"
#include "app/settings_form.h"
#include "app_fixture.h"
#include "platform/error_handler.h"
#include "platform/file_dialogs.h"
#include "platform/message_box.h"
#include "profiles/output_settings.h"
#include "profiles/profile.h"
#include "tasks/input_files.h"
#include "tasks/task_list.h"

namespace {
// Returns the object names of the enabled toolbar buttons in the fixed order of this list, so
// comparisons with idleWithoutRows and idleWithRows depend on that order; a toolbar button left
// out of this list is never checked.
QStringList enabledButtons(TMainForm& f) {
    QStringList names;
    for (QToolButton* b :
         {f.tbtnAddFile, f.tbtnAddDir, f.tbtnUp, f.tbtnDown, f.tbtnRemove, f.tbtnClear, f.tbtnStart,
          f.tbtnStop, f.tbtnSetting, f.tbtnAbout, f.tbtnHelp})
        if (b->isEnabled()) names << b->objectName();
    return names;
}
// Expected idle state with an empty task list: only the buttons that add rows or open other
// windows work, while Up, Down, Remove, Clear, Start and Stop are off.
const QStringList idleWithoutRows = {"tbtnAddFile", "tbtnAddDir", "tbtnSetting", "tbtnAbout",
                                     "tbtnHelp"};
// Expected idle state with at least one row: every button but Stop, listed in enabledButtons's
// order.
const QStringList idleWithRows = {"tbtnAddFile", "tbtnAddDir", "tbtnUp",    "tbtnDown",
                                  "tbtnRemove",  "tbtnClear",  "tbtnStart", "tbtnSetting",
                                  "tbtnAbout",   "tbtnHelp"};

// Runs `answer` once the dialog is on the screen, from its own event loop.
class WhenShown : public QObject {
public:
    // Parented to the dialog, so it is destroyed with the dialog even if the dialog is never
    // shown; the event filter is how it sees the Show event.
    WhenShown(QDialog* dialog, std::function<void(QDialog*)> answer)
        : QObject(dialog), answer_(std::move(answer)) {
        dialog->installEventFilter(this);
    }
    // On the first Show it removes itself, so the answer runs once even if the dialog is shown
    // again. The answer is posted with a zero-delay timer, so it runs from inside the dialog's own
    // modal loop after exec has started, where accept or reject ends that exec. It returns false
    // so the dialog still handles Show itself.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show) {
            auto* dialog = static_cast<QDialog*>(watched);
            dialog->removeEventFilter(this);
            // The lambda captures a copy of answer_, because deleteLater below may destroy this
            // filter before the posted call runs; the timer's context is the dialog, so the call
            // is dropped if the dialog goes first.
            QTimer::singleShot(0, dialog, [dialog, answer = answer_] { answer(dialog); });
            deleteLater();
        }
        return false;
    }

private:
    std::function<void(QDialog*)> answer_;
};
// Fire and forget: the new object belongs to the dialog through its QObject parent and removes its
// own filter after the first Show.
void whenShown(QDialog* dialog, std::function<void(QDialog*)> answer) {
    new WhenShown(dialog, std::move(answer));
}

// Adds the whole row to the view's current selection without clearing earlier selections; tests
// that need exactly one selected row call clearSelection first.
void selectRow(TMainForm& f, int row) {
    f.ltvTask->selectionModel()->select(f.ltvTask->model()->index(row, 0),
                                        QItemSelectionModel::Select | QItemSelectionModel::Rows);
}

// Counts the paint events a widget gets.
struct PaintCounter : QObject {
    explicit PaintCounter(QWidget* widget) { widget->installEventFilter(this); }
    // Counts every paint event and returns false, so the widget still paints as usual.
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) ++count;
        return false;
    }
    int count = 0;
};

// Reads each row's path from the task list in list order, not from the view, so the result does
// not wait on painting and shows paths as they were given, relative ones included.
QStringList captions(TMainForm& f) {
    QStringList rows;
    for (int i = 0; i < f.taskList->count(); ++i) rows << f.taskList->row(i).path;
    return rows;
}
}  // namespace

// QtTest runs the private slots in declaration order. Each slot builds its own fixture and
// windows; what they share is the clip folder, to which windowAnswersWhileAFolderIsRead and
// dropOfAFileThatIsNotAVideo add files.
class TestMainWindow : public QObject {
    Q_OBJECT
private:
    // Lives as long as the test object, so the files made in initTestCase stay available to every
    // slot and are removed when the object is destroyed.
    QTemporaryDir clips;
    QString clip(const QString& name) const { return clips.filePath(name); }

private slots:
    // Builds the shared layout. Clips holds two videos and a sub folder with a third; Order holds
    // four names that test ordering with mixed case and numbers; Filter holds empty files whose
    // extensions vary in case, for the open dialog's filter; More holds videos in newer containers
    // plus a text file. The top-level a.avi is the video most tests use, and b.txt is a non-video
    // the program must turn away.
    void initTestCase() {
        QVERIFY(QDir(clips.path()).mkpath(QStringLiteral("Clips/sub")));
        QVERIFY(QDir(clips.path()).mkpath(QStringLiteral("Order")));
        QVERIFY(QDir(clips.path()).mkpath(QStringLiteral("Filter")));
        QVERIFY(QDir(clips.path()).mkpath(QStringLiteral("More")));
        for (const char* name : {"More/x.M2TS", "More/y.mkv", "More/z.WebM"})
            QVERIFY(TestClips::makeClip(clip(QLatin1String(name)), 0.4, 64, 48, 25));
        // These files stay empty because only their names matter: the open dialog's filter test
        // lists them, and More/notes.txt shows that a folder's non-video file is skipped.
        for (const char* name : {"More/notes.txt", "Filter/a.avi", "Filter/B.MPG", "Filter/b.txt",
                                 "Filter/c.MKV", "Filter/d.Mts"}) {
            QFile empty(clip(QLatin1String(name)));
            QVERIFY(empty.open(QIODevice::WriteOnly));
        }
        for (const QString& name :
             {QStringLiteral("a.avi"), QStringLiteral("Clips/B.AVI"), QStringLiteral("Clips/a.mpg"),
              QStringLiteral("Clips/sub/c.avi"), QStringLiteral("Order/a.avi"),
              QStringLiteral("Order/clip2.avi"), QStringLiteral("Order/clip10.avi"),
              QStringLiteral("Order/Clip1.AVI")})
            QVERIFY(TestClips::makeClip(clip(name), 0.4, 64, 48, 25));
        // b.txt gets some content so it is a readable file that is not a video;
        // dropOfAFileThatIsNotAVideo copies it under a video extension.
        QFile text(clip(QStringLiteral("b.txt")));
        QVERIFY(text.open(QIODevice::WriteOnly));
        text.write("not a video");
    }

    // Checks the state right after the first show: no rows, the getting-started panel and the
    // centre bottom panel visible, the progress panel hidden, an empty output box, helper file
    // paths resolved against the fixture's application folder, and no message shown.
    void startsEmptyWithTheGettingStartedPanel() {
        AppFixture app;
        app.create();
        TMainForm& f = *app.windows->MainForm;
        f.show();
        QCOMPARE(f.windowTitle(), QStringLiteral("Orvane Video Joiner V1.5"));
        QCOMPARE(QCoreApplication::applicationName(), QStringLiteral("Orvane Video Joiner"));
        QCOMPARE(f.labProgramName->text(), QStringLiteral("Orvane Video Joiner"));
        QCOMPARE(enabledButtons(f), idleWithoutRows);
        QVERIFY(f.panltvTask->isVisible());
        QVERIFY(f.panBottomCenter->isVisible());
        QVERIFY(!f.panBottomLeft->isVisible());
        QCOMPARE(f.edtOutputFile->text(), QString());
        QCOMPARE(f.encoderPath, app.path("asapi.dll"));
        QCOMPARE(f.helpFile, app.path("VuvazIdaded.chm"));
        QCOMPARE(f.tbtnStart->accessibleName(), QStringLiteral("Start"));
        QCOMPARE(f.tbtnSetting->toolTip(), QStringLiteral("General Settings"));
        QVERIFY(app.seams.messages.shown.isEmpty());
    }

    // The Version key of the Main section sets both the caption, after a "V", and the About label.
    // The rows cover the 1.5 default when the file or the key is missing, section and key names
    // matched in any letter case, and any text taken as it stands, such as "beta 3" giving "Vbeta
    // 3".
    void captionFollowsTheVersionKey_data() {
        QTest::addColumn<QByteArray>("preferences");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("about");
        QTest::newRow("no file") << QByteArray() << "Orvane Video Joiner V1.5"
                                 << "Version 1.5";
        QTest::newRow("no key") << QByteArray("[Main]\nAsk=1\n") << "Orvane Video Joiner V1.5"
                                << "Version 1.5";
        QTest::newRow("2.0") << QByteArray("[main]\nversion=2.0\n") << "Orvane Video Joiner V2.0"
                             << "Version 2.0";
        QTest::newRow("any text") << QByteArray("[Main]\nVersion=beta 3\n")
                                  << "Orvane Video Joiner Vbeta 3"
                                  << "Version beta 3";
    }
    void captionFollowsTheVersionKey() {
        QFETCH(QByteArray, preferences);
        QFETCH(QString, caption);
        QFETCH(QString, about);
        AppFixture app(preferences);
        app.create();
        QCOMPARE(app.windows->MainForm->windowTitle(), caption);
        QCOMPARE(app.windows->AboutForm->labVersion->text(), about);
    }

    // Profile stores a position in the profile combo, not a name. The three profile files fill
    // positions 0 to 2 in the order a, B, c, so position 2 is c.BPF, whose Type MP4 keeps its
    // capitals in OutputExt. A position past the end, or -1, selects nothing, and text that is not
    // a number falls back to 0. With nothing selected the output settings still come from a file
    // named just ".bpf" when one exists, as the .flv row shows.
    void remembersTheProfileByPosition_data() {
        QTest::addColumn<QByteArray>("preferences");
        QTest::addColumn<bool>("emptyEntryFile");
        QTest::addColumn<int>("selected");
        QTest::addColumn<QString>("outputExt");
        QTest::newRow("no key: first") << QByteArray() << false << 0 << ".avi";
        QTest::newRow("position 2, file in other case")
            << QByteArray("[Main]\nProfile=2\n") << false << 2 << ".MP4";
        QTest::newRow("beyond the list: nothing")
            << QByteArray("[Main]\nProfile=3\n") << false << -1 << "";
        QTest::newRow("beyond the list loads .bpf")
            << QByteArray("[Main]\nProfile=7\n") << true << -1 << ".flv";
        QTest::newRow("-1") << QByteArray("[Main]\nProfile=-1\n") << false << -1 << "";
        QTest::newRow("not a number: first")
            << QByteArray("[Main]\nProfile=two\n") << false << 0 << ".avi";
    }
    void remembersTheProfileByPosition() {
        QFETCH(QByteArray, preferences);
        QFETCH(bool, emptyEntryFile);
        QFETCH(int, selected);
        QFETCH(QString, outputExt);
        AppFixture app(preferences.isEmpty() ? QByteArray() : preferences);
        QDir(app.dir.path()).mkdir("Profiles");
        app.writeFile("Profiles/a.bpf", "[Main]\nType=avi\n");
        app.writeFile("Profiles/B.bpf", "[Main]\nType=mpg\n");
        app.writeFile("Profiles/c.BPF", "[Main]\nType=MP4\n");
        if (emptyEntryFile) app.writeFile("Profiles/.bpf", "[Main]\nType=flv\n");
        app.create();
        TMainForm& f = *app.windows->MainForm;
        f.show();
        QCOMPARE(f.cmbProfile->currentIndex(), selected);
        QCOMPARE(app.windows->opSettingForm->OutputExt(), outputExt);
        // Closing writes the selected position back, -1 included when nothing is selected, so the
        // value read at start is the value saved.
        QVERIFY(f.close());
        QVERIFY(app.preferences().contains("Profile=" + QByteArray::number(selected) + "\n"));
    }

    // While busy only Stop, About and Help work and the list view is disabled, but the profile
    // combo stays enabled. SetIdleControls called by itself enables the row commands too, which is
    // why idleWithRows is expected here although no row was added.
    void busyAndIdleControls() {
        AppFixture app;
        app.create();
        TMainForm& f = *app.windows->MainForm;
        f.SetBusyControls();
        QCOMPARE(enabledButtons(f), QStringList({"tbtnStop", "tbtnAbout", "tbtnHelp"}));
        QVERIFY(!f.ltvTask->isEnabled());
        QVERIFY(f.cmbProfile->isEnabled());
        f.SetIdleControls();
        QCOMPARE(enabledButtons(f), idleWithRows);
        QVERIFY(f.ltvTask->isEnabled());
    }

    // Each row gives the program's arguments and the rows expected. A folder's videos come in name
    // order ignoring case (a.mpg before B.AVI) and its sub folder is not read; a text file is
    // skipped. When listFile is set, the first argument is replaced by the path of list.TMP
    // holding that text: one path per line, CRLF or LF, blank lines skipped, and arguments after
    // it ignored. A missing video gives no row and no message.
    void commandLine_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QByteArray>("listFile");  // written to list.TMP when given
        QTest::addColumn<QStringList>("rows");
        const QString a = clip("a.avi");
        const QString folder = clip("Clips");
        QTest::newRow("file, text file, folder")
            << QStringList{a, clip("b.txt"), folder} << QByteArray()
            << QStringList{a, folder + "/a.mpg", folder + "/B.AVI"};
        QTest::newRow("list file, further arguments ignored")
            << QStringList{"LIST", a} << (clip("Clips/a.mpg") + "\r\n\r\n" + a + "\n").toUtf8()
            << QStringList{clip("Clips/a.mpg"), a};
        QTest::newRow("newer containers, any letter case")
            << QStringList{clip("More")} << QByteArray()
            << QStringList{clip("More/x.M2TS"), clip("More/y.mkv"), clip("More/z.WebM")};
        QTest::newRow("missing video")
            << QStringList{clip("missing.avi")} << QByteArray() << QStringList();
        QTest::newRow("none") << QStringList() << QByteArray() << QStringList();
    }
    void commandLine() {
        QFETCH(QStringList, arguments);
        QFETCH(QByteArray, listFile);
        QFETCH(QStringList, rows);
        AppFixture app;
        // isNull rather than isEmpty, so only rows that supply list text take this path; their
        // placeholder first argument then becomes the written file's path.
        if (!listFile.isNull()) {
            app.writeFile(QStringLiteral("list.TMP"), listFile);
            arguments[0] = app.path(QStringLiteral("list.TMP"));
        }
        app.create(arguments);
        TMainForm& f = *app.windows->MainForm;
        f.show();
        QCOMPARE(captions(f), rows);
        // The rows are already there when show returns, but the buttons reach their final state
        // only once events run, hence the retrying compare.
        QTRY_COMPARE(enabledButtons(f), rows.isEmpty() ? idleWithoutRows : idleWithRows);
        QCOMPARE(f.panltvTask->isVisible(), rows.isEmpty());
        QVERIFY(app.seams.messages.shown.isEmpty());
        // The list file is read but left where it was.
        if (!listFile.isNull()) QVERIFY(QFile::exists(app.path("list.TMP")));
    }

    // A first argument naming a missing .tmp file is read as a list file and fails, yet create
    // goes on and shows no message; the Critical message appears only once the main window is
    // shown, with that window as owner. onShow records whether the window was visible when the
    // message came.
    void unreadableListFileIsReportedOverTheShownWindow() {
        AppFixture app;
        bool windowShown = false;
        app.seams.messages.onShow = [&](const RecordedMessage&) {
            // app.windows can still be empty if a message comes during create, hence the check
            // before touching the main window.
            windowShown = app.windows && app.windows->MainForm->isVisible();
        };
        app.create({app.path(QStringLiteral("missing.tmp"))});
        TMainForm& f = *app.windows->MainForm;
        // The steps after the failed one still took effect.
        QVERIFY(f.panBottomLeft->isHidden());
        QVERIFY(app.seams.messages.shown.isEmpty());
        f.show();
        // The message is posted to come after show, so this waits for it instead of reading it
        // straight away.
        QTRY_COMPARE(app.seams.messages.shown.size(), 1);
        QCOMPARE(app.seams.messages.shown[0].icon, QMessageBox::Critical);
        QCOMPARE(app.seams.messages.shown[0].owner.data(), &f);
        QVERIFY(windowShown);
    }

    // Growing the window from its opening 798x542 to 1200x800 adds 402 pixels of width (1200 -
    // 798) to both the list and the output box and 258 pixels of height (800 - 542) to the list,
    // so all the extra space goes to them, and the profile combo's right edge stays 81 pixels past
    // the output box's. Then, at the minimum size, no two checked widgets overlap and none sticks
    // out of the window, in both states of the bottom panel.
    void boxesGrowWithTheWindowAndNothingOverlapsAtTheMinimum() {
        AppFixture app;
        app.create();
        TMainForm& f = *app.windows->MainForm;
        f.show();
        QVERIFY(QTest::qWaitForWindowExposed(&f));
        QCOMPARE(f.panBottomCenter->width(), 607);
        const QSize list = f.ltvTask->size();
        const int box = f.edtOutputFile->width();
        f.resize(1200, 800);
        QTRY_COMPARE(f.ltvTask->width(), list.width() + 402);
        QCOMPARE(f.ltvTask->height(), list.height() + 258);
        QCOMPARE(f.edtOutputFile->width(), box + 402);
        QCOMPARE(f.cmbProfile->geometry().right(), f.edtOutputFile->geometry().right() + 81);

        // At the smallest size, in both states of the bottom panel.
        f.resize(f.minimumSize());
        // Maps each widget's rectangle into window coordinates, reports any that is not wholly
        // inside the window, and reports each intersecting pair once, since j starts after i; an
        // empty result means the layout fits.
        const auto overlaps = [&f](const QList<QWidget*>& widgets) {
            QStringList found;
            const QRect window = f.rect();
            for (int i = 0; i < widgets.size(); ++i) {
                const QRect a(widgets[i]->mapTo(&f, QPoint(0, 0)), widgets[i]->size());
                if (!window.contains(a)) found << widgets[i]->objectName() + " outside";
                for (int j = i + 1; j < widgets.size(); ++j) {
                    const QRect b(widgets[j]->mapTo(&f, QPoint(0, 0)), widgets[j]->size());
                    if (a.intersects(b))
                        found << widgets[i]->objectName() + " on " + widgets[j]->objectName();
                }
            }
            return found;
        };
        QList<QWidget*> toolbar;
        // Keeps only the tbtn buttons, the eleven that enabledButtons reads; any other tool button
        // in the toolbar is left out.
        for (QToolButton* b : f.Toolbar1->findChildren<QToolButton*>())
            if (b->objectName().startsWith(QLatin1String("tbtn"))) toolbar << b;
        QCOMPARE(toolbar.size(), 11);
        // A resize takes effect through the window system, so this waits until the size has
        // arrived before measuring.
        QTRY_COMPARE(f.size(), f.minimumSize());
        QCOMPARE(overlaps(toolbar), QStringList());
        QCOMPARE(overlaps({f.cmbProfile, f.bbtnSetting, f.edtOutputFile, f.bbtnBrowser, f.bbtnOpen,
                           f.Image1}),
                 QStringList());
        // Switches to the progress panel by hand and fills the time labels, then tries every
        // process title; the converting-file label is hidden only for the join title, as set
        // below.
        f.panBottomCenter->hide();
        f.panBottomLeft->show();
        f.labElapsed->setText(QStringLiteral("00:00:00"));
        f.labRemaining->setText(QStringLiteral("00:00:00"));
        for (const char* title : {JoinJob::ConversionTitle, JoinJob::JoinTitle, JoinJob::CopyTitle,
                                  JoinJob::CheckTitle}) {
            f.labProcessTitle->setText(QString::fromLatin1(title));
            f.labConvertingFile->setVisible(title != JoinJob::JoinTitle);
            // processEvents lets the layout apply the new label text before the geometry is read.
            QTRY_VERIFY(f.pgbTotal->isVisible());
            QCoreApplication::processEvents();
            QList<QWidget*> progress;
            // Only visible children are measured, since a hidden widget keeps a geometry that does
            // not count.
            for (QWidget* w : f.panBottomLeft->findChildren<QWidget*>())
                if (w->isVisible()) progress << w;
            progress << f.Image1;
            QCOMPARE(overlaps(progress), QStringList());
        }
    }

    // The opening size is 798x542, and the window's centre must lie within 2 pixels (Manhattan
    // distance) of the centre of the screen's available area, leaving room for rounding.
    void opensCentredOnTheScreen() {
        AppFixture app;
        app.create();
        TMainForm& f = *app.windows->MainForm;
        f.show();
        QCOMPARE(f.size(), QSize(798, 542));
        const QPoint offset = f.geometry().center() - f.screen()->availableGeometry().center();
        QVERIFY2(offset.manhattanLength() <= 2,
                 qPrintable(QStringLiteral("off by %1, %2").arg(offset.x()).arg(offset.y())));
    }

    // Right and middle clicks on the logo, the company label and the About window's website label
    // open nothing; a left click on each opens exactly one thing through the shell seam, so the
    // count goes 0, 2, 2, 3.
    void linksFollowTheLeftButtonOnly() {
        AppFixture app;
        app.create();
        TMainForm& f = *app.windows->MainForm;
        f.show();
        f.hideGettingStarted();
        TAboutForm& about = *app.windows->AboutForm;
        for (Qt::MouseButton button : {Qt::RightButton, Qt::MiddleButton}) {
            QTest::mouseClick(f.Image1, button);
            QTest::mouseClick(f.labCompany, button);
        }
        QVERIFY(app.seams.shell.opened.isEmpty());
        QTest::mouseClick(f.Image1, Qt::LeftButton);
        QTest::mouseClick(f.labCompany, Qt::LeftButton);
        QCOMPARE(app.seams.shell.opened.size(), 2);
        about.show();
        QTest::mouseClick(about.labWebsite, Qt::RightButton);
        QCOMPARE(app.seams.shell.opened.size(), 2);
        QTest::mouseClick(about.labWebsite, Qt::LeftButton);
        QCOMPARE(app.seams.shell.opened.size(), 3);
        about.hide();
    }

    // The drop goes to the window handle at the output box's centre, as the window system delivers
    // it. The file must land in the task list while the box keeps its text, although the data also
    // carries the path as text and a line edit accepts text drops by default.
    void dropOnTheOutputBoxGoesToTheTaskList() {
        AppFixture app;
        app.create();
        TMainForm& f = *app.windows->MainForm;
        f.show();
        QVERIFY(QTest::qWaitForWindowExposed(&f));
        f.edtOutputFile->setText(QStringLiteral("/out/all.avi"));
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(clip("a.avi"))});
        data.setText(clip("a.avi"));  // file managers offer the path as text as well
        // As the window system delivers it: to the window, at the box's place.
        const QPoint at = f.edtOutputFile->mapTo(&f, f.edtOutputFile->rect().center());
        QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(f.windowHandle(), &enter);
        // The enter event must be accepted, or a real window system would never deliver the drop
        // that follows.
        QVERIFY(enter.isAccepted());
        QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(f.windowHandle(), &drop);
        QCOMPARE(captions(f), QStringList{clip("a.avi")});
        QCOMPARE(f.edtOutputFile->text(), QStringLiteral("/out/all.avi"));
    }

    // Open opens the box's path when that file or folder exists, otherwise the folder holding it,
    // written with a trailing slash, when that folder exists. With neither, with a bare name that
    // has no folder, or with an empty box nothing is opened, and the test also checks that no
    // message is shown.
    void openFollowsWhatExists_data() {
        QTest::addColumn<QString>("box");
        QTest::addColumn<QString>("opened");
        QTest::newRow("existing file") << clip("a.avi") << clip("a.avi");
        QTest::newRow("missing file in existing folder") << clip("movie.avi") << clips.path() + "/";
        QTest::newRow("existing folder with slash") << clip("Clips/") << clip("Clips/");
        QTest::newRow("neither") << clip("nope/movie.avi") << QString();
        QTest::newRow("no folder") << "movie.avi" << QString();
        QTest::newRow("empty") << "" << QString();
    }
    void openFollowsWhatExists() {
        QFETCH(QString, box);
        QFETCH(QString, opened);
        AppFixture app;
        app.create();
        TMainForm& f = *app.windows->MainForm;
        f.edtOutputFile->setText(box);
        f.bbtnOpen->click();
        if (opened.isEmpty()) {
            QVERIFY(app.seams.shell.opened.isEmpty());
        } else {
            QCOMPARE(app.seams.shell.opened, QList<QUrl>{QUrl::fromLocalFile(opened)});
            // The shell seam also records the owner window of each open, here the main window.
            QCOMPARE(app.seams.shell.owners[0].data(), &f);
        }
        QVERIFY(app.seams.messages.shown.isEmpty());
    }

    // Each link goes through the shell seam in call order: the help file, the logo, the company
    // label, the About website label, the technical and sales mail buttons, and the second of the
    // About window's product links; the expected list must keep that order.
    void linksAndHelpGoThroughTheShell() {
        AppFixture app;
        app.create();
        TMainForm& f = *app.windows->MainForm;
        f.tbtnHelp->click();
        f.Image1Click();
        f.labCompanyClick();
        app.windows->AboutForm->labWebsiteClick();
        app.windows->AboutForm->btnTech->click();
        app.windows->AboutForm->btnSales->click();
        app.windows->AboutForm->show();
        // value(1) yields a null pointer when there is no second link, which the QVERIFY then
        // catches instead of a crash.
        auto* product = qobject_cast<QWidget*>(app.windows->AboutForm->productLinks.value(1));
        QVERIFY(product);
        QTest::mouseClick(product, Qt::LeftButton);
        app.windows->AboutForm->hide();
        const QList<QUrl> expected = {QUrl::fromLocalFile(app.path("VuvazIdaded.chm")),
                                      QUrl("https://www.example.com/"),
                                      QUrl("https://www.example.com/"),
                                      QUrl(app.windows->AboutForm->labWebsite->text()),
                                      QUrl("mailto:support@example.com"),
                                      QUrl("mailto:sales@example.com"),
                                      QUrl("https://www.example.com/video-splitter/")};
        QCOMPARE(app.seams.shell.opened, expected);
        QVERIFY(app.seams.messages.shown.isEmpty());
    }

    // On a desktop that opens nothing, each open says what could not be opened and where it is,
    // in a box whose text can be selected, so the path can be copied and opened another way.
    void failedOpenSaysWhatAndWhere_data() {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("what");
        QTest::addColumn<QString>("where");  // "@" stands for the application folder
        // The five rows cover help by key, Open on an existing file, Open on a missing file whose
        // folder exists (so the folder, with a slash, is what is named), a double-click on a row,
        // and the logo; where is the path or address expected on the text's last line.
        QTest::newRow("help key") << "F1"
                                  << "The help"
                                  << "@VuvazIdaded.chm";
        QTest::newRow("Open, a file") << "Open file"
                                      << "The output file" << clip("a.avi");
        QTest::newRow("Open, a folder") << "Open folder"
                                        << "The output folder" << clips.path() + "/";
        QTest::newRow("double-click on a row") << "row"
                                               << "The video" << clip("a.avi");
        QTest::newRow("logo") << "logo"
                              << "The website"
                              << "https://www.example.com/";
    }
    // With the shell seam set to fail, the open is still tried and recorded once, and exactly one
    // warning follows: owned by the main window, captioned Cannot Open, its text starting with
    // what and ending with the path on its own line.
    void failedOpenSaysWhatAndWhere() {
        QFETCH(QString, action);
        QFETCH(QString, what);
        QFETCH(QString, where);
        AppFixture app;
        app.seams.shell.opens = false;
        app.create({clip("a.avi")});
        // The "@" marker becomes the fixture's application folder, which is known only after
        // create.
        if (where.startsWith('@')) where = app.path(where.mid(1));
        TMainForm& f = *app.windows->MainForm;
        f.show();
        // Key clicks reach the focused widget of the active window, so the window is activated
        // before F1 is sent.
        f.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&f));
        if (action == "F1") {
            QTest::keyClick(f.ltvTask, Qt::Key_F1);
        } else if (action.startsWith("Open")) {
            // "Open file" uses the existing a.avi; the folder row uses the missing new.avi, so
            // Open falls back to its existing folder.
            f.edtOutputFile->setText(action == "Open file" ? clip("a.avi") : clip("new.avi"));
            QTest::mouseClick(f.bbtnOpen, Qt::LeftButton);
        } else if (action == "row") {
            const QRect row = f.ltvTask->visualRect(f.ltvTask->model()->index(0, 0));
            // The row is clicked first, selecting it, and then double-clicked at the same point.
            QTest::mouseClick(f.ltvTask->viewport(), Qt::LeftButton, {}, row.center());
            QTest::mouseDClick(f.ltvTask->viewport(), Qt::LeftButton, {}, row.center());
        } else {
            QTest::mouseClick(f.Image1, Qt::LeftButton);
        }
        QCOMPARE(app.seams.shell.opened.size(), 1);
        QCOMPARE(app.seams.messages.shown.size(), 1);
        const RecordedMessage m = app.seams.messages.shown[0];
        QCOMPARE(m.owner.data(), &f);
        QCOMPARE(m.icon, QMessageBox::Warning);
        QCOMPARE(m.caption, QStringLiteral("Cannot Open"));
        QVERIFY2(m.text.startsWith(what + " could not be opened"), qPrintable(m.text));
        QVERIFY2(m.text.endsWith("\n" + where), qPrintable(m.text));
        // The box the program would show lets the path be selected.
        const auto box = makeMessageBox(m.owner, m.icon, m.caption, m.text, m.buttons);
        QVERIFY(box->textInteractionFlags() & Qt::TextSelectableByMouse);
        QCOMPARE(box->text(), m.text);
    }

    // Help chooses between the compiled help file and help/index.html. The compiled file wins when
    // it exists and either the desktop registers a handler for its type or there are no pages;
    // otherwise the pages open. So a missing handler or a missing compiled file gives the pages,
    // and pages missing too gives the compiled file even with no handler.
    void helpOpensWhatTheDesktopCanShow_data() {
        QTest::addColumn<bool>("compiled");
        QTest::addColumn<bool>("pages");
        QTest::addColumn<bool>("registered");
        QTest::addColumn<QString>("opened");
        const QString chm = QStringLiteral("VuvazIdaded.chm");
        const QString html = QStringLiteral("help/index.html");
        QTest::newRow("application for the compiled file") << true << true << true << chm;
        QTest::newRow("no application: the pages") << true << true << false << html;
        QTest::newRow("no compiled file: the pages") << false << true << true << html;
        QTest::newRow("no pages: the compiled file") << true << false << false << chm;
    }
    void helpOpensWhatTheDesktopCanShow() {
        QFETCH(bool, compiled);
        QFETCH(bool, pages);
        QFETCH(bool, registered);
        QFETCH(QString, opened);
        AppFixture app;
        // The content only needs to make the file exist.
        if (compiled) app.writeFile(QStringLiteral("VuvazIdaded.chm"), "ITSF");
        if (pages) {
            QVERIFY(QDir(app.dir.path()).mkdir(QStringLiteral("help")));
            app.writeFile(QStringLiteral("help/index.html"), "<html></html>");
        }
        // handledTypes lists the MIME types the shell seam reports it can open.
        if (registered)
            app.seams.shell.handledTypes << QStringLiteral("application/vnd.ms-htmlhelp");
        app.create();
        TMainForm& f = *app.windows->MainForm;
        f.tbtnHelp->click();
        QCOMPARE(app.seams.shell.opened, QList<QUrl>{QUrl::fromLocalFile(app.path(opened))});
    }

    // Before the first show the box holds the application folder; show puts the saved Output File
    // in it, and close saves the edited text and Profile -1, and nothing else, as the whole
    // preferences file with keys in that order.
    void outputFileIsRestoredAndSavedAtClose() {
        AppFixture app("[Main]\nOutput File=/v/all.avi\n");
        app.create();
        TMainForm& f = *app.windows->MainForm;
        QCOMPARE(f.edtOutputFile->text(), app.appDir());  // until first shown
        f.show();
        QCOMPARE(f.edtOutputFile->text(), QStringLiteral("/v/all.avi"));
        f.edtOutputFile->setText(QStringLiteral("/v/edited.avi"));
        QVERIFY(f.close());
        // No profile selected: -1 is remembered.
        QCOMPARE(app.preferences(), QByteArray("[Main]\nOutput File=/v/edited.avi\nProfile=-1\n"));
    }

    // A folder named Preferences.ini makes the file impossible to write. The close still succeeds
    // and hides the window, and exactly one message names the path that could not be written.
    void failedSaveAtCloseIsShownAndTheWindowCloses() {
        AppFixture app;
        QVERIFY(QDir(app.dir.path()).mkdir(QStringLiteral("Preferences.ini")));
        app.create();
        TMainForm& f = *app.windows->MainForm;
        f.show();
        QVERIFY(f.close());
        QVERIFY(!f.isVisible());
        QCOMPARE(app.seams.messages.shown.size(), 1);
        QCOMPARE(app.seams.messages.shown[0].text,
                 QStringLiteral("Unable to write to %1.").arg(app.path("Preferences.ini")));
    }

    // While jobActive is set, close is refused and the window stays, yet the preferences are
    // already saved; after the flag is cleared, finishPendingClose carries out the close that was
    // asked for.
    void closingDuringAJobWaitsForIt() {
        AppFixture app;
        app.create();
        TMainForm& f = *app.windows->MainForm;
        f.show();
        f.edtOutputFile->setText(QStringLiteral("/v/x.avi"));
        f.jobActive = true;
        QVERIFY(!f.close());
        QVERIFY(f.isVisible());
        QVERIFY(app.preferences().contains("Output File=/v/x.avi"));
        f.jobActive = false;
        f.finishPendingClose();
        QVERIFY(!f.isVisible());
    }

    // InputMask lists 17 extensions, each followed by ';', the last one included. The open filter
    // joins captions and patterns with '|': All Support Files, then one entry per extension in
    // InputMask's order, then All Files. The save filter offers a fixed eight types; extra types
    // given to saveFilterText are lowercased and added once each before All Files, and ones
    // already offered are dropped, so {".mkv", ".AVI", ".MKV", ".webm"} adds only MKV and WEBM.
    void dialogsCarryTheirFilters() {
        QCOMPARE(
            InputMask(),
            QStringLiteral("*.avi;*.mpg;*.mpeg;*.mp4;*.wmv;*.mov;*.vob;*.asf;*.mkv;*.webm;*.m4v;"
                           "*.mts;*.m2ts;*.ts;*.3gp;*.flv;*.ogv;"));
        QCOMPARE(TMainForm::openFilterText(),
                 QStringLiteral("All Support Files(") + InputMask() + ")|" + InputMask() +
                     "|AVI Files (*.avi)|*.avi|MPG Files (*.mpg)|*.mpg|MPEG Files (*.mpeg)|*.mpeg|"
                     "MP4 Files (*.mp4)|*.mp4|WMV Files (*.wmv)|*.wmv|MOV Files (*.mov)|*.mov|"
                     "VOB Files (*.vob)|*.vob|ASF Files (*.asf)|*.asf|MKV Files (*.mkv)|*.mkv|"
                     "WEBM Files (*.webm)|*.webm|M4V Files (*.m4v)|*.m4v|MTS Files (*.mts)|*.mts|"
                     "M2TS Files (*.m2ts)|*.m2ts|TS Files (*.ts)|*.ts|3GP Files (*.3gp)|*.3gp|"
                     "FLV Files (*.flv)|*.flv|OGV Files (*.ogv)|*.ogv|All Files (*.*)|*.*");
        QCOMPARE(TMainForm::saveFilterText(),
                 QStringLiteral(
                     "AVI Files (*.avi)|*.avi|MPG Files (*.mpg)|*.mpg|MP4 Files (*.mp4)|*.mp4|"
                     "WMV Files (*.wmv)|*.wmv|MOV Files (*.mov)|*.mov|VOB Files (*.vob)|*.vob|"
                     "ASF Files (*.asf)|*.asf|FLV Files (*.flv)|*.flv|All Files (*.*)|*.*"));
        // A type a profile writes beyond those is offered after them, once, in small letters.
        QCOMPARE(TMainForm::saveFilterText({".mkv", ".AVI", ".MKV", ".webm"}),
                 TMainForm::saveFilterText().replace(
                     "All Files", "MKV Files (*.mkv)|*.mkv|WEBM Files (*.webm)|*.webm|All Files"));
        AppFixture app;
        app.create();
        TMainForm& f = *app.windows->MainForm;
        // fileAnswers is a queue of answers for the file dialog seam; the second click finds it
        // empty, which counts as cancelled and leaves the box unchanged.
        app.seams.dialogs.fileAnswers << QStringList{"/out/new.avi"};
        f.bbtnBrowser->click();
        QCOMPARE(f.edtOutputFile->text(), QStringLiteral("/out/new.avi"));
        f.bbtnBrowser->click();  // cancelled
        QCOMPARE(f.edtOutputFile->text(), QStringLiteral("/out/new.avi"));
        // With no profile files, the save dialog's default suffix is avi and its first filter is
        // the AVI one.
        QCOMPARE(app.seams.dialogs.fileDialogs[0].defaultSuffix, QStringLiteral("avi"));
        QCOMPARE(app.seams.dialogs.fileDialogs[0].nameFilters.first(),
                 QStringLiteral("AVI Files (*.avi)"));
    }

    // The real save dialog: the selected profile's type is offered, preselected, and given to
    // a name typed without one, from the main window and from the Settings window alike.
    void saveDialogFollowsTheProfile_data() {
        // Each row gives the profile to select, the name typed in the dialog, the filter expected
        // to be preselected and the resulting file name; an extension already typed is not added a
        // second time.
        QTest::addColumn<QString>("profile");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QString>("chosen");
        QTest::newRow("MKV, no extension typed") << "Matroska"
                                                 << "family"
                                                 << "MKV Files (*.mkv)"
                                                 << "family.mkv";
        QTest::newRow("MKV, extension typed") << "Matroska"
                                              << "family.mkv"
                                              << "MKV Files (*.mkv)"
                                              << "family.mkv";
        QTest::newRow("AVI") << "Plain"
                             << "family"
                             << "AVI Files (*.avi)"
                             << "family.avi";
    }
    // Two profile files give Matroska (Type MKV) and Plain (Type avi). installDialogSeam(nullptr)
    // lets the real QFileDialog run, and whenShown types a name and accepts, first for the main
    // window's Browser and then for the Settings window's button, both on SaveDialog1. The seam is
    // put back before any check, because a failed QCOMPARE returns from the slot at once and would
    // leave the real dialogs for later tests.
    void saveDialogFollowsTheProfile() {
        QFETCH(QString, profile);
        QFETCH(QString, typed);
        QFETCH(QString, filter);
        QFETCH(QString, chosen);
        AppFixture app;
        QVERIFY(QDir(app.dir.path()).mkpath(QStringLiteral("Profiles")));
        app.writeFile(QStringLiteral("Profiles/Matroska.bpf"), "[Main]\nType=MKV\n");
        app.writeFile(QStringLiteral("Profiles/Plain.bpf"), "[Main]\nType=avi\n");
        app.create();
        TMainForm& f = *app.windows->MainForm;
        TSettingForm& s = *app.windows->SettingForm;
        f.show();
        f.cmbProfile->setCurrentText(profile);
        f.cmbProfileChange();
        // MKV is offered whichever profile is selected, as the Plain row shows too.
        QVERIFY(f.SaveDialog1->nameFilters().contains(QStringLiteral("MKV Files (*.mkv)")));
        // The dialog opens in the box's folder.
        f.edtOutputFile->setText(app.path(QStringLiteral("earlier.avi")));
        QStringList preselected;
        const auto answer = [&](const QString& name) {
            // preselected is captured by reference: the posted answer runs inside click(), while
            // this slot is still running.
            whenShown(f.SaveDialog1, [&preselected, name](QDialog* dialog) {
                preselected << static_cast<QFileDialog*>(dialog)->selectedNameFilter();
                // Typed as a user does (selectFile leaves a focused name box as it is).
                auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
                if (!edit) return dialog->reject();
                edit->setText(name);
                dialog->accept();  // as the Save button does
            });
        };
        installDialogSeam(nullptr);
        answer(typed);
        f.bbtnBrowser->click();
        f.tbtnSettingClick();
        answer(QStringLiteral("other"));
        s.SpeedButton1->click();
        installDialogSeam(&app.seams.dialogs);
        QCOMPARE(preselected, QStringList({filter, filter}));
        QCOMPARE(f.edtOutputFile->text(), app.path(chosen));
        QCOMPARE(s.edtOutputFile->text(),
                 app.path("other." + filter.section('.', 1, 1).chopped(1)));
        // Cancelling closes the Settings window that tbtnSettingClick opened.
        s.btnCancel->click();
    }

    // A name made for one profile's type follows a change of profile; a name of any other type
    // is left for Start's own rule.
    void profileChangeSwapsTheExtension_data() {
        // Each row gives the name typed while Matroska (mkv) is selected and the name expected
        // after moving to Plain (avi).
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("after");
        QTest::newRow("the old profile's type") << "holiday.mkv"
                                                << "holiday.avi";
        QTest::newRow("in capitals") << "holiday.MKV"
                                     << "holiday.avi";
        QTest::newRow("a type no profile writes") << "holiday.mpg"
                                                  << "holiday.mpg";
        QTest::newRow("no extension") << "holiday"
                                      << "holiday";
        QTest::newRow("a dot in the folder") << "my.mkv/holiday"
                                             << "my.mkv/holiday";
    }
    // Profile=0 selects Matroska at start. Key Down moves the combo to Plain; the box's extension
    // is swapped only when it matches the old profile's type in any letter case and belongs to the
    // file name, not to a folder. Key Up back to Matroska turns a swapped name into lowercase
    // .mkv, so the capitals row ends as holiday.mkv, not holiday.MKV.
    void profileChangeSwapsTheExtension() {
        QFETCH(QString, typed);
        QFETCH(QString, after);
        AppFixture app("[Main]\nProfile=0\n");
        QVERIFY(QDir(app.dir.path()).mkpath(QStringLiteral("Profiles")));
        app.writeFile(QStringLiteral("Profiles/Matroska.bpf"), "[Main]\nType=mkv\n");
        app.writeFile(QStringLiteral("Profiles/Plain.bpf"), "[Main]\nType=avi\n");
        app.create();
        TMainForm& f = *app.windows->MainForm;
        f.show();
        QCOMPARE(f.cmbProfile->currentText(), QStringLiteral("Matroska"));
        f.edtOutputFile->setText("/v/" + typed);
        // The combo takes the keys only when it has focus.
        f.cmbProfile->setFocus();
        QTest::keyClick(f.cmbProfile, Qt::Key_Down);
        QCOMPARE(f.cmbProfile->currentText(), QStringLiteral("Plain"));
        QCOMPARE(f.edtOutputFile->text(), "/v/" + after);
        QTest::keyClick(f.cmbProfile, Qt::Key_Up);
        if (typed != after) QCOMPARE(f.edtOutputFile->text(), QStringLiteral("/v/holiday.mkv"));
    }

    // An empty box gets a name beside the first video once videos are listed; a name the user
    // gave, or one proposed before, stays.
    void firstVideosProposeAnOutputName() {
        // Added files are listed in name order, so a.avi comes first and the proposed name is
        // built from it: its folder, its base name plus " joined", and the profile's type, so
        // Order/a.avi with Type mkv gives Order/a joined.mkv. A second add leaves that name as it
        // is.
        AppFixture app("[Main]\nProfile=0\n");
        QVERIFY(QDir(app.dir.path()).mkpath(QStringLiteral("Profiles")));
        app.writeFile(QStringLiteral("Profiles/Matroska.bpf"), "[Main]\nType=mkv\n");
        app.create();
        TMainForm& f = *app.windows->MainForm;
        f.show();
        QCOMPARE(f.edtOutputFile->text(), QString());
        app.seams.dialogs.fileAnswers << QStringList{clip("Order/clip2.avi"), clip("Order/a.avi")};
        f.tbtnAddFile->click();
        QCOMPARE(captions(f).first(), clip("Order/a.avi"));
        QCOMPARE(f.edtOutputFile->text(), clip("Order/a joined.mkv"));
        app.seams.dialogs.fileAnswers << QStringList{clip("a.avi")};
        f.tbtnAddFile->click();
        QCOMPARE(f.edtOutputFile->text(), clip("Order/a joined.mkv"));

        // Videos named on the command line, and a box left empty by the saved name.
        AppFixture second("[Main]\nProfile=0\nOutput File=\n");
        // An empty saved Output File counts as an empty box, so the video from the command line
        // proposes B joined.mkv, keeping the capital B but taking the profile's mkv.
        QVERIFY(QDir(second.dir.path()).mkpath(QStringLiteral("Profiles")));
        second.writeFile(QStringLiteral("Profiles/Matroska.bpf"), "[Main]\nType=mkv\n");
        second.create({clip("Clips/B.AVI")});
        second.windows->MainForm->show();
        QCOMPARE(second.windows->MainForm->edtOutputFile->text(), clip("Clips/B joined.mkv"));

        // A saved name is the user's.
        AppFixture third("[Main]\nOutput File=/v/mine.avi\n");
        // A saved name stays even when videos are listed at start.
        third.create({clip("Clips/B.AVI")});
        third.windows->MainForm->show();
        QCOMPARE(third.windows->MainForm->edtOutputFile->text(), QStringLiteral("/v/mine.avi"));
    }

    // The Browser dialog opens where the output is likely to go, never in the program's folder.
    void browserOpensInTheOutputsFolder_data() {
        QTest::addColumn<QString>("box");
        QTest::addColumn<QString>("lastFolder");
        QTest::addColumn<bool>("rows");
        QTest::addColumn<QString>("opensIn");  // "home": the home folder
        // The fallbacks in order: the box's folder when it exists, then the saved Last Folder,
        // then the first video's folder, then the home folder.
        QTest::newRow("the box's folder")
            << clip("More/x.mkv") << clip("Order") << true << clip("More");
        QTest::newRow("the box's folder is gone: the last folder")
            << clip("Gone/x.mkv") << clip("Order") << true << clip("Order");
        QTest::newRow("an empty box: the last folder")
            << "" << clip("Order") << true << clip("Order");
        QTest::newRow("no last folder: the first video's") << ""
                                                           << "" << true << clip("Clips");
        QTest::newRow("nothing to go on: home") << ""
                                                << "" << false << "home";
    }
    void browserOpensInTheOutputsFolder() {
        QFETCH(QString, box);
        QFETCH(QString, lastFolder);
        QFETCH(bool, rows);
        QFETCH(QString, opensIn);
        // An empty lastFolder writes an empty Last Folder value.
        AppFixture app("[Main]\nLast Folder=" + lastFolder.toUtf8() + "\n");
        app.create(rows ? QStringList{clip("Clips/B.AVI")} : QStringList());
        TMainForm& f = *app.windows->MainForm;
        f.show();
        f.edtOutputFile->setText(box);
        f.bbtnBrowser->click();
        QCOMPARE(app.seams.dialogs.fileDialogs.size(), 1);
        const QString folder = app.seams.dialogs.fileDialogs[0].directory;
        QCOMPARE(folder, opensIn == "home" ? QDir::homePath() : opensIn);
        // Checked for every row: the dialog never starts in the fixture's application folder.
        QVERIFY(!folder.startsWith(app.dir.path()));
    }

    // Shows the real OpenDialog1, since main turns on Qt's own dialogs, on the Filter folder, and
    // reads its type combo and file list by Qt's object names. The combo has two entries more than
    // InputExtensions (All Support Files first, All Files last), with the first preselected.
    // Matching ignores letter case: All Support Files lists a.avi, B.MPG, c.MKV and d.Mts but not
    // b.txt.
    void openDialogShowsEachFilterOnceAndFiltersByIt() {
        AppFixture app;
        app.create();
        TMainForm& f = *app.windows->MainForm;
        f.show();
        QFileDialog& dialog = *f.OpenDialog1;
        dialog.setDirectory(clip("Filter"));
        dialog.show();
        auto* types = dialog.findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
        QVERIFY(types);
        QStringList shown;
        for (int i = 0; i < types->count(); ++i) shown << types->itemText(i);
        QCOMPARE(shown.size(), InputExtensions().size() + 2);
        // Qt shows a filter's patterns separated by spaces, so InputMask's trailing ';' is chopped
        // and the rest turn into spaces.
        QCOMPARE(shown.first(), QStringLiteral("All Support Files(") +
                                    InputMask().chopped(1).replace(';', ' ') + ')');
        QCOMPARE(shown[1], QStringLiteral("AVI Files (*.avi)"));
        QCOMPARE(shown.last(), QStringLiteral("All Files (*.*)"));
        QCOMPARE(types->currentIndex(), 0);

        auto* files = dialog.findChild<QListView*>(QStringLiteral("listView"));
        QVERIFY(files);
        // Reads the names under the view's root and sorts them ignoring case, so the check does
        // not depend on the order the file system model gives.
        const auto listed = [files] {
            QStringList names;
            const QModelIndex root = files->rootIndex();
            for (int r = 0; r < files->model()->rowCount(root); ++r)
                names << files->model()->index(r, 0, root).data().toString();
            names.sort(Qt::CaseInsensitive);
            return names;
        };
        // The file system model fills in asynchronously, so each check waits for the listing.
        QTRY_COMPARE(listed(), QStringList({"a.avi", "B.MPG", "c.MKV", "d.Mts"}));
        dialog.selectNameFilter(QStringLiteral("MKV Files (*.mkv)"));
        QTRY_COMPARE(listed(), QStringList({"c.MKV"}));
        dialog.selectNameFilter(shown.last());
        QTRY_COMPARE(listed(), QStringList({"a.avi", "B.MPG", "b.txt", "c.MKV", "d.Mts"}));
        dialog.hide();
    }

    // Names typed in any order, quoted, in the real dialog's name box end up in natural order
    // ignoring case: numbers compare as numbers, so clip2 comes before clip10 and Clip1.AVI before
    // clip10.avi.
    void addFilesTakesTheDialogsNameOrder_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QStringList>("rows");
        QTest::newRow("typed backwards") << R"("clip10.avi" "clip2.avi" "a.avi")"
                                         << QStringList{"a.avi", "clip2.avi", "clip10.avi"};
        QTest::newRow("letter case and numbers") << R"("a.avi" "clip10.avi" "Clip1.AVI")"
                                                 << QStringList{"a.avi", "Clip1.AVI", "clip10.avi"};
        QTest::newRow("one") << R"("clip2.avi")" << QStringList{"clip2.avi"};
    }
    // typedIn shows that the answer actually ran; without the fileNameEdit box the dialog is
    // rejected and nothing is added.
    void addFilesTakesTheDialogsNameOrder() {
        QFETCH(QString, typed);
        QFETCH(QStringList, rows);
        AppFixture app;
        app.create();
        TMainForm& f = *app.windows->MainForm;
        f.show();
        // The real dialog, answered by typing into its file name box as a user does.
        installDialogSeam(nullptr);
        // The dialog opens in Order, so the bare names typed below resolve there.
        f.OpenDialog1->setDirectory(clip("Order"));
        bool typedIn = false;
        whenShown(f.OpenDialog1, [&](QDialog* dialog) {
            auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            if (!edit) return dialog->reject();
            edit->setText(typed);
            typedIn = true;
            dialog->accept();  // as the Open button does
        });
        f.tbtnAddFile->click();
        installDialogSeam(&app.seams.dialogs);
        QVERIFY(typedIn);
        QStringList expected;
        for (const QString& name : rows) expected << clip("Order/" + name);
        QCOMPARE(captions(f), expected);
    }

    // Files from several folders end up as a.avi in the top folder, then Clips/a.mpg, then
    // Clips/sub/c.avi, whatever the dialog's order; once listed, the getting-started panel is
    // hidden and the dialog's first filter is All Support Files.
    void addFilesTakesTheNameOrderAcrossFolders() {
        AppFixture app;
        app.create();
        TMainForm& f = *app.windows->MainForm;
        f.show();
        app.seams.dialogs.fileAnswers
            << QStringList{clip("Clips/sub/c.avi"), clip("a.avi"), clip("Clips/a.mpg")};
        f.tbtnAddFile->click();
        QCOMPARE(captions(f),
                 QStringList({clip("a.avi"), clip("Clips/a.mpg"), clip("Clips/sub/c.avi")}));
        QTRY_COMPARE(enabledButtons(f), idleWithRows);
        QVERIFY(!f.panltvTask->isVisible());
        QCOMPARE(app.seams.dialogs.fileDialogs[0].nameFilters.first(),
                 QStringLiteral(
                     "All Support Files(*.avi *.mpg *.mpeg *.mp4 *.wmv *.mov *.vob *.asf *.mkv "
                     "*.webm *.m4v *.mts *.m2ts *.ts *.3gp *.flv *.ogv)"));
    }

    // Two runs share the preferences text. The folder of the last file added is saved as Last
    // Folder and both add dialogs start there in the next run; adding a folder then makes that
    // folder the Last Folder. The dialogs' own DontUseNativeDialog option stays unset, which the
    // global attribute set in main does not change.
    void addDialogsRememberTheLastFolderAcrossRuns() {
        QByteArray preferences;
        {
            AppFixture app;
            app.create();
            TMainForm& f = *app.windows->MainForm;
            f.show();
            // The desktop's own dialogs in the real program.
            QVERIFY(!f.OpenDialog1->testOption(QFileDialog::DontUseNativeDialog));
            QVERIFY(!f.SaveDialog1->testOption(QFileDialog::DontUseNativeDialog));
            app.seams.dialogs.fileAnswers << QStringList{clip("Order/clip2.avi")};
            f.tbtnAddFile->click();
            // With no folder answer queued the browse counts as cancelled, yet it shows which
            // folder it was preselected to.
            f.tbtnAddDir->click();  // cancelled: the folder stays
            QCOMPARE(app.seams.dialogs.folderBrowses[0].preselected, clip("Order"));
            QVERIFY(f.close());
            preferences = app.preferences();
            QVERIFY(preferences.contains("Last Folder=" + clip("Order").toUtf8() + "\n"));
        }
        AppFixture app(preferences);
        app.create();
        TMainForm& f = *app.windows->MainForm;
        f.show();
        f.tbtnAddFile->click();
        QCOMPARE(app.seams.dialogs.fileDialogs[0].directory, clip("Order"));
        app.seams.dialogs.folderAnswers << clip("Clips");
        f.tbtnAddDir->click();
        QCOMPARE(app.seams.dialogs.folderBrowses[0].preselected, clip("Order"));
        // Folders are added asynchronously, so the rows and the new Last Folder are awaited before
        // the next dialog.
        AppFixture::waitForFolders(f);
        f.tbtnAddFile->click();
        QCOMPARE(app.seams.dialogs.fileDialogs[1].directory, clip("Clips"));
        QVERIFY(f.close());
        QVERIFY(app.preferences().contains("Last Folder=" + clip("Clips").toUtf8() + "\n"));
    }

    void cancelledAddFilesKeepsTheGettingStartedPanel() {
        AppFixture app;
        app.create();
        TMainForm& f = *app.windows->MainForm;
        f.show();
        // No answer is queued, so the dialog counts as cancelled.
        f.tbtnAddFile->click();
        QVERIFY(f.panltvTask->isVisible());
        QCOMPARE(enabledButtons(f), idleWithoutRows);
    }

    // Add Directory on a card whose camera files take long to read: the window goes on answering
    // (its timers fire, it repaints) and holds off the list's commands until the takes are
    // found; then the rows come, take by take.
    void windowAnswersWhileAFolderIsRead() {
        // The card files are copies of a.avi with camera-style names; they stay in the shared
        // folder for the rest of the run.
        QVERIFY(QDir(clips.path()).mkpath(QStringLiteral("Card")));
        for (const char* name : {"Card/GX010007.MP4", "Card/GX020007.MP4", "Card/GX010008.MP4"})
            QVERIFY(QFile::copy(clip("a.avi"), clip(QLatin1String(name))));
        AppFixture app;
        app.create();
        TMainForm& f = *app.windows->MainForm;
        f.show();
        QVERIFY(QTest::qWaitForWindowExposed(&f));
        // entered tells the test that the take finder has started; gate holds the finder until the
        // test releases it, so the checks in between run while reading is stalled. Shared pointers
        // keep both alive for as long as the finder holds them.
        const auto entered = std::make_shared<QSemaphore>();
        const auto gate = std::make_shared<QSemaphore>();
        // Two groups: the first holds two files, the second one; the finder returns them whatever
        // list it is given. Each group gives one row, its first file, and takeCount reports 1 for
        // these two groups.
        const std::vector<Take> takes{
            Take{{clip("Card/GX010007.MP4").toStdString(), clip("Card/GX020007.MP4").toStdString()},
                 false,
                 {}},
            Take{{clip("Card/GX010008.MP4").toStdString()}, false, {}}};
        f.taskList->setTakeFinder([entered, gate, takes](const QStringList&) {
            entered->release();
            gate->acquire();
            return takes;
        });
        app.seams.dialogs.folderAnswers << clip("Card");
        f.tbtnAddDir->click();
        // Waits up to 30 seconds for the finder to start on its thread.
        QVERIFY(entered->tryAcquire(1, 30000));

        int ticks = 0;
        QTimer tick;
        // A 1 ms timer firing at least three times and a paint of the list prove the event loop
        // keeps running while the finder is blocked; meanwhile Add Directory and Clear are off and
        // no row exists yet.
        connect(&tick, &QTimer::timeout, this, [&ticks] { ++ticks; });
        tick.start(1);
        PaintCounter paints(f.ltvTask->viewport());
        f.ltvTask->viewport()->update();
        QTRY_VERIFY(ticks >= 3 && paints.count > 0);
        QVERIFY(!f.tbtnAddDir->isEnabled() && !f.tbtnClear->isEnabled());
        QCOMPARE(f.taskList->count(), 0);

        // Lets the finder return, after which the rows arrive.
        gate->release();
        AppFixture::waitForFolders(f);
        QCOMPARE(captions(f), QStringList({clip("Card/GX010007.MP4"), clip("Card/GX010008.MP4")}));
        QCOMPARE(f.taskList->takeCount(), 1);
        QTRY_COMPARE(enabledButtons(f), idleWithRows);
        QVERIFY(app.seams.messages.shown.isEmpty());
    }

    // The folder dialog carries its caption, and Clips gives two rows because its sub folder is
    // not read. After Clear, dropping only b.txt adds nothing and keeps the empty-list buttons; a
    // drop of a video, a folder and a text file gives three rows; while busy, a drop is ignored.
    void addDirectoryAndDrops() {
        AppFixture app;
        app.create();
        TMainForm& f = *app.windows->MainForm;
        f.show();
        app.seams.dialogs.folderAnswers << clip("Clips");
        f.tbtnAddDir->click();
        QCOMPARE(app.seams.dialogs.folderBrowses[0].caption,
                 QStringLiteral("Add a directory to the Task List"));
        AppFixture::waitForFolders(f);
        QCOMPARE(captions(f).size(), 2);

        // A dropped text file hides nothing more and adds nothing.
        f.tbtnClearClick();
        f.WMDropFiles({clip("b.txt")});
        QCOMPARE(captions(f), QStringList());
        QCOMPARE(enabledButtons(f), idleWithoutRows);

        f.WMDropFiles({clip("a.avi"), clip("Clips"), clip("b.txt")});
        AppFixture::waitForFolders(f);
        QCOMPARE(captions(f).size(), 3);
        QTRY_COMPARE(enabledButtons(f), idleWithRows);

        // While a job runs the list is disabled and drops are ignored.
        f.SetBusyControls();
        f.WMDropFiles({clip("Clips/sub/c.avi")});
        QCOMPARE(captions(f).size(), 3);
    }

    // Many rows are read, and with a Copy profile their plan worked out, while the window goes on
    // answering: its event loop never stalls for long compared with the whole reading.
    void windowAnswersWhileManyRowsAreRead() {
        const QString profile = TestClips::builtAppFile(
            QStringLiteral("Profiles/MP4 - Original video and audio (no re-encoding).bpf"));
        // Needs a profile file from the built program; without it the test is skipped rather than
        // failed.
        if (!QFileInfo::exists(profile)) QSKIP("the shipped profiles are not built");
        QTemporaryDir many;
        const QString one = many.filePath(QStringLiteral("one.mp4"));
        QVERIFY(TestClips::makeClip(one, 0.4, 64, 48, 25));
        QStringList names;
        // 200 copies of one short clip, so the reading takes long enough to measure stalls.
        for (int i = 0; i < 200; ++i) {
            names << many.filePath(QStringLiteral("clip%1.mp4").arg(i));
            QVERIFY(QFile::copy(one, names.last()));
        }
        AppFixture app;
        QVERIFY(QDir(app.appDir()).mkpath(QStringLiteral("Profiles")));
        QVERIFY(QFile::copy(profile, app.path("Profiles/" + QFileInfo(profile).fileName())));
        app.create();
        TMainForm& f = *app.windows->MainForm;
        f.show();
        // Position 0 is the only profile copied in, and cmbProfileChange applies it as a user's
        // choice would.
        f.cmbProfile->setCurrentIndex(0);
        f.cmbProfileChange();

        // Done when every dropped file has a row and each row's fourth column reads Copy.
        const auto planned = [&] {
            if (f.taskList->count() != names.size()) return false;
            for (int i = 0; i < f.taskList->count(); ++i)
                if (f.ltvTask->model()->index(i, 3).data() != QLatin1String("Copy")) return false;
            return true;
        };
        // A local loop where a 20 ms timer records the longest gap between ticks, that is, the
        // longest time the loop was blocked, and quits once everything is planned; the 120-second
        // single shot ends a hang. The test passes when that gap is under a quarter of the whole
        // reading time: with 2000 ms of reading, up to 499 ms is allowed.
        QEventLoop loop;
        QElapsedTimer whole, sinceTick;
        qint64 longestStall = 0;
        QTimer tick;
        tick.setInterval(20);
        connect(&tick, &QTimer::timeout, &loop, [&] {
            // restart returns the time since the previous tick and starts counting again.
            longestStall = std::max(longestStall, sinceTick.restart());
            if (planned()) loop.quit();
        });
        QTimer::singleShot(120000, &loop, &QEventLoop::quit);
        whole.start();
        sinceTick.start();
        tick.start();
        // The drop comes after the timers start, so a block right at the drop is measured too.
        f.WMDropFiles(names);
        loop.exec();
        const qint64 reading = whole.elapsed();
        QVERIFY(planned());
        QVERIFY(app.seams.messages.shown.isEmpty());
        QVERIFY2(longestStall * 4 < reading,
                 qPrintable(QStringLiteral("the longest stall took %1 ms of %2 ms")
                                .arg(longestStall)
                                .arg(reading)));
    }

    // A text file with a video's extension is listed, then reported and taken away once read.
    void dropOfAFileThatIsNotAVideo() {
        AppFixture app;
        app.create();
        TMainForm& f = *app.windows->MainForm;
        f.show();
        // The fake file goes into the shared folder and is removed at the end of the slot.
        const QString fake = clips.filePath(QStringLiteral("notes.mp4"));
        QVERIFY(QFile::copy(clip("b.txt"), fake));
        f.WMDropFiles({fake});
        QCOMPARE(captions(f), QStringList{fake});
        // The row appears at once, but Start stays off until the row has been read.
        QVERIFY(!f.tbtnStart->isEnabled());
        QTRY_COMPARE(app.seams.messages.shown.size(), 1);
        const RecordedMessage& m = app.seams.messages.shown.first();
        QCOMPARE(m.icon, QMessageBox::Critical);
        // The text names the path, then the quoted file name and why it cannot be read; after that
        // the row is gone and the buttons return to the empty-list state.
        QCOMPARE(m.text, QStringLiteral("This file could not be added to the Task List:\n") + fake +
                             QStringLiteral(": \"notes.mp4\" cannot be read as a video: its format "
                                            "is not recognised."));
        QCOMPARE(captions(f), QStringList());
        QCOMPARE(enabledButtons(f), idleWithoutRows);
        QFile::remove(fake);
    }

    void dropOnlyTextHidesThePanel() {
        AppFixture app;
        app.create();
        TMainForm& f = *app.windows->MainForm;
        f.show();
        // Even though the drop adds no row, the getting-started panel is hidden, while the buttons
        // keep their empty-list state.
        f.WMDropFiles({clip("b.txt")});
        QVERIFY(!f.panltvTask->isVisible());
        QCOMPARE(enabledButtons(f), idleWithoutRows);
    }

    // ppmTaskPopup is called before each check to refresh the items' enabled state: with an empty
    // list only the add items, with a row Clear too, and with a selected row also Open and Remove.
    // Open1 then opens the selected row through the shell.
    void popupMenuEnabling() {
        AppFixture app;
        app.create();
        TMainForm& f = *app.windows->MainForm;
        auto enabled = [&f] {
            QStringList names;
            for (QAction* a : {f.Open1, f.AddFiles1, f.AddDirectorys1, f.Remove1, f.Clear1})
                if (a->isEnabled()) names << a->objectName();
            return names;
        };
        f.ppmTaskPopup();
        QCOMPARE(enabled(), QStringList({"AddFiles1", "AddDirectorys1"}));
        f.WMDropFiles({clip("a.avi")});
        f.ppmTaskPopup();
        QCOMPARE(enabled(), QStringList({"AddFiles1", "AddDirectorys1", "Clear1"}));
        selectRow(f, 0);
        f.ppmTaskPopup();
        QCOMPARE(enabled(),
                 QStringList({"Open1", "AddFiles1", "AddDirectorys1", "Remove1", "Clear1"}));
        f.Open1->trigger();
        QCOMPARE(app.seams.shell.opened, QList<QUrl>{QUrl::fromLocalFile(clip("a.avi"))});
    }

    // Relative arguments are resolved against the current folder, which the test changes for
    // create and then restores. A row keeps the path as typed, a folder's rows included; Open from
    // the menu and a double-click resolve it against the current folder, set again around them,
    // and open absolute paths.
    void openResolvesARelativeRow() {
        const QString before = QDir::currentPath();
        QVERIFY(QDir::setCurrent(clips.path()));
        AppFixture app;
        app.create({QStringLiteral("Clips/../a.avi"), QStringLiteral("Clips")});
        // Restored right away so the changed current folder does not leak into later steps or
        // slots.
        QDir::setCurrent(before);
        TMainForm& f = *app.windows->MainForm;
        f.show();
        // The row keeps the path as it was typed.
        QCOMPARE(captions(f), QStringList({"Clips/../a.avi", "Clips/a.mpg", "Clips/B.AVI"}));
        QVERIFY(QDir::setCurrent(clips.path()));
        selectRow(f, 0);
        f.Open1->trigger();
        f.ltvTask->clearSelection();
        const QRect second = f.ltvTask->visualRect(f.ltvTask->model()->index(1, 0));
        QTest::mouseClick(f.ltvTask->viewport(), Qt::LeftButton, {}, second.center());
        QTest::mouseDClick(f.ltvTask->viewport(), Qt::LeftButton, {}, second.center());
        QDir::setCurrent(before);
        QCOMPARE(app.seams.shell.opened, QList<QUrl>({QUrl::fromLocalFile(clip("a.avi")),
                                                      QUrl::fromLocalFile(clip("Clips/a.mpg"))}));
    }

    // A folder's rows come in case-insensitive order with clip10 before clip2, while Sort By Name
    // uses natural order and puts clip2 before clip10. Sort By Date is enabled only when no row is
    // probing, and a list of one disables both sorts.
    void popupMenuSortsByName() {
        AppFixture app;
        app.create({clip("Order")});
        TMainForm& f = *app.windows->MainForm;
        f.show();
        QCOMPARE(captions(f), QStringList({clip("Order/a.avi"), clip("Order/Clip1.AVI"),
                                           clip("Order/clip10.avi"), clip("Order/clip2.avi")}));
        f.ppmTaskPopup();
        QVERIFY(f.SortByName1->isEnabled());
        // By date waits for the recording times, which the rows' probes bring.
        QCOMPARE(f.SortByDate1->isEnabled(), !f.taskList->isProbing());
        // Waits for the probes to end, after which Sort By Date must be enabled.
        QTRY_VERIFY(!f.taskList->isProbing());
        f.ppmTaskPopup();
        QVERIFY(f.SortByDate1->isEnabled());
        f.SortByName1->trigger();
        QCOMPARE(captions(f), QStringList({clip("Order/a.avi"), clip("Order/Clip1.AVI"),
                                           clip("Order/clip2.avi"), clip("Order/clip10.avi")}));
        // Nothing to sort in a list of one.
        f.tbtnClearClick();
        f.WMDropFiles({clip("a.avi")});
        f.ppmTaskPopup();
        QVERIFY(!f.SortByName1->isEnabled());
        QVERIFY(!f.SortByDate1->isEnabled());
    }

    // Delete with nothing selected does nothing, and with row 1 selected removes that row;
    // Backspace then empties the list, here from two rows to none, and the buttons go back to the
    // empty-list state.
    void keysRemoveAndClear() {
        AppFixture app;
        app.create({clip("a.avi"), clip("Clips")});
        TMainForm& f = *app.windows->MainForm;
        f.show();
        QCOMPARE(captions(f).size(), 3);
        QTest::keyClick(f.ltvTask, Qt::Key_Delete);  // nothing selected: nothing changes
        QCOMPARE(captions(f).size(), 3);
        QTRY_COMPARE(enabledButtons(f), idleWithRows);
        selectRow(f, 1);
        QTest::keyClick(f.ltvTask, Qt::Key_Delete);
        QCOMPARE(captions(f).size(), 2);
        QTest::keyClick(f.ltvTask, Qt::Key_Backspace);
        QCOMPARE(captions(f).size(), 0);
        QCOMPARE(enabledButtons(f), idleWithoutRows);
        QVERIFY(app.seams.messages.shown.isEmpty());
    }

    // Adding, a drag, a sort and Clear are taken back one by one with Ctrl+Z (or Undo in the
    // pop-up menu) and done again with Ctrl+Shift+Z; rows come back with what was read of them,
    // without being read again.
    void undoAndRedoTheListsChanges() {
        AppFixture app;
        app.create({clip("Order")});
        TMainForm& f = *app.windows->MainForm;
        f.show();
        f.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&f));
        f.ltvTask->setFocus();
        // The rows' read values must be in place before the list is first captured, so later
        // compares see the same text.
        QTRY_VERIFY(!f.taskList->isProbing());
        // Each row as "file name|second column|fourth column"; a.avi reads as 00:00:00.4 and OK.
        const auto rows = [&f] {
            QStringList r;
            const QAbstractItemModel* m = f.ltvTask->model();
            for (int i = 0; i < m->rowCount(); ++i) {
                r << QFileInfo(m->index(i, 0).data().toString()).fileName() + "|" +
                         m->index(i, 1).data().toString() + "|" + m->index(i, 3).data().toString();
            }
            return r;
        };
        const auto undo = [&f] { QTest::keyClick(f.ltvTask, Qt::Key_Z, Qt::ControlModifier); };
        const auto redo = [&f] {
            QTest::keyClick(f.ltvTask, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
        };
        const QStringList added = rows();
        QCOMPARE(added.first(), QString("a.avi|00:00:00.4|OK"));

        // The first row dragged below the last, as a drop in the lower half of the last does.
        selectRow(f, 0);
        const QRect last = f.ltvTask->visualRect(f.ltvTask->model()->index(3, 0));
        // dropPlace for a point 2 pixels below the last row's centre, in its lower half, means
        // after the last row, so row 0 moves to the end.
        f.taskList->moveRowsTo({0}, f.taskList->dropPlace(last.center() + QPoint(0, 2)));
        const QStringList dragged = rows();
        QCOMPARE(dragged, added.mid(1) << added.first());
        f.SortByName1->trigger();
        const QStringList sorted = rows();
        QVERIFY(sorted != dragged);
        // Backspace clears every row, the last change, which the first undo must take back.
        QTest::keyClick(f.ltvTask, Qt::Key_Backspace);
        QCOMPARE(rows(), QStringList());
        QCOMPARE(enabledButtons(f), idleWithoutRows);

        // Undo steps back through clear, sort, drag and add in that order; the cleared rows return
        // with their read values and without probing again.
        undo();
        QCOMPARE(rows(), sorted);
        QVERIFY(!f.taskList->isProbing());
        QCOMPARE(enabledButtons(f), idleWithRows);
        undo();
        QCOMPARE(rows(), dragged);
        undo();
        QCOMPARE(rows(), added);
        undo();  // the adding itself
        QCOMPARE(rows(), QStringList());
        // With everything undone, Undo is off and Redo is on in the pop-up menu.
        f.ppmTaskPopup();
        QVERIFY(!f.Undo1->isEnabled());
        QVERIFY(f.Redo1->isEnabled());
        redo();
        QCOMPARE(rows(), added);
        QVERIFY(!f.taskList->isProbing());
        redo();
        QCOMPARE(rows(), dragged);
        // The pop-up menu's items do the same.
        f.ppmTaskPopup();
        f.Redo1->trigger();
        QCOMPARE(rows(), sorted);
        f.Undo1->trigger();
        QCOMPARE(rows(), dragged);
        // A new change takes the place of what could have been redone.
        f.ltvTask->clearSelection();
        selectRow(f, 0);
        // Deleting the selected first row is a new change, so the redo history is dropped: Redo1
        // is off and Ctrl+Shift+Z does nothing, while undo still brings the row back.
        QTest::keyClick(f.ltvTask, Qt::Key_Delete);
        QCOMPARE(rows(), dragged.mid(1));
        f.ppmTaskPopup();
        QVERIFY(!f.Redo1->isEnabled());
        redo();
        QCOMPARE(rows(), dragged.mid(1));
        undo();
        QCOMPARE(rows(), dragged);
        QVERIFY(app.seams.messages.shown.isEmpty());
    }

    // Ctrl+Up and Ctrl+Down move the selected row like the Up and Down buttons, Ctrl+O opens the
    // add-file dialog, F1 opens help, and Ctrl+Return starts a job, here refused with one message
    // because the output box is empty. While busy, the same keys sent to the window change
    // nothing, and only F1 still opens help.
    void keysRunTheButtonsWhereEnabled() {
        AppFixture app;
        app.create({clip("a.avi"), clip("Clips")});
        TMainForm& f = *app.windows->MainForm;
        f.show();
        f.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&f));
        f.ltvTask->setFocus();
        const QStringList start = captions(f);
        selectRow(f, 1);
        QTest::keyClick(f.ltvTask, Qt::Key_Up, Qt::ControlModifier);
        QCOMPARE(captions(f), QStringList({start[1], start[0], start[2]}));
        // After Ctrl+Up the moved row is at position 0 and still selected, so two Ctrl+Down take
        // it to the end.
        QTest::keyClick(f.ltvTask, Qt::Key_Down, Qt::ControlModifier);
        QTest::keyClick(f.ltvTask, Qt::Key_Down, Qt::ControlModifier);
        QCOMPARE(captions(f), QStringList({start[0], start[2], start[1]}));
        QTest::keyClick(f.ltvTask, Qt::Key_O, Qt::ControlModifier);
        QCOMPARE(app.seams.dialogs.fileDialogs.size(), 1);
        QTest::keyClick(f.ltvTask, Qt::Key_F1);
        QCOMPARE(app.seams.shell.opened.size(), 1);
        // Start answers once the rows are read: the output box is empty.
        QTRY_VERIFY(f.tbtnStart->isEnabled());
        f.edtOutputFile->clear();
        f.edtOutputFile->setFocus();
        QTest::keyClick(f.edtOutputFile, Qt::Key_Return, Qt::ControlModifier);
        // The refusal comes once Start's checks are back.
        QTRY_COMPARE(app.seams.messages.shown.size(), 1);

        // While a job runs only Help answers.
        f.SetBusyControls();
        const QStringList busy = captions(f);
        // The keys go to the window itself, not the list, so the busy state is checked wherever
        // focus is.
        for (const auto& [key, modifiers] : {std::pair{Qt::Key_Up, Qt::ControlModifier},
                                             std::pair{Qt::Key_Down, Qt::ControlModifier},
                                             std::pair{Qt::Key_O, Qt::ControlModifier},
                                             std::pair{Qt::Key_Return, Qt::ControlModifier}})
            QTest::keyClick(&f, key, modifiers);
        QCOMPARE(captions(f), busy);
        QCOMPARE(app.seams.dialogs.fileDialogs.size(), 1);
        QCOMPARE(app.seams.messages.shown.size(), 1);
        QTest::keyClick(&f, Qt::Key_F1);
        QCOMPARE(app.seams.shell.opened.size(), 2);
        f.SetIdleControls();
    }

    // SetBusyControls puts the bar's percent in front of the caption, starting at 0% even though
    // the bar still held 100 from before; each value change then updates it, so 37 gives "37% - ".
    // SetIdleControls restores the plain caption, and later changes to the bar leave it alone.
    void captionShowsTheJobsProgress() {
        AppFixture app;
        app.create();
        TMainForm& f = *app.windows->MainForm;
        f.show();
        const QString caption = f.windowTitle();
        f.pgbTotal->setValue(100);  // left from an earlier job
        f.SetBusyControls();
        QCOMPARE(f.windowTitle(), "0% - " + caption);
        f.pgbTotal->setValue(0);
        f.pgbTotal->setValue(37);
        QCOMPARE(f.windowTitle(), "37% - " + caption);
        f.SetIdleControls();
        QCOMPARE(f.windowTitle(), caption);
        f.pgbTotal->setValue(50);
        QCOMPARE(f.windowTitle(), caption);
    }

    // The desktop hears of the end when the window is not in front, or when the program ends
    // with the job (Exit, Turn off, a close during the job): then with the whole path.
    void jobEndNotifiesOnlyAnInactiveWindow_data() {
        // The seam records each notification as the program name, '|', then the body. On success
        // the body names the count, 3 here for a.avi plus the two videos in Clips, and the file
        // name, or the whole path when the program ends; on failure only the first line of the
        // message is used.
        QTest::addColumn<int>("outcome");
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("active");
        QTest::addColumn<bool>("programEnds");
        QTest::addColumn<QStringList>("notified");
        using O = JobResult::Outcome;
        const QString name = QStringLiteral("Orvane Video Joiner|");
        QTest::newRow("joined") << int(O::Success) << QString() << false << false
                                << QStringList{name + "Joined 3 videos into all.mkv"};
        QTest::newRow("joined, window active")
            << int(O::Success) << QString() << true << false << QStringList();
        QTest::newRow("joined, window active, the program ends")
            << int(O::Success) << QString() << true << true
            << QStringList{name + "Joined 3 videos into /out/all.mkv"};
        QTest::newRow("stopped") << int(O::CancelledJoin) << QString() << false << false
                                 << QStringList{name +
                                                "The joining was stopped; no video was written."};
        QTest::newRow("failed: the first line says why")
            << int(O::Failed) << "Converting \"b.avi\" failed.\nlast lines of the encoder" << false
            << false << QStringList{name + "Converting \"b.avi\" failed."};
        QTest::newRow("failed, window active")
            << int(O::Failed) << "Converting failed." << true << false << QStringList();
        QTest::newRow("failed, window active, the program ends")
            << int(O::Failed) << "Converting failed." << true << true
            << QStringList{name + "Converting failed."};
    }
    void jobEndNotifiesOnlyAnInactiveWindow() {
        QFETCH(int, outcome);
        QFETCH(QString, message);
        QFETCH(bool, active);
        QFETCH(bool, programEnds);
        QFETCH(QStringList, notified);
        AppFixture app;
        app.create({clip("a.avi"), clip("Clips")});
        TMainForm& f = *app.windows->MainForm;
        // A second window to put in front, so the main window can be made inactive.
        QWidget other;
        f.show();
        other.show();
        QWidget* front = active ? static_cast<QWidget*>(&f) : &other;
        front->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(front));
        JobResult result;
        result.outcome = static_cast<JobResult::Outcome>(outcome);
        result.outputPath = QStringLiteral("/out/all.mkv");
        result.message = message;
        // jobEnded is called directly with a made-up result; programEnds notifies even an active
        // window and uses the whole output path.
        f.jobEnded(result, programEnds);
        QCOMPARE(app.seams.notifications.shown, notified);
    }

    // The About and General Settings windows each disable the main window while shown, stay
    // enabled themselves, and give it back its enabled state when closed.
    void secondaryWindowsDisableTheMainWindow() {
        AppFixture app;
        app.create();
        TMainForm& f = *app.windows->MainForm;
        f.show();
        f.tbtnAboutClick();
        QVERIFY(!f.isEnabled());
        QVERIFY(app.windows->AboutForm->isEnabled());
        app.windows->AboutForm->btnOK->click();
        QVERIFY(f.isEnabled());
        f.tbtnSettingClick();
        QVERIFY(!f.isEnabled());
        QVERIFY(app.windows->SettingForm->isEnabled());
        app.windows->SettingForm->close();
        QVERIFY(f.isEnabled());
    }

    // The window manager's close (title-bar X, Alt+F4) reaches a disabled window too; while a
    // secondary window is shown it is refused, so the program never runs on without a window.
    void closeRefusedWhileASecondaryWindowIsShown_data() {
        // which picks the secondary window: 0 About, 1 General Settings through the toolbar, 2
        // Output Settings through the bottom row's button.
        QTest::addColumn<int>("which");
        QTest::newRow("About") << 0;
        QTest::newRow("General Settings") << 1;
        QTest::newRow("Output Settings") << 2;
    }
    void closeRefusedWhileASecondaryWindowIsShown() {
        QFETCH(int, which);
        AppFixture app;
        app.create();
        TMainForm& f = *app.windows->MainForm;
        f.show();
        QWidget* secondary = nullptr;
        switch (which) {
            case 0:
                f.tbtnAboutClick();
                secondary = app.windows->AboutForm.get();
                break;
            case 1:
                f.tbtnSettingClick();
                secondary = app.windows->SettingForm.get();
                break;
            default:
                f.bbtnSettingClick();
                secondary = app.windows->opSettingForm.get();
        }
        QVERIFY(secondary->isVisible());
        // A QCloseEvent sent straight to the window stands for the window manager's close, which
        // reaches even the disabled main window; leaving it unaccepted means the close was
        // refused.
        QCloseEvent close;
        QApplication::sendEvent(&f, &close);
        QVERIFY(!close.isAccepted());
        QVERIFY(f.isVisible());
        // Once the secondary window is closed, the main window is visible and enabled again and
        // closes normally.
        secondary->close();
        QVERIFY(f.isVisible() && f.isEnabled());
        QVERIFY(f.close());
    }
};

int main(int argc, char** argv) {
    // Qt's own dialogs, which a test can drive; the desktop's dialogs are for the real program.
    QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
    // The attribute above is set before this application object is constructed.
    OrvaneApplication app(argc, argv);
    TestMainWindow test;
    // qExec reads the command line, so single slots or data rows can be picked by name.
    return QTest::qExec(&test, argc, argv);
}
#include "tst_main_window.moc"
