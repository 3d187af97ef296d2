#include "engine/join_request.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryFile>

#include "engine/command_line.h"
#include "engine/copy_plan.h"
#include "engine/space_estimate.h"
#include "platform/file_identity.h"
#include "platform/ini_file.h"
#include "platform/paths.h"
#include "profiles/profile_file.h"
#include "tasks/input_files.h"

namespace {

using Focus = StartRefusal::Focus;

JoinDecision refused(StartRefusal message, QString outputPath = QString()) {
    JoinDecision d;
    d.kind = JoinDecision::Kind::Refused;
    d.message = std::move(message);
    d.outputPath = std::move(outputPath);
    return d;
}

// A folder a job can write into: it exists and a file can be made in it (permissions alone do not
// tell, e.g. on a read-only mount).
bool canWriteIn(const QString& folder) {
    if (!QFileInfo(folder).isDir()) return false;
    QTemporaryFile probe(QDir(folder).filePath(QStringLiteral(".orvane-write-test-XXXXXX")));
    return probe.open();
}

// A name is taken by anything under it, a symbolic link whose target is gone included.
bool nameTaken(const QString& path) {
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

// Something that is not a folder has the temp folder's name: no folder can be made there.
bool tempNameIsNotAFolder(const QString& folder) {
    const QString clean = QDir::cleanPath(folder);
    return nameTaken(clean) && !QFileInfo(clean).isDir();
}

// The job makes a missing temp folder, one level only: its parent must exist and be writable.
bool tempFolderUsable(const QString& folder) {
    if (folder.isEmpty()) return false;
    if (QFileInfo(folder).isDir()) return canWriteIn(folder);
    if (tempNameIsNotAFolder(folder)) return false;
    const QString parent = QFileInfo(QDir::cleanPath(folder)).absolutePath();
    return canWriteIn(parent);
}

// The values the encoder takes as whole numbers must be whole numbers within its ranges;
// otherwise the job would convert every input and fail at the join.
struct NumberRule {
    const QString& text;
    QString what;     // "video bitrate"
    QString section;  // the profile section the value comes from
    int min;
    int max;
};

// A value of the profile or of the Output Settings window that the job cannot use.
StartRefusal settingsRefusal(QString text, QString terminalText) {
    StartRefusal r;
    r.caption = QStringLiteral("Output Settings");
    r.text = std::move(text);
    r.terminalText = std::move(terminalText);
    return r;
}

Result<void, StartRefusal> checkNumber(const NumberRule& rule, const QString& profilePath) {
    int value = 0;
    if (IniFile::parseInteger(rule.text, value) && value >= rule.min && value <= rule.max)
        return {};
    return settingsRefusal(
        QStringLiteral("The %1 \"%2\" cannot be used. Please choose another one in the output "
                       "settings.")
            .arg(rule.what, rule.text),
        QStringLiteral("The %1 \"%2\" of the profile \"%3\" cannot be used (section "
                       "[%4]): a whole number from %5 to %6 is needed.")
            .arg(rule.what, rule.text, profilePath, rule.section, QString::number(rule.min),
                 QString::number(rule.max)));
}

Result<void, StartRefusal> checkProfileValues(const JoinRequest& request,
                                              const ProfileFile& profile) {
    const OutputChoices& c = request.choices;
    const QString& path = request.profilePath;

    const QString type = request.outputExt.mid(1);
    if (!ProfileFile::isUsableType(type)) {
        return settingsRefusal(
            QStringLiteral("The profile's output type \"%1\" is not a file extension. Please "
                           "choose another profile.")
                .arg(type),
            QStringLiteral("The output type \"%1\" of the profile \"%2\" ([Main] "
                           "Type) is not a file extension.")
                .arg(type, path));
    }

    if (CopyPlan::profileKind(profile, c) == CopyPlan::ProfileKind::HalfCopy) {
        return settingsRefusal(
            CopyPlan::halfCopyRefusal(),
            QStringLiteral("The profile \"%1\" copies only one of video and audio; Copy "
                           "needs both.")
                .arg(path));
    }

    // MP3 and PCM take no bitrate from the box; the other audio codecs do, MP2 within its cap.
    if (c.acodecCaption == QLatin1String("MP2")) {
        int value = 0;
        if (!IniFile::parseInteger(c.abitrateText, value)) {
            StartRefusal r;
            r.caption = QString::fromLatin1(CommandLineBuilder::Mp2BitrateCaption);
            r.text = CommandLineBuilder::mp2BitrateRefusal(c.abitrateText);
            r.terminalText = QStringLiteral(
                                 "The MP2 audio bitrate \"%1\" of the profile \"%2\" "
                                 "(section [Audio Bitrate]) is not a whole number.")
                                 .arg(c.abitrateText, path);
            return r;
        }
    }

    const QList<NumberRule> rules = {
        {c.vbitrateText, QStringLiteral("video bitrate"), ProfileSection::VideoBitrate, 1,
         100000000},
        {c.srateText, QStringLiteral("sample rate"), ProfileSection::SampleRate, 8000, 192000},
    };
    for (const NumberRule& rule : rules) {
        // An empty sample rate is left out of the command: the encoder keeps the input's rate.
        if (rule.section == ProfileSection::SampleRate && rule.text.isEmpty()) continue;
        if (auto r = checkNumber(rule, path); !r) return r;
    }
    if (c.lavcAudio() && c.acodecCaption != QLatin1String("MP2")) {
        if (auto r = checkNumber({c.abitrateText, QStringLiteral("audio bitrate"),
                                  ProfileSection::AudioBitrate, 1, 100000000},
                                 path);
            !r)
            return r;
    }
    const QString channels =
        profile.Value(ProfileSection::Channels, c.channels, QStringLiteral("2"));
    if (auto r = checkNumber(
            {channels, QStringLiteral("number of channels"), ProfileSection::Channels, 1, 8}, path);
        !r)
        return r;

    const QString size = CommandLineBuilder(profile, c).videoSize();
    const QStringList wh = size.split(QLatin1Char(':'));
    int width = 0;
    int height = 0;
    const auto inRange = [](int v) { return v >= 16 && v <= 8192; };
    if (wh.size() != 2 || !IniFile::parseInteger(wh[0], width) ||
        !IniFile::parseInteger(wh[1], height) || !inRange(width) || !inRange(height)) {
        return settingsRefusal(
            QStringLiteral("The output size \"%1\" cannot be used. Please choose another one "
                           "in the output settings.")
                .arg(size),
            QStringLiteral("The output size \"%1\" of the profile \"%2\" (section "
                           "[%3]) cannot be used: width and height must be whole "
                           "numbers from 16 to 8192.")
                .arg(size, path, ProfileSection::VideoSize));
    }
    return {};
}

// A Copy profile's job as the rows' plan foresees it: refused when the profile's container cannot
// hold the codec everything would be copied in, or when a row would have to be converted into a
// codec there is no encoder for; either would fail only after converting the other rows.
Result<void, StartRefusal> checkCopy(const JoinRequest& request, const CopyPlan& plan) {
    const QString name = QFileInfo(request.profilePath).completeBaseName();
    const QString type = request.outputExt.mid(1).toUpper();
    if (!plan.unheldCodecs().isEmpty()) {
        const QString codecs = plan.unheldCodecs().join(QStringLiteral(" and "));
        return settingsRefusal(
            QStringLiteral("The profile \"%1\" copies into %2 files, which cannot hold %3. Please "
                           "choose a profile whose file type holds %3, or one that converts.")
                .arg(name, type, codecs),
            QStringLiteral("The profile \"%1\" copies into %2 files, which cannot hold %3, the "
                           "codec of the videos to copy.")
                .arg(request.profilePath, type, codecs));
    }
    if (const std::optional<int> row = plan.rowThatCannotConvert()) {
        const QString why = plan.statusText(*row).section(QStringLiteral(": "), 1);
        const QString& path = request.rows.at(*row).path;
        StartRefusal r;
        r.caption = QStringLiteral("Output Settings");
        r.focus = Focus::TaskList;
        r.text = QStringLiteral(
                     "The video \"%1\" differs from the others and cannot be converted to "
                     "match them: %2. Please remove it, or choose a profile that converts.")
                     .arg(path, why);
        r.terminalText = QStringLiteral(
                             "The video \"%1\" differs from the others and cannot be converted "
                             "to match them for the profile \"%2\": %3.")
                             .arg(path, request.profilePath, why);
        return r;
    }
    return {};
}

// The temp folder the job will use, or why there is none.
Result<QString, StartRefusal> tempFolderFor(const JoinRequest& request) {
    // An empty temp folder setting means the application folder's temp folder, as in the job.
    const QString configured =
        request.tempDir.isEmpty() ? QString() : WithTrailingBackslash(request.tempDir);
    if (!configured.isEmpty() && tempFolderUsable(configured)) return configured;
    const QString fallback = request.appDir + QStringLiteral("temp/");
    if (!(request.tempDirExplicit && !configured.isEmpty()) && tempFolderUsable(fallback))
        return fallback;
    const QString shown = request.tempDirExplicit && !configured.isEmpty() ? configured : fallback;
    StartRefusal r;
    r.caption = QStringLiteral("Temp Folder");
    r.text = JoinJob::noTempFolderMessage(shown);
    r.terminalText =
        tempNameIsNotAFolder(shown)
            ? QStringLiteral("The temp folder \"%1\" is a file, not a folder.").arg(shown)
            : QStringLiteral("The temp folder \"%1\" cannot be created or written to.").arg(shown);
    return r;
}

}  // namespace

namespace StartChecks {

QString withOutputExt(const QString& path, const QString& outputExt) {
    if (asciiLower(extractFileExt(path)) == asciiLower(outputExt)) return path;
    return path + outputExt;
}

QString withProfileExt(const QString& path, const QString& outputExt,
                       const QStringList& profileExts) {
    const QString ext = asciiLower(extractFileExt(path));
    if (ext.isEmpty() || ext == asciiLower(outputExt) ||
        extractFileName(path) == extractFileExt(path))
        return path;
    for (const QString& known : profileExts) {
        if (asciiLower(known) == ext) return path.chopped(ext.size()) + outputExt;
    }
    return path;
}

QString proposedOutputName(const QString& firstVideo, const QString& outputExt) {
    return extractFilePath(firstVideo) + RemoveExt(extractFileName(firstVideo)) +
           QStringLiteral(" joined") + outputExt;
}

StartRefusal existingOutputQuestion() {
    StartRefusal q;
    q.caption = QStringLiteral("File Exists");
    q.text = QStringLiteral(
        "The output file is existent. Do you want to continue and overwrite it? \n\rClick \"No\" "
        "to specify another output filename.");
    q.focus = Focus::OutputFile;
    return q;
}

}  // namespace StartChecks

JoinDecision decideJoin(const JoinRequest& request) {
    if (request.rows.size() < request.minimumRows) {
        StartRefusal r;
        r.caption = QStringLiteral("Add More Videos");
        r.text = QStringLiteral("Please add at least 2 videos to the task for joining.");
        r.terminalText = QStringLiteral("At least 2 videos are needed for joining.");
        r.focus = Focus::TaskList;
        return refused(r);
    }

    const QString& text = request.outputText;
    const QString folder = extractFilePath(text);
    if (folder.isEmpty() || !QFileInfo(folder).isDir()) {
        StartRefusal r;
        r.caption = QStringLiteral("Output path does not exist");
        r.text = QStringLiteral("The output path does not exist. Please specify another one.");
        r.terminalText =
            folder.isEmpty()
                ? QStringLiteral("The output file \"%1\" names no folder.").arg(text)
                : QStringLiteral("The output folder \"%1\" does not exist.").arg(folder);
        return refused(r);
    }
    if (extractFileName(text).isEmpty()) {
        StartRefusal r;
        r.caption = QStringLiteral("Icorrect Filename");
        r.text = QStringLiteral("Please specify the output file.");
        r.terminalText =
            QStringLiteral("The output \"%1\" is a folder, not a file name.").arg(text);
        return refused(r);
    }

    // Read once for every rule below that looks into the profile.
    const ProfileFile profile(request.profilePath);
    if (!ProfileFile::isUsableType(request.outputExt.mid(1))) {
        if (auto r = checkProfileValues(request, profile); !r) return refused(r.failure());
    }
    const QString output = StartChecks::withOutputExt(text, request.outputExt);

    for (const JobRow& row : request.rows) {
        if (isSameFile(row.path, output)) {
            StartRefusal r;
            r.caption = QStringLiteral("Icorrect Filename");
            r.text = QStringLiteral(
                "The output file is one of the input videos. Please specify another one.");
            r.terminalText = QStringLiteral("The output file \"%1\" is the input video \"%2\".")
                                 .arg(output, row.path);
            return refused(r, output);
        }
    }
    if (!canWriteIn(folder)) {
        StartRefusal r;
        r.caption = QStringLiteral("Output path does not exist");
        r.text = QStringLiteral(
                     "The output folder \"%1\" cannot be written to. Please specify "
                     "another one.")
                     .arg(folder);
        r.terminalText =
            QStringLiteral("The output folder \"%1\" cannot be written to.").arg(folder);
        return refused(r, output);
    }
    if (auto r = checkProfileValues(request, profile); !r) return refused(r.failure(), output);
    // A Copy job's plan is decided here, once, or taken from the caller who has it: its checks
    // and the space it needs depend on it, and the job carries out this very plan (the one --plan
    // prints).
    std::optional<CopyPlan> plan;
    if (CopyPlan::profileKind(profile, request.choices) == CopyPlan::ProfileKind::Copy) {
        plan = request.copyPlan && request.copyPlan->rowCount() == request.rows.size()
                   ? *request.copyPlan
                   : CopyPlan::forRows(request.rows, request.outputExt);
        if (auto r = checkCopy(request, *plan); !r) return refused(r.failure(), output);
    }
    const auto temp = tempFolderFor(request);
    if (!temp) return refused(temp.failure(), output);

    // The intermediates of all rows and the joined file must fit; a job that cannot would fail
    // only after converting everything.
    QList<SpaceRow> spaceRows;
    for (int i = 0; i < request.rows.size(); ++i) {
        const JobRow& row = request.rows.at(i);
        SpaceRow spaceRow{row.lengthSec, QSize()};
        if (plan && plan->copiesRow(i))
            spaceRow.copiedBytes = inputBytes(row.path);
        else if (plan)
            spaceRow.frameSize = QSize(plan->targetWidth(), plan->targetHeight());
        spaceRows << spaceRow;
    }
    SpaceNeed need = plan ? estimateCopySpace(spaceRows)
                          : estimateSpace(spaceRows, spaceProfileOf(profile, request.choices));
    // A row of unknown length is no reason to ask every time; only missing space is.
    need.lengthsKnown = true;
    // A missing temp folder is made inside its parent: that is where the space is.
    QString tempFolder = *temp;
    if (!QFileInfo(tempFolder).isDir())
        tempFolder = QFileInfo(QDir::cleanPath(tempFolder)).absolutePath();
    const SpaceCheck space = checkSpace(need, tempFolder, folder);
    std::optional<StartRefusal> spaceWarning;
    if (space.verdict != SpaceCheck::Verdict::Ok) {
        StartRefusal r;
        r.caption = QStringLiteral("Disk Space");
        r.text = space.message;
        if (space.verdict == SpaceCheck::Verdict::Refuse) return refused(r, output);
        r.text += QStringLiteral(" Do you want to start the job anyway?");
        r.terminalText = QStringLiteral("Warning: ") + space.message;
        spaceWarning = r;
    }

    JoinDecision d;
    d.outputPath = output;
    d.spaceWarning = spaceWarning;
    JoinJobSettings& s = d.settings;
    s.rows = request.rows;
    s.tempDir = request.tempDir;
    s.appDir = request.appDir;
    s.outputPath = output;
    s.renameExisting = request.overwriteMode == OverwriteMode::Rename;
    // The job replaces only a file that is there now, and only as this mode allows.
    s.outputExistedAtStart = nameTaken(output);
    s.outputExt = request.outputExt;
    s.profilePath = request.profilePath;
    s.choices = request.choices;
    s.encoderPath = request.encoderPath;
    s.programName = request.programName;
    s.copyPlan = plan;

    if (nameTaken(output) && request.overwriteMode == OverwriteMode::Ask) {
        d.kind = JoinDecision::Kind::AskOverwrite;
        d.message = StartChecks::existingOutputQuestion();
        d.message.terminalText =
            QStringLiteral(
                "The output file \"%1\" exists. Use --overwrite overwrite to replace "
                "it, or --overwrite rename to write to a free name beside it.")
                .arg(output);
        return d;
    }
    d.kind = JoinDecision::Kind::Ready;
    return d;
}
