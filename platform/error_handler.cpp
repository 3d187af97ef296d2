/*
 * Shows unexpected errors as critical message boxes, or holds them in a process-wide list while
 * start-up runs. runGuarded and the application's notify override route escaping exceptions here.
 * Held texts are shown later from the event loop by showHeldErrors.
 */
#include "platform/error_handler.h"

#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <exception>
#include <utility>

#include "platform/app_error.h"
#include "platform/message_box.h"

namespace {
struct HeldErrors {
    bool holding = false;
    QStringList texts;
};
HeldErrors& held() {
    static HeldErrors h;
    return h;
}

QPointer<QWidget>& errorOwner() {
    static QPointer<QWidget> owner;
    return owner;
}

void showError(QWidget* owner, const QString& text) {
    showMessage(owner, QMessageBox::Critical, QCoreApplication::applicationName(), text,
                QMessageBox::Ok);
}

QString messageOf(const std::exception& e) {
    // An AppError carries its QString text. Other exceptions are read from what() as UTF-8.
    if (const auto* app = dynamic_cast<const AppError*>(&e)) return app->message();
    return QString::fromUtf8(e.what());
}
}  // namespace

void showUnexpectedError(const QString& text) {
    QString shown = text;
    // The full stop is added before holding, so held and shown texts look the same.
    if (!shown.endsWith(QLatin1Char('.'))) shown += QLatin1Char('.');
    if (held().holding) {
        held().texts << shown;
        return;
    }
    QWidget* owner = QApplication::activeWindow();
    // The active window owns the box first. The registered main window owns it only while visible,
    // and otherwise the box has no owner.
    if (!owner && errorOwner() && errorOwner()->isVisible()) owner = errorOwner();
    showError(owner, shown);
}

void setErrorOwner(QWidget* owner) { errorOwner() = owner; }

void holdUnexpectedErrors() { held().holding = true; }

void showHeldErrors(QWidget* owner) {
    // The list is emptied and holding ended before the boxes are queued, so an error raised
    // meanwhile is shown at once.
    const QStringList texts = std::exchange(held().texts, {});
    held().holding = false;
    if (texts.isEmpty()) return;
    // From the event loop, once the owner has finished showing.
    QTimer::singleShot(0, owner, [owner, texts] {
        for (const QString& text : texts) showError(owner, text);
    });
}

void discardHeldErrors() { held() = {}; }

bool runGuarded(const std::function<void()>& step) {
    try {
        step();
        return true;
    } catch (const std::exception& e) {
        showUnexpectedError(messageOf(e));
    } catch (...) {
        showUnexpectedError(QStringLiteral("Unknown error"));
    }
    return false;
}

OrvaneApplication::OrvaneApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool OrvaneApplication::notify(QObject* receiver, QEvent* event) {
    bool handled = false;
    // An exception from an event handler is shown, and the event then counts as not handled.
    runGuarded([&] { handled = QApplication::notify(receiver, event); });
    return handled;
}
