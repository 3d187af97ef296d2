/*
 * Builds a fixed-size About dialog by placing every widget at absolute coordinates. A picture and
 * a banner pixmap fill the top 167 pixels, text labels sit over the banner, product links are
 * below it, and three buttons run along the bottom. Each label that acts as a link gets this
 * dialog as its event filter, and eventFilter turns a left-button release on it into opening an
 * address through the shell helpers. The two support buttons open mail addresses the same way, and
 * OK only hides the dialog. Showing the dialog disables the main window given to the constructor
 * and centres the dialog over it; hiding enables it again.
 */
#include "app/about_form.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QVBoxLayout>
#include <iterator>

#include "app/program_info.h"
#include "platform/shell.h"

namespace {
// Makes a label parented to `parent`, so Qt deletes it with the dialog. The font size is in
// pixels, matching the pixel geometry the caller gives. The translucent background lets the banner
// pixmap underneath show through, and the accessible name repeats the visible text.
QLabel* bannerLabel(QWidget* parent, const QString& text, int pixels, bool bold, QColor colour) {
    auto* l = new QLabel(text, parent);
    QFont f = l->font();
    f.setPixelSize(pixels);
    f.setBold(bold);
    l->setFont(f);
    QPalette p = l->palette();
    p.setColor(QPalette::WindowText, colour);
    l->setPalette(p);
    l->setAttribute(Qt::WA_TranslucentBackground);
    l->setAccessibleName(text);
    return l;
}

// Styles a label as a link: underlined, blue, with a pointing-hand cursor. A click does nothing by
// itself; the caller must install the dialog as the label's event filter so that eventFilter can
// handle it.
QLabel* link(QWidget* parent, const QString& text) {
    auto* l = new QLabel(text, parent);
    QFont f = l->font();
    f.setUnderline(true);
    l->setFont(f);
    QPalette p = l->palette();
    p.setColor(QPalette::WindowText, QColor(0, 0, 255));
    l->setPalette(p);
    l->setCursor(Qt::PointingHandCursor);
    l->setAccessibleName(text);
    l->setAttribute(Qt::WA_TranslucentBackground);
    return l;
}
}  // namespace

