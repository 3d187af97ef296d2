#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include "platform/process_owner.h"
#include "transcoder/partial_file.h"
#include "transcoder/transcode_error.h"

// The encoder's output goes through a hidden file that is either moved in whole or removed: the
// name under which the user finds a file holds what was there before or the finished output.
namespace {

bool writeFile(const QString& path, const QByteArray& data) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(data) == data.size();
}

QByteArray readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

QStringList hiddenFiles(const QString& folder) {
    return QDir(folder).entryList({".*"}, QDir::Files | QDir::Hidden);
}

}  // namespace

class TestPartialFile : public QObject {
    Q_OBJECT
private slots:
    // How the finished file meets the name it goes to.
    void place_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("existing");
        QTest::addColumn<bool>("noReplace");
        QTest::addColumn<bool>("moved");
        QTest::newRow("a free name") << "joined.mkv" << false << false << true;
        QTest::newRow("a free name, never replacing") << "joined.mkv" << false << true << true;
        QTest::newRow("replacing a file") << "joined.mkv" << true << false << true;
        QTest::newRow("a taken name, never replacing") << "joined.mkv" << true << true << false;
        QTest::newRow("blanks, quotes and letters")
            << "Ünïcode \"day\" 'out' $HOME.mp4" << false << true << true;
        QTest::newRow("a name as long as a name may be")
            << QString(251, QChar('n')) + ".mkv" << true << false << true;
    }
    void place() {
        QFETCH(QString, name);
        QFETCH(bool, existing);
        QFETCH(bool, noReplace);
        QFETCH(bool, moved);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString target = dir.filePath(name);
        if (existing) {
            QVERIFY(writeFile(target, "the user's file"));
            QVERIFY(::chmod(QFile::encodeName(target).constData(), 0600) == 0);
        }
        {
            PartialFile partial(QFile::encodeName(target).toStdString());
            const QString temp = QFile::decodeName(partial.temporaryPath().c_str());
            // Hidden, beside the output, naming its owner, and a name the file system takes.
            QCOMPARE(QFileInfo(temp).absolutePath(), QFileInfo(target).absolutePath());
            QVERIFY(QFileInfo(temp).fileName().startsWith('.'));
            QVERIFY(temp.contains(".partial-" + QString::fromStdString(ProcessOwner::current())));
            QVERIFY(QFileInfo(temp).fileName().toUtf8().size() <= 255);
            QVERIFY(writeFile(temp, "joined"));
            partial.sync();
            const PartialFile::Placed placed = partial.moveIntoPlace(noReplace);
            QCOMPARE(placed == PartialFile::Placed::Moved, moved);
        }
        QCOMPARE(readFile(target), moved ? QByteArray("joined") : QByteArray("the user's file"));
        // Nothing hidden stays behind, whichever way it went.
        QCOMPARE(hiddenFiles(dir.path()), QStringList());
        if (existing && moved) {
            struct stat st {};
            QVERIFY(::stat(QFile::encodeName(target).constData(), &st) == 0);
            QCOMPARE(st.st_mode & 07777, mode_t(0600));  // the replaced file's mode
        }
    }

    // Every other way out removes the hidden file, unless the caller keeps it to report it.
    void leftUnplaced_data() {
        QTest::addColumn<bool>("keep");
        QTest::newRow("abandoned") << false;
        QTest::newRow("kept") << true;
    }
    void leftUnplaced() {
        QFETCH(bool, keep);
        QTemporaryDir dir;
        const QString target = dir.filePath("out.mkv");
        QString temp;
        {
            PartialFile partial(target.toStdString());
            temp = QString::fromStdString(partial.temporaryPath());
            QVERIFY(QFile::exists(temp));
            if (keep) partial.keep();
        }
        QCOMPARE(QFile::exists(temp), keep);
        QVERIFY(!QFile::exists(target));
    }

    // A folder that takes no files, or an output name that is a folder, is told before any work.
    void refused_data() {
        QTest::addColumn<QString>("what");
        QTest::newRow("a folder that takes no files") << "proc";
        QTest::newRow("the output is a folder") << "folder";
        QTest::newRow("missing folder") << "missing";
    }
    void refused() {
        QFETCH(QString, what);
        QTemporaryDir dir;
        QString target = dir.filePath("out.mkv");
        // Not even root may make a file in /proc.
        if (what == "proc") target = "/proc/out.mkv";
        if (what == "folder") QVERIFY(QDir().mkpath(target));
        if (what == "missing") target = dir.filePath("gone/out.mkv");
        QVERIFY_THROWS_EXCEPTION(TranscodeError, PartialFile(target.toStdString()));
        QCOMPARE(hiddenFiles(dir.path()), QStringList());
    }
};

QTEST_GUILESS_MAIN(TestPartialFile)
#include "tst_partial_file.moc"
