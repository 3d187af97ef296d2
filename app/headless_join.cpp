#include "app/headless_join.h"

#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QSocketNotifier>
#include <QTextStream>
#include <QTimer>
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <exception>
#include <functional>
#include <numeric>
#include <optional>
#include <vector>

#include "app/headless_takes.h"
#include "app/preferences.h"
#include "app/program_info.h"
#include "app/terminal_streams.h"
#include "engine/job_clock.h"
#include "engine/join_job.h"
#include "engine/join_request.h"
#include "engine/stream_format.h"
#include "media/take_finder.h"
#include "platform/app_error.h"
#include "platform/app_folder.h"
#include "platform/background_work.h"
#include "platform/paths.h"
#include "profiles/profile.h"
#include "profiles/profile_file.h"
#include "tasks/input_files.h"
#include "tasks/media_probe.h"
#include "tasks/time_text.h"

namespace {

using Terminal::err;
using Terminal::ExitFailed;
using Terminal::ExitInterrupted;
using Terminal::ExitSuccess;
using Terminal::out;

const char Usage[] =
    "Usage: orvane-video-joiner --join --profile NAME [--output FILE] [--temp DIR]\n"
    "                           [--overwrite ask|overwrite|rename] INPUT...\n"
    "       orvane-video-joiner --plan --profile NAME [--output FILE] INPUT...\n"
    "       orvane-video-joiner --join|--plan --takes --profile NAME --output FOLDER INPUT...\n"
    "       orvane-video-joiner --list-profiles | --version | --help\n"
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
    "  --plan             print what a --join with the same options would do with each\n"
    "                     input (Copy, or Convert: and why) and the format of the join,\n"
    "                     after the same checks; converts and writes nothing\n"
    "  --takes            camera recordings split into parts (GX010042.MP4, GX020042.MP4...,\n"
    "                     DJI_0001.MP4..., an AVCHD card's 00000.MTS...): each take is joined\n"
    "                     into its own file in the folder --output names, named after its\n"
    "                     first part; a take with a missing part is refused, the others are\n"
    "                     still joined\n"
    "  --list-profiles    print the profile names, one a line\n"
    "  --version          print the program's name and version\n"
    "  -h, --help         print this help\n"
    "\n"
    "Every input named here must be a video of an accepted type; a missing one stops the\n"
    "command before anything is converted.\n"
    "\n"
    "Exit status: 0 joined, 1 failed or refused, 130 interrupted (Ctrl+C, a closed terminal\n"
    "or a closed pipe stops the job and removes its intermediate files).\n";

QStringList profileNames() {
    QStringList names;
    for (const QString& file : ListFilesByExt(profileFolder(), QStringLiteral(".bpf")))
        names << RemoveExt(file);
    return names;
}

// Every message in one form: a plain sentence on standard error, ending in a full stop.
void say(const QString& message) {
    QString text = message.trimmed();
    // A list of names ends the message as it is: a full stop would join the last name.
    if (!text.isEmpty() && !text.contains(QLatin1Char('\n')) && !text.endsWith(QLatin1Char('.')) &&
        !text.endsWith(QLatin1Char('?')))
        text += QLatin1Char('.');
    err() << text << Qt::endl;
}

void refuse(const StartRefusal& r) { say(r.forTerminal()); }

// Ctrl+C, SIGTERM, a closed terminal (SIGHUP) and a closed output pipe (SIGPIPE) reach the event
// loop through a pipe, where the job is stopped like Stop and cleans up after itself.
int signalPipe[2] = {-1, -1};
void onSignal(int) {
    const char c = 1;
    [[maybe_unused]] const auto n = ::write(signalPipe[1], &c, 1);
}

struct Options {
    bool join = false;
    bool plan = false;
    bool listProfiles = false;
    bool help = false;
    bool version = false;
    bool takes = false;
    bool oneTake = false;  // one take of --takes: a single input is joined too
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
        } else if (a == QLatin1String("--plan")) {
            o.plan = true;
        } else if (a == QLatin1String("--takes")) {
            o.takes = true;
        } else if (a == QLatin1String("--list-profiles")) {
            o.listProfiles = true;
        } else if (a == QLatin1String("--help") || a == QLatin1String("-h")) {
            o.help = true;
        } else if (a == QLatin1String("--version")) {
            o.version = true;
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

// What a name that is neither a file nor a folder is ("a named pipe (FIFO)"); empty when
// nothing is there.
QString specialFileKind(const QString& path) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) return {};
    if (S_ISFIFO(st.st_mode)) return QStringLiteral("a named pipe (FIFO)");
    if (S_ISSOCK(st.st_mode)) return QStringLiteral("a socket");
    if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) return QStringLiteral("a device");
    return QStringLiteral("not a regular file");
}

