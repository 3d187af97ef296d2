// Which rows a Copy profile copies and which it converts, and the commands for each.
#include <QtTest>
#include <algorithm>

#include "engine/copy_plan.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace {

// A 1080p H.264 High 4.0, 29.97 fps, AAC-LC 48 kHz stereo clip: the common phone/camera format.
StreamFormat hd(int seconds = 10) {
    // Builds the clip's numbers in a plain StreamFormat and returns what madeFacts makes of them,
    // so every derived fact matches these values.
    StreamFormat f;
    VideoFormat v;
    v.codec = "h264";
    v.profile = FF_PROFILE_H264_HIGH;
    // The level is written times ten: 40 is level 4.0, and the commands test expects it back
    // unchanged as vlevel=40.
    v.level = 40;
    v.width = 1920;
    v.height = 1080;
    v.pixelFormat = "yuv420p";
    // 30000/1001 is 29.97 fps, which is how the status texts name this rate.
    v.fpsNum = 30000;
    v.fpsDen = 1001;
    v.fieldOrder = "progressive";
    f.video = v;
    AudioFormat a;
    a.codec = "aac";
    a.profile = FF_PROFILE_AAC_LOW;
    a.sampleRate = 48000;
    a.channels = 2;
    a.layout = "stereo";
    // In bit/s; a conversion into this format passes it as abitrate=128, in kbit/s.
    a.bitRate = 128000;
    f.audio = a;
    f.seconds = seconds;
    // Only video, audio and seconds reach madeFacts, so the returned format holds nothing else of
    // f.
    return madeFacts(f.video, f.audio, f.seconds);
}

// A format as `change` leaves its numbers and names, made anew.
StreamFormat with(StreamFormat f, const std::function<void(StreamFormat&)>& change) {
    // The change works on a copy, so the format passed in is never touched.
    change(f);
    // Rebuilt rather than returned as is, so facts derived from the changed numbers follow the
    // change.
    StreamFormat made = madeFacts(f.video, f.audio, f.seconds);
    // madeFacts does not take these five fields, so they are copied back by hand; without this, a
    // change to tracks, timecode, language, joined seconds or timestamp jumps would be lost.
    made.tracks = f.tracks;
    made.timecode = f.timecode;
    made.soundLanguage = f.soundLanguage;
    made.joinedSeconds = f.joinedSeconds;
    made.timestampJumps = f.timestampJumps;
    return made;
}

}  // namespace

using Formats = QList<Result<StreamFormat>>;
// Lets QTest store a list of results as a test-data column and lets QFETCH read it back.
Q_DECLARE_METATYPE(Formats)

