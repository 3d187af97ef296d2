// The proof of a stream-copy join, against joins made by ffmpeg's concat demuxer and packet logs
// written here from the parts themselves: what it must find in one read of the joined file, and
// what it must let pass.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QTemporaryDir>
#include <QThread>
#include <QtTest>
#include <csignal>
#include <memory>
#include <optional>

#include "engine/join_proof.h"
#include "engine/stream_format.h"
#include "media/packet_log.h"
#include "media/stream_compat.h"
#include "support/test_clips.h"

namespace {

// 160x120 at 25 fps with B-frames (unless `videoOptions` say otherwise), and AAC at 48 kHz from
// `audioDelay` on.
bool clip(const QString& path, const QString& source, double videoSeconds, double audioSeconds,
          const QStringList& videoOptions = {}, double audioDelay = 0) {
    QStringList args{"-f", "lavfi", "-i",
                     QString("%1=size=160x120:rate=25:duration=%2").arg(source).arg(videoSeconds)};
    if (audioDelay > 0) args << "-itsoffset" << QString::number(audioDelay);
    args << "-f"
         << "lavfi"
         << "-i" << QString("sine=frequency=440:sample_rate=48000:duration=%1").arg(audioSeconds)
         << "-c:v"
         << "libx264"
         << "-preset"
         << "veryfast"
         << "-pix_fmt"
         << "yuv420p" << videoOptions << "-c:a"
         << "aac" << path;
    return TestClips::ffmpeg(args);
}

// ffmpeg's concat demuxer, streams copied. `how`: "duration=<seconds>" places the second part
// (the first part's length otherwise); "raw" keeps the packets' framing, so a part's parameter
// sets stay where they were, in its own stream header only; "remux" copies one part alone, as
// it is, without the concat demuxer.
bool concat(const QStringList& parts, const QString& how, const QString& output) {
    if (how == "remux") return TestClips::ffmpeg({"-i", parts.value(0), "-c", "copy", output});
    const QString firstDuration = how.startsWith("duration=") ? how.section('=', 1) : QString();
    QFile list(output + ".txt");
    if (!list.open(QIODevice::WriteOnly)) return false;
    for (qsizetype i = 0; i < parts.size(); ++i) {
        list.write(("file '" + parts[i] + "'\n").toUtf8());
        if (i == 0 && !firstDuration.isEmpty())
            list.write(("duration " + firstDuration + "\n").toUtf8());
    }
    list.close();
    QStringList args{"-f", "concat", "-safe", "0", "-i", list.fileName(), "-c", "copy", output};
    if (how == "raw") args = QStringList{"-auto_convert", "0"} + args;
    return TestClips::ffmpeg(args);
}

// What a joiner that copied every packet of the parts logs; `dropped` is logged as left out.
bool writeLog(const QString& path, const QStringList& parts,
              const std::optional<LoggedPacket>& dropped = std::nullopt) {
    PacketLogWriter writer(path.toStdString());
    for (int k = 0; k < parts.size(); ++k) {
        ReadProblem problem = ReadProblem::None;
        const InputContextPtr fmt = openForReading(parts[k].toStdString(), &problem);
        if (!fmt) return false;
        const StreamChoice choice = chooseStreams(fmt.get());
        const AVStream* streams[2] = {choice.video, choice.audio};
        int64_t seq[2] = {0, 0};
        const PacketPtr pkt(av_packet_alloc());
        while (av_read_frame(fmt.get(), pkt.get()) >= 0) {
            for (int s = 0; s < 2; ++s) {
                const AVStream* st = streams[s];
                if (!st || pkt->stream_index != st->index) continue;
                LoggedPacket p;
                p.stream = s == 0 ? 'v' : 'a';
                p.part = k;
                p.seq = seq[s]++;
                p.digest =
                    packetDigest(st->codecpar->codec_id,
                                 nalLengthSizeOf(st->codecpar->codec_id, st->codecpar->extradata,
                                                 st->codecpar->extradata_size),
                                 pkt->data, pkt->size);
                p.size = pkt->size;
                p.written = !(dropped && dropped->stream == p.stream && dropped->part == k &&
                              dropped->seq == p.seq);
                writer.add(p);
            }
            av_packet_unref(pkt.get());
        }
    }
    writer.close();
    return true;
}

}  // namespace

class TestJoinProof : public QObject {
    Q_OBJECT
    QTemporaryDir dir_;

