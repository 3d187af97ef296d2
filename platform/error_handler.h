#pragma once

#include <QApplication>
#include <QString>
#include <functional>

// Shows an unexpected error: caption the application title (the application name, which the main
// window sets at its creation), critical icon, a full stop added
// when the text lacks one. The program goes on.
void showUnexpectedError(const QString& text);

// The window that owns error boxes when no window is active (the main window); nullptr for none.
void setErrorOwner(QWidget* owner);

// From holdUnexpectedErrors on, unexpected errors wait; showHeldErrors ends the wait and shows
// them from the event loop, owned by `owner`; discardHeldErrors ends it without showing them.
// Start-up holds its errors until the main window is on the screen, so that they appear over it.
void holdUnexpectedErrors();
void showHeldErrors(QWidget* owner);
void discardHeldErrors();

// Runs one step, showing any exception it raises with showUnexpectedError; true when it did not
// raise. Used around the start-up steps so a failed step does not stop the ones after it.
bool runGuarded(const std::function<void()>& step);

// The application object: exceptions that escape an event handler reach the general error
// handler instead of ending the program.
class OrvaneApplication : public QApplication {
public:
    OrvaneApplication(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
};
