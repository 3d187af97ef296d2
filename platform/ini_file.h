#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

// A whole INI file read and parsed once, for code that looks up many keys: each lookup then costs
// a hash look-up, not another read of the file. Same matching rules and value forms as IniFile.
class IniValues {
public:
    // A missing or unreadable file gives no values.
    static IniValues read(const QString& fileName);

    QString readString(const QString& section, const QString& key, const QString& fallback) const;
    int readInteger(const QString& section, const QString& key, int fallback) const;
    bool readBool(const QString& section, const QString& key, bool fallback) const;
    bool sectionExists(const QString& section) const;
    bool valueExists(const QString& section, const QString& key) const;

private:
    // Folded section name -> folded key -> value; only the first section of a name and the first
    // entry of a key count, as for the Windows profile functions.
    QHash<QString, QHash<QString, QString>> sections_;
};

// An INI file read and written key by key with the semantics of the Windows profile functions:
// section and key names match without regard to case, every call opens the file anew, a write
// changes only the named key and keeps every other line as it was, the first write creates the
// file, and a missing file, section or key yields the caller's fallback.
class IniFile {
public:
    explicit IniFile(QString fileName);

    const QString& fileName() const { return fileName_; }

    QString readString(const QString& section, const QString& key, const QString& fallback) const;
    // Decimal, or hexadecimal after "0x" or "$"; anything else gives the fallback.
    int readInteger(const QString& section, const QString& key, int fallback) const;
    // Read as a whole number: non-zero is true; a value that is not a number gives the fallback.
    bool readBool(const QString& section, const QString& key, bool fallback) const;
    bool sectionExists(const QString& section) const;
    bool valueExists(const QString& section, const QString& key) const;

    // Throws AppError "Unable to write to <path>" when the file cannot be written.
    void writeString(const QString& section, const QString& key, const QString& value);
    void writeInteger(const QString& section, const QString& key, int value);
    void writeBool(const QString& section, const QString& key, bool value);

    // The longest value a read returns, as the Windows profile functions do.
    static constexpr int MaxValueLength = 2047;

    // Parses an integer as readInteger does; false when the text is not one.
    static bool parseInteger(const QString& text, int& value);

private:
    QString fileName_;
};
