/*
 * Reads and writes single values in two ini files, leaving the text format to CSettingsFile. Reads
 * try the user's file first and then the system one, and differ in when they move on. A write
 * holds a lock file while it loads the user's file, changes one value and commits the result.
 * Integers travel as text through the same write path and come back through ParseInt. The system
 * directory is one setting shared by all stores in the process.
 */
#include "CSettingsStore.h"

#include "CSettingsFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QSaveFile>
#include <algorithm>
#include <climits>
#include <optional>

namespace {

constexpr auto kDefaultSystemDirectory = "/etc/xdg";
constexpr int kLockTimeoutMs = 5000;

QString g_systemDirectory;

/// What a store file holds, or nothing when it does not exist or cannot be read.
std::optional<CSettingsFile> Load(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    const QByteArray bytes = file.readAll();
    // readAll() hands back whatever it got, even after an error. A partly read store must not pass
    // for a whole one, since WriteString would save it back without the rest.
    if (file.error() != QFileDevice::NoError) {
        return std::nullopt;
    }
    return CSettingsFile::Parse(QString::fromUtf8(bytes));
}

/// A stored text as a reader sees it: up to an embedded zero, and missing when too long.
std::optional<QString> Usable(std::optional<QString> value) {
    if (!value) {
        return std::nullopt;
    }
    // The cut comes before the length test: 300 characters with a zero at index 10 read as a text
    // of 10, not as missing.
    const qsizetype zero = value->indexOf(QChar(u'\0'));
    if (zero >= 0) {
        value->truncate(zero);
    }
    if (value->size() > CSettingsStore::kMaxValueLength) {
        return std::nullopt;
    }
    return value;
}

// The blanks of isspace in the C locale. QChar::isSpace would also accept others, such as the
// no-break space, which atoi does not skip.
bool IsCBlank(QChar c) {
    const char16_t u = c.unicode();
    return u == ' ' || u == '\t' || u == '\n' || u == '\v' || u == '\f' || u == '\r';
}

} // namespace

CSettingsStore::CSettingsStore(const QString& company, const QString& product)
    : m_company(company), m_product(product) {}

QString CSettingsStore::KeyPath(const QString& section) const {
    return CSettingsFile::NormalKeyPath(QStringLiteral("Software\\") + m_company + u'\\' +
                                        m_product + u'\\' + section);
}

QString CSettingsStore::UserStorePath() const {
    QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
    // A relative path counts as unset; it would otherwise depend on the working directory.
    if (base.isEmpty() || QDir::isRelativePath(base)) {
        base = QDir::homePath() + QStringLiteral("/.config");
    }
    return base + u'/' + m_company + u'/' + m_product + QStringLiteral(".ini");
}

QString CSettingsStore::SystemStorePath() const {
    return SystemConfigDirectory() + u'/' + m_company + u'/' + m_product + QStringLiteral(".ini");
}

QString CSettingsStore::SystemConfigDirectory() {
    return g_systemDirectory.isEmpty() ? QString::fromLatin1(kDefaultSystemDirectory)
                                       : g_systemDirectory;
}

void CSettingsStore::SetSystemConfigDirectory(const QString& directory) {
    g_systemDirectory = directory;
}

int CSettingsStore::ReadInt(const QString& section, const QString& name, int defaultValue) const {
    const QString key = KeyPath(section);
    for (const QString& path : {UserStorePath(), SystemStorePath()}) {
        const std::optional<CSettingsFile> file = Load(path);
        if (!file || !file->HasKey(key)) {
            continue;
        }
        // The key opened here: this store answers, with or without the value.
        const std::optional<QString> value = Usable(file->Value(key, name));
        // The default stands for a missing value, not for a malformed one: a stored "abc" gives 0.
        return value ? ParseInt(*value) : defaultValue;
    }
    return defaultValue;
}

QString CSettingsStore::ReadString(const QString& section, const QString& name,
                                   const QString& defaultValue) const {
    const QString key = KeyPath(section);
    for (const QString& path : {UserStorePath(), SystemStorePath()}) {
        const std::optional<CSettingsFile> file = Load(path);
        if (!file || !file->HasKey(key)) {
            continue;
        }
        // A value that is missing or too long in the user's store moves the search on to the
        // system store, unlike in ReadInt.
        if (const std::optional<QString> value = Usable(file->Value(key, name))) {
            return *value;
        }
    }
    return defaultValue;
}

bool CSettingsStore::WriteInt(const QString& section, const QString& name, int value) const {
    return WriteString(section, name, QString::number(value));
}

bool CSettingsStore::WriteString(const QString& section, const QString& name,
                                 const QString& text) const {
    const QString key = KeyPath(section);
    if (!CSettingsFile::IsStorable(key, name)) {
        return false;
    }
    const QString path = UserStorePath();
    // The lock file lies beside the store, so the directory has to exist before the lock is tried.
    if (!QDir().mkpath(QFileInfo(path).absolutePath())) {
        return false;
    }
    // Held until the function returns, over both load and commit. Otherwise two processes that
    // change different values could each load the old file, and the later commit would undo the
    // earlier one.
    QLockFile lock(path + QStringLiteral(".lock"));
    if (!lock.tryLock(kLockTimeoutMs)) {
        return false;
    }
    CSettingsFile file;
    if (QFileInfo::exists(path)) {
        std::optional<CSettingsFile> current = Load(path);
        if (!current) {
            return false; // never replace a store that could not be read
        }
        file = std::move(*current);
    }
    file.SetValue(key, name, text);

    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly)) {
        return false;
    }
    // The result of write() needs no test here: QSaveFile remembers a write error, and commit()
    // then returns false and leaves the old file in place.
    out.write(file.ToText().toUtf8());
    return out.commit();
}

int CSettingsStore::ParseInt(const QString& text) {
    qsizetype i = 0;
    while (i < text.size() && IsCBlank(text[i])) {
        ++i;
    }
    bool negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) {
        negative = text[i] == u'-';
        ++i;
    }
    long long magnitude = 0;
    // The negative limit, 2147483648, does not fit an int, hence the wider type.
    const long long limit = negative ? -static_cast<long long>(INT_MIN) : INT_MAX;
    for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
        // Limiting after each digit keeps the product small, so a text of any length cannot
        // overflow: "99999999999" stays at 2147483647.
        magnitude = std::min(limit, magnitude * 10 + (text[i].unicode() - u'0'));
    }
    return int(negative ? -magnitude : magnitude);
}