// The main window is kept only for showEvent and hideEvent, so it must stay valid for as long as
// this dialog can be shown or hidden.
TAboutForm::TAboutForm(QWidget* mainWindow, const QString& versionText) : mainWindow_(mainWindow) {
    setObjectName(QStringLiteral("AboutForm"));
    setWindowTitle(QStringLiteral("About"));
    setFont(mainWindow->font());
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint);
    // The coordinates below assume this size: 117 + 386 = 503 pixels across the top, and the
    // buttons at y 250 with height 26 end at 276, inside the 290.
    setFixedSize(503, 290);

    // Upper part: picture at the left, stretched banner with the texts over the rest.
    auto* picture = new QLabel(this);
    // The icon is rendered at exactly its label's size, and scaled contents keep the pixmap
    // filling the label if the geometry changes.
    picture->setPixmap(QIcon(QStringLiteral(":/icons/about_picture.svg")).pixmap(QSize(117, 167)));
    picture->setGeometry(0, 0, 117, 167);
    picture->setScaledContents(true);
    auto* banner = new QLabel(this);
    banner->setPixmap(QIcon(QStringLiteral(":/icons/banner.svg")).pixmap(QSize(386, 167)));
    banner->setScaledContents(true);
    banner->setGeometry(117, 0, 386, 167);

    const QString name = QString::fromUtf8(ProgramInfo::ProgramName);
    const QColor dark(40, 40, 40);
    // The texts start at x 132, 15 pixels into the banner that begins at 117, and each is 360
    // wide, ending at 492 inside the 503-pixel dialog.
    labProgramName = bannerLabel(this, name, 20, true, QColor(19, 157, 217));
    labProgramName->setObjectName(QStringLiteral("labProgramName"));
    labProgramName->setGeometry(132, 16, 360, 28);
    labVersion = bannerLabel(this, QStringLiteral("Version ") + versionText, 12, true, dark);
    labVersion->setObjectName(QStringLiteral("labVersion"));
    labVersion->setGeometry(132, 48, 360, 18);
    labCopyright = bannerLabel(this,
                               QStringLiteral("Copyright \u00A9 ") +
                                   QString::fromLatin1(ProgramInfo::ReleaseYear) +
                                   QLatin1Char(' ') + QString::fromUtf8(ProgramInfo::CompanyName),
                               11, false, dark);
    labCopyright->setObjectName(QStringLiteral("labCopyright"));
    labCopyright->setGeometry(132, 74, 360, 16);
    labRightsReserved = bannerLabel(this, QStringLiteral("All rights reserved."), 11, false, dark);
    labRightsReserved->setObjectName(QStringLiteral("labRightsReserved"));
    labRightsReserved->setGeometry(132, 92, 360, 16);
    labVisitWebsite = bannerLabel(this, QStringLiteral("Visit our website"), 11, false, dark);
    labVisitWebsite->setObjectName(QStringLiteral("labVisitWebsite"));
    labVisitWebsite->setGeometry(132, 118, 360, 16);
    // The label shows the address itself, and labWebsiteClick opens whatever text the label holds.
    labWebsite = link(this, QString::fromLatin1(ProgramInfo::WebSite));
    labWebsite->setObjectName(QStringLiteral("labWebsite"));
    labWebsite->setGeometry(132, 136, 360, 16);
    labWebsite->installEventFilter(this);

    // Lower part: other products and the buttons.
    auto* heading =
        bannerLabel(this, QStringLiteral("More video converting softwares"), 11, true, dark);
    heading->setGeometry(14, 178, 220, 16);
    labMore = link(this, QStringLiteral("(More)"));
    labMore->setObjectName(QStringLiteral("labMore"));
    labMore->setGeometry(238, 178, 60, 16);
    labMore->installEventFilter(this);

    // The maker's other products, two to a line, each a link to its own page.
    struct Product {
        const char* name;
        const char* page;
    };
    // Each page path is appended directly to the website address, with no separator added.
    static constexpr Product products[] = {
        {"Orvane Video Converter", "video-converter/"},
        {"Orvane Video Splitter", "video-splitter/"},
        {"Orvane DVD Creator", "dvd-creator/"},
        {"Orvane Audio Extractor", "audio-extractor/"},
    };
    for (int i = 0; i < static_cast<int>(std::size(products)); ++i) {
        const QString address =
            QString::fromLatin1(ProgramInfo::WebSite) + QString::fromLatin1(products[i].page);
        QLabel* l = link(this, QString::fromLatin1(products[i].name));
        // The address is kept as a dynamic property, so eventFilter can read it back from the
        // watched object itself.
        l->setProperty("address", address);
        l->setToolTip(address);
        // Two columns 240 apart and rows 20 apart: i = 0 to 3 gives (24,202), (264,202), (24,222)
        // and (264,222).
        l->setGeometry(24 + (i % 2) * 240, 202 + (i / 2) * 20, 220, 16);
        l->installEventFilter(this);
        // eventFilter checks this list to tell a product link from the other watched labels.
        productLinks << l;
    }

    // The text is copied into `spoken` because remove changes the string in place; "&OK" is read
    // as "OK". With autoDefault off, Enter does not press whichever button has focus.
    auto button = [this](const char* objectName, const QString& text, int x) {
        auto* b = new QPushButton(text, this);
        b->setObjectName(QString::fromLatin1(objectName));
        QString spoken = text;
        b->setAccessibleName(spoken.remove(QLatin1Char('&')));
        b->setAutoDefault(false);
        b->setGeometry(x, 250, 100, 26);
        return b;
    };
    btnTech = button("btnTech", QStringLiteral("Tech Support"), 14);
    btnSales = button("btnSales", QStringLiteral("Sales Support"), 122);
    btnOK = button("btnOK", QStringLiteral("&OK"), 389);
    connect(btnTech, &QPushButton::clicked, this, &TAboutForm::btnTechClick);
    connect(btnSales, &QPushButton::clicked, this, &TAboutForm::btnSalesClick);
    // OK only hides the dialog; hideEvent then enables the main window again.
    connect(btnOK, &QPushButton::clicked, this, &QDialog::hide);
}

void TAboutForm::labWebsiteClick() {
    shellOpenAddress(this, labWebsite->text(), QStringLiteral("The website"));
}

// Builds a mailto: URL from the support address and passes a description of what is being opened.
void TAboutForm::btnTechClick() {
    shellOpen(this,
              QUrl(QStringLiteral("mailto:") + QString::fromLatin1(ProgramInfo::TechSupportMail)),
              QStringLiteral("A mail to tech support"));
}

void TAboutForm::btnSalesClick() {
    shellOpen(this,
              QUrl(QStringLiteral("mailto:") + QString::fromLatin1(ProgramInfo::SalesSupportMail)),
              QStringLiteral("A mail to sales support"));
}

// The base handler runs first. Then the main window is disabled and the dialog is centred on it:
// for a main window centred at (800,450), rect().center() of 503×290 is (251,144), which puts this
// dialog's top-left at (549,306).
void TAboutForm::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    mainWindow_->setEnabled(false);
    move(mainWindow_->geometry().center() - rect().center());
}

// Enabling the main window here, rather than in the OK handler, also covers closing the dialog
// from its title bar.
void TAboutForm::hideEvent(QHideEvent* event) {
    QDialog::hideEvent(event);
    mainWindow_->setEnabled(true);
}

// The tests are separate ifs, but each watched label matches at most one of them. The event is
// then passed to QDialog::eventFilter, and its result is returned.
bool TAboutForm::eventFilter(QObject* watched, QEvent* event) {
    // Links follow the left button only, as links do everywhere else.
    if (event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        if (watched == labWebsite) labWebsiteClick();
        // (More) opens the site's main address, not a product page.
        if (watched == labMore)
            shellOpenAddress(this, QString::fromLatin1(ProgramInfo::WebSite),
                             QStringLiteral("The website"));
        // contains compares pointers, so only labels created in the product loop match here.
        if (productLinks.contains(watched))
            shellOpenAddress(this, watched->property("address").toString(),
                             QStringLiteral("The product's page"));
    }
    return QDialog::eventFilter(watched, event);
}
