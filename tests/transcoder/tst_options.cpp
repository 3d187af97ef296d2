// The encoder's command line: whole numbers in every form the application's windows accept
// (blanks, sign, decimal, "0x" and "$" hexadecimal) wherever a number is taken, and the values
// that stay refused.

#include <QTest>

#include "transcoder/options.h"
#include "transcoder/transcode_error.h"

// Each pair of slots feeds rows to one check: the bare number parser, numbers taken inside full
// command lines, and the -packetlog option.
class TstOptions : public QObject {
    Q_OBJECT

private slots:
    void wholeNumber_data();
    void wholeNumber();
    void numbersInOptions_data();
    void numbersInOptions();
    void packetLog_data();
    void packetLog();
};

// Rows give the text, whether it is accepted and, when it is, the value. Failing rows carry 0,
// which is never read.
void TstOptions::wholeNumber_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<qlonglong>("value");
    QTest::newRow("decimal") << "1000" << true << 1000LL;
    QTest::newRow("blanks around") << " \t1000 " << true << 1000LL;
    QTest::newRow("plus") << "+64" << true << 64LL;
    QTest::newRow("minus") << "-1" << true << -1LL;
    QTest::newRow("leading zeros") << "0044100" << true << 44100LL;
    QTest::newRow("0x") << "0x3E8" << true << 1000LL;
    QTest::newRow("0X lower-case digits") << "0Xac44" << true << 44100LL;
    QTest::newRow("dollar") << "$3E8" << true << 1000LL;
    // The sign comes before the "$" prefix, and the hexadecimal digits are then negated: -$10 is
    // -16.
    QTest::newRow("sign before hex") << "-$10" << true << -16LL;
    // Hexadecimal is read as a 32-bit pattern, so 0xFFFFFFFF, with all bits set, yields -1 in
    // two's complement rather than 4294967295.
    QTest::newRow("hex is 32 bits") << "0xFFFFFFFF" << true << -1LL;
    // -2147483648 and 2147483647 are the limits of a signed 32-bit value. One past the top is
    // refused, as is any hex that needs a 33rd bit.
    QTest::newRow("lowest") << "-2147483648" << true << -2147483648LL;
    QTest::newRow("highest") << "2147483647" << true << 2147483647LL;
    QTest::newRow("beyond 32 bits") << "2147483648" << false << 0LL;
    QTest::newRow("hex beyond 32 bits") << "0x100000000" << false << 0LL;
    // A prefix with no digits after it, or text with no digits at all, is refused, not read as
    // zero.
    QTest::newRow("empty") << "" << false << 0LL;
    QTest::newRow("blanks only") << "  " << false << 0LL;
    QTest::newRow("prefix only") << "0x" << false << 0LL;
    QTest::newRow("dollar only") << "$" << false << 0LL;
    // Blanks are taken only around the whole number, never inside it or between the sign and the
    // digits.
    QTest::newRow("blank inside") << "1 000" << false << 0LL;
    QTest::newRow("blank after sign") << "- 5" << false << 0LL;
    QTest::newRow("two signs") << "--5" << false << 0LL;
    // Only whole decimal or prefixed hex digits are accepted: a letter digit without a prefix, a
    // decimal point or a unit suffix makes the text fail.
    QTest::newRow("hex digit in decimal") << "12a" << false << 0LL;
    QTest::newRow("decimal point") << "64.0" << false << 0LL;
    QTest::newRow("unit") << "64k" << false << 0LL;
}

void TstOptions::wholeNumber() {
    QFETCH(QString, text);
    QFETCH(bool, ok);
    QFETCH(qlonglong, value);
    // The parser returns an empty optional on refusal, so the value is compared only for accepted
    // rows.
    const std::optional<long> v = parseWholeNumber(text.toStdString());
    QCOMPARE(v.has_value(), ok);
    if (ok) QCOMPARE(static_cast<qlonglong>(*v), value);
}

