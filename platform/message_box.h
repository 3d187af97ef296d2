#pragma once

#include <QMessageBox>
#include <QString>
#include <memory>

// Every message box of the application goes through this seam, so tests can answer and observe
// them without a real modal box.
class MessageBoxSeam {
public:
    virtual ~MessageBoxSeam() = default;
    virtual QMessageBox::StandardButton show(QWidget* owner, QMessageBox::Icon icon,
                                             const QString& caption, const QString& text,
                                             QMessageBox::StandardButtons buttons) = 0;
};

// Shows a box with the given owner, icon, caption, text and buttons; returns the button pressed.
QMessageBox::StandardButton showMessage(QWidget* owner, QMessageBox::Icon icon,
                                        const QString& caption, const QString& text,
                                        QMessageBox::StandardButtons buttons = QMessageBox::Ok);

// The real box, not yet shown: its text can be selected and copied (a path it names, say).
std::unique_ptr<QMessageBox> makeMessageBox(QWidget* owner, QMessageBox::Icon icon,
                                            const QString& caption, const QString& text,
                                            QMessageBox::StandardButtons buttons);

// Installs a replacement (tests); nullptr puts the real boxes back. Returns the previous one.
MessageBoxSeam* installMessageBoxSeam(MessageBoxSeam* seam);
