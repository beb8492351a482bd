#pragma once

#include <QString>

#include <optional>
#include <vector>

/// One argument of a method as the interface description states it.
struct CatalogArgument {
    QString name;     ///< "" for an unnamed result
    QString type;     ///< its signature ("d", "n", "b", "s", "i", "x", "t")
    bool out = false; ///< a method's result, or an argument of a signal
    QString unit;     ///< the Korvane.Unit annotation ("Hz", ..., "no unit")
    QString doc;      ///< the org.freedesktop.DBus.DocString annotation
};

/// One member of the automation object as the interface description states it.
struct CatalogMember {
    QString interface; ///< "Korvane.IKorvane", "Korvane.Settings", ...
    QString name;
    int dispatchId = 0; ///< 0 outside Korvane.IKorvane
    bool isProperty = false;
    bool isSignal = false;                  ///< a signal: its arguments are all "out"
    QString type;                           ///< property: its signature ("d", "n", "b", "s", "t")
    bool writable = false;                  ///< property: access "readwrite"
    QString unit;                           ///< property: its Korvane.Unit annotation
    QString doc;                            ///< its org.freedesktop.DBus.DocString annotation
    QString parameter;                      ///< method: the first parameter's name, or ""
    QString parameterType;                  ///< method: the first parameter's signature, or ""
    QString result;                         ///< method: the last result's signature, or "" for none
    std::vector<CatalogArgument> arguments; ///< method or signal: every argument, in order

    /// The method's parameters (the arguments going in).
    std::vector<CatalogArgument> Parameters() const;
    /// The method's results (the arguments coming out).
    std::vector<CatalogArgument> Results() const;
};

/// The members of the automation object, read from an interface description: those of
/// Korvane.IKorvane in dispatch order, and the methods, signals and properties of the other
/// Korvane interfaces.
class InterfaceCatalog {
public:
    /// Reads the description (the compiled-in one when `xml` is empty). On a malformed
    /// description the catalog is empty and Error() says why.
    explicit InterfaceCatalog(const QString& xml = QString());

    /// The members of Korvane.IKorvane, in dispatch order.
    const std::vector<CatalogMember>& Members() const { return m_members; }
    /// The members of the other interfaces (Korvane.Settings, ...), in the description's order.
    const std::vector<CatalogMember>& OtherMembers() const { return m_others; }
    const QString& Error() const { return m_error; }
    /// The member called `name`, of Korvane.IKorvane first, then of the other interfaces; case
    /// does not matter. Null when there is none.
    const CatalogMember* Find(const QString& name) const;

    /// "double", "int16", "boolean", "text", "int32", "int64", "uint64" for a signature.
    static QString TypeName(const QString& signature);
    /// The table that `korvanectl list` prints: every member with its type and unit.
    QString ListingText() const;

private:
    std::vector<CatalogMember> m_members;
    std::vector<CatalogMember> m_others;
    QString m_error;
};
