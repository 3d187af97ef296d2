#pragma once

#include <QString>

class TMainForm;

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

// The version text read from Preferences.ini at start-up ("1.5" without one).
QString VersionText();
void SetVersionText(const QString& version);

// Help-file path, application title, main window caption and banner label.
void ApplyProgramInfo(TMainForm& form);