// The rows of the job. Unlike the window, which skips what it cannot use, an input named here
// that is missing, of a type that is not accepted or unreadable stops the command before anything
// is converted: a join that silently leaves a part out is worse than none. The inputs' streams,
// which a Copy job's plan reads next, are read with their lengths, and the plan finds them read.
QList<JobRow> collectRows(const QStringList& inputs) {
    const QStringList extensions = InputExtensions();
    QStringList files;
    QStringList problems;
    for (const QString& entry : CommandLineEntries(inputs)) {
        if (entry.isEmpty()) continue;
        const QFileInfo info(entry);
        if (byteStreamParts(entry.toStdString()).size() > 1) {
            files << entry;  // a take's parts read as one stream (--takes)
        } else if (info.isFile()) {
            if (isInputFile(entry, extensions))
                files << entry;
            else
                problems << QStringLiteral("\"%1\" is not a video of an accepted type (%2).")
                                .arg(entry, extensions.join(QLatin1Char(' ')));
        } else if (info.isDir()) {
            for (const QString& name : listInputFiles(entry, extensions))
                files << WithTrailingBackslash(entry) + name;
        } else if (const QString kind = specialFileKind(entry); !kind.isEmpty()) {
            problems << QStringLiteral("\"%1\" is %2, not a video file.").arg(entry, kind);
        } else {
            problems << QStringLiteral("\"%1\": no such file or folder.").arg(entry);
        }
    }
    std::vector<std::optional<MediaProbeResult>> probes(files.size());
    QStringList unreadable(files.size());
    // The largest files first: they take longest, and the small ones fill in around them.
    std::vector<qsizetype> order(files.size());
    std::iota(order.begin(), order.end(), 0);
    std::vector<qint64> sizes;
    for (const QString& file : files) sizes.push_back(QFileInfo(file).size());
    std::stable_sort(order.begin(), order.end(),
                     [&](qsizetype a, qsizetype b) { return sizes[a] > sizes[b]; });
    std::vector<std::function<void()>> work;
    for (const qsizetype i : order) {
        work.emplace_back([&, i] {
            try {
                // Reads the streams too (a transport stream's length is measured from them), so
                // the plan finds them read.
                probes[i] = probeRowMedia(files[i]);
            } catch (const AppError& e) {
                unreadable[i] = e.message();
            }
        });
    }
    BackgroundWork::runAll(work);
    QList<JobRow> rows;
    for (qsizetype i = 0; i < files.size(); ++i) {
        const QString& file = files[i];
        if (probes[i]) {
            rows << JobRow{file, probes[i]->durationSec};
            continue;
        }
        // The probe's sentence names the file; here it is named as it was given.
        const QString quoted = QLatin1Char('"') + extractFileName(file) + QLatin1Char('"');
        problems
            << QString(unreadable[i]).replace(quoted, QLatin1Char('"') + file + QLatin1Char('"'));
    }
    if (!problems.isEmpty()) throw AppError(problems.join(QLatin1Char('\n')));
    return rows;
}

// The width of the terminal on standard error, where progress goes; 0 when it is not one.
int terminalWidth() {
    winsize size{};
    if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
    return 0;
}

// One progress line on standard error, beside the other messages (standard output carries only
// what was asked for: a plan, the profile names): rewritten in place on a terminal, in the
// terminal's width (a line that wraps cannot be rewritten), and one plain line per change
// otherwise.
class ProgressPrinter {
public:
    ProgressPrinter() : terminal_(::isatty(STDERR_FILENO) == 1) {}
    void setFile(const QString& f) {
        file_ = f;
        print();
    }
    void setTitle(const QString& t) {
        title_ = t;
        file_.clear();
        // A new step's own bar starts empty; the last step's full one does not carry over.
        current_ = 0;
        print();
    }
    void setProgress(int current, int total) {
        current_ = current;
        total_ = total;
        print();
    }
    void setClock(int elapsed, std::optional<int> remaining) {
        elapsed_ = elapsed;
        remaining_ = remaining;
        if (terminal_) print();
    }
    void done() {
        if (terminal_ && printed_) err() << Qt::endl;
        printed_ = false;
    }

private:
    void print() {
        // A title that ends in ":" names its file next; a line without it would look cut off.
        if (title_.endsWith(QLatin1Char(':')) && file_.isEmpty()) return;
        const QString text = HeadlessJoin::progressLine(
            title_, file_, current_, total_, elapsed_, remaining_, terminal_ ? terminalWidth() : 0);
        if (terminal_) {
            err() << '\r' << text << "\x1b[K";
            err().flush();
            printed_ = true;
        } else if (text != last_) {
            err() << text << Qt::endl;
        }
        last_ = text;
    }

