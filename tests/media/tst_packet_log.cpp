/*
 * Tests the packet log helpers. packetDigest must give one value for a picture however its units
 * are framed, and different values for different content. nalLengthSizeOf must read the
 * length-field size from an H.264 header. Logged packet lines must parse and then format back to
 * the same text. Packets added to a PacketLogWriter must be read back by readPacketLog, which must
 * also report a missing file and the first damaged line. The local helpers build the framings from
 * shared unit constants, so each data row compares two framings of the same units.
 */
#include <QTemporaryDir>
#include <QtTest>
#include <string>
#include <vector>

#include "media/packet_log.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Wraps packetDigest for byte vectors. The size is narrowed to int, which holds for the small test
// inputs here.
uint64_t digest(AVCodecID codec, int lengthSize, const Bytes& b) {
    return packetDigest(codec, lengthSize, b.data(), static_cast<int>(b.size()));
}

// Appends the parts in the order given. An empty list gives an empty vector.
Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Prefixes a unit with a four-byte start code, or with a three-byte one in the next helper: two
// framings the digest must treat alike.
Bytes startCode4(const Bytes& nal) { return cat({{0, 0, 0, 1}, nal}); }
Bytes startCode3(const Bytes& nal) { return cat({{0, 0, 1}, nal}); }
// Prefixes the unit with its size as a big-endian field of size bytes, high byte first. A 5-byte
// unit gives 00 05 with size 2 and 00 00 00 05 with size 4. A size too large for the field keeps
// only its low bytes.
Bytes lengthField(const Bytes& nal, int size) {
    Bytes out;
    for (int k = size - 1; k >= 0; --k) out.push_back(uint8_t(nal.size() >> (8 * k)));
    return cat({out, nal});
}

// kSps and kOtherSps have the same length but different content, so a row can swap one for the
// other and leave the slices unchanged.
const Bytes kSps{0x67, 0x64, 0x00, 0x1f, 0xac};
const Bytes kOtherSps{0x67, 0x4d, 0x00, 0x1e, 0xab};
const Bytes kPps{0x68, 0xee, 0x3c, 0x80};
const Bytes kAud{0x09, 0xf0};
const Bytes kSei{0x06, 0x05, 0x01, 0x02};
const Bytes kIdr{0x65, 0x88, 0x84, 0x00, 0x21, 0xff, 0x00, 0x10};  // ends and holds zeros
// The "one byte changed" row repeats this unit with only its last byte altered.
const Bytes kSlice{0x41, 0x9a, 0x02, 0x00, 0x00, 0x03, 0x01};

}  // namespace

