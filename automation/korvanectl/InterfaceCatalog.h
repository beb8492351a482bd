#pragma once

#include <QString>

#include <optional>
#include <vector>

/// One member of Korvane.IKorvane as the interface description states it.
struct CatalogMember {
    QString name;
    int dispatchId = 0;
    bool isProperty = false;
    QString type;          ///< property: its signature ("d", "n", "b", "s")
    bool writable = false; ///< property: access "readwrite"
    QString parameter;     ///< method: the parameter's name, or ""
    QString parameterType; ///< method: the parameter's signature, or ""
    QString result;        ///< method: the result's signature, or "" for none
};

/// The members of Korvane.IKorvane, read from an interface description.
class InterfaceCatalog {
public:
    /// Reads the description (the compiled-in one when `xml` is empty). Members appear in
    /// dispatch order. On a malformed description the catalog is empty and Error() says why.
    explicit InterfaceCatalog(const QString& xml = QString());

    const std::vector<CatalogMember>& Members() const { return m_members; }
    const QString& Error() const { return m_error; }
    /// The member called `name`; case does not matter. Null when there is none.
    const CatalogMember* Find(const QString& name) const;

    /// "double", "int16", "boolean", "text" for a signature.
    static QString TypeName(const QString& signature);
    /// The table that `korvanectl list` prints.
    QString ListingText() const;

private:
    std::vector<CatalogMember> m_members;
    QString m_error;
};
