/*
 * Makes and inspects small media files for tests, by running ffmpeg and ffprobe as child processes
 * and by reading or rewriting file bytes directly. Clip making builds lavfi source arguments and
 * codec choices, then passes them through one runner that adds overwrite, no-stdin and error-only
 * logging and waits up to two minutes. The byte-level helpers work by seeking in place or by
 * reading a whole file into memory. They report failure as false or as a short result rather than
 * by throwing.
 */
#include "test_clips.h"

#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QtEndian>

#include "platform/paths.h"

namespace TestClips {

// from and to are shares of the current size. For example, a 1000-byte file with from 0.25 and to
// 0.5 gets bytes 250 to 499 replaced. Opening ReadWrite rather than WriteOnly keeps the rest of
// the file and its length.
bool writeNoise(const QString& file, double from, double to) {
    QFile f(file);
    if (!f.open(QIODevice::ReadWrite)) return false;
    const qint64 size = f.size();
    const auto start = static_cast<qint64>(size * from);
    QByteArray noise(static_cast<qsizetype>(size * to) - start, '\0');
    // The pattern depends only on the position within the noise, so the same call damages a file
    // the same way every time.
    for (qsizetype i = 0; i < noise.size(); ++i) noise[i] = static_cast<char>(i * 7919 % 251);
    return f.seek(start) && f.write(noise) == noise.size();
}

// Each box starts with a 32-bit big-endian size and a four-character type. A size of 1 means the
// real size is the 64-bit value in bytes 8 to 15, and a size of 0 means the box runs to the end of
// the file. For example, a 24-byte box at 0 moves pos to 24.
QStringList topBoxes(const QString& file) {
    QFile f(file);
    QStringList boxes;
    if (!f.open(QIODevice::ReadOnly)) return boxes;
    qint64 pos = 0;
    // The walk stops once fewer than 8 header bytes remain.
    while (pos + 8 <= f.size() && f.seek(pos)) {
        const QByteArray head = f.read(16);
        quint64 size = qFromBigEndian<quint32>(head.constData());
        if (size == 1) size = qFromBigEndian<quint64>(head.constData() + 8);
        boxes << QString::fromLatin1(head.mid(4, 4));
        if (size == 0) break;  // to the end of the file
        // A size under 8 cannot even cover the box's own header and would keep pos from moving on,
        // so the list ends with the "broken" marker.
        if (size < 8) return boxes << "broken";
        pos += static_cast<qint64>(size);
    }
    return boxes;
}

// Output and errors are merged so that the warning shows whatever ffmpeg printed. A timeout, a
// crash and a non-zero exit code all count as failure.
bool ffmpeg(const QStringList& args) {
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    // -y overwrites an existing output file and -nostdin keeps ffmpeg from waiting for keyboard
    // input.
    p.start(QStringLiteral("ffmpeg"),
            QStringList{QStringLiteral("-y"), QStringLiteral("-nostdin"),
                        QStringLiteral("-loglevel"), QStringLiteral("error")} +
                args);
    const bool ok =
        p.waitForFinished(120000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    if (!ok)
        qWarning("ffmpeg %s failed: %s", qPrintable(args.join(QLatin1Char(' '))),
                 p.readAll().constData());
    return ok;
}

bool makeClip(const QString& path, double seconds, int width, int height, double fps,
              bool withAudio) {
    // Three decimals, so 1.5 seconds becomes "1.500". The tone is given the same duration string,
    // and -shortest ends the output with the shorter input.
    const QString dur = QString::number(seconds, 'f', 3);
    QStringList args{QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                     QStringLiteral("testsrc2=size=%1x%2:rate=%3:duration=%4")
                         .arg(width)
                         .arg(height)
                         .arg(fps)
                         .arg(dur)};
    if (withAudio) {
        args << QStringLiteral("-f") << QStringLiteral("lavfi") << QStringLiteral("-i")
             << QStringLiteral("sine=frequency=440:sample_rate=44100:duration=%1").arg(dur);
    }
    const QString ext = asciiLower(extractFileExt(path));
    // .avi gets MPEG-4 video at fixed quality 5, with MP3 audio when there is sound.
    if (ext == QLatin1String(".avi")) {
        args << QStringLiteral("-c:v") << QStringLiteral("mpeg4") << QStringLiteral("-q:v")
             << QStringLiteral("5");
        if (withAudio) args << QStringLiteral("-c:a") << QStringLiteral("libmp3lame");
    } else if (ext == QLatin1String(".mp4") || ext == QLatin1String(".mov")) {
        args << QStringLiteral("-c:v") << QStringLiteral("mpeg4");
        if (withAudio) args << QStringLiteral("-c:a") << QStringLiteral("aac");
    }
    args << QStringLiteral("-shortest") << path;
    return ffmpeg(args);
}

// Appends name to the folder named by the ORVANE_APP_BIN environment variable, after passing that
// folder through WithTrailingBackslash.
QString builtAppFile(const QString& name) {
    return WithTrailingBackslash(
               QProcessEnvironment::systemEnvironment().value(QStringLiteral("ORVANE_APP_BIN"))) +
           name;
}

// Cuts a transport stream in two the way a camcorder does: at a packet boundary inside a group
// of pictures, a packet into a picture that is not a key frame.
bool cutInsideGroupOfPictures(const QString& whole, const QString& first, const QString& second) {
    QProcess p;
    // ffprobe prints one "pos,flags" line per video packet, with K among the flags of a key frame.
    p.start("ffprobe", {"-v", "error", "-select_streams", "v", "-show_entries", "packet=pos,flags",
                        "-of", "csv=p=0", whole});
    // A failed or timed-out ffprobe leaves no packet lines, so no cut is found and the function
    // returns false.
    p.waitForFinished(60000);
    const QStringList packets =
        QString::fromUtf8(p.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    // A dozen pictures into the second group of pictures.
    int keys = 0;
    qint64 cut = -1;
    // Counts key-frame packets. At the second one, the packet twelve lines later is the target if
    // it is not a key frame itself. The cut falls 188 bytes after that packet's start, one
    // transport packet in. For example, a packet at byte 37600 gives a cut at 37788.
    for (qsizetype i = 0; i < packets.size() && cut < 0; ++i) {
        if (packets[i].section(',', 1).contains('K') && ++keys == 2 && i + 12 < packets.size() &&
            !packets[i + 12].section(',', 1).contains('K'))
            cut = packets[i + 12].section(',', 0, 0).toLongLong() + 188;
    }
    QFile in(whole), a(first), b(second);
    // A missing cut, or one that is not on a 188-byte boundary, fails before either output file is
    // opened.
    if (cut <= 0 || cut % 188 != 0 || !in.open(QIODevice::ReadOnly) ||
        !a.open(QIODevice::WriteOnly) || !b.open(QIODevice::WriteOnly))
        return false;
    // The whole stream is held in memory and split at cut. The result is true only when both
    // halves are written in full.
    const QByteArray bytes = in.readAll();
    return a.write(bytes.left(cut)) == cut && b.write(bytes.mid(cut)) == bytes.size() - cut;
}

}  // namespace TestClips
