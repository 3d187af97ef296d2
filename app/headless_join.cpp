#include "app/headless_join.h"

#include <unistd.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QFileInfo>
#include <QSocketNotifier>
#include <QTextStream>
#include <QTimer>
#include <csignal>
#include <cstdio>
#include <optional>

#include "app/preferences.h"
#include "app/program_info.h"
#include "engine/job_clock.h"
#include "engine/join_job.h"
#include "engine/start_checks.h"
#include "platform/app_error.h"
#include "platform/app_folder.h"
#include "platform/paths.h"
#include "profiles/profile.h"
#include "profiles/profile_file.h"
#include "tasks/input_files.h"
#include "tasks/media_probe.h"
#include "tasks/time_text.h"

namespace {

constexpr int ExitSuccess = 0;
constexpr int ExitFailed = 1;
constexpr int ExitInterrupted = 130;

QTextStream& err() {
    static QTextStream s(stderr);
    return s;
}

QTextStream& out() {
    static QTextStream s(stdout);
    return s;
}

const char Usage[] =
    "Usage: orvane-video-joiner --join --profile NAME [--output FILE] [--temp DIR]\n"
    "                           [--overwrite ask|overwrite|rename] INPUT...\n"
    "       orvane-video-joiner --list-profiles\n"
    "       orvane-video-joiner [FILE|FOLDER|LIST.tmp...]   (the window)\n"
    "\n"
    "Joins the input videos into one file with the settings of an output profile, without a\n"
    "window. INPUT is a video file, a folder (its videos, sorted by name) or, as the first\n"
    "input, a list file ending in .tmp with one path per line.\n"
    "\n"
    "  --profile NAME     an output profile, as --list-profiles prints it\n"
    "  --output FILE      the output file (default: the window's last output file); the\n"
    "                     profile's extension is appended when the name has another one\n"
    "  --temp DIR         folder for the intermediate files (default: the Temp Folder setting)\n"
    "  --overwrite MODE   when the output exists: ask (refuse, nobody can answer), overwrite,\n"
    "                     or rename (write to the first free NAME_1, NAME_2, ...);\n"
    "                     default: the window's setting\n"
    "  --list-profiles    print the profile names, one a line\n"
    "  -h, --help         print this help\n"
    "\n"
    "Exit status: 0 joined, 1 failed or refused, 130 interrupted (Ctrl+C stops the job and\n"
    "removes its intermediate files).\n";

QStringList profileNames() {
    QStringList names;
    for (const QString& file : ListFilesByExt(ProfileFolder(), QStringLiteral(".bpf")))
        names << RemoveExt(file);
    return names;
}

// The choices a freshly loaded profile preselects, as the Output Settings window would hold them.
OutputChoices presetChoices(const ProfileFile& profile) {
    auto position = [&](const QString& section) { return profile.Setting(section).index; };
    auto text = [&](const QString& section) {
        const ProfileSetting s = profile.Setting(section);
        return s.index >= 0 ? s.captions.value(s.index) : QString();
    };
    OutputChoices c;
    c.vcodec = position(ProfileSection::VideoCodec);
    c.aspect = position(ProfileSection::Aspect);
    c.acodec = position(ProfileSection::AudioCodec);
    c.channels = position(ProfileSection::Channels);
    c.encodeTo = position(ProfileSection::Mp3Encode);
    c.quality = position(ProfileSection::VbrQuality);
    c.bitrate = position(ProfileSection::AbrCbrBitrate);
    c.videoSize = position(ProfileSection::VideoSize);
    c.vbitrateText = text(ProfileSection::VideoBitrate);
    c.abitrateText = text(ProfileSection::AudioBitrate);
    c.srateText = text(ProfileSection::SampleRate);
    c.acodecCaption = text(ProfileSection::AudioCodec);
    c.selectSize = true;
    return c;
}

void refuse(const StartRefusal& r) { err() << r.caption << ": " << r.text << Qt::endl; }

// Ctrl+C and SIGTERM reach the event loop through a pipe, where the job is stopped like Stop.
int signalPipe[2] = {-1, -1};
void onSignal(int) {
    const char c = 1;
    [[maybe_unused]] const auto n = ::write(signalPipe[1], &c, 1);
}

struct Options {
    bool join = false;
    bool listProfiles = false;
    bool help = false;
    QString profile;
    std::optional<QString> output, temp, overwrite;
    QStringList inputs;
};

// Throws AppError for an unknown option or a missing value.
Options parse(const QStringList& args) {
    Options o;
    bool endOfOptions = false;
    for (int i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        auto value = [&]() {
            if (i + 1 >= args.size())
                throw AppError(QStringLiteral("Option %1 needs a value").arg(a));
            return args[++i];
        };
        if (endOfOptions || !a.startsWith(QLatin1Char('-')) || a == QLatin1String("-")) {
            o.inputs << a;
        } else if (a == QLatin1String("--")) {
            endOfOptions = true;
        } else if (a == QLatin1String("--join")) {
            o.join = true;
        } else if (a == QLatin1String("--list-profiles")) {
            o.listProfiles = true;
        } else if (a == QLatin1String("--help") || a == QLatin1String("-h")) {
            o.help = true;
        } else if (a == QLatin1String("--profile")) {
            o.profile = value();
        } else if (a == QLatin1String("--output")) {
            o.output = value();
        } else if (a == QLatin1String("--temp")) {
            o.temp = value();
        } else if (a == QLatin1String("--overwrite")) {
            o.overwrite = value();
        } else {
            throw AppError(QStringLiteral("Unknown option %1 (see --help)").arg(a));
        }
    }
    return o;
}

OverwriteMode overwriteModeOf(const QString& text) {
    if (text == QLatin1String("ask")) return OverwriteMode::Ask;
    if (text == QLatin1String("overwrite")) return OverwriteMode::Overwrite;
    if (text == QLatin1String("rename")) return OverwriteMode::Rename;
    throw AppError(
        QStringLiteral("--overwrite takes ask, overwrite or rename, not \"%1\"").arg(text));
}

// The overwrite mode saved by the window, with its radio-group rule: the last flag set wins.
OverwriteMode savedOverwriteMode(const Preferences& prefs) {
    const IniFile& ini = prefs.file();
    const QString main = QString::fromLatin1(Preferences::Main);
    OverwriteMode mode = OverwriteMode::None;
    if (ini.ReadBool(main, QString::fromLatin1(Preferences::Ask), true)) mode = OverwriteMode::Ask;
    if (ini.ReadBool(main, QString::fromLatin1(Preferences::Overwrite), false))
        mode = OverwriteMode::Overwrite;
    if (ini.ReadBool(main, QString::fromLatin1(Preferences::Rename), false))
        mode = OverwriteMode::Rename;
    return mode;
}

// The rows of the job, as the window's command line would list them; a file that cannot be
// probed refuses the job, since a join that silently leaves a part out is worse than none.
QList<JobRow> collectRows(const QStringList& inputs) {
    const QStringList extensions = InputExtensions();
    QStringList files;
    for (const QString& entry : CommandLineEntries(inputs)) {
        if (entry.isEmpty()) continue;
        const QFileInfo info(entry);
        if (info.isFile()) {
            if (IsInputFile(entry, extensions))
                files << entry;
            else
                err() << "Skipped (not a video file of an accepted type): " << entry << Qt::endl;
        } else if (info.isDir()) {
            for (const QString& name : ListInputFiles(entry, extensions))
                files << WithTrailingBackslash(entry) + name;
        } else {
            err() << "Skipped (no such file or folder): " << entry << Qt::endl;
        }
    }
    QList<JobRow> rows;
    QStringList failures;
    for (const QString& file : files) {
        try {
            const MediaProbeResult probe = ProbeMedia(file);
            rows << JobRow{file, TimeTextToSeconds(probe.durationText)};
        } catch (const AppError& e) {
            failures << file + QStringLiteral(": ") + e.message();
        }
    }
    if (!failures.isEmpty())
        throw AppError(QStringLiteral("Cannot read these videos:\n  ") +
                       failures.join(QStringLiteral("\n  ")));
    return rows;
}

// One progress line: rewritten in place on a terminal, one plain line per change otherwise.
class ProgressPrinter {
public:
    ProgressPrinter() : terminal_(::isatty(STDOUT_FILENO) == 1) {}
    void setFile(const QString& f) {
        file_ = f;
        print();
    }
    void setTitle(const QString& t) {
        title_ = t;
        file_.clear();
        print();
    }
    void setProgress(int current, int total) {
        current_ = current;
        total_ = total;
        print();
    }
    void setClock(int elapsed, int remaining) {
        elapsed_ = elapsed;
        remaining_ = remaining;
        if (terminal_) print();
    }
    void done() {
        if (terminal_ && printed_) out() << Qt::endl;
        printed_ = false;
    }

private:
    void print() {
        const QString line =
            QStringLiteral("%1 %2  current %3%  total %4%  elapsed %5  remaining %6")
                .arg(title_, file_)
                .arg(current_)
                .arg(total_)
                .arg(SecondsToTimeText(elapsed_), SecondsToTimeText(remaining_));
        if (terminal_) {
            out() << '\r' << line << "\x1b[K";
            out().flush();
            printed_ = true;
        } else if (line != last_) {
            out() << line << Qt::endl;
        }
        last_ = line;
    }

