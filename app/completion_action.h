#pragma once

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
