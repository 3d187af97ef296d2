#pragma once

#include <QByteArrayView>
#include <QString>
#include <optional>

// The two kinds of encoder run of a job.
enum class RunKind { Conversion, Join };

// The whole number nearest to x; a half goes to the even neighbour (12.5 -> 12, 13.5 -> 14).
double nearestEven(double x);

// Turns the encoder's output chunks into the positions of the current and total progress bars.
// The position text lives for a phase; the chunk counter and the current position for a run.
class EncoderOutputParser {
public:
    // A new phase: the position text is emptied.
    void startPhase();
    // A new run: chunk counter and current position back to 0. Durations in seconds.
    void startRun(RunKind kind, double runDuration, double doneDuration, double totalDuration);

    // What one chunk did to the bars: a value is set only when the chunk moves that bar's
    // computation (after the first twenty chunks, with a non-zero duration). Values are clamped
    // to 0..100.
    struct BarUpdate {
        std::optional<int> current;
        std::optional<int> total;
        bool any() const { return current || total; }
    };
    BarUpdate feed(QByteArrayView chunk);

    // The text of the latest chunk, up to its first zero byte.
    const QString& latestText() const { return latestText_; }
    const QString& positionText() const { return positionText_; }
    double currentPosition() const { return currentPosition_; }

    // The total bar once the conversions of rows worth `doneDuration` of `totalDuration` seconds
    // have finished: their share of the conversion phase's half. Nothing when the total is 0.
    // A run too short to report past its skipped chunks still moves the bar this way.
    static std::optional<int> totalAfterConversions(double doneDuration, double totalDuration);

    // The first twenty chunks of every run are not parsed.
    static constexpr int SkippedChunks = 20;

    // The text between the first "Pos:" and the first "s" after it; empty when no "s" follows;
    // `previous` when the text holds no "Pos:".
    static QString positionTextOf(const QString& text, const QString& previous);
    // A number with a "." decimal point whatever the locale; blanks around it are allowed.
    static std::optional<double> readPosition(const QString& positionText);

private:
    RunKind kind_ = RunKind::Conversion;
    double runDuration_ = 0;
    double doneDuration_ = 0;
    double totalDuration_ = 0;
    double currentPosition_ = 0;
    int chunkCounter_ = 0;
    QString positionText_;
    QString latestText_;
};
