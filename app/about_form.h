#pragma once

#include <QDialog>
#include <QList>

class QLabel;
class QPushButton;
class QWidget;

// The About window: product texts, version and the maker's links.
class TAboutForm : public QDialog {
    Q_OBJECT
public:
    // `mainWindow` is disabled while this window shows.
    TAboutForm(QWidget* mainWindow, const QString& versionText);

    QLabel *labProgramName, *labVersion, *labCopyright, *labRightsReserved, *labVisitWebsite,
        *labWebsite, *labMore;
    QPushButton *btnTech, *btnSales, *btnOK;
    QList<QObject*> productLinks;

public slots:
    void labWebsiteClick();
    void btnTechClick();
    void btnSalesClick();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* mainWindow_;
};
