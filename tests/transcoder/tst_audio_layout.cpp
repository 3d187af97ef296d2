// Where a copy join lays a part's sound packets: by their sample counts, gaps filled with whole
// frames of silence, the start placed against the part's first picture, and the sound of a cut's
// hidden lead kept with its pictures. Frames of 1024 samples; timestamps round to 480 (10 ms).

#include <QTest>

#include "transcoder/audio_layout.h"

namespace {

// One input packet for AudioLayout::place, in samples.
struct Packet {
    std::optional<qint64> ts;  // on the part's clock; none when it has no timestamp
    qint64 samples = 1024;
    bool priming = false;  // its file says all its samples are to be skipped
};

constexpr qint64 kTolerance = 480;

// Renders a Place in the same form as the expected strings. "drop" hides every other field, and
// "rewind" and "silence" come before the start.
QString text(const AudioLayout::Place& p) {
    if (p.drop) return QStringLiteral("drop");
    QStringList s;
    if (p.rewind) s << QStringLiteral("rewind");
    if (p.silenceFrames > 0) s << QStringLiteral("silence %1").arg(p.silenceFrames);
    s << QStringLiteral("at %1").arg(p.start);
    return s.join(QStringLiteral(", "));
}

}  // namespace

// Lets QList<Packet> be a test data column.
Q_DECLARE_METATYPE(Packet)

class TstAudioLayout : public QObject {
    Q_OBJECT

private slots:
    void place_data();
    void place();
    void silenceFrames_data();
    void silenceFrames();
};

void TstAudioLayout::place_data() {
    // endBefore goes to endPart; the four columns after it go to beginPart in the same order.
    QTest::addColumn<bool>("silence");  // there is silence for the codec
    QTest::addColumn<qint64>("endBefore");
    QTest::addColumn<qint64>("shift");
    QTest::addColumn<qint64>("partStart");
    QTest::addColumn<bool>("hiddenLead");
    QTest::addColumn<bool>("leadBefore");
    QTest::addColumn<QList<Packet>>("packets");
    QTest::addColumn<QStringList>("placed");

    // 1020, 2050 and 3070 lie within 480 of 1024, 2048 and 3072, so each is placed on the running
    // count.
    QTest::newRow("rounded timestamps move no packet")
        << true << 0LL << 0LL << 0LL << false << false << QList<Packet>{{0}, {1020}, {2050}, {3070}}
        << QStringList{"at 0", "at 1024", "at 2048", "at 3072"};
    // After the packet at 0 the next is expected at 1024, so a packet at 3072 leaves a gap of 2048
    // samples.
    QTest::newRow("a gap of two frames gets two frames of silence")
        << true << 0LL << 0LL << 0LL << false << false << QList<Packet>{{0}, {3072}, {4096}}
        << QStringList{"at 0", "silence 2, at 3072", "at 4096"};
    // A gap of 1150 is under the in-part limit of 1024 + 128, so the packet is pulled back to
    // 1024.
    QTest::newRow("a gap of under a frame and a little is none")
        << true << 0LL << 0LL << 0LL << false << false << QList<Packet>{{0}, {1024 + 1150}}
        << QStringList{"at 0", "at 1024"};
    QTest::newRow("without silence a gap stays a hole")
        << false << 0LL << 0LL << 0LL << false << false << QList<Packet>{{0}, {3072}, {4096}}
        << QStringList{"at 0", "at 3072", "at 4096"};
    // Packets with no timestamp take the running count.
    QTest::newRow("packets without timestamps follow on")
        << true << 0LL << 0LL << 0LL << false << false
        << QList<Packet>{{std::nullopt}, {std::nullopt}, {2048}}
        << QStringList{"at 0", "at 1024", "at 2048"};
    QTest::newRow("encoder priming at the start is left out")
        << true << 0LL << 0LL << 0LL << false << false << QList<Packet>{{-1024, 1024, true}, {0}}
        << QStringList{"drop", "at 0"};
    // The packet at -2000 ends at -976, before the picture, so it is dropped. The one at -976 ends
    // at 48 and so overlaps 0; it is placed there.
    QTest::newRow("sound wholly before the picture is left out, the overlapping packet kept")
        << true << 0LL << 0LL << 0LL << false << false << QList<Packet>{{-2000}, {-976}, {48}}
        << QStringList{"drop", "at 0", "at 1024"};
    // 700 is past the start limit of 512 + 128 = 640, so one frame of silence goes first.
    QTest::newRow("sound starting late is placed with silence, to the nearest frame")
        << true << 0LL << 0LL << 0LL << false << false << QList<Packet>{{700}, {1724}}
        << QStringList{"silence 1, at 1024", "at 2048"};
    QTest::newRow("sound starting less than half a frame late starts with the picture")
        << true << 0LL << 0LL << 0LL << false << false << QList<Packet>{{600}}
        << QStringList{"at 0"};
    // The part's zero maps to 48000, where the previous sound ended.
    QTest::newRow("a later part starts where the sound before ended")
        << true << 48000LL << 48000LL << 48000LL << false << false << QList<Packet>{{0}, {1024}}
        << QStringList{"at 48000", "at 49024"};
    // A cut 0.32 s after its key frame, its sound from 0.34 s before the cut: the packet all
    // skipped by the cut's edit list is sound of the lead's pictures, which are shown.
    QTest::newRow("a cut shown from its key frame keeps the lead's sound")
        << true << 0LL << 15360LL << 0LL << true << false
        << QList<Packet>{{-17400, 1024, true}, {-16320, 1024, true}, {-15296}}
        << QStringList{"drop", "at 0", "at 1024"};
    // Here the lead precedes the output's start, so the kept packet is rewound to its own time of
    // -16320 rather than moved up to 0.
    QTest::newRow("the first part's lead under the output's edit list keeps its own time")
        << true << 0LL << 0LL << -15360LL << true << true
        << QList<Packet>{{-17400, 1024, true}, {-16320, 1024, true}, {-15296}}
        << QStringList{"drop", "rewind, at -16320", "at -15296"};
    QTest::newRow("a lead before the place does not move sound that starts after it")
        << true << 0LL << 0LL << -15360LL << true << true << QList<Packet>{{0}}
        << QStringList{"at 0"};
}

