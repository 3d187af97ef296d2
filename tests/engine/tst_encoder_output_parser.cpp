#include <QtTest>

#include "engine/copy_progress.h"
#include "engine/encoder_output_parser.h"
#include "engine/job_clock.h"

namespace {

// Feeds `n` chunks without a position, so the next chunk is past the first twenty.
void skipChunks(EncoderOutputParser& parser, int n = EncoderOutputParser::SkippedChunks) {
    for (int i = 0; i < n; ++i) parser.feed("frame");
}

}  // namespace

class TestEncoderOutputParser : public QObject {
    Q_OBJECT
private slots:
    void nearestHalfToEven_data() {
        QTest::addColumn<double>("x");
        QTest::addColumn<double>("expected");
        QTest::newRow("12.5") << 12.5 << 12.0;
        QTest::newRow("13.5") << 13.5 << 14.0;
        QTest::newRow("31.25") << 31.25 << 31.0;
        QTest::newRow("0.5") << 0.5 << 0.0;
        QTest::newRow("-0.5") << -0.5 << 0.0;
        QTest::newRow("-1.5") << -1.5 << -2.0;
        QTest::newRow("99.6") << 99.6 << 100.0;
    }
    void nearestHalfToEven() {
        QFETCH(double, x);
        QFETCH(double, expected);
        QCOMPARE(nearestEven(x), expected);
    }

