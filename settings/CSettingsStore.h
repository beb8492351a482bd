#pragma once

#include <QString>

/// Integers and texts of the user-interface state (window placement, last folders), with
/// caller-supplied defaults, under the key path Software\<company>\<product>\<section>.
///
/// Two stores take part: the user's (read and written), $XDG_CONFIG_HOME/<company>/<product>.ini
/// (~/.config when XDG_CONFIG_HOME is unset), and a read-only system-wide one,
/// <system directory>/<company>/<product>.ini with /etc/xdg as the system directory. Reads fall
/// back to the system store when the user's store lacks the section's key (ReadInt) or the
/// value (ReadString). Integers are stored as decimal text and read back as atoi reads them.
///
/// Every call opens the file, reads or writes one value and closes it again; nothing is cached,
/// so other processes see a write at once. Writes are atomic (a temporary file renamed over
/// the old one) and serialised between processes by a lock file.
class CSettingsStore {
public:
    /// Values longer than this many characters read as missing.
    static constexpr int kMaxValueLength = 255;

    CSettingsStore(const QString& company, const QString& product);

    /// The stored value parsed as a decimal integer, or `defaultValue` when it is missing. The
    /// system store is consulted only when the user's store has no key for the section.
    int ReadInt(const QString& section, const QString& name, int defaultValue) const;
    /// The stored text, or `defaultValue` when it is missing. The system store is consulted
    /// when the user's store has no key for the section or no such value in it.
    QString ReadString(const QString& section, const QString& name,
                       const QString& defaultValue) const;
    /// Writes the integer as decimal text ("%d"). True when it was written.
    bool WriteInt(const QString& section, const QString& name, int value) const;
    /// Writes the text. True when it was written; a failed write leaves the old value.
    bool WriteString(const QString& section, const QString& name, const QString& text) const;

    // --- where things are
    /// Software\<company>\<product>\<section> (without a trailing backslash for no section).
    QString KeyPath(const QString& section) const;
    QString UserStorePath() const;
    QString SystemStorePath() const;
    /// The directory under which the system-wide stores lie (default /etc/xdg).
    static QString SystemConfigDirectory();
    /// Moves the system-wide stores (for tests); an empty path restores /etc/xdg.
    static void SetSystemConfigDirectory(const QString& directory);

    /// Reads decimal text as the C function atoi does: leading blanks, an optional sign, the
    /// leading digits; 0 when there are none. Values beyond the int range are limited to it.
    static int ParseInt(const QString& text);

private:
    QString m_company;
    QString m_product;
};
