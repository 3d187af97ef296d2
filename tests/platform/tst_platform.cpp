/*
 * Tests the platform layer: path string helpers, folder browsing, conversion of filter text into
 * name filters, the guarded handler that shows unexpected exceptions in a message box, and the
 * desktop hooks that ask xdg-mime about handlers and run xdg-open. Dialogs and message boxes go
 * through recording seams, so each test sees what would have been shown without opening a window.
 * The desktop tests point XDG variables and PATH at temporary folders and restore them before
 * their checks. main builds the program's own application class, so posted events go through that
 * class's event handling.
 */
#include <QDir>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <cerrno>
#include <csignal>

#include "../support/recording_seams.h"
#include "platform/app_error.h"
#include "platform/error_handler.h"
#include "platform/file_dialogs.h"
#include "platform/paths.h"
#include "platform/shell.h"

// Throws AppError while handling a QEvent::User and passes every other event to QObject, so
// posting a user event puts an exception into the event loop.
class Thrower : public QObject {
public:
    bool event(QEvent* e) override {
        if (e->type() == QEvent::User) throw AppError(QStringLiteral("Something broke"));
        return QObject::event(e);
    }
};

class TestPlatform : public QObject {
    Q_OBJECT
private slots:
    // A slash is appended to a folder that lacks one. A path that already ends in a slash, and the
    // root, are left as they are.
    void withTrailingBackslash_data() {
        QTest::addColumn<QString>("in");
        QTest::addColumn<QString>("out");
        QTest::newRow("folder") << "/tmp/x"
                                << "/tmp/x/";
        QTest::newRow("already") << "/tmp/x/"
                                 << "/tmp/x/";
        QTest::newRow("root") << "/"
                              << "/";
        // An unset folder must never become the file-system root.
        QTest::newRow("empty stays empty") << ""
                                           << "";
    }
    void withTrailingBackslash() {
        QFETCH(QString, in);
        QFETCH(QString, out);
        QCOMPARE(WithTrailingBackslash(in), out);
    }

