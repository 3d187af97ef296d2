#pragma once

#include <QByteArray>
#include <QObject>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTimer>

// How one encoder run ended.
struct EncoderRunEnd {
    bool started = true;   // false: the program could not be started
    bool crashed = false;  // killed by a signal (our own kill on Stop included)
    int exitCode = 0;
};

// The encoder contract on the application side: the program `asapi.dll` in the application
// folder, run without a shell with one merged channel for standard output and error and the
// application's own standard input. Output arrives as chunks of at most ChunkSize bytes.
class Encoder : public QObject {
    Q_OBJECT
public:
    static constexpr char FileName[] = "asapi.dll";
    static constexpr qint64 ChunkSize = 4095;

    // The message when the encoder cannot be started.
    static QString reinstallMessage(const QString& programName) {
        return QStringLiteral("Error. Please re-install ") + programName;
    }

    explicit Encoder(QObject* parent = nullptr);
    // A run still going is killed: the encoder never outlives its job.
    ~Encoder() override;

    // Starts a run; its end is reported by `ended`, always after this call has returned.
    void start(const QString& program, const QStringList& arguments);
    // Stops the latest run: asked to end first (SIGTERM), so the encoder removes its unfinished
    // output file; killed when it has not ended after KillDelayMs. Nothing happens when it has
    // already ended.
    void terminate();
    // Stops a run still going the same way and waits for it to end, without reporting the end.
    void abort();
    static constexpr int KillDelayMs = 3000;
    bool isRunning() const { return process_.state() != QProcess::NotRunning; }

    // The last lines the latest run wrote (status lines ending in a carriage return count as
    // lines), for reports of a failed run.
    QString lastLines(int count = 12) const;

signals:
    void chunkRead(const QByteArray& chunk);
    void ended(const EncoderRunEnd& end);

private:
    void readChunks();
    void finishRun(const EncoderRunEnd& end);

    QProcess process_;
    QTimer killTimer_;
    QByteArray tail_;
    bool endReported_ = true;
};