// Each slot named with _data fills rows, and Qt Test runs the slot of the same name once per row.
class TestPacketLog : public QObject {
    Q_OBJECT
private slots:
    // The same picture must give the same digest in every framing a container may give it,
    // and a different picture a different one.
    void h264Framings_data() {
        // lengthA and lengthB give the NAL length-field size for a and b. Zero means start codes,
        // the value nalLengthSizeOf returns for an Annex B header.
        QTest::addColumn<int>("lengthA");
        QTest::addColumn<QByteArray>("a");
        QTest::addColumn<int>("lengthB");
        QTest::addColumn<QByteArray>("b");
        QTest::addColumn<bool>("same");
        // Copies the bytes into a QByteArray so that the rows can carry them through Qt Test's
        // typed columns.
        const auto q = [](const Bytes& b) {
            return QByteArray(reinterpret_cast<const char*>(b.data()), qsizetype(b.size()));
        };
        // The reference framing puts the SEI behind a four-byte start code and the IDR behind a
        // three-byte one, so both start-code lengths appear in one packet.
        const Bytes annexB = cat({startCode4(kSei), startCode3(kIdr)});
        QTest::newRow("start codes and avcC lengths")
            << 0 << q(annexB) << 4 << q(cat({lengthField(kSei, 4), lengthField(kIdr, 4)})) << true;
        QTest::newRow("two-byte length fields")
            << 0 << q(annexB) << 2 << q(cat({lengthField(kSei, 2), lengthField(kIdr, 2)})) << true;
        // This row and the next two must match the reference: parameter sets added in front, other
        // parameter sets, or an added delimiter do not change the digest, so these units are left
        // out of it.
        QTest::newRow("parameter sets added at the key frame")
            << 0 << q(annexB) << 0
            << q(cat({startCode4(kSps), startCode4(kPps), startCode4(kSei), startCode4(kIdr)}))
            << true;
        QTest::newRow("other parameter sets, same slices")
            << 0 << q(cat({startCode4(kSps), startCode4(kIdr)})) << 0
            << q(cat({startCode4(kOtherSps), startCode4(kIdr)})) << true;
        QTest::newRow("a delimiter added by MPEG-TS")
            << 0 << q(annexB) << 0 << q(cat({startCode4(kAud), annexB})) << true;
        // Dropping the SEI changes the digest, so SEI units count even though parameter sets and
        // delimiters do not.
        QTest::newRow("a slice missing") << 0 << q(annexB) << 0 << q(startCode4(kIdr)) << false;
        QTest::newRow("one byte changed")
            << 0 << q(startCode4(kSlice)) << 0
            << q(startCode4(Bytes{0x41, 0x9a, 0x02, 0x00, 0x00, 0x03, 0x02})) << false;
        // Order counts: the digest covers the units in sequence, not as a set.
        QTest::newRow("units in another order")
            << 0 << q(cat({startCode4(kSei), startCode4(kSlice)})) << 0
            << q(cat({startCode4(kSlice), startCode4(kSei)})) << false;
    }
    void h264Framings() {
        QFETCH(int, lengthA);
        QFETCH(QByteArray, a);
        QFETCH(int, lengthB);
        QFETCH(QByteArray, b);
        QFETCH(bool, same);
        // Digests a row's bytes as H.264, each side with its own length size.
        const auto d = [](int len, const QByteArray& x) {
            return packetDigest(AV_CODEC_ID_H264, len, reinterpret_cast<const uint8_t*>(x.data()),
                                int(x.size()));
        };
        // Compares whether the two digests are equal against the expected flag, so a row can
        // demand either a match or a mismatch.
        QCOMPARE(d(lengthA, a) == d(lengthB, b), same);
    }

    // For AAC, an ADTS header in front of a frame must be ignored, while the other codecs tested
    // hash every byte, the length included.
    void otherCodecs() {
        const Bytes raw{0x21, 0x10, 0x04, 0x60, 0x8c, 0x1c};
        // ADTS without CRC: 7 bytes of header before the same raw frame.
        const Bytes adts = cat({{0xFF, 0xF1, 0x50, 0x80, 0x01, 0x9F, 0xFC}, raw});
        QCOMPARE(digest(AV_CODEC_ID_AAC, 0, adts), digest(AV_CODEC_ID_AAC, 0, raw));
        // Other codecs are taken byte for byte: a header-like start is content there.
        QVERIFY(digest(AV_CODEC_ID_MP3, 0, adts) != digest(AV_CODEC_ID_MP3, 0, raw));
        // Lengths matter even where the bytes are all zeros.
        QVERIFY(digest(AV_CODEC_ID_PCM_S16LE, 0, Bytes(8, 0)) !=
                digest(AV_CODEC_ID_PCM_S16LE, 0, Bytes(9, 0)));
        // A content change with the length kept the same must still change the digest.
        QVERIFY(digest(AV_CODEC_ID_OPUS, 0, Bytes(20, 7)) !=
                digest(AV_CODEC_ID_OPUS, 0, Bytes(20, 6)));
    }

