#include "platform/message_box.h"

namespace {

class QtMessageBoxSeam : public MessageBoxSeam {
public:
    QMessageBox::StandardButton show(QWidget* owner, QMessageBox::Icon icon, const QString& caption,
                                     const QString& text,
                                     QMessageBox::StandardButtons buttons) override {
        QMessageBox box(icon, caption, text, buttons, owner);
        return static_cast<QMessageBox::StandardButton>(box.exec());
    }
};

QtMessageBoxSeam realSeam;
MessageBoxSeam* current = &realSeam;

}  // namespace

QMessageBox::StandardButton ShowMessage(QWidget* owner, QMessageBox::Icon icon,
                                        const QString& caption, const QString& text,
                                        QMessageBox::StandardButtons buttons) {
    return current->show(owner, icon, caption, text, buttons);
}

MessageBoxSeam* installMessageBoxSeam(MessageBoxSeam* seam) {
    MessageBoxSeam* previous = current == &realSeam ? nullptr : current;
    current = seam ? seam : &realSeam;
    return previous;
}
