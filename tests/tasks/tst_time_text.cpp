/*
 * Data-driven Qt tests for the conversion between seconds and "H:MM:SS" duration text. The first
 * test checks how seconds are rounded to tenths, how carries move into minutes and hours, and what
 * text bad input gives. The second checks which texts are read back and which are rejected with
 * -1. A final sweep over millisecond durations checks that the two functions agree with each
 * other.
 */
#include <QtTest>

#include "tasks/time_text.h"

class TestTimeText : public QObject {
    Q_OBJECT
private slots:
    void secondsToText_data();
    void secondsToText();
    void textToSeconds_data();
    void textToSeconds();
    void everyTextReadsBackWithinATenth();
};

void TestTimeText::secondsToText_data() {
    QTest::addColumn<double>("seconds");
    QTest::addColumn<QString>("text");
    QTest::newRow("zero") << 0.0 << "00:00:00";
    QTest::newRow("61") << 61.0 << "00:01:01";
    QTest::newRow("100 hours") << 360000.0 << "100:00:00";
    // Hours are not limited to two digits: 1234567.5 s is 342 h, 56 min and 7.5 s.
    QTest::newRow("beyond 99 hours") << 1234567.5 << "342:56:07.5";
    // 2.5 tenths round down to 2 and 7.5 tenths round up to 8, so a tie goes to the even tenth. A
    // tenth that rounds to zero is left off the text entirely.
    QTest::newRow("83250 ms: 2.5 tenths to 2") << 83.25 << "00:01:23.2";
    QTest::newRow("60000 ms") << 60.0 << "00:01:00";
    QTest::newRow("3600000 ms") << 3600.0 << "01:00:00";
    // 5.005 s is only 0.05 of a tenth past 5 s, so it rounds to 5.0 and shows no fraction.
    QTest::newRow("5005 ms: 0.05 tenths to 0") << 5.005 << "00:00:05";
    QTest::newRow("1750 ms: 7.5 tenths to 8") << 1.75 << "00:00:01.8";
    QTest::newRow("01:02:05.5") << 3725.5 << "01:02:05.5";
    // Ten tenths carry into the seconds, minutes and hours.
    QTest::newRow("0.96 carries") << 0.96 << "00:00:01";
    // 59.97 s rounds to 600 tenths, which is 60 s and so one whole minute; ":60" must never
    // appear.
    QTest::newRow("59.97 carries into minutes") << 59.97 << "00:01:00";
    QTest::newRow("3599.99 carries into hours") << 3599.99 << "01:00:00";
    // The carry runs through every field and widens the hours to three digits.
    QTest::newRow("359999.96 carries to 100 hours") << 359999.96 << "100:00:00";
    // Negative and NaN input both give the zero text rather than a failure value.
    QTest::newRow("negative shows no time") << -5.0 << "00:00:00";
    QTest::newRow("NaN shows no time") << std::nan("") << "00:00:00";
}

void TestTimeText::secondsToText() {
    QFETCH(double, seconds);
    QFETCH(QString, text);
    QCOMPARE(SecondsToTimeText(seconds), text);
}

void TestTimeText::textToSeconds_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<double>("seconds");
    // QCOMPARE on doubles is fuzzy, so 83.2 matches even though it is not exact in binary.
    QTest::newRow("tenths") << "00:01:23.2" << 83.2;
    QTest::newRow("single digits") << "1:2:3" << 3723.0;
    // Fields are not range-checked: 75 minutes is 4500 s.
    QTest::newRow("minutes beyond 59") << "0:75:00" << 4500.0;
    QTest::newRow("100 hours") << "100:00:00" << 360000.0;
    // Each field may carry its own sign: +1 h and -1 min is 3600 - 60 = 3540 s.
    QTest::newRow("signs") << "+1:-1:00" << 3540.0;
    QTest::newRow("several decimals") << "00:00:01.25" << 1.25;
    // -1 is the rejection value; only the seconds field may hold a fraction, and it needs a digit
    // before the dot.
    QTest::newRow("two parts") << "01:02" << -1.0;
    QTest::newRow("seconds begin with dot") << "00:00:.5" << -1.0;
    QTest::newRow("letters") << "a:b:c" << -1.0;
    QTest::newRow("empty") << "" << -1.0;
    QTest::newRow("comma") << "00:01:23,2" << -1.0;
    QTest::newRow("third colon") << "00:01:23:4" << -1.0;
    QTest::newRow("empty hours") << ":01:02" << -1.0;
    QTest::newRow("empty seconds") << "00:01:" << -1.0;
    QTest::newRow("blank") << " 00:01:02" << -1.0;
    QTest::newRow("exponent") << "00:00:1e1" << -1.0;
    QTest::newRow("decimal hours") << "1.5:00:00" << -1.0;
    QTest::newRow("non-ASCII digits") << QString::fromUtf8("\u0661:00:00") << -1.0;
    // An hour count too large to read is rejected rather than wrapped.
    QTest::newRow("huge hours") << "99999999999999999999999:00:00" << -1.0;
}

void TestTimeText::textToSeconds() {
    QFETCH(QString, text);
    QFETCH(double, seconds);
    QCOMPARE(TimeTextToSeconds(text), seconds);
}

void TestTimeText::everyTextReadsBackWithinATenth() {
    // Durations arrive in whole milliseconds; every one must give a valid text near its value.
    for (qint64 ms = 0; ms < 7300000; ms += 7) {
        const double x = ms / 1000.0;
        const QString text = SecondsToTimeText(x);
        const double back = TimeTextToSeconds(text);
        // 0.05 s is half a tenth, the most that rounding may lose; 1e-9 covers floating error. The
        // ".0" and ":60" checks catch a tenth that rounds to zero but is still shown, and a carry
        // that did not happen.
        if (back < 0 || std::abs(back - x) > 0.05 + 1e-9 || text.contains(QLatin1String(".0")) ||
            text.contains(QLatin1String(":60"))) {
            QFAIL(qPrintable(QStringLiteral("%1 s gave %2").arg(x).arg(text)));
        }
    }
}

QTEST_APPLESS_MAIN(TestTimeText)
#include "tst_time_text.moc"
