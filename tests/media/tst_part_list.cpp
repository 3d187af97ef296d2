// The part list the engine hands the encoder, and how a part's chapters are laid out.
#include <QtTest>
#include <algorithm>
#include <cstddef>
#include <stdexcept>
#include <string>
#include <vector>

#include "media/part_list.h"

// Lets vectors of ChapterMark travel through Qt Test data columns.
Q_DECLARE_METATYPE(std::vector<ChapterMark>)

class TestPartList : public QObject {
    Q_OBJECT
private slots:
    // Titles and paths the one-line format must carry: spaces, non-ASCII text, quotes,
    // backslashes, control characters, text that looks like escapes, and an empty title.
    void roundTrip_data() {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("source");
        QTest::newRow("blanks and letters") << "Strandtag am Meer"
                                            << "/v/Strandtag am Meer.mp4";
        QTest::newRow("non-ASCII") << "Ålesund – 夏"
                                   << "/v/Ålesund – 夏.MOV";
        QTest::newRow("quotes and backslashes") << R"(say "hi" \ bye)"
                                                << R"(/v/say "hi" \ bye.mkv)";
        QTest::newRow("tab, newline, return") << "a\tb\nc\rd"
                                              << "/v/a\tb\nc\rd.mp4";
        // A literal backslash-t and backslash-n must come back as typed, so the writer has to keep
        // them apart from the real tab and newline of the row before.
        QTest::newRow("escapes spelled out") << R"(\t\n)"
                                             << R"(/v/\t\n.mp4)";
        QTest::newRow("empty title") << ""
                                     << "/v/.mp4";
    }
    // The row sits between two plain parts, so any tab or line break that leaks out of its names
    // would also disturb its neighbours.
    void roundTrip() {
        QFETCH(QString, title);
        QFETCH(QString, source);
        const std::vector<JoinPart> parts{{"first", "/v/first.mp4"},
                                          {title.toStdString(), source.toStdString()},
                                          {"last", "/v/last.mp4"}};
        const std::string text = writePartList(parts);
        // One part a line, whatever the names hold.
        QCOMPARE(std::count(text.begin(), text.end(), '\n'), std::ptrdiff_t(3));
        // readPartList must give back every part, title and path, in the order written.
        QCOMPARE(readPartList(text), parts);
    }

    // Each row breaks the title, tab, path form: no tab, a second tab, an empty path, an escape
    // the writer never makes, or a backslash ending the title.
    void refused_data() {
        QTest::addColumn<QString>("text");
        QTest::newRow("no tab") << "title only\n";
        QTest::newRow("two tabs") << "a\tb\tc\n";
        QTest::newRow("no file") << "a\t\n";
        QTest::newRow("unknown escape") << "a\\x\t/v/a.mp4\n";
        QTest::newRow("trailing backslash") << "a\\\t/v/a.mp4\n";
    }
    // Each of them must throw std::runtime_error rather than yield a partial list.
    void refused() {
        QFETCH(QString, text);
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, readPartList(text.toStdString()));
    }

    // partTitle keeps the name after the last slash and drops only the text from its last point
    // on. A point in a folder name has no effect.
    void title_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("title");
        QTest::newRow("extension") << "/clips/Beach day.mp4"
                                   << "Beach day";
        QTest::newRow("only the last extension") << "/clips/day.1.part.mkv"
                                                 << "day.1.part";
        QTest::newRow("no extension") << "/clips/Beach day"
                                      << "Beach day";
        QTest::newRow("point in a folder") << "/cl.ips/Beach"
                                           << "Beach";
        QTest::newRow("no folder") << "Ölbild.MOV"
                                   << "Ölbild";
    }
    void title() {
        QFETCH(QString, path);
        QFETCH(QString, title);
        QCOMPARE(QString::fromStdString(partTitle(path.toStdString())), title);
    }

    // Own marks are in microseconds from the part's start. partChapters shifts them by the part's
    // start and puts a mark named after the part first.
    void chapters_data() {
        QTest::addColumn<std::vector<ChapterMark>>("own");
        QTest::addColumn<std::vector<ChapterMark>>("expected");
        // A part from 10 s to 20 s at 25 fps (a frame is 40 ms).
        QTest::newRow("none of its own")
            << std::vector<ChapterMark>{} << std::vector<ChapterMark>{{10000000, "Part"}};
        QTest::newRow("moved to the part's place")
            << std::vector<ChapterMark>{{2000000, "Song"}, {5000000, "Dance"}}
            << std::vector<ChapterMark>{
                   {10000000, "Part"}, {12000000, "Song"}, {15000000, "Dance"}};
        // A mark less than one frame (40000) from the start gives way to the part's own mark, so 0
        // and 39999 go. 40000 stays and becomes 10000000 + 40000 = 10040000.
        QTest::newRow("one at its start gives way to the part's")
            << std::vector<ChapterMark>{{0, "Intro"}, {39999, "Also at the start"}, {40000, "Next"}}
            << std::vector<ChapterMark>{{10000000, "Part"}, {10040000, "Next"}};
        // The part lasts 10 s, so 9999999 maps to 19999999 inside it. 10000000 would land on the
        // end, 20000000, and is dropped.
        QTest::newRow("beyond what the join kept")
            << std::vector<ChapterMark>{{9999999, "Last frame"}, {10000000, "Cut off"}}
            << std::vector<ChapterMark>{{10000000, "Part"}, {19999999, "Last frame"}};
    }
    void chapters() {
        QFETCH(std::vector<ChapterMark>, own);
        QFETCH(std::vector<ChapterMark>, expected);
        // The arguments are the title, then start, end and frame length, all in microseconds.
        QCOMPARE(partChapters("Part", 10000000, 20000000, 40000, own), expected);
    }
};

// QTEST_APPLESS_MAIN makes no application object, since these functions need none.
QTEST_APPLESS_MAIN(TestPartList)
#include "tst_part_list.moc"
