#include "AutomationMembers.h"

#include "CKorvaneAppAutoProxy.h"

#include <QMetaType>

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>

namespace {

using P = CKorvaneAppAutoProxy;
using W = WireType;

QVariant Int16Value(std::int16_t value) {
    return QVariant::fromValue<short>(value);
}
std::int16_t AsInt16(const QVariant& value) {
    return static_cast<std::int16_t>(value.value<short>());
}
std::string AsText(const QVariant& value) {
    return value.toString().toStdString();
}

// One line per property: its reader and, unless it is read-only, its writer.
#define KORVANE_DOUBLE(id, member)                                                                 \
    AutomationMember {                                                                             \
        id, #member, true, W::Double, true, nullptr, W::None,                                      \
            [](const P& p) { return QVariant(p.Get##member()); }, nullptr, nullptr                 \
    }
#define KORVANE_DOUBLE_RW(id, member)                                                              \
    AutomationMember {                                                                             \
        id, #member, true, W::Double, false, nullptr, W::None,                                     \
            [](const P& p) { return QVariant(p.Get##member()); },                                  \
            [](P& p, const QVariant& v) { p.Set##member(v.toDouble()); }, nullptr                  \
    }
#define KORVANE_INT16(id, member)                                                                  \
    AutomationMember {                                                                             \
        id, #member, true, W::Int16, true, nullptr, W::None,                                       \
            [](const P& p) { return Int16Value(p.Get##member()); }, nullptr, nullptr               \
    }
#define KORVANE_INT16_RW(id, member)                                                               \
    AutomationMember {                                                                             \
        id, #member, true, W::Int16, false, nullptr, W::None,                                      \
            [](const P& p) { return Int16Value(p.Get##member()); },                                \
            [](P& p, const QVariant& v) { p.Set##member(AsInt16(v)); }, nullptr                    \
    }
#define KORVANE_BOOL(id, member)                                                                   \
    AutomationMember {                                                                             \
        id, #member, true, W::Bool, true, nullptr, W::None,                                        \
            [](const P& p) { return QVariant(p.Get##member()); }, nullptr, nullptr                 \
    }
#define KORVANE_BOOL_RW(id, member)                                                                \
    AutomationMember {                                                                             \
        id, #member, true, W::Bool, false, nullptr, W::None,                                       \
            [](const P& p) { return QVariant(p.Get##member()); },                                  \
            [](P& p, const QVariant& v) { p.Set##member(v.toBool()); }, nullptr                    \
    }

const std::array<AutomationMember, 40> kMembers = {{
    KORVANE_DOUBLE_RW(1, PLLCenterFrq),
    KORVANE_DOUBLE_RW(2, PLLOffsetFrq),
    KORVANE_INT16_RW(3, PLLLockRangeSel),
    KORVANE_BOOL_RW(4, InputAutoGain),
    KORVANE_INT16_RW(5, InputGainSel),
    KORVANE_INT16_RW(6, OperatingMode),
    KORVANE_INT16_RW(7, OutputGainSel),
    KORVANE_BOOL_RW(8, OutputLowPass),
    KORVANE_BOOL_RW(9, OutputPosPolarity),
    KORVANE_BOOL_RW(10, TipGuardActive),
    KORVANE_DOUBLE_RW(11, SearchStartFrq),
    KORVANE_DOUBLE_RW(12, SearchEndFrq),
    KORVANE_DOUBLE_RW(13, SearchStepFrq),
    KORVANE_DOUBLE_RW(14, SearchStepTime),
    KORVANE_DOUBLE(15, CurrentInputFrq),
    KORVANE_DOUBLE(16, CurrentInputPhase),
    KORVANE_BOOL(17, IsConnected),
    KORVANE_BOOL(18, IsLocked),
    KORVANE_INT16(19, InputGainCheck),
    KORVANE_DOUBLE(20, CurrentPLLFrq),
    KORVANE_INT16_RW(21, StatusCheckRate),
    KORVANE_DOUBLE_RW(22, CalibQuartzFrq),
    KORVANE_DOUBLE_RW(23, CalibPhaseCoeff),
    KORVANE_BOOL_RW(24, TipGuardPosPolarity),
    KORVANE_BOOL_RW(25, ShowAppWindow),
    KORVANE_BOOL(26, IsSearching),
    KORVANE_BOOL(27, IsCommunicationUp),
    KORVANE_DOUBLE_RW(28, PhaseSweepStartFrq),
    KORVANE_DOUBLE_RW(29, PhaseSweepEndFrq),
    KORVANE_INT16_RW(30, PhaseSweepTimePerSample),
    KORVANE_INT16_RW(31, PhaseSweepSamples),
    KORVANE_BOOL(32, IsPhaseSweepMeasuring),
    AutomationMember{33, "SearchCenterFrqStart", false, W::Bool, false, nullptr, W::None, nullptr,
                     nullptr,
                     [](P& p, const QVariant&) { return QVariant(p.SearchCenterFrqStart()); }},
    AutomationMember{34, "SearchCenterFrqAbort", false, W::None, false, nullptr, W::None, nullptr,
                     nullptr,
                     [](P& p, const QVariant&) {
                         p.SearchCenterFrqAbort();
                         return QVariant();
                     }},
    AutomationMember{35, "LoadConfig", false, W::Bool, false, "name", W::Text, nullptr, nullptr,
                     [](P& p, const QVariant& v) { return QVariant(p.LoadConfig(AsText(v))); }},
    AutomationMember{36, "SaveConfig", false, W::Bool, false, "name", W::Text, nullptr, nullptr,
                     [](P& p, const QVariant& v) { return QVariant(p.SaveConfig(AsText(v))); }},
    AutomationMember{37, "PhaseSweepStart", false, W::Bool, false, nullptr, W::None, nullptr,
                     nullptr, [](P& p, const QVariant&) { return QVariant(p.PhaseSweepStart()); }},
    AutomationMember{38, "PhaseSweepAbort", false, W::None, false, nullptr, W::None, nullptr,
                     nullptr,
                     [](P& p, const QVariant&) {
                         p.PhaseSweepAbort();
                         return QVariant();
                     }},
    AutomationMember{39, "PhaseSweepSave", false, W::Bool, false, "Filename", W::Text, nullptr,
                     nullptr,
                     [](P& p, const QVariant& v) { return QVariant(p.PhaseSweepSave(AsText(v))); }},
    AutomationMember{
        40, "GetPhaseSweepResultAt", false, W::Double, false, "pos", W::Int16, nullptr, nullptr,
        [](P& p, const QVariant& v) { return QVariant(p.GetPhaseSweepResultAt(AsInt16(v))); }},
}};

#undef KORVANE_DOUBLE
#undef KORVANE_DOUBLE_RW
#undef KORVANE_INT16
#undef KORVANE_INT16_RW
#undef KORVANE_BOOL
#undef KORVANE_BOOL_RW

/// The value of an integer of any width the bus delivers, or nothing for other types.
std::optional<long double> IntegerValue(const QVariant& value) {
    switch (value.metaType().id()) {
    case QMetaType::UChar:
        return value.value<uchar>();
    case QMetaType::Short:
        return value.value<short>();
    case QMetaType::UShort:
        return value.value<ushort>();
    case QMetaType::Int:
        return value.value<int>();
    case QMetaType::UInt:
        return value.value<uint>();
    case QMetaType::LongLong:
        return static_cast<long double>(value.value<qlonglong>());
    case QMetaType::ULongLong:
        return static_cast<long double>(value.value<qulonglong>());
    default:
        return std::nullopt;
    }
}

/// The type a client sent, in D-Bus words, for error messages.
QString SentTypeName(const QVariant& value) {
    switch (value.metaType().id()) {
    case QMetaType::Double:
        return QStringLiteral("a double");
    case QMetaType::Bool:
        return QStringLiteral("a boolean");
    case QMetaType::QString:
        return QStringLiteral("a text");
    default:
        if (IntegerValue(value)) {
            return QStringLiteral("an integer");
        }
        return QStringLiteral("a value of type %1").arg(QString::fromLatin1(value.typeName()));
    }
}

} // namespace

std::span<const AutomationMember> AutomationMembers() {
    return kMembers;
}

const AutomationMember* FindAutomationMember(std::string_view name) {
    for (const AutomationMember& member : kMembers) {
        if (name == member.name) {
            return &member;
        }
    }
    return nullptr;
}

const char* WireSignature(WireType type) {
    switch (type) {
    case WireType::Double:
        return "d";
    case WireType::Int16:
        return "n";
    case WireType::Bool:
        return "b";
    case WireType::Text:
        return "s";
    case WireType::None:
        break;
    }
    return "";
}

const char* WireTypeName(WireType type) {
    switch (type) {
    case WireType::Double:
        return "double";
    case WireType::Int16:
        return "int16";
    case WireType::Bool:
        return "boolean";
    case WireType::Text:
        return "text";
    case WireType::None:
        break;
    }
    return "nothing";
}

std::optional<QVariant> ToWireValue(const QVariant& value, WireType type, QString* why) {
    const auto fail = [&](const QString& text) -> std::optional<QVariant> {
        if (why) {
            *why = text;
        }
        return std::nullopt;
    };
    const QString wanted = QStringLiteral("%1 (%2)").arg(QLatin1String(WireTypeName(type)),
                                                         QLatin1String(WireSignature(type)));
    const std::optional<long double> integer = IntegerValue(value);
    switch (type) {
    case WireType::Double: {
        if (value.metaType().id() == QMetaType::Double) {
            const double x = value.toDouble();
            if (!std::isfinite(x)) {
                return fail(QStringLiteral("expects a finite number, not %1").arg(x));
            }
            return QVariant(x);
        }
        constexpr long double kExact = 9007199254740992.0L; // 2^53
        if (integer && std::fabs(*integer) <= kExact) {
            return QVariant(static_cast<double>(*integer));
        }
        break;
    }
    case WireType::Int16:
        if (integer && *integer >= std::numeric_limits<std::int16_t>::min() &&
            *integer <= std::numeric_limits<std::int16_t>::max()) {
            return QVariant::fromValue<short>(static_cast<short>(*integer));
        }
        if (integer) {
            return fail(QStringLiteral("expects %1, and %2 does not fit in it")
                            .arg(wanted, QString::number(static_cast<double>(*integer), 'g', 20)));
        }
        break;
    case WireType::Bool:
        if (value.metaType().id() == QMetaType::Bool) {
            return value;
        }
        break;
    case WireType::Text:
        if (value.metaType().id() == QMetaType::QString) {
            return value;
        }
        break;
    case WireType::None:
        return fail(QStringLiteral("expects no value"));
    }
    return fail(QStringLiteral("expects %1, not %2").arg(wanted, SentTypeName(value)));
}
