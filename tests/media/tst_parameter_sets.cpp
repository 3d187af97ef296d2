#include <QtTest>
#include <string>
#include <vector>

#include "media/bitstream.h"
#include "media/stream_compat.h"

// The parameter sets a stream header carries decide whether parts may be copied into one stream;
// the same sets must read the same whether the header holds them as avcC/hvcC (MP4, MKV) or with
// start codes (MPEG-TS, AVI), and a damaged header must never read past its end.
namespace {

using Bytes = std::string;
using Sets = std::vector<std::string>;

const Bytes kSps{"\x67\x64\x00\x1f\xac\xd9", 6};
const Bytes kPps{"\x68\xeb\xe3\xcb", 4};
const Bytes kSei{"\x06\x05\x01\x80", 4};
const Bytes kVps{"\x40\x01\x0c\x01\xff", 5};
const Bytes kHevcSps{"\x42\x01\x01\x01\x60", 5};
const Bytes kHevcPps{"\x44\x01\xc1\x72", 4};

Bytes len16(const Bytes& unit) {
    return Bytes{char(unit.size() >> 8), char(unit.size() & 0xff)} + unit;
}

// avcC: version 1, profile, compatibility, level, 0xfc | (length size - 1), SPS list, PPS list.
Bytes avcC(int lengthSize, const Sets& sps, const Sets& pps) {
    Bytes b{"\x01\x64\x00\x1f", 4};
    b += char(0xfc | (lengthSize - 1));
    b += char(0xe0 | sps.size());
    for (const Bytes& u : sps) b += len16(u);
    b += char(pps.size());
    for (const Bytes& u : pps) b += len16(u);
    return b;
}

// hvcC: 22 bytes of configuration (length size in byte 21), then one array per unit.
Bytes hvcC(int lengthSize, const Sets& units) {
    Bytes b(22, '\0');
    b[0] = 1;
    b[21] = char(lengthSize - 1);
    b += char(units.size());
    for (const Bytes& u : units) {
        b += char((u[0] >> 1) & 0x3f);
        b += Bytes{"\x00\x01", 2};
        b += len16(u);
    }
    return b;
}

Bytes startCode3(const Bytes& u) { return Bytes{"\x00\x00\x01", 3} + u; }
Bytes startCode4(const Bytes& u) { return Bytes{"\x00\x00\x00\x01", 4} + u; }

}  // namespace

Q_DECLARE_METATYPE(Bytes)
Q_DECLARE_METATYPE(Sets)

class TestParameterSets : public QObject {
    Q_OBJECT
private slots:
    void read_data() {
        QTest::addColumn<int>("codec");
        QTest::addColumn<Bytes>("header");
        QTest::addColumn<Sets>("sets");  // sorted, as the comparison of parts wants them
        QTest::addColumn<int>("lengthSize");
        const int h264 = AV_CODEC_ID_H264, hevc = AV_CODEC_ID_HEVC;
        const Sets both{kSps, kPps};
        const Sets sorted = kSps < kPps ? both : Sets{kPps, kSps};
        QTest::newRow("avcC") << h264 << avcC(4, {kSps}, {kPps}) << sorted << 4;
        QTest::newRow("avcC, two-byte lengths") << h264 << avcC(2, {kSps}, {kPps}) << sorted << 2;
        QTest::newRow("start codes, the same sets")
            << h264 << startCode4(kSps) + startCode3(kPps) << sorted << 0;
        QTest::newRow("start codes with trailing zeros and an SEI")
            << h264 << startCode4(kSps) + Bytes(2, '\0') + startCode4(kSei) + startCode3(kPps)
            << sorted << 0;
        QTest::newRow("avcC without a PPS") << h264 << avcC(4, {kSps}, {}) << Sets{kSps} << 4;
        Bytes cut = avcC(4, {kSps}, {kPps});
        cut.resize(cut.size() - 2);
        QTest::newRow("avcC cut inside the PPS") << h264 << cut << Sets{kSps} << 4;
        Bytes lying = avcC(4, {kSps}, {});
        lying[5] = char(0xe0 | 5);  // five SPS announced, one there
        QTest::newRow("avcC announcing more than it holds") << h264 << lying << Sets{kSps} << 4;
        QTest::newRow("hvcC") << hevc << hvcC(4, {kVps, kHevcSps, kHevcPps})
                              << Sets{kVps, kHevcSps, kHevcPps} << 4;
        QTest::newRow("HEVC with start codes")
            << hevc << startCode4(kHevcPps) + startCode4(kVps) + startCode4(kHevcSps)
            << Sets{kVps, kHevcSps, kHevcPps} << 0;
        Bytes shortHvcc = hvcC(4, {kVps});
        shortHvcc.resize(20);
        QTest::newRow("hvcC shorter than its configuration") << hevc << shortHvcc << Sets{} << 0;
        QTest::newRow("empty") << h264 << Bytes() << Sets{} << 0;
        QTest::newRow("too short") << h264 << Bytes{"\x01\x64\x00", 3} << Sets{} << 0;
        QTest::newRow("neither form")
            << h264 << Bytes{"\x02\x64\x00\x1f\xff\xe1\x00", 7} << Sets{} << 0;
    }
    void read() {
        QFETCH(int, codec);
        QFETCH(Bytes, header);
        QFETCH(Sets, sets);
        QFETCH(int, lengthSize);
        int gotLength = -1;
        const Sets got = parameterSetsOf(static_cast<AVCodecID>(codec),
                                         reinterpret_cast<const uint8_t*>(header.data()),
                                         static_cast<int>(header.size()), &gotLength);
        QCOMPARE(got, sets);
        QCOMPARE(gotLength, lengthSize);
    }

