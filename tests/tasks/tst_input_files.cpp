/*
 * Checks which recording folders cameraStreamFolders finds on a card. Each data row builds a
 * folder tree inside a temporary directory that plays the card. The test then calls the function
 * on the chosen subfolder and compares the returned folders, taken relative to the card, with the
 * expected ones in order.
 */
#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

#include "tasks/input_files.h"

class TestInputFiles : public QObject {
    Q_OBJECT
private slots:
    // Which recording folders of a card are searched, given the folder the user chose.
    void cameraFoldersOfACard_data() {
        QTest::addColumn<QStringList>("folders");  // made under the card
        QTest::addColumn<QString>("chosen");       // under the card
        QTest::addColumn<QStringList>("found");    // under the card, in this order
        // Only the numbered camera folders under DCIM are found; MISC is left out.
        QTest::newRow("action camera card root")
            << QStringList{"DCIM/100GOPRO", "DCIM/101GOPRO", "MISC"} << ""
            << QStringList{"DCIM/100GOPRO", "DCIM/101GOPRO"};
        // Of three folders under lower-case dcim, only 100media is expected.
        QTest::newRow("the DCIM folder itself, a copy in lower case")
            << QStringList{"dcim/100media", "dcim/thumbs", "dcim/1000ABCDE"} << "dcim"
            << QStringList{"dcim/100media"};
        QTest::newRow("camcorder") << QStringList{"PRIVATE/AVCHD/BDMV/STREAM"} << ""
                                   << QStringList{"PRIVATE/AVCHD/BDMV/STREAM"};
        QTest::newRow("a camera folder chosen: nothing further")
            << QStringList{"DCIM/100GOPRO"} << "DCIM/100GOPRO" << QStringList{};
        // A camera-like folder name outside any DCIM folder is not found.
        QTest::newRow("no card") << QStringList{"Holiday/100GOPRO"} << "" << QStringList{};
    }
    void cameraFoldersOfACard() {
        QFETCH(QStringList, folders);
        QFETCH(QString, chosen);
        QFETCH(QStringList, found);
        QTemporaryDir card;
        for (const QString& f : folders) QVERIFY(QDir().mkpath(card.filePath(f)));
        QStringList got;
        // Results are made relative to the card so that rows can give them as card paths.
        for (const QString& f : cameraStreamFolders(card.filePath(chosen)))
            got << QDir(card.path()).relativeFilePath(f);
        QCOMPARE(got, found);
    }
};

QTEST_GUILESS_MAIN(TestInputFiles)
#include "tst_input_files.moc"