namespace {

// The value an option set, as text, or "error: ..." when the command line is refused.
QString parsed(const QStringList& args, const QString& field) {
    // Every call gets the same input and "-o out.avi" ahead of the row's arguments, so each row
    // lists only the options under test.
    std::vector<std::string> argv{"in.avi", "-o", "out.avi"};
    for (const QString& a : args) argv.push_back(a.toStdString());
    try {
        const Options o = parseOptions(argv);
        // Renders an optional pair such as size, fps or aspect as "a:b", or "-" when the option
        // was not given.
        const auto pair = [](const std::optional<std::pair<int, int>>& p) {
            return p ? QStringLiteral("%1:%2").arg(p->first).arg(p->second) : QStringLiteral("-");
        };
        // Generic, so it accepts each optional numeric field whatever its integer type; prints "-"
        // when unset.
        const auto num = [](const auto& v) {
            return v ? QString::number(static_cast<qlonglong>(*v)) : QStringLiteral("-");
        };
        if (field == QLatin1String("vbitrate")) return num(o.videoBitrate);
        if (field == QLatin1String("abitrate")) return num(o.audioBitrate);
        if (field == QLatin1String("srate")) return num(o.sampleRate);
        if (field == QLatin1String("channels")) return num(o.channels);
        if (field == QLatin1String("br")) return num(o.mp3Bitrate);
        // q and mbd are printed with QString::number directly rather than through num, so these
        // fields are plain numbers, not optionals.
        if (field == QLatin1String("q")) return QString::number(o.mp3Quality);
        if (field == QLatin1String("mbd")) return QString::number(o.mbd);
        if (field == QLatin1String("keyint")) return num(o.keyint);
        if (field == QLatin1String("vqscale")) return num(o.videoQscale);
        if (field == QLatin1String("size")) return pair(o.size);
        if (field == QLatin1String("fps")) return pair(o.fps);
        if (field == QLatin1String("aspect")) return pair(o.aspect);
        // A misspelt field name in a row shows up as this text in the failure output instead of
        // passing silently.
        return QStringLiteral("unknown field");
    } catch (const TranscodeError& e) {
        // A refused command line becomes "error: " plus the exception's message, so rows can
        // expect the exact message text.
        return QStringLiteral("error: ") + QString::fromStdString(e.what());
    }
}

}  // namespace

void TstOptions::numbersInOptions_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("expected");

    // vbitrate is given in kilobits and stored in bits: " 1000" becomes 1000000. 0x3E8 and $3E8
    // are also 1000.
    QTest::newRow("vbitrate with a blank")
        << QStringList{"-lavcopts", "vcodec=mpeg4:vbitrate= 1000:mbd=2"} << "vbitrate"
        << "1000000";
    QTest::newRow("vbitrate 0x") << QStringList{"-lavcopts", "vbitrate=0x3E8"} << "vbitrate"
                                 << "1000000";
    QTest::newRow("vbitrate $") << QStringList{"-lavcopts", "vbitrate=$3E8"} << "vbitrate"
                                << "1000000";
    // abitrate is scaled the same way: +128 becomes 128000.
    QTest::newRow("abitrate +") << QStringList{"-lavcopts", "acodec=mp2:abitrate=+128"}
                                << "abitrate"
                                << "128000";
    // 0xAC44 is 44100; -srate is stored as given, without scaling.
    QTest::newRow("srate hex") << QStringList{"-srate", "0xAC44"} << "srate"
                               << "44100";
    QTest::newRow("srate blanks") << QStringList{"-srate", " 22050 "} << "srate"
                                  << "22050";
    QTest::newRow("channels blank") << QStringList{"-channels", " 2"} << "channels"
                                    << "2";
    QTest::newRow("channels $") << QStringList{"-channels", "$6"} << "channels"
                                << "6";
    // 0xE0 is 224. The lame br value is not multiplied, unlike the lavc bitrates.
    QTest::newRow("lame br hex") << QStringList{"-lameopts", "cbr:br=0xE0"} << "br"
                                 << "224";
    QTest::newRow("lame q blank") << QStringList{"-lameopts", "vbr=2:q= 6"} << "q"
                                  << "6";
    QTest::newRow("mbd hex") << QStringList{"-lavcopts", "mbd=0x2"} << "mbd"
                             << "2";
    // $F is 15.
    QTest::newRow("keyint") << QStringList{"-lavcopts", "keyint=$F"} << "keyint"
                            << "15";
    QTest::newRow("vqscale") << QStringList{"-lavcopts", "vqscale= +4"} << "vqscale"
                             << "4";
    // In the scale size, 0x280 is 640, and a blank after the colon is allowed.
    QTest::newRow("scale hex and blanks") << QStringList{"-vf", "scale=0x280: 480"} << "size"
                                          << "640:480";
    // -1 in a scale size is kept as it is, for the planner to work out later.
    QTest::newRow("scale -1") << QStringList{"-vf", "scale=$280:-1"} << "size"
                              << "640:-1";
    // A whole-number -ofps becomes a rate over 1: 0x1E is 30, so the rate is 30:1.
    QTest::newRow("ofps hex") << QStringList{"-ofps", "0x1E"} << "fps"
                              << "30:1";
    QTest::newRow("ofps blank") << QStringList{"-ofps", " 25"} << "fps"
                                << "25:1";
    // A decimal rate does not go through the whole-number parser. 29.97 is stored as the NTSC rate
    // 30000:1001.
    QTest::newRow("ofps NTSC decimal stays") << QStringList{"-ofps", "29.97"} << "fps"
                                             << "30000:1001";
    // Each side of a fraction is its own whole number: 0x7530 is 30000 and 0x3E9 is 1001.
    QTest::newRow("ofps fraction in hex") << QStringList{"-ofps", "0x7530/0x3E9"} << "fps"
                                          << "30000:1001";
    QTest::newRow("aspect with hex") << QStringList{"-lavcopts", "aspect=$10:9"} << "aspect"
                                     << "16:9";
    // A decimal aspect is kept as a ratio over 10000: 1.5 gives 15000:10000, which is not reduced.
    QTest::newRow("aspect decimal stays") << QStringList{"-lavcopts", "aspect=1.5"} << "aspect"
                                          << "15000:10000";

    // 0xFFFFFFFF parses to -1, and a negative bitrate is refused. The message quotes the text as
    // typed.
    QTest::newRow("hex -1 is not a bitrate")
        << QStringList{"-lavcopts", "vbitrate=0xFFFFFFFF"} << "vbitrate"
        << "error: bad value \"0xFFFFFFFF\" for -lavcopts vbitrate";
    QTest::newRow("unit refused") << QStringList{"-lavcopts", "abitrate=64k"} << "abitrate"
                                  << "error: bad value \"64k\" for -lavcopts abitrate";
    QTest::newRow("blank inside refused") << QStringList{"-srate", "44 100"} << "srate"
                                          << "error: bad value \"44 100\" for -srate";
    // 0x9 is read as 9, and -channels refuses that count. The message quotes the original text,
    // not the decoded value.
    QTest::newRow("channels out of range") << QStringList{"-channels", "0x9"} << "channels"
                                           << "error: bad value \"0x9\" for -channels";
}

