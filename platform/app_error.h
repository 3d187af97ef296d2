#pragma once

#include <QString>
#include <stdexcept>

// An unexpected error: it is not handled where it arises but shown by the general error handler.
class AppError : public std::runtime_error {
public:
    explicit AppError(const QString& message)
        : std::runtime_error(message.toStdString()), message_(message) {}
    const QString& message() const { return message_; }

private:
    QString message_;
};
