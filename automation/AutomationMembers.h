#pragma once

#include <QString>
#include <QVariant>

#include <optional>
#include <span>
#include <string_view>

class CKorvaneAppAutoProxy;

/// The D-Bus types of the interface: d, n, b, s (and no value for methods without a result).
enum class WireType { None, Double, Int16, Bool, Text };

/// One member of the dispatch interface IKorvane, with the calls that serve it. The table in
/// AutomationMembers.cpp is the dispatcher's only knowledge of the interface; a test holds it
/// against the interface description in resources/Korvane.IKorvane.xml.
struct AutomationMember {
    int dispatchId;   ///< 1 to 32 properties, 33 to 40 methods
    const char* name; ///< the member's name on the bus
    bool isProperty;
    WireType type; ///< the property's type, or the method's result (None: no result)
    bool readOnly; ///< properties only: a write is accepted and changes nothing
    const char* parameter = nullptr; ///< methods only: the one parameter's name, or null
    WireType parameterType = WireType::None;

    using Reader = QVariant (*)(const CKorvaneAppAutoProxy&);
    using Writer = void (*)(CKorvaneAppAutoProxy&, const QVariant&);
    using Caller = QVariant (*)(CKorvaneAppAutoProxy&, const QVariant& argument);
    Reader read = nullptr;  ///< properties
    Writer write = nullptr; ///< writable properties; the value has the property's type
    Caller call = nullptr;  ///< methods; the argument has the parameter's type (or is empty)
};

/// Every member in dispatch order.
std::span<const AutomationMember> AutomationMembers();
/// The member called `name` (case-sensitive), or null.
const AutomationMember* FindAutomationMember(std::string_view name);

/// "d", "n", "b", "s", or "" for None.
const char* WireSignature(WireType type);
/// "double", "int16", "boolean", "text", or "nothing".
const char* WireTypeName(WireType type);

/// A value a client sent, in the type a member takes. Integers of any width are taken for a
/// double when they convert exactly, and for a 16-bit value when they fit in it; otherwise the
/// type must match. Doubles must be finite. On failure returns nothing and says why in `why`.
std::optional<QVariant> ToWireValue(const QVariant& value, WireType type, QString* why);