    // What a header holds and what the same sets written with start codes hold compare equal,
    // so an MP4 part and a TS part with one encoder's settings are copied into one stream.
    void sameSetsInEitherForm() {
        int len = 0;
        const Bytes a = avcC(4, {kSps}, {kPps});
        const Sets fromAvcc = parameterSetsOf(
            AV_CODEC_ID_H264, reinterpret_cast<const uint8_t*>(a.data()), int(a.size()), &len);
        const Bytes b = annexB(fromAvcc);
        QCOMPARE(parameterSetsOf(AV_CODEC_ID_H264, reinterpret_cast<const uint8_t*>(b.data()),
                                 int(b.size()), &len),
                 fromAvcc);
    }

    // The NAL unit roles the sets, the digests and the in-band check go by, from header bytes.
    void nalRoles_data() {
        QTest::addColumn<int>("codec");
        QTest::addColumn<int>("header");
        QTest::addColumn<int>("role");
        const int h264 = AV_CODEC_ID_H264;
        const int hevc = AV_CODEC_ID_HEVC;
        QTest::newRow("H.264 SPS") << h264 << 0x67 << int(NalRole::Sps);
        QTest::newRow("H.264 PPS") << h264 << 0x68 << int(NalRole::Pps);
        QTest::newRow("H.264 delimiter") << h264 << 0x09 << int(NalRole::Delimiter);
        QTest::newRow("H.264 IDR slice") << h264 << 0x65 << int(NalRole::Other);
        QTest::newRow("H.264 SEI") << h264 << 0x06 << int(NalRole::Other);
        QTest::newRow("HEVC VPS") << hevc << 0x40 << int(NalRole::Vps);
        QTest::newRow("HEVC SPS") << hevc << 0x42 << int(NalRole::Sps);
        QTest::newRow("HEVC PPS") << hevc << 0x44 << int(NalRole::Pps);
        QTest::newRow("HEVC delimiter") << hevc << 0x46 << int(NalRole::Delimiter);
        QTest::newRow("HEVC IDR slice") << hevc << 0x26 << int(NalRole::Other);
        QTest::newRow("HEVC prefix SEI") << hevc << 0x4e << int(NalRole::Other);
        QTest::newRow("MPEG-4 has none") << int(AV_CODEC_ID_MPEG4) << 0x67 << int(NalRole::Other);
    }
    void nalRoles() {
        QFETCH(int, codec);
        QFETCH(int, header);
        QFETCH(int, role);
        QCOMPARE(int(nalRole(AVCodecID(codec), uint8_t(header))), role);
    }
};

QTEST_GUILESS_MAIN(TestParameterSets)
#include "tst_parameter_sets.moc"