    QString file(const QString& name) const { return dir_.filePath(name); }
    QStringList files(const QStringList& names) const {
        QStringList paths;
        for (const QString& n : names) paths << file(n);
        return paths;
    }

private slots:
    void initTestCase() {
        QVERIFY(dir_.isValid());
        // 100 pictures each.
        QVERIFY(clip(file("a.mkv"), "testsrc2", 4, 4));
        QVERIFY(clip(file("b.mkv"), "smptebars", 4, 4));
        QVERIFY(clip(file("c.mkv"), "rgbtestsrc", 4, 4));
        QVERIFY(clip(file("other-sets.mkv"), "smptebars", 4, 4,
                     {"-x264-params", "cabac=0:ref=1:bframes=0"}));
        // Longer together than any file was ever decoded whole.
        QVERIFY(clip(file("long1.mkv"), "testsrc2", 12, 12));
        QVERIFY(clip(file("long2.mkv"), "smptebars", 12, 12));
        // Sound that runs on past the picture, then sound that starts 0.3 s after the picture:
        // joined, the sound has no gap, but the second part's picture and sound are apart.
        QVERIFY(clip(file("overhang.mkv"), "testsrc2", 4, 4.28));
        QVERIFY(clip(file("late.mkv"), "smptebars", 4, 4, {}, 0.3));
        // Cut with a stream copy 1.3 s in: from the key frame at 1 s, the pictures and sound up
        // to the cut hidden by its edit list.
        QVERIFY(clip(file("whole.mp4"), "rgbtestsrc", 4, 4, {"-g", "25"}));
        QVERIFY(TestClips::ffmpeg(
            {"-ss", "1.3", "-i", file("whole.mp4"), "-c", "copy", file("cut.mp4")}));
    }