    void nalLengthSize() {
        // The fifth byte holds 0xfc | (length size - 1). Here 0xfd gives 1 + 1 = 2.
        const Bytes avcC{1, 0x64, 0, 0x1f, 0xfd, 0xe1, 0, 4};
        QCOMPARE(nalLengthSizeOf(AV_CODEC_ID_H264, avcC.data(), int(avcC.size())), 2);
        const Bytes annexB = startCode4(kSps);
        // A header that begins with a start code gives 0, and so does a null, empty header.
        QCOMPARE(nalLengthSizeOf(AV_CODEC_ID_H264, annexB.data(), int(annexB.size())), 0);
        QCOMPARE(nalLengthSizeOf(AV_CODEC_ID_H264, nullptr, 0), 0);
    }

    // Each row is one log line: a stream letter, two integers, a 16-digit hex digest, a number,
    // and w or d. The rows check which forms are accepted.
    void lines_data() {
        QTest::addColumn<QString>("line");
        QTest::addColumn<bool>("valid");
        QTest::newRow("written video") << "v 0 12 00000000deadbeef 4521 w" << true;
        QTest::newRow("dropped audio") << "a 2 0 ffffffffffffffff 6 d" << true;
        // The second field may be -1 here, while a negative third field is refused in the last
        // row.
        QTest::newRow("silence") << "a -1 3 0123456789abcdef 9 w" << true;
        QTest::newRow("unknown stream") << "s 0 1 0000000000000001 9 w" << false;
        QTest::newRow("unknown action") << "v 0 1 0000000000000001 9 x" << false;
        // A line that stops inside the digest is refused, like one with fields missing.
        QTest::newRow("cut short") << "v 0 1 00000000000" << false;
        QTest::newRow("trailing text") << "v 0 1 0000000000000001 9 w extra" << false;
        QTest::newRow("negative number") << "v 0 -4 0000000000000001 9 w" << false;
    }
    // A valid line must format back to exactly the text it was read from, so the written form has
    // single spaces and lowercase, zero-padded hex.
    void lines() {
        QFETCH(QString, line);
        QFETCH(bool, valid);
        const auto p = parseLoggedPacket(line.toStdString());
        QCOMPARE(p.has_value(), valid);
        if (valid) QCOMPARE(QString::fromStdString(formatLoggedPacket(*p)), line);
    }

    // Writes three packets and reads them back whole, then checks the two failure cases
    // readPacketLog reports.
    void writtenLogReadsBack() {
        QTemporaryDir dir;
        // The file lives inside the QTemporaryDir, which deletes it when the test ends.
        const std::string path = (dir.path() + "/log").toStdString();
        // Covers the largest digest ~0ull, a false last field and a -1 second field, each of which
        // must survive the round trip unchanged.
        std::vector<LoggedPacket> packets{
            {'v', 0, 0, 0x1234, 99, true}, {'a', 0, 0, ~0ull, 6, false}, {'a', -1, 0, 42, 7, true}};
        PacketLogWriter writer(path);
        for (const LoggedPacket& p : packets) writer.add(p);
        // The writer is closed before readPacketLog opens the same file.
        writer.close();
        const PacketLog log = readPacketLog(path);
        QVERIFY(log.problem == PacketLog::Problem::None);
        QVERIFY(log.packets == packets);

        // A path that does not exist is reported as Missing, not as an empty log.
        QVERIFY(readPacketLog((dir.path() + "/missing").toStdString()).problem ==
                PacketLog::Problem::Missing);
        QFile damaged(dir.path() + "/damaged");
        QVERIFY(damaged.open(QIODevice::WriteOnly));
        // Writes a header line, one good packet, and a third line whose digest is not hex.
        damaged.write("orvane-packet-log 1\nv 0 0 0000000000000001 9 w\nv 0 1 zz\n");
        damaged.close();
        const PacketLog bad = readPacketLog(damaged.fileName().toStdString());
        QVERIFY(bad.packets.empty());
        QVERIFY(bad.problem == PacketLog::Problem::DamagedLine);
        QCOMPARE(bad.damagedLine, 3);
    }
};

// QTEST_GUILESS_MAIN creates a QCoreApplication, which is enough for QTemporaryDir and QFile.
QTEST_GUILESS_MAIN(TestPacketLog)
#include "tst_packet_log.moc"
