#pragma once

#include <QApplication>
#include <QString>
#include <functional>

// Shows an unexpected error: caption the application title (the application name, which the main
// window sets at its creation), critical icon, a full stop added
// when the text lacks one. The program goes on.
void ShowUnexpectedError(const QString& text);

// Runs one step, showing any exception it raises with ShowUnexpectedError; true when it did not
// raise. Used around the start-up steps so a failed step does not stop the ones after it.
bool RunGuarded(const std::function<void()>& step);

// The application object: exceptions that escape an event handler reach the general error
// handler instead of ending the program.
class OrvaneApplication : public QApplication {
public:
    OrvaneApplication(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
};