    bool terminal_;
    bool printed_ = false;
    QString title_, file_, last_;
    int current_ = 0, total_ = 0, elapsed_ = 0;
    std::optional<int> remaining_;
};

// Letter case is not a reason to refuse a profile name, nor is typing a few of its words; a name
// that could mean several profiles lists them, and an unknown one the closest.
QString findProfile(const QString& wanted) {
    const QStringList names = profileNames();
    QList<ProfileEntry> entries;
    for (const QString& name : names) {
        const ProfileFile profile(profilePathFor(name));
        const OutputChoices choices = presetChoices(profile);
        ProfileEntry entry{name, {}};
        for (const auto& [section, index] : {std::pair{ProfileSection::VideoCodec, choices.vcodec},
                                             std::pair{ProfileSection::AudioCodec, choices.acodec}})
            entry.otherWords << profile.Setting(section).captions.value(index);
        entries << entry;
    }
    const QStringList matching = profilesMatching(wanted, entries);
    if (matching.size() == 1) return matching.first();
    QString message;
    if (matching.size() > 1) {
        message = QStringLiteral("\"%1\" names more than one profile. Did you mean:\n  %2")
                      .arg(wanted, matching.join(QStringLiteral("\n  ")));
        throw AppError(message);
    }
    const QString w = wanted.toCaseFolded();
    QStringList close;
    for (const QString& name : names) {
        const QString n = name.toCaseFolded();
        if (n.contains(w) || w.contains(n.section(QLatin1Char(' '), 0, 0))) close << name;
    }
    message = QStringLiteral("No profile named \"%1\".").arg(wanted);
    if (!close.isEmpty())
        message += QStringLiteral(" Did you mean:\n  ") + close.join(QStringLiteral("\n  "));
    else
        message += QStringLiteral(" See --list-profiles.");
    throw AppError(message);
}

// --plan: the plan Start decided, which is the one a job with the same options carries out.
int printPlan(const JoinDecision& decision, const QString& profileName) {
    if (decision.kind == JoinDecision::Kind::Refused) return refuse(decision.message), ExitFailed;
    if (decision.spaceWarning) err() << decision.spaceWarning->forTerminal() << Qt::endl;
    // Only a join would have to ask; the plan itself writes nothing.
    if (decision.kind == JoinDecision::Kind::AskOverwrite)
        err() << "Note: " << decision.message.forTerminal() << Qt::endl;
    const JoinJobSettings& s = decision.settings;
    const std::optional<CopyPlan>& plan = s.copyPlan;
    if (plan) {
        out() << "Reference format: " << plan->referenceText() << Qt::endl;
        if (const QString tracks = plan->tracksText(); !tracks.isEmpty())
            out() << "Tracks: " << tracks << Qt::endl;
        for (const QString& left : plan->leftOutTexts()) out() << "Left out: " << left << Qt::endl;
    } else {
        out() << "Output format: "
              << CommandLineBuilder(ProfileFile(s.profilePath), s.choices).outputFormatText()
              << "; the profile \"" << profileName << "\" encodes every video" << Qt::endl;
    }
    for (int i = 0; i < s.rows.size(); ++i) {
        QString what =
            plan ? plan->statusText(i) : QStringLiteral("Convert: the profile encodes it");
        if (plan)
            for (const QString& note : plan->rowTrackNotes(i)) what += QStringLiteral("; ") + note;
        out() << (i + 1) << ". " << s.rows.at(i).path << ": " << what << Qt::endl;
    }
    out() << "Output: " << s.outputPath << Qt::endl;
    return ExitSuccess;
}