class TestCopyPlan : public QObject {
    Q_OBJECT

private slots:
    // Each row gives the formats of the rows, the output extension and the status text expected
    // for each row, in row order.
    void decide_data() {
        QTest::addColumn<Formats>("formats");
        QTest::addColumn<QString>("ext");
        QTest::addColumn<QStringList>("statuses");

        // 1280x720 at level 3.1: smaller than hd() in size and level alike.
        const StreamFormat small = with(hd(), [](StreamFormat& f) {
            f.video->width = 1280;
            f.video->height = 720;
            f.video->level = 31;
        });
        // Same stored size as hd(), but turned a quarter turn.
        const StreamFormat phone = with(hd(), [](StreamFormat& f) { f.video->rotation = 90; });
        const auto copy = QStringLiteral("Copy");

        // Identical rows need no conversion.
        QTest::newRow("matching") << Formats{hd(), hd(), hd()} << ".mp4"
                                  << QStringList{copy, copy, copy};
        // The outer rows hold 20 s against the middle row's 10 s, so 1080p is the reference and
        // only the middle row is named, source first.
        QTest::newRow("odd size") << Formats{hd(), small, hd()} << ".mp4"
                                  << QStringList{copy, "Convert: 720p \u2192 1080p", copy};
        // The reference is the format with the most running time, not the most rows.
        QTest::newRow("longest wins")
            << Formats{hd(2), with(small, [](StreamFormat& f) { f.seconds = 60; }), hd(2)} << ".mkv"
            << QStringList{"Convert: 1080p \u2192 720p", copy, "Convert: 1080p \u2192 720p"};
        // Frame rates group as the copy rule has it (within 1 %): 30 and 29.97 fps are one.
        const auto fps = [](double rate, int seconds) {
            // The rate becomes rate*1000 over 1000, truncated to an int; the rows below use 29.8,
            // 30 and 30.25, which are 0.67 % and 0.83 % from 30 but 1.5 % from each other, so only
            // the first part decides which one is converted.
            return with(hd(seconds), [rate](StreamFormat& f) {
                f.video->fpsNum = static_cast<int>(rate * 1000);
                f.video->fpsDen = 1000;
            });
        };
        // 30 and 29.97 fps are about 0.1 % apart, so their 2 s + 2 s outweigh the 3 s at 25 fps;
        // the status names 30 fps, the first row's rate, as the target.
        QTest::newRow("30 and 29.97 fps weigh together")
            << Formats{fps(30, 2), hd(2), fps(25, 3)} << ".mkv"
            << QStringList{copy, copy, "Convert: 25 \u2192 30 fps"};
        // Each within 1 % of the reference, but not of each other: the join checks every part
        // against its first one.
        QTest::newRow("rates near the reference's but apart")
            << Formats{fps(29.8, 1), fps(30, 3), fps(30.25, 1)} << ".mkv"
            << QStringList{copy, copy, "Convert: 30.25 \u2192 29.8 fps"};
        // Level 3.1 lies below the reference's 4.0, so the row is copied.
        QTest::newRow("lower level fits")
            << Formats{hd(), with(hd(), [](StreamFormat& f) { f.video->level = 31; })} << ".mp4"
            << QStringList{copy, copy};
        // Same codec, other profile: converted, and the status names both profiles.
        QTest::newRow("other profile")
            << Formats{hd(),
                       with(hd(), [](StreamFormat& f) { f.video->profile = FF_PROFILE_H264_MAIN; })}
            << ".mp4" << QStringList{copy, "Convert: Main \u2192 High"};
        // 29.87 fps is about 0.33 % from 29.97, inside the 1 % rule, so the row is copied.
        QTest::newRow("frame rate a hair apart") << Formats{hd(), with(hd(),
                                                                       [](StreamFormat& f) {
                                                                           f.video->fpsNum = 2987;
                                                                           f.video->fpsDen = 100;
                                                                       })}
                                                 << ".mp4" << QStringList{copy, copy};
        // 25 fps is about 16.6 % below 29.97, so the row is converted.
        QTest::newRow("frame rate") << Formats{hd(), with(hd(),
                                                          [](StreamFormat& f) {
                                                              f.video->fpsNum = 25;
                                                              f.video->fpsDen = 1;
                                                          })}
                                    << ".mp4" << QStringList{copy, "Convert: 25 \u2192 29.97 fps"};
        // The turn is named in degrees, from the row's to the reference's.
        QTest::newRow("phone clip among landscape")
            << Formats{hd(), phone, hd()} << ".mp4"
            << QStringList{copy, "Convert: rotated 90\u00b0 \u2192 0\u00b0", copy};
        // The reference is a format a row has, turn included: the phone clips stay copied and
        // the other row is converted into their stored size and turn.
        QTest::newRow("turned reference")
            << Formats{phone, hd(), phone} << ".mp4"
            << QStringList{copy, "Convert: rotated 0\u00b0 \u2192 90\u00b0", copy};
        // The size target is written 1080x1920, the reference's stored 1920x1080 with its 90°
        // turn, not as 1080p.
        QTest::newRow("turned reference, MKV")
            << Formats{phone, small, phone} << ".mkv"
            << QStringList{copy, "Convert: rotated 0\u00b0 \u2192 90\u00b0, 720p \u2192 1080x1920",
                           copy};
        // A row without sound is still copied when its picture matches.
        QTest::newRow("without audio")
            << Formats{hd(), with(hd(), [](StreamFormat& f) { f.audio.reset(); })} << ".mp4"
            << QStringList{copy, copy};
        // Sample rates are shown in kHz: 44100 Hz reads 44.1, 48000 Hz reads 48.
        QTest::newRow("sample rate")
            << Formats{hd(), with(hd(), [](StreamFormat& f) { f.audio->sampleRate = 44100; })}
            << ".mp4" << QStringList{copy, "Convert: 44.1 \u2192 48 kHz"};
        // The channel part of the status uses the layout names.
        QTest::newRow("mono") << Formats{hd(), with(hd(),
                                                    [](StreamFormat& f) {
                                                        f.audio->channels = 1;
                                                        f.audio->layout = "mono";
                                                    })}
                              << ".mkv" << QStringList{copy, "Convert: mono \u2192 stereo"};
        // Two channels that are not left and right are named as they are, not as "stereo".
        QTest::newRow("two channels, not stereo")
            << Formats{hd(),
                       with(hd(), [](StreamFormat& f) { f.audio->layout = "2 channels (FL+LFE)"; })}
            << ".mkv" << QStringList{copy, "Convert: 2 channels (FL+LFE) \u2192 stereo"};
        // Every difference is named, the picture's first, each once.
        QTest::newRow("every difference")
            << Formats{hd(),
                       with(small,
                            [](StreamFormat& f) {
                                // Size, rate, sample rate and channels all differ here, and the
                                // expected text lists them in that order.
                                f.video->fpsNum = 25;
                                f.video->fpsDen = 1;
                                f.audio->sampleRate = 44100;
                                f.audio->channels = 1;
                                f.audio->layout = "mono";
                            }),
                       hd()}
            << ".mkv"
            << QStringList{copy,
                           "Convert: 720p \u2192 1080p, 25 \u2192 29.97 fps, 44.1 \u2192 48 kHz, "
                           "mono \u2192 stereo",
                           copy};
        // Another codec: what every codec has is compared too, its profile is not.
        QTest::newRow("another codec and size")
            << Formats{hd(),
                       with(small,
                            [](StreamFormat& f) {
                                // The codec names are shown as MPEG-4 and MP3; the profile values
                                // differ too, yet no profile appears in the expected text.
                                f.video->codec = "mpeg4";
                                f.video->profile = 0;
                                f.audio->codec = "mp3";
                                f.audio->profile = -99;
                            }),
                       hd()}
            << ".mp4"
            << QStringList{copy, "Convert: MPEG-4 \u2192 H.264, 720p \u2192 1080p, MP3 \u2192 AAC",
                           copy};
        // An unreadable row counts 0 seconds in decide, so it never becomes the reference.
        QTest::newRow("unreadable") << Formats{hd(), Failure("cannot be opened")} << ".mp4"
                                    << QStringList{copy, "Convert: unknown format"};
        // Removing the picture leaves a sound-only row, which is converted.
        QTest::newRow("audio only")
            << Formats{hd(), with(hd(), [](StreamFormat& f) { f.video.reset(); })} << ".mp4"
            << QStringList{copy, "Convert: no video"};
        // MP4 holds no PCM: every row's sound is converted, to AAC.
        const StreamFormat pcm = with(hd(), [](StreamFormat& f) {
            // The status shows the codec name in capitals.
            f.audio->codec = "pcm_s16le";
            f.audio->profile = -99;
        });
        QTest::newRow("codec the container cannot hold")
            << Formats{pcm, pcm} << ".mp4"
            << QStringList{"Convert: PCM_S16LE \u2192 AAC", "Convert: PCM_S16LE \u2192 AAC"};
        // Matroska holds the PCM codec, so matching rows are copied.
        QTest::newRow("the same into Matroska")
            << Formats{pcm, pcm} << ".mkv" << QStringList{copy, copy};
        // The longest picture format is one row's; the sound most rows have belongs to other
        // pictures. The reference is that row's whole format, so at least it is copied.
        const auto at44 = [](const StreamFormat& f) {
            // Changes only the sample rate of an already built format.
            return with(f, [](StreamFormat& g) { g.audio->sampleRate = 44100; });
        };
        // The 1080p/29.97 picture runs 5 s in one row, against 4 s of 720p and 3 s at 25 fps; the
        // 44.1 kHz sound runs 7 s against 5 s at 48 kHz, yet the first row's whole format is the
        // reference, so both other rows are converted to 48 kHz.
        QTest::newRow("picture and sound from the same row")
            << Formats{hd(5), at44(with(small, [](StreamFormat& f) { f.seconds = 4; })),
                       at44(with(hd(3),
                                 [](StreamFormat& f) {
                                     // Same size as the reference, only the rate differs.
                                     f.video->fpsNum = 25;
                                     f.video->fpsDen = 1;
                                 }))}
            << ".mkv"
            << QStringList{copy, "Convert: 720p \u2192 1080p, 44.1 \u2192 48 kHz",
                           "Convert: 25 \u2192 29.97 fps, 44.1 \u2192 48 kHz"};

        // A conversion never carries the camera's parameter sets; where the container holds one
        // set (FLV), a converted row next to copied ones would break the join, so all convert.
        const auto sets = [](const char* set) {
            // The strings only tell sets apart: rows with equal strings share their parameter
            // sets.
            return with(hd(), [set](StreamFormat& f) { f.video->parameterSets = {set}; });
        };
        // Said of the row whose own sets differ from the reference's.
        const QString otherSets = "Convert: other H.264 parameter sets (FLV cannot switch them)";
        // Said of rows that match the reference but are converted because another row is, so the
        // FLV file carries one set.
        const QString convertedSets =
            "Convert: the converted rows' H.264 parameter sets (FLV cannot switch them)";
        // One row has other sets, so every row is converted.
        QTest::newRow("other parameter sets into FLV")
            << Formats{sets("A"), sets("B"), sets("A")} << ".flv"
            << QStringList{convertedSets, otherSets, convertedSets};
        // One shared set and no odd row: all copied.
        QTest::newRow("one parameter set into FLV")
            << Formats{sets("A"), sets("A")} << ".flv" << QStringList{copy, copy};
        // The 720p row is converted and loses its sets, which forces the matching rows to convert
        // as well.
        QTest::newRow("an odd size among one parameter set into FLV")
            << Formats{sets("A"),
                       with(small, [](StreamFormat& f) { f.video->parameterSets = {"A"}; }),
                       sets("A")}
            << ".flv" << QStringList{convertedSets, "Convert: 720p \u2192 1080p", convertedSets};
        // AVI, MP4 and MKV carry every part's sets with its key frames.
        for (const char* ext : {".avi", ".mp4", ".mkv"})
            QTest::addRow("other parameter sets into %s", ext)
                << Formats{sets("A"), sets("B"), sets("A")} << ext << QStringList{copy, copy, copy};
        // Vorbis packets decode only with their own stream's headers, which no conversion repeats.
        const auto vorbis = [](const char* setup) {
            // Each distinct setup string stands for a distinct set of Vorbis headers.
            return with(hd(), [setup](StreamFormat& f) {
                f.audio->codec = "vorbis";
                f.audio->profile = -99;
                f.audio->setup = setup;
            });
        };
        // As with FLV: one odd row makes every row convert, with the same two wordings.
        QTest::newRow("other Vorbis headers")
            << Formats{vorbis("A"), vorbis("B"), vorbis("A")} << ".mkv"
            << QStringList{"Convert: the converted rows' Vorbis setup headers",
                           "Convert: other Vorbis setup headers",
                           "Convert: the converted rows' Vorbis setup headers"};
        // Shared headers: copied.
        QTest::newRow("the same Vorbis headers")
            << Formats{vorbis("A"), vorbis("A")} << ".mkv" << QStringList{copy, copy};
        // FFmpeg decodes VC-1 but has no encoder for it.
        const auto vc1 = [](const StreamFormat& f) {
            // Keeps the size, rate and audio of the format passed in and changes only the video
            // codec.
            return with(f, [](StreamFormat& g) {
                g.video->codec = "vc1";
                g.video->profile = -99;
            });
        };
        // The matching rows are still copied; only the odd row, which would need a VC-1 encoder,
        // is marked as not convertible.
        QTest::newRow("no encoder for the reference")
            << Formats{vc1(hd()), vc1(small), vc1(hd())} << ".mp4"
            << QStringList{copy, "Cannot convert: no VC1 encoder here", copy};
    }

