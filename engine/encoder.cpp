/*
 * Runs the external encoder through one QProcess and reports each run's end exactly once through
 * the queued `ended` signal. The output is read in chunks of at most ChunkSize bytes, and the last
 * kTailSize bytes are kept for `lastLines`. Stopping first asks the process to end and kills it
 * only after KillDelayMs. `endReported_` is cleared by `start` and set by `finishRun` or `abort`,
 * and it blocks a second report.
 */
#include "engine/encoder.h"

#include <QMetaObject>

namespace {
// Enough of the latest output for a dozen status lines.
constexpr qsizetype kTailSize = 8192;
}  // namespace

Encoder::Encoder(QObject* parent) : QObject(parent) {
    process_.setProcessChannelMode(QProcess::MergedChannels);
    process_.setInputChannelMode(QProcess::ForwardedInputChannel);
    killTimer_.setSingleShot(true);
    killTimer_.setInterval(KillDelayMs);
    // The timer is started only by `terminate`. If the process ends first, the finished handler
    // stops the timer.
    connect(&killTimer_, &QTimer::timeout, this, [this] {
        if (isRunning()) process_.kill();
    });
    connect(&process_, &QProcess::readyReadStandardOutput, this, &Encoder::readChunks);
    connect(&process_, &QProcess::finished, this,
            [this](int exitCode, QProcess::ExitStatus status) {
                killTimer_.stop();
                readChunks();
                // Output still buffered is read before the end is reported, so the last chunks
                // arrive before `ended`.
                finishRun({true, status == QProcess::CrashExit, exitCode});
            });
    connect(&process_, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        // Only a failed start is reported here. Any other error ends the run through `finished`.
        if (error == QProcess::FailedToStart) finishRun({false, false, -1});
    });
}

Encoder::~Encoder() { abort(); }

void Encoder::abort() {
    if (!isRunning()) return;
    // Set before stopping, so that the finished handler's `finishRun` reports nothing.
    endReported_ = true;
    process_.terminate();
    if (!process_.waitForFinished(KillDelayMs)) {
        process_.kill();
        process_.waitForFinished(3000);
    }
}

void Encoder::start(const QString& program, const QStringList& arguments) {
    tail_.clear();
    // Cleared so that this run's end will be reported.
    endReported_ = false;
    process_.start(program, arguments, QIODevice::ReadOnly);
}

void Encoder::terminate() {
    if (!isRunning()) return;
    // A kill would leave the encoder's hidden unfinished output beside the user's file.
    process_.terminate();
    killTimer_.start();
}

void Encoder::readChunks() {
    while (process_.bytesAvailable() > 0) {
        const QByteArray chunk = process_.read(ChunkSize);
        if (chunk.isEmpty()) break;
        tail_ += chunk;
        // Only the last kTailSize bytes are kept. For example, a tail of 9000 bytes drops its
        // first 808.
        if (tail_.size() > kTailSize) tail_.remove(0, tail_.size() - kTailSize);
        emit chunkRead(chunk);
    }
}

void Encoder::finishRun(const EncoderRunEnd& end) {
    // Once an end has been reported, a second finish (such as FailedToStart followed by finished)
    // is ignored.
    if (endReported_) return;
    endReported_ = true;
    // Queued, so that whoever reacts may start the next run on the same process object.
    QMetaObject::invokeMethod(
        this, [this, end] { emit ended(end); }, Qt::QueuedConnection);
}

QString Encoder::lastLines(int count) const {
    QString text = QString::fromUtf8(tail_);
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    QStringList lines = text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // Lines of blanks only are dropped too, so they take no place among the `count` lines.
    lines.removeIf([](const QString& line) { return line.trimmed().isEmpty(); });
    if (lines.size() > count) lines = lines.mid(lines.size() - count);
    return lines.join(QLatin1Char('\n'));
}