int join(const Options& o) {
    const QString appDir = applicationFolder();
    const Preferences prefs(appDir);
    const PreferenceValues saved = prefs.read();

    if (o.profile.isEmpty())
        throw AppError(QStringLiteral("%1 needs --profile NAME (see --list-profiles).")
                           .arg(o.plan ? QStringLiteral("--plan") : QStringLiteral("--join")));
    const QString profileName = findProfile(o.profile);
    const QString profilePath = profilePathFor(profileName);
    const ProfileFile profile(profilePath);
    if (o.takes && !o.oneTake) {
        if (!o.output) throw AppError(QStringLiteral("--takes needs --output FOLDER."));
        return HeadlessTakes::run(o.inputs, *o.output, profile.OutputExt(), o.plan,
                                  [&o](const QStringList& inputs, const QString& output) {
                                      Options one = o;
                                      one.oneTake = true;
                                      one.inputs = inputs;
                                      one.output = output;
                                      return join(one);
                                  });
    }

    JoinRequest request;
    request.choices = presetChoices(profile);
    request.rows = collectRows(o.inputs);
    QString output = o.output.value_or(prefs.readOutputFile());
    if (output.isEmpty())
        throw AppError(
            QStringLiteral("No output file is given, and the window has none saved. "
                           "Please name one with --output FILE."));
    output = QFileInfo(output).absoluteFilePath();
    request.outputText = output;
    request.profilePath = profilePath;
    request.outputExt = profile.OutputExt();
    request.overwriteMode = o.overwrite ? overwriteModeOf(*o.overwrite) : saved.overwriteMode;
    request.tempDir = o.temp.value_or(saved.tempDir);
    request.tempDirExplicit = o.temp.has_value();
    request.appDir = appDir;
    request.encoderPath = appDir + QStringLiteral("asapi.dll");
    request.programName = QString::fromUtf8(ProgramInfo::ProgramName);
    if (o.oneTake) request.minimumRows = 1;

    const JoinDecision decision = decideJoin(request);
    if (o.plan) return printPlan(decision, profileName);
    // Nobody can answer a question here: an existing output under "ask" is a refusal.
    if (decision.kind != JoinDecision::Kind::Ready) return refuse(decision.message), ExitFailed;
    if (decision.spaceWarning) err() << decision.spaceWarning->forTerminal() << Qt::endl;

    JoinJob job(decision.settings);
    ProgressPrinter progress;
    JobClock clock;
    QTimer timer;
    timer.setInterval(1000);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        clock.tick(job.totalProgress(), job.joinCopies());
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
        for (const int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) std::signal(sig, onSignal);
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
            err() << "Joined " << decision.settings.rows.size() << " videos into "
                  << result.outputPath << Qt::endl;
            if (!result.message.isEmpty()) err() << result.message << Qt::endl;
            return ExitSuccess;
        case JobResult::Outcome::CancelledConversion:
        case JobResult::Outcome::CancelledJoin:
            err() << "Stopped: the join was cancelled and its intermediate files are removed."
                  << Qt::endl;
            return interrupted ? ExitInterrupted : ExitFailed;
        default:
            say(result.message);
            return ExitFailed;
    }
}

}  // namespace

namespace HeadlessJoin {

bool wanted(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const QByteArray a(argv[i]);
        if (a == "--") return false;
        if (a == "--join" || a == "--plan" || a == "--list-profiles" || a == "--help" ||
            a == "-h" || a == "--version")
            return true;
    }
    return false;
}

QString progressLine(const QString& title, const QString& file, int current, int total, int elapsed,
                     std::optional<int> remaining, int width) {
    // Joined, not formatted with arg(): a "%1" in a file name must stay as it is.
    const QString left = file.isEmpty() ? title : title + QLatin1Char(' ') + file;
    const QString percent = QString::number(current) + QStringLiteral("%  total ") +
                            QString::number(total) + QLatin1Char('%');
    QString clock = SecondsToTimeText(elapsed);
    if (remaining)
        clock += QStringLiteral(", ") + SecondsToTimeText(*remaining) + QStringLiteral(" left");
    const QStringList forms = {
        left + QStringLiteral("  current ") + percent + QStringLiteral("  elapsed ") + clock,
        left + QStringLiteral("  ") + percent + QStringLiteral("  ") + clock,
        percent + QStringLiteral("  ") + clock + QLatin1Char(' ') + file,
    };
    for (const QString& form : forms)
        if (width <= 0 || form.size() < width) return form;
    return forms.last().left(std::max(width - 1, 0));
}

bool displayAvailable() {
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        if (!qEnvironmentVariableIsEmpty(name)) return true;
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
        if (o.version) {
            out() << ProgramInfo::ProgramName << ' '
                  << Preferences(applicationFolder()).readVersion() << Qt::endl;
            return ExitSuccess;
        }
        if (o.listProfiles) {
            for (const QString& name : profileNames()) out() << name << Qt::endl;
            return ExitSuccess;
        }
        if (!o.join && !o.plan) throw AppError(QStringLiteral("Nothing to do (see --help)"));
        return join(o);
    } catch (const AppError& e) {
        say(e.message());
        return ExitFailed;
    }
}

}  // namespace HeadlessJoin
