/*
 * Routes every message box through one replaceable seam. showMessage first picks a usable owner
 * with enabledOwner, then hands the box to the current seam. By default that seam builds the real
 * box with makeMessageBox and runs it modally. installMessageBoxSeam swaps the file-level current
 * pointer, which starts at the real seam.
 */
#include "platform/message_box.h"

#include <QApplication>
#include <QDialog>

namespace {

// A box owned by a disabled window opens disabled, and nobody can answer it: while a secondary
// window acting as modal has disabled the main one, that window owns the box instead.
QWidget* enabledOwner(QWidget* owner) {
    // No owner, or an enabled one, is used as it is; otherwise the first visible, enabled dialog
    // of another window takes over, in the order topLevelWidgets lists them.
    if (!owner || owner->isEnabled()) return owner;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w != owner->window() && w->isVisible() && w->isEnabled() && qobject_cast<QDialog*>(w))
            return w;
    // With no such dialog the disabled owner is kept.
    return owner;
}

class QtMessageBoxSeam : public MessageBoxSeam {
public:
    QMessageBox::StandardButton show(QWidget* owner, QMessageBox::Icon icon, const QString& caption,
                                     const QString& text,
                                     QMessageBox::StandardButtons buttons) override {
        // exec() returns the pressed standard button as an int; the unique_ptr deletes the box
        // when this call ends.
        return static_cast<QMessageBox::StandardButton>(
            makeMessageBox(owner, icon, caption, text, buttons)->exec());
    }
};

QtMessageBoxSeam realSeam;
MessageBoxSeam* current = &realSeam;

}  // namespace

std::unique_ptr<QMessageBox> makeMessageBox(QWidget* owner, QMessageBox::Icon icon,
                                            const QString& caption, const QString& text,
                                            QMessageBox::StandardButtons buttons) {
    auto box = std::make_unique<QMessageBox>(icon, caption, text, buttons, owner);
    box->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return box;
}

QMessageBox::StandardButton showMessage(QWidget* owner, QMessageBox::Icon icon,
                                        const QString& caption, const QString& text,
                                        QMessageBox::StandardButtons buttons) {
    return current->show(enabledOwner(owner), icon, caption, text, buttons);
}

MessageBoxSeam* installMessageBoxSeam(MessageBoxSeam* seam) {
    // The real seam is reported as nullptr, so passing the returned value back in restores
    // whatever was there before.
    MessageBoxSeam* previous = current == &realSeam ? nullptr : current;
    current = seam ? seam : &realSeam;
    return previous;
}
