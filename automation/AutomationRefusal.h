#pragma once

#include "KorvaneRefusal.h"

/// Why a property write or a method call of the automation object did nothing: one of the
/// controller's refusals (KorvaneRefusal.h), or the automation object's own. A client gets it
/// as the D-Bus error Korvane.Error.<Name()> with Text() as the message.
class AutomationRefusal {
public:
    /// Not refused.
    AutomationRefusal() = default;
    /// The controller's reason (None: not refused).
    explicit AutomationRefusal(KorvaneRefusal reason) : m_reason(reason) {}
    /// The object's own: a file name that is not an absolute path.
    static AutomationRefusal RelativePath() {
        AutomationRefusal refusal;
        refusal.m_relativePath = true;
        return refusal;
    }

    bool IsRefused() const { return m_relativePath || m_reason != KorvaneRefusal::None; }
    /// The last part of the error name ("SweepRunning", "RelativePath"); "" when not refused.
    const char* Name() const {
        return m_relativePath ? "RelativePath" : KorvaneRefusalName(m_reason);
    }
    /// The reason in words, the error's message; "" when not refused.
    const char* Text() const {
        return m_relativePath ? "the file name must be an absolute path (starting with /): the "
                                "program does not share the client's working folder"
                              : KorvaneRefusalText(m_reason);
    }

    bool operator==(const AutomationRefusal&) const = default;

private:
    KorvaneRefusal m_reason = KorvaneRefusal::None;
    bool m_relativePath = false;
};
