#pragma once

#include <QStringList>
#include <optional>

// The join without a window: orvane-video-joiner --join --profile NAME [--output FILE]
// [--temp DIR] [--overwrite ask|overwrite|rename] INPUT...; --plan, which prints what such a join
// would do with each input; also --list-profiles and --help.
// Runs on a QCoreApplication: no display is needed.
namespace HeadlessJoin {

// True when the command line asks for the headless command rather than the window.
bool wanted(int argc, char** argv);

// False when no platform can show a window: no X11 or Wayland display and no platform chosen
// with QT_QPA_PLATFORM (Qt would abort).
bool displayAvailable();

// The progress line for a terminal `width` columns wide (0: no limit): the longest of its forms
// that fits, so a rewritten line never wraps; no remaining time before there is an estimate.
QString progressLine(const QString& title, const QString& file, int current, int total, int elapsed,
                     std::optional<int> remaining, int width);

// Runs it; the exit status: 0 success, 1 failed or refused, 130 interrupted.
int run(int argc, char** argv);

}  // namespace HeadlessJoin
