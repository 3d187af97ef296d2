#include "platform/error_handler.h"

#include <exception>

#include "platform/app_error.h"
#include "platform/message_box.h"

namespace {
QString messageOf(const std::exception& e) {
    if (const auto* app = dynamic_cast<const AppError*>(&e)) return app->message();
    return QString::fromUtf8(e.what());
}
}  // namespace

void ShowUnexpectedError(const QString& text) {
    QString shown = text;
    if (!shown.endsWith(QLatin1Char('.'))) shown += QLatin1Char('.');
    ShowMessage(QApplication::activeWindow(), QMessageBox::Critical,
                QCoreApplication::applicationName(), shown, QMessageBox::Ok);
}

bool RunGuarded(const std::function<void()>& step) {
    try {
        step();
        return true;
    } catch (const std::exception& e) {
        ShowUnexpectedError(messageOf(e));
    } catch (...) {
        ShowUnexpectedError(QStringLiteral("Unknown error"));
    }
    return false;
}

OrvaneApplication::OrvaneApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool OrvaneApplication::notify(QObject* receiver, QEvent* event) {
    bool handled = false;
    RunGuarded([&] { handled = QApplication::notify(receiver, event); });
    return handled;
}
