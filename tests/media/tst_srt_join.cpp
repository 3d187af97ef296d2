/*
 * Tests the SRT helpers. parseSrt must read the cue variants that writers produce and skip
 * anything that is not a valid cue. joinSrt must shift each part's cues by its offset, number them
 * on from one, and cut any cue at its part's end.
 */
#include <QtTest>

#include "media/srt_join.h"

class TestSrtJoin : public QObject {
    Q_OBJECT
private slots:
    // What writers vary in, each row one part read alone: the cues found, as "start-end:text".
    void parsesWhatWritersWrite_data() {
        // The expected cues give start and end in milliseconds, with multi-line text joined by a
        // newline.
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QStringList>("cues");
        QTest::newRow("plain") << QByteArray(
                                      "1\n00:00:00,000 --> 00:00:00,033\nF/2.8\n\n"
                                      "2\n00:00:00,033 --> 00:00:00,066\nF/4.0\n")
                               << QStringList{"0-33:F/2.8", "33-66:F/4.0"};
        QTest::newRow("bom, CRLF, dots, two lines")
            << QByteArray(
                   "\xEF\xBB\xBF"
                   "1\r\n00:00:01.5 --> 00:00:02.25\r\nGPS(1,2)\r\nH 10m\r\n\r\n")
            << QStringList{"1500-2250:GPS(1,2)\nH 10m"};
        // Cue numbers are not trusted: a repeated 7 and no blank line between cues still give two
        // cues in file order.
        QTest::newRow("no blank line between cues, wrong numbers")
            << QByteArray(
                   "7\n00:00:00,000 --> 00:00:01,000\na\n7\n00:00:01,000 --> "
                   "00:00:02,000\nb\n\n\n\n")
            << QStringList{"0-1000:a", "1000-2000:b"};
        // A cue with no text, a cue ending before it starts, and a cue with minute fields above 59
        // are all dropped.
        QTest::newRow("not a cue: no text, end before start, garbage")
            << QByteArray(
                   "1\n00:00:00,000 --> 00:00:01,000\n\n2\n00:00:05,000 --> "
                   "00:00:04,000\nx\n\nhello\n00:61:00,000 --> 00:62:00,000\ny\n")
            << QStringList{};
        QTest::newRow("empty") << QByteArray() << QStringList{};
    }
    void parsesWhatWritersWrite() {
        QFETCH(QByteArray, text);
        QFETCH(QStringList, cues);
        QStringList got;
        for (const SrtCue& c : parseSrt(text.toStdString()))
            got << QStringLiteral("%1-%2:%3")
                       .arg(c.startMs)
                       .arg(c.endMs)
                       .arg(QString::fromStdString(c.text));
        QCOMPARE(got, cues);
    }

    // Parts joined: each part's cues move by its offset, numbers run on, a part without a file
    // only moves the next, and a cue running past its part's end is cut there.
    void joinsPartsAtTheirOffsets() {
        // Part a lasts 2 s, so A2, ending at 2.5 s, is cut to 2 s, and the cue that starts at 2.5
        // s is dropped.
        const std::string a =
            "1\n00:00:00,000 --> 00:00:01,000\nA1\n\n"
            "2\n00:00:01,000 --> 00:00:02,500\nA2\n\n"
            "3\n00:00:02,500 --> 00:00:03,000\nbeyond\n";
        const std::string c = "1\n00:00:00,000 --> 00:00:00,500\nC1\n";
        // Each part is given as text, offset and length in seconds. The empty middle part adds no
        // cues but occupies 2 s to 3 s, so C1 moves to 3 s. With -1 as its length, the last part
        // passes C1 through uncut.
        const std::string joined = joinSrt({{a, 0, 2.0}, {"", 2.0, 1.0}, {c, 3.0, -1}});
        QCOMPARE(QString::fromStdString(joined),
                 QStringLiteral("1\n00:00:00,000 --> 00:00:01,000\nA1\n\n"
                                "2\n00:00:01,000 --> 00:00:02,000\nA2\n\n"
                                "3\n00:00:03,000 --> 00:00:03,500\nC1\n\n"));
        // Beyond an hour the fields carry over.
        const std::string late = joinSrt({{"1\n00:59:59,900 --> 01:00:00,100\nx\n", 3600.25, -1}});
        // 59:59.900 plus 3600.250 s is 7200.150 s, written as 02:00:00,150.
        QCOMPARE(QString::fromStdString(late),
                 QStringLiteral("1\n02:00:00,150 --> 02:00:00,350\nx\n\n"));
    }
};

QTEST_GUILESS_MAIN(TestSrtJoin)
#include "tst_srt_join.moc"
