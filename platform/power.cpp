/*
 * Sends a power-off request to systemd-logind over the system D-Bus through a replaceable seam.
 * requestPowerOff calls whichever seam is current, and installPowerSeam swaps it, with nullptr
 * restoring the logind one.
 */
#include "platform/power.h"

#include <QDBusConnection>
#include <QDBusMessage>

namespace {

// systemd-logind decides whether this user may power off; not interactive, so it never prompts.
class LogindPowerSeam : public PowerSeam {
public:
    void powerOff() override {
        QDBusMessage call = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
            QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("PowerOff"));
        // The single argument is logind's interactive flag.
        call << false;
        // NoBlock sends without waiting for a reply, so an error from logind is never seen here.
        QDBusConnection::systemBus().call(call, QDBus::NoBlock);
    }
};

LogindPowerSeam realSeam;
PowerSeam* current = &realSeam;

}  // namespace

void requestPowerOff() { current->powerOff(); }

PowerSeam* installPowerSeam(PowerSeam* seam) {
    PowerSeam* previous = current == &realSeam ? nullptr : current;
    current = seam ? seam : &realSeam;
    return previous;
}