void TstAudioLayout::place() {
    QFETCH(bool, silence);
    QFETCH(qint64, endBefore);
    QFETCH(qint64, shift);
    QFETCH(qint64, partStart);
    QFETCH(bool, hiddenLead);
    QFETCH(bool, leadBefore);
    QFETCH(QList<Packet>, packets);
    QFETCH(QStringList, placed);

    // Frames of 1024 samples. endPart must come before beginPart, and packets are placed in order
    // because the layout keeps a running position.
    AudioLayout layout(1024, silence);
    layout.endPart(endBefore);
    layout.beginPart(shift, partStart, hiddenLead, leadBefore);
    QStringList got;
    for (const Packet& p : packets)
        got << text(layout.place(p.ts, p.samples, p.priming, kTolerance));
    QCOMPARE(got, placed);
}

void TstAudioLayout::silenceFrames_data() {
    QTest::addColumn<qint64>("gap");
    QTest::addColumn<bool>("atStart");
    QTest::addColumn<qint64>("frames");
    // Within a part up to 1024 + 128 samples of gap is absorbed; at a part's start the limit is
    // 512 + 128.
    QTest::newRow("a frame and a little within a part") << 1024LL + 128 << false << 0LL;
    QTest::newRow("just over that") << 1024LL + 129 << false << 1LL;
    QTest::newRow("half a frame and a little at the start") << 512LL + 128 << true << 0LL;
    QTest::newRow("just over that at the start") << 512LL + 129 << true << 1LL;
    // 2560 / 1024 = 2.5 rounds to 3, and 2389 / 1024 ≈ 2.33 rounds to 2.
    QTest::newRow("two and a half frames, to the nearest") << 2560LL << false << 3LL;
    QTest::newRow("two and a third frames, to the nearest") << 2389LL << false << 2LL;
}

void TstAudioLayout::silenceFrames() {
    QFETCH(qint64, gap);
    QFETCH(bool, atStart);
    QFETCH(qint64, frames);
    QCOMPARE(AudioLayout(1024, true).silenceFramesFor(gap, atStart), frames);
}

QTEST_APPLESS_MAIN(TstAudioLayout)
#include "tst_audio_layout.moc"
