#include "profiles/output_settings.h"

TopSettingForm::TopSettingForm(QWidget* mainWindow) : mainWindow_(mainWindow) {
    setObjectName(QStringLiteral("opSettingForm"));
    setWindowTitle(QStringLiteral("Output Settings"));
}
void TopSettingForm::LoadProfile(const QString&) {}
OutputChoices TopSettingForm::choices() const { return {}; }
