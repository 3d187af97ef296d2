#pragma once

#include <QString>

// The product's fixed texts.
namespace ProgramInfo {
inline constexpr char ProgramName[] = "Orvane Video Joiner";
inline constexpr char CompanyName[] = "Orvane Media Software, Ltd.";
inline constexpr char WebSite[] = "https://www.example.com/";
inline constexpr char TechSupportMail[] = "support@example.com";
inline constexpr char SalesSupportMail[] = "sales@example.com";
inline constexpr char ReleaseYear[] = "2009";
inline constexpr char HelpFileName[] = "VuvazIdaded.chm";
inline constexpr char DefaultVersion[] = "1.5";
}  // namespace ProgramInfo

// What the product texts give the main window at its creation, for the application folder and
// the version text read from Preferences.ini.
struct ProgramTexts {
    QString helpFile;     // AppDir + HelpFileName
    QString title;        // the application title
    QString caption;      // the main window's caption: name, " V", version
    QString bannerLabel;  // labProgramName
};
ProgramTexts programInfoFor(const QString& appDir, const QString& versionText);
