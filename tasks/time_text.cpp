#include "tasks/time_text.h"

#include <cmath>
#include <cstdint>
#include <optional>

namespace {

// Two digits at least, with a leading zero.
QString twoDigits(std::int64_t v) { return QString::number(v).rightJustified(2, QLatin1Char('0')); }

bool isAsciiDigit(QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); }

// Decimal digits after an optional sign; nothing else, not even blanks.
std::optional<double> readWholeNumber(const QString& text) {
    qsizetype i = 0;
    if (i < text.size() && (text[i] == QLatin1Char('+') || text[i] == QLatin1Char('-'))) ++i;
    if (i == text.size()) return std::nullopt;
    for (qsizetype k = i; k < text.size(); ++k) {
        if (!isAsciiDigit(text[k])) return std::nullopt;
    }
    bool ok = false;
    const qlonglong v = text.toLongLong(&ok);
    if (!ok) return std::nullopt;
    return static_cast<double>(v);
}

// Optional sign, digits, optionally "." and more digits. "." is the only decimal point, and the
// text may not start with it.
std::optional<double> readDecimal(const QString& text) {
    qsizetype i = 0;
    if (i < text.size() && (text[i] == QLatin1Char('+') || text[i] == QLatin1Char('-'))) ++i;
    const qsizetype digitsFrom = i;
    while (i < text.size() && isAsciiDigit(text[i])) ++i;
    if (i == digitsFrom) return std::nullopt;
    if (i < text.size() && text[i] == QLatin1Char('.')) {
        ++i;
        while (i < text.size() && isAsciiDigit(text[i])) ++i;
    }
    if (i != text.size()) return std::nullopt;
    bool ok = false;
    const double v = text.toDouble(&ok);
    if (!ok || !std::isfinite(v)) return std::nullopt;
    return v;
}

}  // namespace

QString SecondsToTimeText(double x) {
    // Callers pass 0 or more; anything else (a negative estimate, NaN) shows as no time at all
    // rather than as a garbled text. Values beyond the int64 range are held at its end.
    if (!(x > 0)) x = 0;
    constexpr double kMax = 9.0e18;
    if (x > kMax) x = kMax;

    auto w = static_cast<std::int64_t>(x);  // toward zero
    std::int64_t h = w / 3600;
    std::int64_t m = (w - 3600 * h) / 60;
    std::int64_t s = w - 3600 * h - 60 * m;
    // Nearest tenth, halves to the even neighbour (the default rounding mode).
    auto t = static_cast<std::int64_t>(std::nearbyint((x - 3600.0 * h - 60.0 * m - s) * 10.0));
    if (t >= 10) {
        // 0.95 s or more rounds to a whole second: carry it so the text stays a valid time text.
        t = 0;
        if (++s == 60) {
            s = 0;
            if (++m == 60) {
                m = 0;
                ++h;
            }
        }
    }
    QString text = twoDigits(h) + QLatin1Char(':') + twoDigits(m) + QLatin1Char(':') + twoDigits(s);
    if (t != 0) text += QLatin1Char('.') + QString::number(t);
    return text;
}

double TimeTextToSeconds(const QString& text) {
    const qsizetype first = text.indexOf(QLatin1Char(':'));
    if (first < 0) return -1;
    const QString hoursPart = text.left(first);
    const QString rest = text.mid(first + 1);
    const qsizetype second = rest.indexOf(QLatin1Char(':'));
    if (second < 0) return -1;
    const QString minutesPart = rest.left(second);
    const QString secondsPart = rest.mid(second + 1);

    const auto hours = readWholeNumber(hoursPart);
    const auto minutes = readWholeNumber(minutesPart);
    const auto seconds = readDecimal(secondsPart);
    if (!hours || !minutes || !seconds) return -1;
    return *hours * 3600.0 + *minutes * 60.0 + *seconds;
}
