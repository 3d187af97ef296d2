#pragma once

#include <QList>
#include <QString>
#include <optional>

#include "engine/join_job.h"
#include "engine/overwrite_mode.h"
#include "engine/result.h"
#include "profiles/output_choices.h"

// Everything Start reads, as values: the window and the headless join command fill it in and ask
// `decideJoin` what to do, so both apply the same rules in the same order.
struct JoinRequest {
    QList<JobRow> rows;
    QString outputText;  // the output-file box, or --output
    QString profilePath;
    QString outputExt;  // "." + the profile's output type
    OutputChoices choices;
    OverwriteMode overwriteMode = OverwriteMode::Ask;
    QString tempDir;  // the temp folder as typed; may be empty
    // Named on the command line: it must be usable; the application folder's temp folder does not
    // stand in for it.
    bool tempDirExplicit = false;
    QString appDir;  // ends in "/"
    QString encoderPath;
    QString programName;
    // A camera take is joined into a file of its own even when it is one file.
    int minimumRows = 2;
    // The Copy plan the caller has already worked out for exactly these rows and `outputExt` (the
    // window's, shown on its rows); without one, `decideJoin` works it out itself.
    std::optional<CopyPlan> copyPlan;
};

// Why Start does not go on (or the question it asks): a caption and one sentence for the window's
// message box, the control that takes the focus, and the same for a terminal without the window's
// words ("the output settings", "Please specify ...").
struct StartRefusal : Failure {
    enum class Focus { TaskList, OutputFile };
    Focus focus = Focus::OutputFile;
    QString terminalText;  // empty: `text` reads well on a terminal too
    QString forTerminal() const { return terminalText.isEmpty() ? text : terminalText; }
};

// What Start does: refuse, ask before overwriting, or run the job.
struct JoinDecision {
    enum class Kind { Refused, AskOverwrite, Ready };
    Kind kind = Kind::Refused;
    StartRefusal message;  // the refusal, or the question
    // The output path once the profile's extension is settled; the window puts it into its box
    // even when a later check refuses. Empty when a check before that step refused.
    QString outputPath;
    JoinJobSettings settings;  // for Ready, and for AskOverwrite answered Yes
    // Set when the free space may not hold the job (the estimate is a range): the window asks
    // before going on, the headless command warns.
    std::optional<StartRefusal> spaceWarning;
};

// Start's checks, in their order: at least two rows; the output's folder exists; it has a file
// name; the profile's extension is appended; the output is not one of the inputs; its folder can
// be written; the profile's values are ones the encoder takes; a Copy profile's container holds
// the codecs to copy and every odd row can be converted; a temp folder can be made; the
// disks hold the job; and, when the output exists and the mode is Ask, the question. Everything
// that can be known before the first conversion is decided here.
JoinDecision decideJoin(const JoinRequest& request);

namespace StartChecks {

// The output path with `outputExt` appended when its extension differs (letter case ignored);
// the old extension stays in the name.
QString withOutputExt(const QString& path, const QString& outputExt);

// The question asked when the output exists and the user wants to be asked.
StartRefusal existingOutputQuestion();

// The output path for a newly chosen profile: a name that ends in another profile's extension
// (one of `profileExts`, letter case ignored) takes `outputExt` in its place; any other name is
// left for Start's own rule.
QString withProfileExt(const QString& path, const QString& outputExt,
                       const QStringList& profileExts);

// The name proposed for an empty output box once videos are listed: beside the first video,
// named after it.
QString proposedOutputName(const QString& firstVideo, const QString& outputExt);

}  // namespace StartChecks