    void proof_data() {
        QTest::addColumn<QStringList>("parts");
        QTest::addColumn<QString>("ext");
        QTest::addColumn<QString>("join");        // how concat() joins
        QTest::addColumn<QStringList>("damage");  // ffmpeg options for a copy of the join
        QTest::addColumn<QString>("log");  // "parts", "middle drop", "none", "missing", "damaged"
        QTest::addColumn<QString>("problem");  // a piece of it; empty: proven
        QTest::addColumn<double>("seconds");   // of each stream, when proven

        const QStringList abc{"a.mkv", "b.mkv", "c.mkv"};
        const QStringList none;
        QTest::newRow("good join, MKV") << abc << "mkv"
                                        << "" << none << "parts"
                                        << "" << 12.0;
        QTest::newRow("good join, MP4") << abc << "mp4"
                                        << "" << none << "parts"
                                        << "" << 12.0;
        // The file's edit list hides the cut's lead as the cut's own did: the lead is compared
        // and decoded, but what is shown starts at the cut.
        QTest::newRow("good copy of a cut whose lead stays hidden, MP4")
            << QStringList{"cut.mp4"} << "mp4"
            << "remux" << none << "parts"
            << "" << 2.7;
        // The concat demuxer lays the next part where the cut's shown pictures still run.
        QTest::newRow("a cut's pictures run on over the next part")
            << QStringList{"cut.mp4", "b.mkv"} << "mp4"
            << "" << none << "parts"
            << "picture of the joined file \"out.mkv\" goes back" << 0.0;
        QTest::newRow("good join, no packet log") << abc << "mkv"
                                                  << "" << none << "none"
                                                  << "" << 12.0;
        QTest::newRow("picture packet lost")
            << abc << "mkv"
            << "" << QStringList{"-bsf:v", "noise=drop=eq(n\\,160)"} << "parts"
            << "lacks a picture packet of part 2 (\"b.mkv\") at 00:00:06" << 0.0;
        QTest::newRow("sound packet lost, MP4")
            << abc << "mp4"
            << "" << QStringList{"-bsf:a", "noise=drop=eq(n\\,300)"} << "parts"
            << "lacks a sound packet of part 2 (\"b.mkv\") at 00:00:06" << 0.0;
        QTest::newRow("picture packet changed")
            << abc << "mkv"
            << "" << QStringList{"-bsf:v", "noise=amount=eq(n\\,160)"} << "parts"
            << "A picture packet of part 2 (\"b.mkv\") is changed" << 0.0;
        QTest::newRow("longer than 20 s, a packet lost near the end")
            << QStringList{"long1.mkv", "long2.mkv"} << "mkv"
            << "" << QStringList{"-bsf:v", "noise=drop=eq(n\\,500)"} << "parts"
            << "lacks a picture packet of part 2 (\"long2.mkv\") at 00:00:20" << 0.0;
        QTest::newRow("the log drops a packet in the middle of a part")
            << abc << "mkv"
            << "" << none << "middle drop"
            << "left out packet 51 of the picture of part 2 (\"b.mkv\")" << 0.0;
        QTest::newRow("timestamps go back at a join") << abc << "mkv"
                                                      << "duration=3.5" << none << "parts"
                                                      << "goes back" << 0.0;
        QTest::newRow("gap at a join") << abc << "mkv"
                                       << "duration=4.6" << none << "parts"
                                       << "gap of 0.6" << 0.0;
        QTest::newRow("picture and sound 0.3 s apart at a join")
            << QStringList{"overhang.mkv", "late.mkv"} << "mkv"
            << "duration=4.021" << none << "parts"
            << "part 2 (\"late.mkv\") do not start together" << 0.0;
        // Every packet is there, but the second part's pictures need parameter sets the file
        // does not carry: only decoding the join finds that.
        QTest::newRow("parameter sets lost at a join")
            << QStringList{"a.mkv", "other-sets.mkv"} << "mkv"
            << "raw" << none << "parts"
            << "picture of the joined file \"out.mkv\" does not decode near the start of part 2"
            << 0.0;
        QTest::newRow("missing packet log") << abc << "mkv"
                                            << "" << none << "missing"
                                            << "cannot be proven: the packet log" << 0.0;
        QTest::newRow("damaged packet log") << abc << "mkv"
                                            << "" << none << "damaged"
                                            << "cannot be proven: line 3 of the packet" << 0.0;
    }
    void proof() {
        QFETCH(QStringList, parts);
        QFETCH(QString, ext);
        QFETCH(QString, join);
        QFETCH(QStringList, damage);
        QFETCH(QString, log);
        QFETCH(QString, problem);
        QFETCH(double, seconds);
        const QString name = QString(QTest::currentDataTag()).replace(' ', '-');
        const QStringList paths = files(parts);

        QString joined = file(name + "." + ext);
        QVERIFY(concat(paths, join, joined));
        if (!damage.isEmpty()) {
            const QString damaged = file(name + "-damaged." + ext);
            QVERIFY(TestClips::ffmpeg(QStringList{"-i", joined, "-c", "copy"} + damage +
                                      QStringList{damaged}));
            joined = damaged;
        }

        JoinProofRequest request;
        request.joined = joined;
        request.name = "out.mkv";
        request.parts = paths;
        if (log != "none") request.packetLog = file(name + ".packets");
        if (log == "parts") {
            QVERIFY(writeLog(request.packetLog, paths));
        } else if (log == "middle drop") {
            LoggedPacket drop;
            drop.stream = 'v';
            drop.part = 1;
            drop.seq = 50;
            QVERIFY(writeLog(request.packetLog, paths, drop));
        } else if (log == "damaged") {
            QFile f(request.packetLog);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("orvane-packet-log 1\nv 0 0 0000000000000001 9 w\nv 0 1 00000000000\n");
        }

        const std::atomic<bool> cancel{false};
        const JoinProofResult result = proveJoin(request, cancel);
        QVERIFY(result || !result.failure().cancelled);
        if (!problem.isEmpty()) {
            QVERIFY(!result);
            QVERIFY2(result.failure().text.contains(problem), qPrintable(result.failure().text));
            QVERIFY2(result.failure().text.contains("joined file \"out.mkv\""),
                     qPrintable(result.failure().text));
            return;
        }
        QVERIFY2(result, qPrintable(result ? QString() : result.failure().text));
        QCOMPARE(result->packetsCompared, log != "none");
        // The lengths the job checks, from the same read.
        QVERIFY2(std::abs(result->videoSeconds - seconds) < 0.1,
                 qPrintable(QString::number(result->videoSeconds)));
        QVERIFY2(std::abs(result->audioSeconds - seconds) < 0.1,
                 qPrintable(QString::number(result->audioSeconds)));
    }