    // Every codec the container holds can be the reference, and an odd row is converted into it.
    void codecReference_data() {
        // When video is true the codec replaces the picture's codec, otherwise the sound's.
        QTest::addColumn<QString>("codec");
        QTest::addColumn<bool>("video");
        QTest::addColumn<QString>("ext");
        // Expected start of one conversion argument, up to its first colon.
        QTest::addColumn<QString>("encoderOption");
        QTest::newRow("Opus in MKV") << "opus" << false << ".mkv"
                                     << "acodec=libopus";
        QTest::newRow("FLAC in MKV") << "flac" << false << ".mkv"
                                     << "acodec=flac";
        QTest::newRow("AC-3 in MKV") << "ac3" << false << ".mkv"
                                     << "acodec=ac3";
        QTest::newRow("MP3 in MKV") << "mp3" << false << ".mkv"
                                    << "acodec=libmp3lame";
        // Matched as a prefix of a bare argument rather than of a vcodec or acodec option.
        QTest::newRow("PCM in MKV") << "pcm_s16le" << false << ".mkv"
                                    << "pcm";
        QTest::newRow("MP3 in AVI") << "mp3" << false << ".avi"
                                    << "acodec=libmp3lame";
        QTest::newRow("MPEG-2 in MKV") << "mpeg2video" << true << ".mkv"
                                       << "vcodec=mpeg2video";
        QTest::newRow("HEVC in MKV") << "hevc" << true << ".mkv"
                                     << "vcodec=libx265";
        QTest::newRow("VP8 in MKV") << "vp8" << true << ".mkv"
                                    << "vcodec=libvpx";
        QTest::newRow("VP9 in MKV") << "vp9" << true << ".mkv"
                                    << "vcodec=libvpx-vp9";
        QTest::newRow("VP9 in WebM") << "vp9" << true << ".webm"
                                     << "vcodec=libvpx-vp9";
        // Any encoder option beginning vcodec=lib matches, so no one AV1 library is required.
        QTest::newRow("AV1 in MKV") << "av1" << true << ".mkv"
                                    << "vcodec=lib";
    }
    // Three 5 s rows, the middle one odd: the outer rows' 10 s make their codec the reference, and
    // the middle row must be converted with that codec's encoder.
    void codecReference() {
        QFETCH(QString, codec);
        QFETCH(bool, video);
        QFETCH(QString, ext);
        QFETCH(QString, encoderOption);
        // odd makes the video 720p or the sound 44.1 kHz, whichever the row's codec replaces.
        const auto make = [&](bool odd) {
            return with(hd(), [&](StreamFormat& f) {
                if (video) {
                    f.video->codec = codec.toStdString();
                    // HEVC gets a real profile; other codecs get a value that matches no profile
                    // constant used here.
                    f.video->profile = codec == "hevc" ? FF_PROFILE_HEVC_MAIN : -99;
                    // The comma operator sets both fields under the one condition.
                    if (odd) f.video->width = 1280, f.video->height = 720;
                } else {
                    f.audio->codec = codec.toStdString();
                    f.audio->profile = -99;
                    if (odd) f.audio->sampleRate = 44100;
                }
                // WebM holds neither H.264 nor AAC.
                if (ext == ".webm") f.audio->codec = "opus";
            });
        };
        // The running times are passed on their own, beside the formats.
        const CopyPlan plan =
            CopyPlan::decide({make(false), make(true), make(false)}, {5, 5, 5}, ext);
        // No chosen codec is reported as one the container cannot hold.
        QVERIFY(plan.unheldCodecs().isEmpty());
        QCOMPARE(plan.statusText(0), QString("Copy"));
        QVERIFY2(plan.statusText(1).startsWith("Convert: "), qPrintable(plan.statusText(1)));
        QCOMPARE(plan.statusText(2), QString("Copy"));
        const QStringList args = plan.conversion(1, "/in/b.mkv", "/tmp/job/").arguments;
        // Splitting at ':' keeps the codec option, e.g. vcodec=libx265 from
        // vcodec=libx265:vprofile=main.
        const bool named = std::any_of(args.cbegin(), args.cend(), [&](const QString& a) {
            return a.split(':').first().startsWith(encoderOption) || a == encoderOption;
        });
        QVERIFY2(named, qPrintable(args.join(' ')));
    }