    bool terminal_;
    bool printed_ = false;
    QString title_, file_, last_;
    int current_ = 0, total_ = 0, elapsed_ = 0, remaining_ = 0;
};

int join(const Options& o) {
    const QString appDir = applicationFolder();
    Preferences prefs(appDir);

    if (o.profile.isEmpty())
        throw AppError(QStringLiteral("--join needs --profile NAME (see --list-profiles)"));
    if (!profileNames().contains(o.profile))
        throw AppError(
            QStringLiteral("No profile named \"%1\" (see --list-profiles)").arg(o.profile));
    const QString profilePath = ProfilePathFor(o.profile);
    const ProfileFile profile(profilePath);
    const QString outputExt = QLatin1Char('.') + profile.Type();

    const QList<JobRow> rows = collectRows(o.inputs);
    if (const auto r = StartChecks::rowCount(rows.size())) return refuse(*r), ExitFailed;

    QString output = o.output.value_or(prefs.readOutputFile());
    if (!output.isEmpty()) output = QFileInfo(output).absoluteFilePath();
    if (const auto r = StartChecks::outputPath(output)) return refuse(*r), ExitFailed;
    output = StartChecks::withOutputExt(output, outputExt);
    QStringList inputs;
    for (const JobRow& row : rows) inputs << row.path;
    if (const auto r = StartChecks::outputIsInput(output, inputs)) return refuse(*r), ExitFailed;

    const OverwriteMode mode =
        o.overwrite ? overwriteModeOf(*o.overwrite) : savedOverwriteMode(prefs);
    if (mode == OverwriteMode::Ask && QFileInfo::exists(output)) {
        err() << "File Exists: " << output
              << " exists. Use --overwrite overwrite or --overwrite rename." << Qt::endl;
        return ExitFailed;
    }

    JoinJobSettings s;
    s.rows = rows;
    s.tempDir = o.temp.value_or(prefs.file().ReadString(QString::fromLatin1(Preferences::Main),
                                                        QString::fromLatin1(Preferences::TempDir),
                                                        prefs.defaultTempDir()));
    s.appDir = appDir;
    s.outputPath = output;
    s.renameExisting = mode == OverwriteMode::Rename;
    s.outputExt = outputExt;
    s.profilePath = profilePath;
    s.choices = presetChoices(profile);
    s.encoderPath = appDir + QStringLiteral("asapi.dll");
    s.programName = QString::fromUtf8(ProgramInfo::ProgramName);

    JoinJob job(s);
    ProgressPrinter progress;
    JobClock clock;
    QTimer timer;
    timer.setInterval(1000);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        clock.tick(job.totalProgress());
        progress.setClock(clock.elapsed(), clock.remaining());
    });
    QObject::connect(&job, &JoinJob::processTitleChanged,
                     [&](const QString& t) { progress.setTitle(t); });
    QObject::connect(&job, &JoinJob::convertingFileChanged,
                     [&](const QString& f) { progress.setFile(f); });
    QObject::connect(&job, &JoinJob::progressChanged,
                     [&](int c, int t) { progress.setProgress(c, t); });

    bool interrupted = false;
    if (::pipe(signalPipe) == 0) {
        std::signal(SIGINT, onSignal);
        std::signal(SIGTERM, onSignal);
    }
    QSocketNotifier notifier(signalPipe[0], QSocketNotifier::Read);
    QObject::connect(&notifier, &QSocketNotifier::activated, [&] {
        char c;
        [[maybe_unused]] const auto n = ::read(signalPipe[0], &c, 1);
        interrupted = true;
        job.stop();
    });

    QEventLoop loop;
    QObject::connect(&job, &JoinJob::finished, &loop, &QEventLoop::quit);
    timer.start();
    job.start();
    if (!job.isFinished()) loop.exec();
    timer.stop();
    progress.done();

    const JobResult& result = job.result();
    switch (result.outcome) {
        case JobResult::Outcome::Success:
            out() << "The joining is completed successfully: " << result.outputPath << Qt::endl;
            return ExitSuccess;
        case JobResult::Outcome::CancelledConversion:
            err() << "The Coversion is canceled." << Qt::endl;
            return interrupted ? ExitInterrupted : ExitFailed;
        case JobResult::Outcome::CancelledJoin:
            err() << "The Joining is canceled." << Qt::endl;
            return interrupted ? ExitInterrupted : ExitFailed;
        case JobResult::Outcome::Failed:
            err() << "Error: " << result.message << Qt::endl;
            return ExitFailed;
        default:
            err() << "Error: " << result.message << Qt::endl;
            return ExitFailed;
    }
}

}  // namespace

namespace HeadlessJoin {

bool wanted(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const QByteArray a(argv[i]);
        if (a == "--") return false;
        if (a == "--join" || a == "--list-profiles" || a == "--help" || a == "-h") return true;
    }
    return false;
}

int run(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QString::fromUtf8(ProgramInfo::ProgramName));
    try {
        const Options o = parse(app.arguments().mid(1));
        if (o.help) {
            out() << Usage;
            return ExitSuccess;
        }
        if (o.listProfiles) {
            for (const QString& name : profileNames()) out() << name << Qt::endl;
            return ExitSuccess;
        }
        if (!o.join) throw AppError(QStringLiteral("Nothing to do (see --help)"));
        return join(o);
    } catch (const AppError& e) {
        err() << "Error: " << e.message() << Qt::endl;
        return ExitFailed;
    }
}

}  // namespace HeadlessJoin