    // File names are told as they are, whatever they hold: a "%1" in one is no place for another
    // name to go.
    void namesHoldingPlaceholders_data() {
        QTest::addColumn<QString>("mark");
        for (const char* mark : {"%1", "%2", "%0", "%L1", "%1%2"}) QTest::newRow(mark) << mark;
    }
    void namesHoldingPlaceholders() {
        QFETCH(QString, mark);
        const QString folder = file("names " + mark);
        QVERIFY(QDir().mkpath(folder));
        const QStringList parts{folder + "/a " + mark + ".mkv", folder + "/b " + mark + ".mkv"};
        QVERIFY(QFile::copy(file("a.mkv"), parts[0]) || QFileInfo::exists(parts[0]));
        QVERIFY(QFile::copy(file("b.mkv"), parts[1]) || QFileInfo::exists(parts[1]));
        const QString joined = folder + "/.joining " + mark + ".mkv";
        QVERIFY(concat(parts, "", joined));
        const QString out = folder + "/out " + mark + ".mkv";

        // The packet log left out a picture in the middle of the second part.
        JoinProofRequest request;
        request.joined = joined;
        request.name = out;
        request.parts = parts;
        request.names = {"a " + mark + ".mkv", "b " + mark + ".mkv"};
        request.packetLog = folder + "/log " + mark + ".packets";
        LoggedPacket drop;
        drop.stream = 'v';
        drop.part = 1;
        drop.seq = 50;
        QVERIFY(writeLog(request.packetLog, parts, drop));
        const std::atomic<bool> cancel{false};
        JoinProofResult result = proveJoin(request, cancel);
        QVERIFY(!result);
        QString text = result.failure().text;
        QVERIFY2(text.startsWith("The joiner left out packet 51 of the picture of part 2 (\"b " +
                                 mark + ".mkv\") in the middle of the part, at "),
                 qPrintable(text));
        QVERIFY2(text.endsWith("in the joined file \"" + out + "\"."), qPrintable(text));

        // A packet log that is not there: its name is in the text too.
        QVERIFY(QFile::remove(request.packetLog));
        result = proveJoin(request, cancel);
        QVERIFY(!result);
        text = result.failure().text;
        QCOMPARE(text, "The joined file \"" + out + "\" cannot be proven: the packet log \"" +
                           request.packetLog + "\" is missing or not one.");

        // The length check words its shortfall the same way.
        const Result<void> lengths = checkStreamLengths(joined, out, 100, 1);
        QVERIFY(!lengths);
        QCOMPARE(lengths.failure().text, "The picture of the joined file \"" + out +
                                             "\" lasts only 00:00:08, but the videos add up to "
                                             "00:01:40.");
    }

    // Stop from the window's thread while the proof reads a long join: the proof lets go of the
    // file at once instead of reading on to its end. The join comes through a pipe, so the proof
    // cannot have finished before the stop.
    void stopDuringAProof() {
        std::signal(SIGPIPE, SIG_IGN);
        QStringList parts;
        for (int round = 0; round < 20; ++round) parts << files({"a.mkv", "b.mkv", "c.mkv"});
        const QString joined = file("four-minutes.mkv");
        QVERIFY(concat(parts, "", joined));
        JoinProofRequest request;
        request.joined = file("pipe.mkv");
        request.parts = parts;
        request.packetLog = file("four-minutes.packets");
        QVERIFY(writeLog(request.packetLog, parts));
        QVERIFY(::mkfifo(QFile::encodeName(request.joined).constData(), 0600) == 0);

        std::atomic<bool> cancel{false};
        std::optional<JoinProofResult> result;
        const std::unique_ptr<QThread> proof(
            QThread::create([&] { result = proveJoin(request, cancel); }));
        proof->start();

        QFile source(joined);
        QVERIFY(source.open(QIODevice::ReadOnly));
        const QByteArray data = source.readAll();
        const int fd = ::open(QFile::encodeName(request.joined).constData(), O_WRONLY);
        QVERIFY(fd >= 0);
        qsizetype written = 0;
        const auto writeUpTo = [&](qsizetype end) {
            while (written < end) {
                const ssize_t n = ::write(fd, data.constData() + written,
                                          std::min<qsizetype>(65536, end - written));
                if (n <= 0) return false;
                written += n;
            }
            return true;
        };
        const bool firstQuarter = writeUpTo(data.size() / 4);
        cancel = true;
        writeUpTo(data.size());  // fails once the proof has let go of the pipe
        ::close(fd);
        QVERIFY(proof->wait(60000));
        QVERIFY(firstQuarter);
        QVERIFY(result);
        QVERIFY(!*result);  // never taken for proven
        QVERIFY2(result->failure().cancelled, qPrintable(result->failure().text));
        QVERIFY2(written < data.size() / 2,
                 qPrintable(QString("%1 of %2 bytes read").arg(written).arg(data.size())));
    }
};

QTEST_GUILESS_MAIN(TestJoinProof)
#include "tst_join_proof.moc"
