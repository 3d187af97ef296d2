/*
 * Parses the encoder's output chunks into the current and total bar values. `startRun` sets the
 * run's kind and durations. `feed` then takes the text after "Pos:" from each chunk past the first
 * SkippedChunks and turns it into a position. From that position it derives the current bar over
 * the run's length, and the total bar over the job. Conversions fill the lower half of the total
 * bar and the join fills the upper half.
 */
#include "engine/encoder_output_parser.h"

#include <algorithm>
#include <charconv>
#include <cmath>

double nearestEven(double x) {
    const double down = std::floor(x);
    const double diff = x - down;
    if (diff < 0.5) return down;
    if (diff > 0.5) return down + 1;
    // A tie goes to whichever neighbour is even: 2.5 gives 2 and 3.5 gives 4.
    return std::fmod(down, 2.0) == 0 ? down : down + 1;
}

namespace {

// Bars run from 0 to 100; clamping before the conversion keeps huge quotients defined.
int barValue(double x) {
    // A NaN cannot be ordered, so it is caught before the clamp.
    if (std::isnan(x)) return 0;
    return static_cast<int>(nearestEven(std::clamp(x, 0.0, 100.0)));
}

}  // namespace

void EncoderOutputParser::startPhase() { positionText_.clear(); }

void EncoderOutputParser::startRun(RunKind kind, double runDuration, double doneDuration,
                                   double totalDuration) {
    kind_ = kind;
    runDuration_ = runDuration;
    doneDuration_ = doneDuration;
    totalDuration_ = totalDuration;
    currentPosition_ = 0;
    chunkCounter_ = 0;
}

QString EncoderOutputParser::positionTextOf(const QString& text, const QString& previous) {
    static const QString pos = QStringLiteral("Pos:");
    const qsizetype at = text.indexOf(pos);
    if (at < 0) return previous;
    const qsizetype start = at + pos.size();
    const qsizetype end = text.indexOf(QLatin1Char('s'), start);
    // With no closing "s", the text is empty and the position stays as it was.
    if (end < 0) return QString();
    return text.mid(start, end - start);
}

std::optional<double> EncoderOutputParser::readPosition(const QString& positionText) {
    QByteArray text = positionText.trimmed().toLatin1();
    // std::from_chars does not accept a leading '+', so it is removed first.
    if (text.startsWith('+')) text.remove(0, 1);
    double value = 0;
    const char* end = text.constData() + text.size();
    const auto [stop, error] = std::from_chars(text.constData(), end, value);
    // The whole text must be a finite number, so "12.3x" or "inf" give nothing.
    if (text.isEmpty() || error != std::errc() || stop != end || !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

std::optional<int> EncoderOutputParser::totalAfterConversions(double doneDuration,
                                                              double totalDuration) {
    if (totalDuration == 0) return std::nullopt;
    // The min caps the value at the conversion half. For example, 30 s done of 120 gives 12.5,
    // which rounds to 12.
    return std::min(barValue(doneDuration / totalDuration * 100 / 2), 50);
}

EncoderOutputParser::BarUpdate EncoderOutputParser::feed(QByteArrayView chunk) {
    const qsizetype zero = chunk.indexOf('\0');
    latestText_ = QString::fromUtf8(zero < 0 ? chunk : chunk.first(zero));
    // The counter also counts skipped chunks, so parsing starts with the 21st chunk of each run.
    const int counter = chunkCounter_++;
    if (counter < SkippedChunks) return {};

    positionText_ = positionTextOf(latestText_, positionText_);
    if (const auto number = readPosition(positionText_)) {
        // A conversion takes any position, even a lower one. A join only moves forward.
        if (kind_ == RunKind::Conversion || *number > currentPosition_) currentPosition_ = *number;
    }

    BarUpdate update;
    // For example, 30 s into a 60 s run gives a current bar of 50.
    if (runDuration_ != 0) update.current = barValue(currentPosition_ / runDuration_ * 100);
    if (totalDuration_ != 0) {
        if (kind_ == RunKind::Conversion) {
            update.total = barValue((doneDuration_ + currentPosition_) / totalDuration_ * 100 / 2);
        } else {
            // The +50 comes after rounding, as the join covers the upper half of the bar.
            update.total = barValue(nearestEven(currentPosition_ / totalDuration_ * 100 / 2) + 50);
        }
    }
    return update;
}