void TstOptions::numbersInOptions() {
    QFETCH(QStringList, args);
    QFETCH(QString, field);
    QFETCH(QString, expected);
    QCOMPARE(parsed(args, field), expected);
}

// An empty expected value means no packet log was set; any other text is either the log's path or
// the error message.
void TstOptions::packetLog_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("expected");  // the log's path, or the error
    QTest::newRow("none") << QStringList{"-ovc", "copy", "-oac", "copy"} << "";
    QTest::newRow("with copy") << QStringList{"-ovc", "copy", "-oac", "copy", "-packetlog", "j.log"}
                               << "j.log";
    QTest::newRow("before the codecs")
        << QStringList{"-packetlog", "j.log", "-oac", "copy", "-ovc", "copy"} << "j.log";
    // An empty argument between -packetlog and its value is passed over, and the next non-empty
    // one is taken as the path.
    QTest::newRow("after empty pieces")
        << QStringList{"-ovc", "copy", "-oac", "copy", "-packetlog", "", "j.log"} << "j.log";
    QTest::newRow("audio copy only")
        << QStringList{"-oac", "copy", "-packetlog", "a.log"} << "a.log";
    // Stream copy chosen through -lavcopts vcodec=copy or acodec=copy meets the copy requirement
    // just as -ovc copy does.
    QTest::newRow("profile's copy")
        << QStringList{"-ovc", "lavc",      "-lavcopts",   "vcodec=copy", "-oac",
                       "lavc", "-lavcopts", "acodec=copy", "-packetlog",  "p.log"}
        << "p.log";
    QTest::newRow("missing value") << QStringList{"-ovc", "copy", "-oac", "copy", "-packetlog"}
                                   << "error: missing value for -packetlog";
    // With lavc encoding and no copy of either stream, -packetlog is refused.
    QTest::newRow("without copy") << QStringList{"-ovc", "lavc", "-packetlog", "j.log"}
                                  << "error: -packetlog needs stream copy (-ovc copy / -oac copy)";
    // A log path equal to the -o output is refused, so the log cannot overwrite the output.
    QTest::newRow("the output itself")
        << QStringList{"-ovc", "copy", "-oac", "copy", "-packetlog", "out.avi"}
        << "error: -packetlog names the output file";
}

// Written out instead of using parsed(), because packetLog is a plain string rather than one of
// that helper's fields.
void TstOptions::packetLog() {
    QFETCH(QStringList, args);
    QFETCH(QString, expected);
    std::vector<std::string> argv{"in.avi", "-o", "out.avi"};
    for (const QString& a : args) argv.push_back(a.toStdString());
    QString got;
    try {
        got = QString::fromStdString(parseOptions(argv).packetLog);
    } catch (const TranscodeError& e) {
        got = QStringLiteral("error: ") + QString::fromStdString(e.what());
    }
    QCOMPARE(got, expected);
}

QTEST_GUILESS_MAIN(TstOptions)
#include "tst_options.moc"
