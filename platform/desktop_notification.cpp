/*
 * Sends desktop notifications through a replaceable seam. The built-in seam sends an asynchronous
 * Notify call over the D-Bus session bus. installNotificationSeam swaps in another seam, which
 * notifyDesktop then calls.
 */
#include "platform/desktop_notification.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QStringList>
#include <QVariantMap>

namespace {

class DBusNotificationSeam : public NotificationSeam {
public:
    void notify(const QString& summary, const QString& body) override {
        QDBusConnection bus = QDBusConnection::sessionBus();
        if (!bus.isConnected()) return;
        QDBusMessage call = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.Notifications"),
            QStringLiteral("/org/freedesktop/Notifications"),
            QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
        QVariantMap hints;
        hints.insert(QStringLiteral("desktop-entry"), QStringLiteral("orvane-video-joiner"));
        // Notify arguments in order: application name, 0 to replace no earlier notification, icon
        // name, summary, body, no actions, hints, and -1 to let the server choose the timeout.
        call << QCoreApplication::applicationName() << 0u << QStringLiteral("video-x-generic")
             << summary << body << QStringList() << hints << -1;
        // Not waited for: a missing service only means an error reply that nobody reads.
        bus.send(call);
    }
};

DBusNotificationSeam realSeam;
NotificationSeam* current = &realSeam;

}  // namespace

void notifyDesktop(const QString& summary, const QString& body) { current->notify(summary, body); }

NotificationSeam* installNotificationSeam(NotificationSeam* seam) {
    // The built-in seam is reported as null, so handing the returned value back to
    // installNotificationSeam restores it.
    NotificationSeam* previous = current == &realSeam ? nullptr : current;
    current = seam ? seam : &realSeam;
    return previous;
}