    void positionText_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("previous");
        QTest::addColumn<QString>("expected");
        QTest::newRow("status line") << "Pos:  12.3s    369f ( 5%)"
                                     << "old"
                                     << "  12.3";
        QTest::newRow("first of two") << "Pos: 1.0s 30f\rPos: 2.0s 60f"
                                      << ""
                                      << " 1.0";
        QTest::newRow("no s after Pos") << "Pos: 12.3"
                                        << "old"
                                        << "";
        QTest::newRow("no Pos keeps previous") << "12.3s frames"
                                               << "old"
                                               << "old";
        QTest::newRow("s right after") << "Pos:s"
                                       << "old"
                                       << "";
        QTest::newRow("case matters") << "pos: 1.0s"
                                      << "old"
                                      << "old";
    }
    void positionText() {
        QFETCH(QString, text);
        QFETCH(QString, previous);
        QFETCH(QString, expected);
        QCOMPARE(EncoderOutputParser::positionTextOf(text, previous), expected);
    }

    void readPosition_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("isNumber");
        QTest::addColumn<double>("value");
        QTest::newRow("blanks around") << "   5.0  " << true << 5.0;
        QTest::newRow("whole") << "12" << true << 12.0;
        QTest::newRow("point") << "0.25" << true << 0.25;
        QTest::newRow("comma is not a point") << "5,5" << false << 0.0;
        QTest::newRow("empty") << "" << false << 0.0;
        QTest::newRow("words") << "12.3 frames" << false << 0.0;
        QTest::newRow("not finite") << "inf" << false << 0.0;
    }
    void readPosition() {
        QFETCH(QString, text);
        QFETCH(bool, isNumber);
        QFETCH(double, value);
        // The encoder writes a point whatever the user's number format is.
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        const auto parsed = EncoderOutputParser::readPosition(text);
        QLocale::setDefault(QLocale::c());
        QCOMPARE(parsed.has_value(), isNumber);
        if (isNumber) QCOMPARE(*parsed, value);
    }

    void firstTwentyChunksAreIgnored() {
        EncoderOutputParser parser;
        parser.startPhase();
        parser.startRun(RunKind::Conversion, 10, 0, 20);
        for (int i = 0; i < EncoderOutputParser::SkippedChunks; ++i) {
            QVERIFY(!parser.feed("Pos: 5.0s").any());
            QCOMPARE(parser.latestText(), QString("Pos: 5.0s"));
        }
        QCOMPARE(parser.positionText(), QString());
        const auto update = parser.feed("Pos: 5.0s");
        QCOMPARE(update.current, std::optional<int>(50));
        QCOMPARE(update.total, std::optional<int>(12));  // nearest(12.5)

        // The counter starts again with every run.
        parser.startRun(RunKind::Conversion, 10, 10, 20);
        QVERIFY(!parser.feed("Pos: 5.0s").any());
    }

    void latestTextEndsAtZeroByte() {
        EncoderOutputParser parser;
        parser.feed(QByteArrayView("Pos: 1.0s\0garbage", 17));
        QCOMPARE(parser.latestText(), QString("Pos: 1.0s"));
    }

    // A status text split between two chunks is missed, and the empty text stays empty.
    void splitStatusIsMissed() {
        EncoderOutputParser parser;
        parser.startPhase();
        parser.startRun(RunKind::Conversion, 10, 0, 10);
        skipChunks(parser);
        parser.feed("Pos: 4.0s");
        QCOMPARE(parser.currentPosition(), 4.0);
        auto update = parser.feed("Pos: 6.");
        QCOMPARE(parser.positionText(), QString());
        QCOMPARE(update.current, std::optional<int>(40));
        update = parser.feed("0s 180f");
        QCOMPARE(parser.positionText(), QString());
        QCOMPARE(parser.currentPosition(), 4.0);
        QCOMPARE(update.current, std::optional<int>(40));
    }

    // The position text lives for the phase, the current position for the run.
    void positionTextSurvivesRunsOfAPhase() {
        EncoderOutputParser parser;
        parser.startPhase();
        parser.startRun(RunKind::Conversion, 10, 0, 20);
        skipChunks(parser);
        parser.feed("Pos: 7.0s");
        parser.startRun(RunKind::Conversion, 10, 10, 20);
        QCOMPARE(parser.currentPosition(), 0.0);
        skipChunks(parser);
        QCOMPARE(parser.positionText(), QString(" 7.0"));
        parser.startPhase();
        QCOMPARE(parser.positionText(), QString());
    }

    void progressFormulas_data() {
        QTest::addColumn<bool>("join");
        QTest::addColumn<double>("run");
        QTest::addColumn<double>("done");
        QTest::addColumn<double>("total");
        QTest::addColumn<QByteArray>("chunk");
        QTest::addColumn<int>("current");
        QTest::addColumn<int>("totalBar");
        QTest::newRow("conversion 30 of 60, 120 of 240 done")
            << false << 60.0 << 120.0 << 240.0 << QByteArray("Pos: 30.0s") << 50 << 31;
        QTest::newRow("join 120 of 240")
            << true << 240.0 << 0.0 << 240.0 << QByteArray("Pos: 120.0s") << 50 << 75;
        QTest::newRow("beyond the run is 100")
            << false << 10.0 << 0.0 << 10.0 << QByteArray("Pos: 25.0s") << 100 << 100;
        QTest::newRow("join beyond the end is 100")
            << true << 10.0 << 0.0 << 10.0 << QByteArray("Pos: 30.0s") << 100 << 100;
        QTest::newRow("unknown length clamps to 0")
            << false << -1.0 << 0.0 << -1.0 << QByteArray("Pos: 3.0s") << 0 << 0;
    }
    void progressFormulas() {
        QFETCH(bool, join);
        QFETCH(double, run);
        QFETCH(double, done);
        QFETCH(double, total);
        QFETCH(QByteArray, chunk);
        QFETCH(int, current);
        QFETCH(int, totalBar);
        EncoderOutputParser parser;
        parser.startPhase();
        parser.startRun(join ? RunKind::Join : RunKind::Conversion, run, done, total);
        skipChunks(parser);
        const auto update = parser.feed(chunk);
        QCOMPARE(update.current, std::optional<int>(current));
        QCOMPARE(update.total, std::optional<int>(totalBar));
    }

    void totalAfterConversions_data() {
        QTest::addColumn<double>("done");
        QTest::addColumn<double>("total");
        QTest::addColumn<int>("bar");  // -1: untouched
        QTest::newRow("nothing done") << 0.0 << 240.0 << 0;
        QTest::newRow("120 of 240") << 120.0 << 240.0 << 25;
        QTest::newRow("a third, rounded") << 1.0 << 3.0 << 17;
        QTest::newRow("all of it: half the bar") << 240.0 << 240.0 << 50;
        QTest::newRow("no total") << 5.0 << 0.0 << -1;
        QTest::newRow("unknown lengths: -1 of -2") << -1.0 << -2.0 << 25;
        QTest::newRow("negative total") << 1.0 << -1.0 << 0;
        QTest::newRow("never past the conversion half") << 10.0 << 9.0 << 50;
    }
    void totalAfterConversions() {
        QFETCH(double, done);
        QFETCH(double, total);
        QFETCH(int, bar);
        QCOMPARE(EncoderOutputParser::totalAfterConversions(done, total),
                 bar < 0 ? std::nullopt : std::optional<int>(bar));
    }

    void zeroDurationLeavesItsBar() {
        EncoderOutputParser parser;
        parser.startRun(RunKind::Conversion, 0, 0, 10);
        skipChunks(parser);
        auto update = parser.feed("Pos: 5.0s");
        QVERIFY(!update.current);
        QCOMPARE(update.total, std::optional<int>(25));
        parser.startRun(RunKind::Join, 10, 0, 0);
        skipChunks(parser);
        update = parser.feed("Pos: 5.0s");
        QCOMPARE(update.current, std::optional<int>(50));
        QVERIFY(!update.total);
    }

    // A join never moves back; a conversion follows the encoder.
    void smallerPositionLater_data() {
        QTest::addColumn<bool>("join");
        QTest::addColumn<int>("afterDrop");
        QTest::newRow("join") << true << 80;
        QTest::newRow("conversion") << false << 20;
    }
    void smallerPositionLater() {
        QFETCH(bool, join);
        QFETCH(int, afterDrop);
        EncoderOutputParser parser;
        parser.startRun(join ? RunKind::Join : RunKind::Conversion, 10, 0, 10);
        skipChunks(parser);
        parser.feed("Pos: 8.0s");
        QCOMPARE(*parser.feed("Pos: 2.0s").current, afterDrop);
        QCOMPARE(*parser.feed("Pos: 9.0s").current, 90);
    }

    void jobClock() {
        JobClock clock;
        clock.reset();
        clock.tick(0);
        QCOMPARE(clock.elapsed(), 1);
        QVERIFY(!clock.remaining());
        for (int i = 0; i < 59; ++i) clock.tick(0);
        clock.tick(25);  // 61 elapsed at 25 % gives 183
        QCOMPARE(clock.elapsed(), 61);
        QCOMPARE(clock.remaining().value_or(-1), 183);
        clock.tick(0);  // the bar back at 0 keeps the last remaining time
        QCOMPARE(clock.remaining().value_or(-1), 183);
        clock.tick(50);  // 63 at 50 %
        QCOMPARE(clock.remaining().value_or(-1), 63);
        clock.tick(100);  // a full bar has nothing left
        QCOMPARE(clock.remaining().value_or(-1), 0);

        JobClock exact;
        for (int i = 0; i < 59; ++i) exact.tick(0);
        exact.tick(25);
        QCOMPARE(exact.remaining().value_or(-1), 180);  // 60 s at 25 %
        exact.reset();
        QCOMPARE(exact.elapsed(), 0);
        QVERIFY(!exact.remaining());
    }

    // The remaining time after each tick, for the bar at each tick; -1: none shown yet. An
    // encoding job's is the elapsed time scaled by the bar; a weighed (copying) bar's is measured
    // from when the bar began to move and, past half of it, only falls. Either waits for enough
    // to go on (5 % and 2 s) and ends at 0.
    void jobClockEstimates_data() {
        QTest::addColumn<bool>("weighed");
        QTest::addColumn<QList<int>>("percents");
        QTest::addColumn<QList<int>>("remaining");
        const QList<int> even{20, 20, 50, 50, 60, 90, 90, 100};
        QTest::newRow("weighed, held") << true << even << QList<int>{-1, 8, 3, 3, 3, 1, 1, 0};
        QTest::newRow("encoding, as measured")
            << false << even << QList<int>{-1, 8, 3, 4, 3, 1, 1, 0};
        // A 14 s copy that reads its inputs for 2 s first: measured over the whole time it would
        // say 48 s at 3 s; from the bar's first move it says what is left.
        const QList<int> late{0, 0, 6, 14, 21, 29, 36, 43, 50, 57, 64, 71, 79, 86, 93, 100};
        QTest::newRow("weighed, inputs read first")
            << true << late << QList<int>{-1, -1, -1, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0};
        QTest::newRow("encoding, inputs read first")
            << false << late << QList<int>{-1, -1, 47, 25, 19, 15, 12, 11, 9, 8, 6, 5, 3, 2, 1, 0};
        // Too little of the bar: no guess, however long it took.
        QTest::newRow("slow start")
            << true << QList<int>{1, 2, 3, 4, 6} << QList<int>{-1, -1, -1, -1, 78};
    }
    void jobClockEstimates() {
        QFETCH(bool, weighed);
        QFETCH(QList<int>, percents);
        QFETCH(QList<int>, remaining);
        JobClock clock;
        QList<int> got;
        for (int p : percents) {
            clock.tick(p, weighed);
            got << clock.remaining().value_or(-1);
        }
        QCOMPARE(got, remaining);
    }

    // A copying job's bar weighs each step by its work. Three rows of 10 s: two copied files of
    // 250 MB (the join copies each in 5 s of work, the proof reads each in 2.5 s) and one
    // converted (10 s of work, its intermediate counted at its file's size, here none).
    void copyProgress_data() {
        QTest::addColumn<QStringList>("steps");  // "convert <row> <s>", "done <row>", "join <s>",
                                                 // "prove <share>", "replan"
        QTest::addColumn<QList<int>>("bars");
        const QStringList whole{"convert 1 5", "done 1",  "join 0",    "join 10", "join 20",
                                "join 25",     "join 30", "prove 0.5", "prove 1"};
        QTest::newRow("a whole job") << whole << QList<int>{20, 40, 40, 60, 60, 70, 80, 90, 100};
        QTest::newRow("never back") << QStringList{"convert 1 8", "convert 1 2", "join 20",
                                                   "join 15",     "prove 0.2",   "join 30"}
                                    << QList<int>{32, 32, 60, 60, 84, 84};
        // After a failed proof the copied rows are converted too: the new steps share the rest
        // of the bar (20 s of conversion, 10 s of join, 5 s of proof, from 60 on).
        QTest::newRow("fallback") << QStringList{"join 20", "replan",  "convert 0 5", "done 0",
                                                 "done 2",  "join 30", "prove 1"}
                                  << QList<int>{60, 60, 65, 71, 82, 94, 100};
    }
    void copyProgress() {
        QFETCH(QStringList, steps);
        QFETCH(QList<int>, bars);
        QList<CopyProgress::Row> rows{{10, 250e6, false}, {10, 0, true}, {10, 250e6, false}};
        CopyProgress progress;
        progress.plan(rows, true);
        QList<int> got;
        for (const QString& step : steps) {
            const QStringList w = step.split(' ');
            if (w[0] == "convert") got << progress.converting(w[1].toInt(), w[2].toDouble());
            if (w[0] == "done") got << progress.converted(w[1].toInt());
            if (w[0] == "join") got << progress.joining(w[1].toDouble());
            if (w[0] == "prove") got << progress.proving(w[1].toDouble());
            if (w[0] == "replan") {
                rows[0].converted = rows[2].converted = true;
                rows[1].converted = false;
                progress.plan(rows, true);
                got << progress.value();
            }
        }
        QCOMPARE(got, bars);
    }
};

QTEST_GUILESS_MAIN(TestEncoderOutputParser)
#include "tst_encoder_output_parser.moc"