    // Passes each format's running time to decide, then reads every row's status back.
    void decide() {
        QFETCH(Formats, formats);
        QFETCH(QString, ext);
        QFETCH(QStringList, statuses);
        QList<double> seconds;
        // A failed result adds 0 seconds, so the times line up with the formats by index.
        for (const Result<StreamFormat>& f : formats) seconds << (f ? f->seconds : 0);
        const CopyPlan plan = CopyPlan::decide(formats, seconds, ext);
        QStringList got;
        // The whole list is compared, so a wrong row count fails as well as a wrong text.
        for (int i = 0; i < plan.rowCount(); ++i) got << plan.statusText(i);
        QCOMPARE(got, statuses);
    }

    // Both rows run 10 s; the expected commands show the first row as the reference.
    void commands() {
        const StreamFormat small = with(hd(), [](StreamFormat& f) {
            f.video->width = 1280;
            f.video->height = 720;
            f.video->fpsNum = 25;
            f.video->fpsDen = 1;
            f.audio->sampleRate = 44100;
            f.audio->channels = 1;
            f.audio->layout = "mono";
        });
        CopyPlan plan = CopyPlan::decide({hd(), small}, {10, 10}, ".mp4");
        // The intermediate files take the output's extension here.
        QCOMPARE(plan.intermediateExt(), QString(".mp4"));
        // The copied row is written to an intermediate named by its row index, with both streams
        // copied.
        QCOMPARE(
            plan.conversion(0, "/in/a.mp4", "/tmp/job/").arguments,
            QStringList({"/in/a.mp4", "-o", "/tmp/job/0.mp4", "-ovc", "copy", "-oac", "copy"}));
        // The odd row becomes exactly the reference's format, letterboxed into its shape.
        QCOMPARE(plan.conversion(1, "-b.mp4", "/tmp/job/").arguments,
                 QStringList({"./-b.mp4", "-o", "/tmp/job/1.mp4", "-ovc", "lavc", "-lavcopts",
                              "vcodec=libx264:vprofile=high:vlevel=40:vpix_fmt=yuv420p:aspect=16:9",
                              "-ofps", "30000/1001", "-vf", "scale=1920:1080", "-oac", "lavc",
                              "-lavcopts", "acodec=aac:abitrate=128", "-srate", "48000",
                              "-channels", "2"}));
        // The copied row goes into the join as it is; only the odd one through its intermediate.
        const QStringList parts = plan.joinParts("/tmp/job/", {"-a.mp4", "/in/b.mp4"});
        // Row 0 keeps the given path unchanged; only in the join's arguments does it get the "./"
        // prefix.
        QCOMPARE(parts, QStringList({"-a.mp4", "/tmp/job/1.mp4"}));
        // The join copies both streams and writes a packet log into the temp folder.
        const Result<EncoderCommand> join = plan.join(parts, "/tmp/job/", "/out/all.mp4");
        QVERIFY(join.ok());
        const QStringList expected{
            "./-a.mp4", "/tmp/job/1.mp4", "-o",   "/out/all.mp4", "-ovc",
            "copy",     "-oac",           "copy", "-packetlog",   "/tmp/job/packets.log"};
        QCOMPARE(join->arguments, expected);
        // A turned reference: the odd row is stored turned the same way, in a container that
        // keeps the turn.
        const StreamFormat phone = with(hd(), [](StreamFormat& f) { f.video->rotation = 90; });
        // Two turned rows of 10 s outweigh the 5 s landscape row, so the turn is the reference;
        // the intermediate stays .mp4 even for MKV output.
        const CopyPlan turned = CopyPlan::decide({phone, hd(), phone}, {10, 5, 10}, ".mkv");
        QCOMPARE(turned.intermediateExt(), QString(".mp4"));
        const QStringList odd = turned.conversion(1, "/in/b.mp4", "/tmp/job/").arguments;
        // The four arguments from -vf on: scale to the stored size, then the turn to keep.
        QCOMPARE(odd.mid(odd.indexOf("-vf"), 4),
                 QStringList({"-vf", "scale=1920:1080", "-rotate", "90"}));
        // The fallback converts the rows that were copied, and only those.
        QCOMPARE(plan.convertForFallback(), QList<int>{0});
        QCOMPARE(plan.joinParts("/tmp/job/", {"/in/a.mp4", "/in/b.mp4"}),
                 QStringList({"/tmp/job/0.mp4", "/tmp/job/1.mp4"}));
        // After the fallback no row is copied, and row 0's conversion now encodes.
        QVERIFY(!plan.anyCopied());
        QVERIFY(plan.conversion(0, "/in/a.mp4", "/tmp/job/").arguments.contains("lavc"));
    }

