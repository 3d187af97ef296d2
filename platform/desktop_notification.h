#pragma once

#include <QString>

// A desktop notification (the org.freedesktop.Notifications service over the session bus).
// Without a session bus or without the service nothing is shown and nothing is reported.
class NotificationSeam {
public:
    virtual ~NotificationSeam() = default;
    virtual void notify(const QString& summary, const QString& body) = 0;
};

void notifyDesktop(const QString& summary, const QString& body);

// Installs a replacement (tests); nullptr puts the real one back. Returns the previous one.
NotificationSeam* installNotificationSeam(NotificationSeam* seam);
