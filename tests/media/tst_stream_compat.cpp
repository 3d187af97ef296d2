// What the copy rules know of containers: which codecs each holds, including the muxers that do
// not answer FFmpeg's own question, and which can switch H.264/HEVC parameter sets; the muxer a
// copy join writes and when a job copies at all.
#include <QtTest>

#include "media/stream_compat.h"

// Registers AVCodecID so the rows can carry it.
Q_DECLARE_METATYPE(AVCodecID)

class TestStreamCompat : public QObject {
    Q_OBJECT
private slots:
    // Each row asks whether a copy may put that codec into the container chosen for the file name.
    void containerHolds_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<AVCodecID>("codec");
        QTest::addColumn<bool>("holds");
        // Program streams differ by name: .mpg takes MP3, but .vob does not.
        QTest::newRow("AAC in MPG") << "x.mpg" << AV_CODEC_ID_AAC << false;
        QTest::newRow("MPEG-2 in MPG") << "x.mpg" << AV_CODEC_ID_MPEG2VIDEO << true;
        QTest::newRow("MP3 in MPG") << "x.mpg" << AV_CODEC_ID_MP3 << true;
        QTest::newRow("MP3 in VOB") << "x.vob" << AV_CODEC_ID_MP3 << false;
        // MPEG-TS answers "unknown" for all but its default codecs.
        QTest::newRow("H.264 in MPEG-TS") << "x.ts" << AV_CODEC_ID_H264 << true;
        QTest::newRow("AAC in MPEG-TS") << "x.ts" << AV_CODEC_ID_AAC << true;
        // VP9 is refused in MPEG-TS, while H.264 and AAC are taken.
        QTest::newRow("VP9 in MPEG-TS") << "x.ts" << AV_CODEC_ID_VP9 << false;
        QTest::newRow("HEVC in FLV") << "x.flv" << AV_CODEC_ID_HEVC << false;
        QTest::newRow("H.264 in FLV") << "x.flv" << AV_CODEC_ID_H264 << true;
        // WebM takes Opus but not H.264. MKV takes Opus and PCM, but MP4 refuses PCM.
        QTest::newRow("H.264 in WebM") << "x.webm" << AV_CODEC_ID_H264 << false;
        QTest::newRow("Opus in WebM") << "x.webm" << AV_CODEC_ID_OPUS << true;
        QTest::newRow("Opus in MKV") << "x.mkv" << AV_CODEC_ID_OPUS << true;
        QTest::newRow("Opus in Ogg") << "x.ogg" << AV_CODEC_ID_OPUS << true;
        QTest::newRow("PCM in MP4") << "x.mp4" << AV_CODEC_ID_PCM_S16LE << false;
        QTest::newRow("PCM in MKV") << "x.mkv" << AV_CODEC_ID_PCM_S16LE << true;
        // Accepted by the query, refused at the header.
        QTest::newRow("raw video in MKV") << "x.mkv" << AV_CODEC_ID_RAWVIDEO << false;
    }
    // outputFormatFor must find a muxer for every name here. The :: prefix reaches the free
    // function that this slot's name hides.
    void containerHolds() {
        QFETCH(QString, file);
        QFETCH(AVCodecID, codec);
        QFETCH(bool, holds);
        const AVOutputFormat* format = outputFormatFor(file.toStdString());
        QVERIFY(format);
        QCOMPARE(::containerHolds(format, codec), holds);
    }

    // A bare extension is enough for outputFormatFor to pick the muxer, and each row gives how
    // that container lets H.264/HEVC parameter sets change.
    void parameterSetSwitch_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<int>("how");
        // Turns the enum into an int so the column needs no metatype.
        const auto k = [](ParameterSetSwitch s) { return static_cast<int>(s); };
        QTest::newRow("MKV") << ".mkv" << k(ParameterSetSwitch::InBand);
        QTest::newRow("MPEG-TS") << ".ts" << k(ParameterSetSwitch::InBand);
        QTest::newRow("AVI") << ".avi" << k(ParameterSetSwitch::InBand);
        QTest::newRow("MP4") << ".mp4" << k(ParameterSetSwitch::InBandSampleEntry);
        QTest::newRow("MOV") << ".mov" << k(ParameterSetSwitch::InBandSampleEntry);
        QTest::newRow("FLV") << ".flv" << k(ParameterSetSwitch::Impossible);
    }
    void parameterSetSwitch() {
        QFETCH(QString, file);
        QFETCH(int, how);
        const AVOutputFormat* format = outputFormatFor(file.toStdString());
        QVERIFY(format);
        QCOMPARE(static_cast<int>(::parameterSetSwitch(format)), how);
    }

    // The muxer of a copy join: the name's own, AVI for a name FFmpeg does not know.
    void copyJoinFormat_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("muxer");
        QTest::newRow("MKV") << "/out/a.mkv"
                             << "matroska";
        QTest::newRow("MP4 by extension") << ".mp4"
                                          << "mp4";
        // Extensions are matched regardless of case: A.MOV gives the mov muxer.
        QTest::newRow("upper case") << "/out/A.MOV"
                                    << "mov";
        QTest::newRow("unknown extension") << "/out/a.xyz"
                                           << "avi";
        // A name with no extension at all also falls back to AVI.
        QTest::newRow("no extension") << "/out/joined"
                                      << "avi";
    }
    void copyJoinFormat() {
        QFETCH(QString, file);
        QFETCH(QString, muxer);
        const AVOutputFormat* format = ::copyJoinFormat(file.toStdString());
        QVERIFY(format);
        // name is the muxer's short FFmpeg name.
        QCOMPARE(QString::fromLatin1(format->name), muxer);
    }

    // Picture and sound are copied both or neither; a stream not asked for goes with the other.
    void copyMode_data() {
        // Each stream has two flags, copied and encoded. Both false means the stream was not asked
        // for.
        QTest::addColumn<bool>("videoCopied");
        QTest::addColumn<bool>("videoEncoded");
        QTest::addColumn<bool>("audioCopied");
        QTest::addColumn<bool>("audioEncoded");
        QTest::addColumn<int>("mode");
        const int copy = static_cast<int>(CopyMode::Copy);
        const int half = static_cast<int>(CopyMode::HalfCopy);
        const int encode = static_cast<int>(CopyMode::Encode);
        QTest::newRow("both copied") << true << false << true << false << copy;
        QTest::newRow("both encoded") << false << true << false << true << encode;
        // With nothing asked for, the job encodes rather than copies.
        QTest::newRow("neither asked for") << false << false << false << false << encode;
        // One copied stream and one encoded stream give HalfCopy, in either order.
        QTest::newRow("video copied, audio encoded") << true << false << false << true << half;
        QTest::newRow("audio copied, video encoded") << false << true << true << false << half;
        // A stream not asked for follows the other, so a lone copied stream makes the whole job
        // Copy.
        QTest::newRow("video copied, audio not asked for")
            << true << false << false << false << copy;
        QTest::newRow("audio copied, video not asked for")
            << false << false << true << false << copy;
    }
    void copyMode() {
        QFETCH(bool, videoCopied);
        QFETCH(bool, videoEncoded);
        QFETCH(bool, audioCopied);
        QFETCH(bool, audioEncoded);
        QFETCH(int, mode);
        QCOMPARE(static_cast<int>(::copyMode(videoCopied, videoEncoded, audioCopied, audioEncoded)),
                 mode);
    }
};

QTEST_GUILESS_MAIN(TestStreamCompat)
#include "tst_stream_compat.moc"