    // Counts of copied, converted and unconvertible rows, with the expected summary.
    void summaryText_data() {
        QTest::addColumn<int>("copied");
        QTest::addColumn<int>("converted");
        QTest::addColumn<int>("cannot");
        QTest::addColumn<QString>("text");
        QTest::newRow("all copied") << 3 << 0 << 0 << "3 videos copied, none converted";
        QTest::newRow("mixed") << 3 << 1 << 0 << "3 videos copied, 1 converted";
        // One video takes the singular; a count of zero reads "none".
        QTest::newRow("one of each") << 1 << 1 << 0 << "1 video copied, 1 converted";
        // With nothing copied, the converted count comes first.
        QTest::newRow("none copied") << 0 << 4 << 0 << "4 videos converted, none copied";
        QTest::newRow("no encoder") << 2 << 0 << 1 << "2 videos copied, 1 cannot be converted";
        // No rows at all give an empty summary.
        QTest::newRow("no plan yet") << 0 << 0 << 0 << "";
    }
    void summaryText() {
        QFETCH(int, copied);
        QFETCH(int, converted);
        QFETCH(int, cannot);
        QFETCH(QString, text);
        QCOMPARE(CopyPlan::summaryText(copied, converted, cannot), text);
    }

    // Each row gives the profile's video and audio codec values, the audio caption and the
    // expected kind, as an int.
    void profileKind_data() {
        QTest::addColumn<QString>("video");
        QTest::addColumn<QString>("audio");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<int>("kind");
        // Turns the enum into an int so it fits the int column.
        const auto k = [](CopyPlan::ProfileKind v) { return static_cast<int>(v); };
        QTest::newRow("both") << "copy"
                              << "copy"
                              << "Copy (no re-encoding)" << k(CopyPlan::ProfileKind::Copy);
        QTest::newRow("neither") << "libx264"
                                 << "aac"
                                 << "AAC" << k(CopyPlan::ProfileKind::Encode);
        QTest::newRow("video only") << "copy"
                                    << "aac"
                                    << "AAC" << k(CopyPlan::ProfileKind::HalfCopy);
        QTest::newRow("audio only") << "mpeg4"
                                    << "copy"
                                    << "Copy" << k(CopyPlan::ProfileKind::HalfCopy);
        // The MP3 caption names its encoder whatever the value says.
        QTest::newRow("MP3 caption") << "copy"
                                     << "copy"
                                     << "MP3" << k(CopyPlan::ProfileKind::HalfCopy);
    }
    // Writes a minimal profile file with one item per codec section, then picks item 0 of each.
    void profileKind() {
        QFETCH(QString, video);
        QFETCH(QString, audio);
        QFETCH(QString, caption);
        QFETCH(int, kind);
        // The folder and the file in it are removed when the method ends.
        QTemporaryDir dir;
        const QString path = dir.filePath("p.bpf");
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // Each section holds Items=1 and value0 with the codec value from the row.
        f.write(QStringLiteral("[Video Codec]\nItems=1\nvalue0=%1\n[Audio Codec]\nItems=1\n"
                               "value0=%2\n")
                    .arg(video, audio)
                    .toUtf8());
        // Closed before ProfileFile reads the path, so the written bytes are in the file.
        f.close();
        OutputChoices c;
        c.vcodec = 0;
        c.acodec = 0;
        c.acodecCaption = caption;
        // The caption comes from the choices, not from the file.
        QCOMPARE(static_cast<int>(CopyPlan::profileKind(ProfileFile(path), c)), kind);
    }
};

// Runs the slots with a QCoreApplication, without a GUI.
QTEST_GUILESS_MAIN(TestCopyPlan)
#include "tst_copy_plan.moc"
