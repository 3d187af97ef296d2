#pragma once

#include <QStringList>
#include <memory>

struct JobResult;
struct PreferenceValues;
class TMainForm;

// What the program does after a successful job, as the preferences say: turn the computer off,
// exit, or tell the user (and open the output folder).
class CompletionAction {
public:
    virtual ~CompletionAction() = default;
    virtual void run(TMainForm& window, const JobResult& result) = 0;

    static std::unique_ptr<CompletionAction> forPreferences(const PreferenceValues& prefs);
};

// Tells how a job that did not succeed ended: cancelled, failed, refused.
void reportUnsuccessfulJob(TMainForm& window, const JobResult& result);

// The end of one file per take: the files written and the takes not written with their reasons;
// the program ends or the computer turns off as the preferences say only when every take was
// written, and the output folder is opened when something was. `notes` (the takes' subtitle
// files) follow the lists.
void reportTakeJobs(TMainForm& window, const PreferenceValues& prefs, const QStringList& written,
                    const QStringList& refused, const QStringList& notes = {});
