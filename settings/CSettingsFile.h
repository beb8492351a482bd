#pragma once

#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

/// The text of one settings store file, kept line by line so that a write changes only the
/// line of its value and leaves everything else (comments, unknown lines) as it was.
///
/// Sections are named by key paths with backslashes ("Software\Wendmark\Korvane\Position") and
/// hold "name=value" lines. Names and key paths compare without regard to case. A value is
/// written as it stands unless it has surrounding blanks, control characters or a leading
/// quote; then it is quoted, with \\ \" \n \r \t \0 and \xHH escapes. A name is quoted the
/// same way when it could not be read back otherwise (for example when it contains "=").
class CSettingsFile {
public:
    /// Reads file text; lines that are neither sections nor values are kept and ignored.
    static CSettingsFile Parse(const QString& text);
    /// The file text.
    QString ToText() const;

    /// Normal form of a key path: single backslashes, none at either end.
    static QString NormalKeyPath(const QString& keyPath);
    /// True when `keyPath` and `name` can be stored: no control characters, and no "]" in the
    /// key path.
    static bool IsStorable(const QString& keyPath, const QString& name);

    /// True when the key exists: its own section, or a section below it.
    bool HasKey(const QString& keyPath) const;
    /// The value `name` of the key, if stored.
    std::optional<QString> Value(const QString& keyPath, const QString& name) const;
    /// Stores the value, replacing the line of an existing one, else adding it to the key's
    /// section, else adding the section at the end.
    void SetValue(const QString& keyPath, const QString& name, const QString& value);

private:
    struct Line {
        enum class Kind { Other, Section, Value };
        Kind kind = Kind::Other;
        QString text; // as read or written
        QString key;  // Section: the normal key path
        QString name; // Value: the name
        QString value;
    };

    static Line ParseLine(const QString& text);
    static Line MakeValueLine(const QString& name, const QString& value);
    /// Index of the first section line of `keyPath`, or -1.
    int FindSection(const QString& keyPath) const;

    std::vector<Line> m_lines;
};