    // RemoveExt cuts from the last dot anywhere in the path, so "/v.d/clip" becomes "/v", while
    // extractFileExt looks only at the name and returns empty. The folder part keeps its trailing
    // slash and is empty for a bare name. ".bpf" is all extension and has an empty stem.
    void pathParts_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("withoutExt");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("ext");
        QTest::newRow("plain") << "/v/a.avi"
                               << "/v/a"
                               << "a.avi"
                               << "/v/"
                               << ".avi";
        QTest::newRow("two dots") << "fast.web.bpf"
                                  << "fast.web"
                                  << "fast.web.bpf"
                                  << ""
                                  << ".bpf";
        QTest::newRow("no dot") << "readme"
                                << "readme"
                                << "readme"
                                << ""
                                << "";
        QTest::newRow("only ext") << ".bpf"
                                  << ""
                                  << ".bpf"
                                  << ""
                                  << ".bpf";
        QTest::newRow("dot in folder") << "/v.d/clip"
                                       << "/v"
                                       << "clip"
                                       << "/v.d/"
                                       << "";
        QTest::newRow("trailing slash") << "/out/"
                                        << "/out/"
                                        << ""
                                        << "/out/"
                                        << "";
    }
    void pathParts() {
        QFETCH(QString, path);
        QFETCH(QString, withoutExt);
        QFETCH(QString, name);
        QFETCH(QString, folder);
        QFETCH(QString, ext);
        QCOMPARE(RemoveExt(path), withoutExt);
        QCOMPARE(extractFileName(path), name);
        QCOMPARE(extractFilePath(path), folder);
        QCOMPARE(extractFileExt(path), ext);
    }

    // Only ASCII A to Z are lowered; "Ä" keeps its case.
    void asciiLowerTouchesOnlyAtoZ() {
        QCOMPARE(asciiLower(QStringLiteral("A.AVI Ä")), QStringLiteral("a.avi Ä"));
    }

    // Only an existing folder is preselected. On cancel, an existing folder is kept, but a missing
    // one is cleared to empty.
    void browseForFolderPreselectsOnlyExistingFolders_data() {
        QTest::addColumn<bool>("exists");
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("result");
        QTest::newRow("existing, chosen") << true << "/chosen" << true;
        QTest::newRow("existing, cancelled") << true << "" << false;
        QTest::newRow("missing, cancelled") << false << "" << false;
    }
    // folderAnswers queues the dialog's reply, and an empty reply means cancel. BrowseForFolder
    // returns whether a folder was chosen and writes the result through its last argument.
    void browseForFolderPreselectsOnlyExistingFolders() {
        QFETCH(bool, exists);
        QFETCH(QString, answer);
        QFETCH(bool, result);
        RecordingSeams seams;
        QTemporaryDir dir;
        QString folder = exists ? dir.path() : dir.filePath(QStringLiteral("missing"));
        const QString given = folder;
        seams.dialogs.folderAnswers << answer;
        QCOMPARE(BrowseForFolder(nullptr, QStringLiteral("Pick"), QString(), folder), result);
        QCOMPARE(seams.dialogs.folderBrowses.size(), 1);
        QCOMPARE(seams.dialogs.folderBrowses[0].caption, QStringLiteral("Pick"));
        QCOMPARE(seams.dialogs.folderBrowses[0].preselected, exists ? given : QString());
        QCOMPARE(folder, result ? answer : (exists ? given : QString()));
    }

    // Each description|mask pair becomes one filter. A description that already names the mask is
    // kept, with semicolons turned into blanks and a trailing one dropped. Otherwise the mask is
    // appended in parentheses, as in "Videos (*.a *.b)". A final piece without a partner is
    // ignored.
    void filterTextBecomesNameFilters_data() {
        QTest::addColumn<QString>("filterText");
        QTest::addColumn<QStringList>("nameFilters");
        QTest::newRow("patterns in the description")
            << "AVI Files (*.avi)|*.avi|All Files (*.*)|*.*"
            << QStringList{"AVI Files (*.avi)", "All Files (*.*)"};
        QTest::newRow("mask with semicolons")
            << "All(*.a;*.b;)|*.a;*.b;|" << QStringList{"All(*.a *.b)"};
        QTest::newRow("description without patterns")
            << "Videos|*.a;*.b|Any|*" << QStringList{"Videos (*.a *.b)", "Any (*)"};
        QTest::newRow("other patterns in the description")
            << "Clips (*.x)|*.a" << QStringList{"Clips (*.x) (*.a)"};
        QTest::newRow("odd trailing part ignored") << "A (*.a)|*.a|B" << QStringList{"A (*.a)"};
    }
    void filterTextBecomesNameFilters() {
        QFETCH(QString, filterText);
        QFETCH(QStringList, nameFilters);
        QCOMPARE(nameFiltersFromFilterText(filterText), nameFilters);
    }

    void unexpectedErrorsAreShownWithAFullStop_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown");
        QTest::newRow("adds") << "Unable to write to /x"
                              << "Unable to write to /x.";
        QTest::newRow("keeps") << "Done."
                               << "Done.";
    }
    // runGuarded catches the AppError and returns false. It shows one critical box captioned with
    // the application name and adds a full stop unless the text already ends with one.
    void unexpectedErrorsAreShownWithAFullStop() {
        QFETCH(QString, text);
        QFETCH(QString, shown);
        RecordingSeams seams;
        QCoreApplication::setApplicationName(QStringLiteral("Orvane Video Joiner"));
        QVERIFY(!runGuarded([&] { throw AppError(text); }));
        QCOMPARE(seams.messages.shown.size(), 1);
        QCOMPARE(seams.messages.shown[0].icon, QMessageBox::Critical);
        QCOMPARE(seams.messages.shown[0].caption, QStringLiteral("Orvane Video Joiner"));
        QCOMPARE(seams.messages.shown[0].text, shown);
    }

    void desktopKnowsApplicationsByMimeType() {
        if (QStandardPaths::findExecutable(QStringLiteral("xdg-mime")).isEmpty())
            QSKIP("xdg-mime is not installed");
        // A private data folder whose only application opens compiled help files; xdg-mime splits
        // folder lists at blanks, so the folder's name has none.
        QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/tst_platform-XXXXXX"));
        // The empty "none" folder replaces the system data and config folders, so only the cache
        // written here can name an application.
        QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("data/applications")));
        QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("none")));
        QFile cache(dir.filePath(QStringLiteral("data/applications/mimeinfo.cache")));
        QVERIFY(cache.open(QIODevice::WriteOnly));
        // No .desktop file is written, so a cache entry alone is enough for the answer to be yes.
        cache.write("[MIME Cache]\napplication/vnd.ms-htmlhelp=helpviewer.desktop;\n");
        cache.close();
        // The saved values are restored before any check. A null value from qgetenv means the
        // variable was unset, so it is unset again instead of being set to empty.
        const QByteArrayList names{"XDG_DATA_HOME",   "XDG_DATA_DIRS",       "XDG_CONFIG_HOME",
                                   "XDG_CONFIG_DIRS", "XDG_CURRENT_DESKTOP", "DE"};
        QList<QByteArray> saved;
        for (const QByteArray& name : names) saved << qgetenv(name.constData());
        qputenv("XDG_DATA_HOME", dir.filePath(QStringLiteral("data")).toUtf8());
        for (const char* name : {"XDG_DATA_DIRS", "XDG_CONFIG_HOME", "XDG_CONFIG_DIRS"})
            qputenv(name, dir.filePath(QStringLiteral("none")).toUtf8());
        // With no desktop named, xdg-mime uses its generic lookup instead of a desktop-specific
        // tool.
        qunsetenv("XDG_CURRENT_DESKTOP");
        qunsetenv("DE");
        const bool help = desktopHasApplicationFor(QStringLiteral("application/vnd.ms-htmlhelp"));
        const bool other = desktopHasApplicationFor(QStringLiteral("application/x-orvane-none"));
        for (int i = 0; i < names.size(); ++i) {
            if (saved[i].isNull())
                qunsetenv(names[i].constData());
            else
                qputenv(names[i].constData(), saved[i]);
        }
        QVERIFY(help);
        QVERIFY(!other);
    }

    // Exit code 0 shows no box; codes 3 and 4 are each reported.
    void desktopOpenerThatGivesUpIsReported_data() {
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<bool>("reported");
        QTest::newRow("opened") << 0 << false;
        // xdg-open's "no method available" on a desktop without a player or browser.
        QTest::newRow("no application") << 3 << true;
        QTest::newRow("application failed") << 4 << true;
    }

    // The desktop's own opener, run as the program runs it: Qt's open reports only that xdg-open
    // started, so a desktop with nothing to open a file with looked like a click that was ignored.
    void desktopOpenerThatGivesUpIsReported() {
        QFETCH(int, exitCode);
        QFETCH(bool, reported);
        QTemporaryDir dir;
        const QString log = dir.filePath(QStringLiteral("opened.txt"));
        // This script becomes the only xdg-open on a PATH that holds just this folder.
        QFile opener(dir.filePath(QStringLiteral("xdg-open")));
        QVERIFY(opener.open(QIODevice::WriteOnly));
        // Each run notes its process and address. A "sentinel" address always fails: opened once
        // the row's opener is gone, its box comes after any box of the row's.
        opener.write(QStringLiteral("#!/bin/sh\nprintf '%s %s\\n' $$ \"$1\" >> '%1'\n"
                                    "case \"$1\" in *sentinel*) exit 3;; esac\nexit %2\n")
                         .arg(log)
                         .arg(exitCode)
                         .toUtf8());
        opener.close();
        // The script must be executable by its owner, or starting it fails before any exit code
        // exists.
        opener.setPermissions(opener.permissions() | QFileDevice::ExeOwner);
        const auto firstRun = [&log]() -> QPair<qint64, QString> {
            QFile opened(log);
            if (!opened.open(QIODevice::ReadOnly)) return {};
            const QByteArray line = opened.readLine().trimmed();
            const qsizetype blank = line.indexOf(' ');
            if (blank < 0) return {};
            return {line.left(blank).toLongLong(),
                    QUrl::fromEncoded(line.mid(blank + 1)).toLocalFile()};
        };
        const QByteArray savedPath = qgetenv("PATH");
        qputenv("PATH", dir.path().toUtf8());
        RecordingMessageBoxes boxes;
        installMessageBoxSeam(&boxes);
        // The blank, accented letter and single quotes check that the path reaches the script
        // intact as one argument.
        const QString video = dir.filePath(QStringLiteral("Family d\u00e1y 'one'.mp4"));
        shellOpenPath(nullptr, video, QStringLiteral("The video"));
        QTRY_VERIFY(firstRun().first > 0);
        // Gone means reaped by the program, which hears of its end before anything later.
        const pid_t pid = static_cast<pid_t>(firstRun().first);
        // Signal 0 sends nothing and only looks the process up. ESRCH means it no longer exists,
        // even as an unreaped zombie.
        QTRY_VERIFY(kill(pid, 0) != 0 && errno == ESRCH);
        // The sentinel always exits 3 and so always brings a box. Waiting for that box ensures any
        // box from the first run has already arrived.
        shellOpenPath(nullptr, dir.filePath(QStringLiteral("sentinel")),
                      QStringLiteral("Sentinel"));
        QTRY_VERIFY(!boxes.shown.isEmpty() && boxes.shown.last().text.contains("sentinel"));
        // The seam and PATH are restored before the comparisons, so a failed check leaves neither
        // in place.
        installMessageBoxSeam(nullptr);
        qputenv("PATH", savedPath);

        QCOMPARE(firstRun().second, video);
        // One box is always the sentinel's; there is a second only when the row's exit code is
        // reported.
        QCOMPARE(boxes.shown.size(), reported ? 2 : 1);
        if (reported) {
            QCOMPARE(boxes.shown[0].caption, QStringLiteral("Cannot Open"));
            QCOMPARE(boxes.shown[0].text,
                     shellOpenFailedText(QUrl::fromLocalFile(video), QStringLiteral("The video")));
        }
    }

    // The exception is raised inside event processing. It is caught and shown with a full stop
    // added, and processEvents returns normally.
    void exceptionInAnEventHandlerDoesNotEndTheProgram() {
        RecordingSeams seams;
        Thrower thrower;
        QCoreApplication::postEvent(&thrower, new QEvent(QEvent::User));
        QCoreApplication::processEvents();
        QCOMPARE(seams.messages.shown.size(), 1);
        QCOMPARE(seams.messages.shown[0].text, QStringLiteral("Something broke."));
    }
};

// The program's application class replaces QTEST_GUILESS_MAIN, so exceptions from events pass
// through its handling. qExec then runs every slot with the command-line arguments.
int main(int argc, char** argv) {
    OrvaneApplication app(argc, argv);
    TestPlatform test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_platform.moc"
