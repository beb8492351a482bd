// The command tree: every SCPI header the instrument knows, with its handlers. Settings are
// rows of one table (ScpiSettings) served by two generic handlers; the rest have their own.
#include "BoardScaling.h"
#include "CKorvane.h"
#include "FileIo.h"
#include "KorvaneEvents.h"
#include "ProfileFile.h"
#include "ResonanceFitter.h"
#include "ScpiCommand.h"
#include "ScpiInstrument.h"
#include "ScpiReading.h"
#include "ScpiSession.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <span>

namespace {

using Kind = ScpiSetting::Kind;
using BoardScaling::kMaxFrequency;
using BoardScaling::kMinFrequencyBase;

// --- settings ---------------------------------------------------------------------------------

std::uint32_t Milliseconds(double seconds) {
    // Rounds instead of truncating, because a product that lands just under a whole number would
    // otherwise lose a millisecond. 0.0204 s becomes 20 ms, so the getter may then read back 0.02.
    // Both dwell settings are limited to 0.002 to 1 s, so the result stays within 2 to 1000.
    return static_cast<std::uint32_t>(std::lround(seconds * 1000.0));
}

// Tests a new start against the stop the controller holds now. The comparison is strict: with the
// stop at 500000 Hz, a start of 500000 Hz is refused too. Reset also compares this function's
// address to find the start row in kSettings, so that row must keep it.
const char* SweepStartConflict(const CKorvane& c, double hz) {
    return hz < c.GetPhaseSweepEndFrq()
               ? nullptr
               : "the sweep's start must lie below its stop: SWEep:FREQuency:RANGe sets both";
}

// The mirror of SweepStartConflict, with the new stop tested against the stored start. Reset
// recognises the stop row by this function's address.
const char* SweepStopConflict(const CKorvane& c, double hz) {
    return hz > c.GetPhaseSweepStartFrq()
               ? nullptr
               : "the sweep's stop must lie above its start: SWEep:FREQuency:RANGe sets both";
}

// The defaults are what a configuration that is missing gives (CKorvane::LoadConfig).
const std::vector<ScpiSetting> kSettings{
    {"[SOURce:]FREQuency:CENTer", Kind::Real, ScpiUnitKind::Hertz, kMinFrequencyBase, kMaxFrequency,
     100000.0, nullptr, [](const CKorvane& c) { return c.GetCenterFrq(); },
     [](CKorvane& c, double v) { return c.SetCenterFrq(v); }},
    {"[SOURce:]FREQuency:OFFSet", Kind::Real, ScpiUnitKind::Hertz, -kMaxFrequency, kMaxFrequency,
     0.0, nullptr, [](const CKorvane& c) { return c.GetOffsetFrq(); },
     [](CKorvane& c, double v) { return c.SetOffsetFrq(v); }},
    {"[SENSe:]MODE", Kind::Choice, ScpiUnitKind::None, 0, 1, 0, "PLL|CONStant",
     [](const CKorvane& c) { return c.GetOpMode() == 1 ? 1.0 : 0.0; },
     [](CKorvane& c, double v) { return c.SetOpMode(static_cast<int>(v)); }},
    {"[SENSe:]LOCK:RANGe", Kind::Integer, ScpiUnitKind::None, 0, 3, 0, nullptr,
     [](const CKorvane& c) { return double(c.GetLockRange()); },
     [](CKorvane& c, double v) { return c.SetLockRange(static_cast<std::uint32_t>(v)); }},
    {"INPut:GAIN", Kind::Integer, ScpiUnitKind::None, 0, 4, 0, nullptr,
     [](const CKorvane& c) { return double(c.GetInputGain()); },
     [](CKorvane& c, double v) { return c.SetInputGain(static_cast<std::uint32_t>(v)); }},
    {"INPut:GAIN:AUTO", Kind::Boolean, ScpiUnitKind::None, 0, 1, 1, nullptr,
     [](const CKorvane& c) { return c.GetInputAutoGain() == 1 ? 1.0 : 0.0; },
     [](CKorvane& c, double v) { return c.SetInputAutoGain(v != 0.0 ? 1 : 0); }},
    {"OUTPut:GAIN", Kind::Integer, ScpiUnitKind::None, 0, 3, 1, nullptr,
     [](const CKorvane& c) { return double(c.GetOutputGain()); },
     [](CKorvane& c, double v) { return c.SetOutputGain(static_cast<std::uint32_t>(v)); }},
    {"OUTPut:POLarity", Kind::Choice, ScpiUnitKind::None, 0, 1, 0, "NORMal|INVerted",
     [](const CKorvane& c) { return c.GetOutputPol() != 0 ? 0.0 : 1.0; },
     [](CKorvane& c, double v) { return c.SetOutputPol(v == 0.0 ? 1 : 0); }},
    {"OUTPut:FILTer:LPASs[:STATe]", Kind::Boolean, ScpiUnitKind::None, 0, 1, 0, nullptr,
     [](const CKorvane& c) { return c.GetOutputLP() != 0 ? 1.0 : 0.0; },
     [](CKorvane& c, double v) { return c.SetOutputLP(v != 0.0 ? 1 : 0); }},
    {"TIPGuard[:STATe]", Kind::Boolean, ScpiUnitKind::None, 0, 1, 1, nullptr,
     [](const CKorvane& c) { return c.GetAutoTipGuard() != 0 ? 1.0 : 0.0; },
     [](CKorvane& c, double v) { return c.SetAutoTipGuard(v != 0.0 ? 1 : 0); }},
    {"TIPGuard:POLarity", Kind::Choice, ScpiUnitKind::None, 0, 1, 0, "POSitive|NEGative",
     [](const CKorvane& c) { return c.GetTipGuardPol() != 0 ? 0.0 : 1.0; },
     [](CKorvane& c, double v) { return c.SetTipGuardPol(v == 0.0 ? 1 : 0); }},
    {"SEARch:FREQuency:STARt", Kind::Real, ScpiUnitKind::Hertz, kMinFrequencyBase, kMaxFrequency,
     10000.0, nullptr, [](const CKorvane& c) { return c.GetSearchStartFrq(); },
     [](CKorvane& c, double v) { return c.SetSearchStartFrq(v); }},
    {"SEARch:FREQuency:STOP", Kind::Real, ScpiUnitKind::Hertz, kMinFrequencyBase, kMaxFrequency,
     1000000.0, nullptr, [](const CKorvane& c) { return c.GetSearchEndFrq(); },
     [](CKorvane& c, double v) { return c.SetSearchEndFrq(v); }},
    {"SEARch:FREQuency:STEP", Kind::Real, ScpiUnitKind::Hertz, 0.01, 700.0, 700.0, nullptr,
     [](const CKorvane& c) { return c.GetSearchStepFrq(); },
     [](CKorvane& c, double v) { return c.SetSearchStepFrq(v); }},
    {"SEARch:DWELl", Kind::Real, ScpiUnitKind::Seconds, 0.002, 1.0, 0.06, nullptr,
     [](const CKorvane& c) { return c.GetSearchStepTime() / 1000.0; },
     [](CKorvane& c, double v) { return c.SetSearchStepTime(Milliseconds(v)); }},
    {"SWEep:FREQuency:STARt", Kind::Real, ScpiUnitKind::Hertz, kMinFrequencyBase, kMaxFrequency,
     50000.0, nullptr, [](const CKorvane& c) { return c.GetPhaseSweepStartFrq(); },
     [](CKorvane& c, double v) { return c.SetPhaseSweepStartFrq(v); }, &SweepStartConflict},
    {"SWEep:FREQuency:STOP", Kind::Real, ScpiUnitKind::Hertz, kMinFrequencyBase, kMaxFrequency,
     500000.0, nullptr, [](const CKorvane& c) { return c.GetPhaseSweepEndFrq(); },
     [](CKorvane& c, double v) { return c.SetPhaseSweepEndFrq(v); }, &SweepStopConflict},
    {"SWEep:POINts", Kind::Integer, ScpiUnitKind::None, 2, 1024, 256, nullptr,
     [](const CKorvane& c) { return double(c.GetPhaseSweepSamples()); },
     [](CKorvane& c, double v) { return c.SetPhaseSweepSamples(static_cast<std::uint32_t>(v)); }},
    {"SWEep:DWELl", Kind::Real, ScpiUnitKind::Seconds, 0.002, 1.0, 0.02, nullptr,
     [](const CKorvane& c) { return c.GetPhaseSweepTimePerSample() / 1000.0; },
     [](CKorvane& c, double v) { return c.SetPhaseSweepTimePerSample(Milliseconds(v)); }},
};

/// The short form of choice `index` of "PLL|CONStant".
std::string ChoiceName(std::string_view choices, int index) {
    // Skips one bar per index: for "PLL|CONStant" and index 1 the bar is at 3, so the name begins
    // at 4. The index must be below the number of choices, as nothing here checks it.
    std::size_t begin = 0;
    for (int i = 0; i < index; ++i) {
        begin = choices.find('|', begin) + 1;
    }
    std::string name;
    // The last choice has no bar after it: find gives npos, the count becomes huge and substr cuts
    // it at the end of the text. Keeping only the capitals turns "CONStant" into "CONS", so the
    // short form depends on how the choice is capitalised in the table.
    for (const char c : choices.substr(begin, choices.find('|', begin) - begin)) {
        if (std::isupper(static_cast<unsigned char>(c))) {
            name += c;
        }
    }
    return name;
}

// Brings every kind of setting to the one double its setter takes: 1 or 0 for a boolean, the index
// for a choice, the number itself otherwise. On nullopt the context has already queued the error,
// so callers just return.
std::optional<double> SettingValue(ScpiContext& ctx, const ScpiSetting& s, const ScpiParam& p) {
    switch (s.kind) {
    case Kind::Boolean:
        if (auto on = ctx.Boolean(p)) {
            return *on ? 1.0 : 0.0;
        }
        return std::nullopt;
    case Kind::Choice:
        if (auto index = ctx.Choice(p, s.choices)) {
            return double(*index);
        }
        return std::nullopt;
    case Kind::Real:
    case Kind::Integer:
        break;
    }
    // The row's limits are applied here and not in the setters. The integer rows have no negative
    // minimum, and their setters rely on that when they cast the value to an unsigned type.
    return ctx.Number(p, s.unit, s.min, s.max, s.def, s.kind == Kind::Integer);
}

// Serves the command form of every row in kSettings. The steps run from the cheapest check to the
// change itself, and each failing step queues its own error and returns, so one command never
// reports twice and a refused value never reaches the setter.
void SetSetting(ScpiContext& ctx) {
    const ScpiSetting& s = *ctx.Setting();
    if (!ctx.Expect(1, 1)) {
        return;
    }
    const auto value = SettingValue(ctx, s, ctx.Params()[0]);
    if (!value) {
        return;
    }
    // Only the two sweep ends have this check. With the stop at 500000 Hz, SWEep:FREQuency:STARt
    // 600000 ends here with a settings conflict and the old start stays in force.
    if (s.conflict != nullptr) {
        if (const char* why = s.conflict(ctx.Controller(), *value)) {
            ctx.Error(ScpiError::SettingsConflict, why);
            return;
        }
    }
    ctx.Check(s.set(ctx.Controller(), *value));
}

// The way back from SettingValue: what it returns can be sent again as the parameter of the same
// setting. The cast for a choice loses nothing, since the getters of the choice rows return
// exactly 0.0 or 1.0.
std::string SettingText(const ScpiSetting& s, double value) {
    switch (s.kind) {
    case Kind::Boolean:
        return value != 0.0 ? "1" : "0";
    case Kind::Choice:
        return ChoiceName(s.choices, static_cast<int>(value));
    case Kind::Real:
    case Kind::Integer:
        break;
    }
    return ScpiNumber(value);
}

// Serves the query form of every row: without a parameter it replies with the current value, with
// one it replies with a limit or the default and leaves the controller alone.
void QuerySetting(ScpiContext& ctx) {
    const ScpiSetting& s = *ctx.Setting();
    if (!ctx.Expect(0, 1)) {
        return;
    }
    if (ctx.Params().empty()) {
        ctx.Reply(SettingText(s, s.get(ctx.Controller())));
        return;
    }
    // MINimum, MAXimum and DEFault as the query's argument.
    const ScpiParam& p = ctx.Params()[0];
    // Only numbers have limits to ask for. A boolean or a choice with a query parameter gets the
    // "parameter not allowed" error, as does a number or a string given in place of the word.
    const bool numeric = s.kind == Kind::Real || s.kind == Kind::Integer;
    if (p.kind != ScpiParam::Kind::Character || !numeric) {
        ctx.Error(ScpiError::ParameterNotAllowed);
        return;
    }
    // The comparison is with capitals only, so it relies on the text of a character parameter
    // being in upper case. Just the short and the long form match: "MINI" ends in the illegal
    // value error. The replies are in the base unit, so SWEep:DWELl? MIN gives 0.002 for 2 ms.
    const std::string& word = p.text;
    if (word == "MIN" || word == "MINIMUM") {
        ctx.Reply(ScpiNumber(s.min));
    } else if (word == "MAX" || word == "MAXIMUM") {
        ctx.Reply(ScpiNumber(s.max));
    } else if (word == "DEF" || word == "DEFAULT") {
        ctx.Reply(ScpiNumber(s.def));
    } else {
        ctx.Error(ScpiError::IllegalParameterValue, "MINimum, MAXimum or DEFault");
    }
}

// --- common commands --------------------------------------------------------------------------

void Identify(ScpiContext& ctx) {
    if (!ctx.Expect(0, 0)) {
        return;
    }
    const CKorvane& c = ctx.Controller();
    // The board field stays "0", the IEEE 488.2 filler for a field that is not available, unless
    // the board is both connected and answering.
    std::string board = "0";
    if (c.IsConnected() && c.IsCommunicationUp()) {
        // The parentheses matter: + binds tighter than ?:, so without them a simulated board would
        // lose its port. Port "1" gives "SIM-LPT1" or "LPT1".
        board = (c.IsSimulated() ? "SIM-LPT" : "LPT") + c.GetComPort();
    }
    ctx.Reply("Wendmark,Korvane," + board + "," + ctx.Instrument().GetOptions().version);
}

// Sets every row of kSettings to its default through the controller. The rows' conflict checks are
// not run, because the two ends that could conflict are held back and set together at the end.
void Reset(ScpiContext& ctx) {
    if (!ctx.Expect(0, 0)) {
        return;
    }
    CKorvane& c = ctx.Controller();
    // Refused before the first setter runs, so that a running search or sweep does not leave the
    // instrument half reset. If both run, the search is the one named.
    if (c.IsPhaseSweepMeasuring() || c.IsSearching()) {
        ctx.Error(ScpiError::SettingsConflict,
                  KorvaneRefusalText(c.IsSearching() ? KorvaneRefusal::SearchRunning
                                                     : KorvaneRefusal::SweepRunning));
        return;
    }
    // The sweep's range in one step: one end at a time could meet the other on the way.
    const ScpiSetting* start = nullptr;
    const ScpiSetting* stop = nullptr;
    bool reported = false;
    // One *RST queues at most one error, for the first setter that fails; the rows after it are
    // still set. The refusal of each later failure is taken and dropped, so that it does not stay
    // behind and get blamed on another command.
    const auto check = [&](int result) {
        if (result == 0 && !reported) {
            reported = !ctx.Check(result);
        } else if (result == 0) {
            c.TakeRefusal();
        }
    };
    // The rows are set in table order, so moving a row in kSettings changes the order of the
    // reset. The two sweep ends are only remembered here.
    for (const ScpiSetting& s : kSettings) {
        if (s.conflict == &SweepStartConflict) {
            start = &s;
        } else if (s.conflict == &SweepStopConflict) {
            stop = &s;
        } else {
            check(s.set(c, s.def));
        }
    }
    // Both rows must be in the table, or these pointers are null. Coming from a range of 1000 to
    // 20000 Hz, the default start of 50000 Hz alone would lie above the old stop.
    check(c.SetPhaseSweepRange(start->def, stop->def));
}

void ClearStatus(ScpiContext& ctx) {
    if (ctx.Expect(0, 0)) {
        ctx.Session().ClearStatus();
    }
}

// Reads the only parameter as a register mask. The range of 0 to 255 makes the cast exact; 256 is
// out of range and gives nullopt with the error already queued.
std::optional<std::uint8_t> ByteParam(ScpiContext& ctx) {
    if (!ctx.Expect(1, 1)) {
        return std::nullopt;
    }
    const auto value = ctx.Number(ctx.Params()[0], ScpiUnitKind::None, 0, 255, 0, true);
    return value ? std::optional(static_cast<std::uint8_t>(*value)) : std::nullopt;
}

// The getter is a template argument because a ScpiHandler is a plain function pointer with no room
// for extra data. One body thus serves *ESE?, *SRE? and *STB?. The reply goes through to_string so
// that a byte of 65 is sent as "65" and not as the letter A.
template <std::uint8_t (ScpiStatus::*Get)() const> void ReplyByte(ScpiContext& ctx) {
    if (ctx.Expect(0, 0)) {
        ctx.Reply(std::to_string((ctx.Session().Status().*Get)()));
    }
}

void SetEventEnable(ScpiContext& ctx) {
    if (auto value = ByteParam(ctx)) {
        ctx.Session().Status().SetEventStatusEnable(*value);
    }
}

void SetServiceEnable(ScpiContext& ctx) {
    if (auto value = ByteParam(ctx)) {
        ctx.Session().Status().SetServiceRequestEnable(*value);
    }
}

void EventStatusQuery(ScpiContext& ctx) {
    // Reading this register clears it under IEEE 488.2, so the parameter check comes first: a
    // malformed *ESR? must not cost the client its events.
    if (ctx.Expect(0, 0)) {
        ctx.Reply(std::to_string(ctx.Session().Status().TakeEventStatus()));
    }
}

// Only arms the session and returns. Although its row has waits set, that flag applies to the
// query form when a command has both, so *OPC itself does not hold up the line.
void OperationComplete(ScpiContext& ctx) {
    if (ctx.Expect(0, 0)) {
        ctx.Session().ArmOperationComplete();
    }
}

void OperationCompleteQuery(ScpiContext& ctx) {
    if (ctx.Expect(0, 0)) {
        // The reply is unconditional, because the waiting has to be over before this handler runs.
        // It is asked for by the waits flag in the row of the tree; without the flag this would
        // report completion too early.
        ctx.Reply("1");
    }
}

void Wait(ScpiContext& ctx) {
    // Nothing to do but refuse parameters: the effect of *WAI lies in the waits flag of its row,
    // which applies to the command form here as there is no query form.
    ctx.Expect(0, 0);
}

void SelfTest(ScpiContext& ctx) {
    if (!ctx.Expect(0, 0)) {
        return;
    }
    // The refusal is taken straight after the test to tell two failures apart: a test that was not
    // allowed to run is an error, while a board that did not answer is a result.
    const int answering = ctx.Controller().TestCommunication();
    const KorvaneRefusal refusal = ctx.Controller().TakeRefusal();
    if (refusal != KorvaneRefusal::None) {
        ctx.Error(ScpiError::SettingsConflict, KorvaneRefusalText(refusal));
        return;
    }
    // *TST? counts the other way round from the controller: 0 means passed, so an answering board
    // (1) becomes "0".
    ctx.Reply(answering == 1 ? "0" : "1");
}

// --- SYSTem and STATus --------------------------------------------------------------------------

void NextError(ScpiContext& ctx) {
    if (ctx.Expect(0, 0)) {
        ctx.Reply(ctx.Session().Status().PopError());
    }
}

void ErrorCount(ScpiContext& ctx) {
    if (ctx.Expect(0, 0)) {
        ctx.Reply(std::to_string(ctx.Session().Status().ErrorCount()));
    }
}

void Version(ScpiContext& ctx) {
    if (ctx.Expect(0, 0)) {
        // The version of the SCPI standard, not of the program, which is the last field of *IDN?.
        ctx.Reply("1999.0");
    }
}

void LockRequest(ScpiContext& ctx) {
    if (ctx.Expect(0, 0)) {
        // A query that changes state, which is why its row sets the query access to Lock instead
        // of leaving it Free. Not getting the lock is a normal answer, "0", and queues no error.
        ctx.Reply(ctx.Instrument().RequestLock(ctx.Session()) ? "1" : "0");
    }
}

void LockRelease(ScpiContext& ctx) {
    // The order of the two tests keeps the lock in place when the command has a stray parameter.
    if (ctx.Expect(0, 0) && !ctx.Instrument().ReleaseLock(ctx.Session())) {
        ctx.Error(ScpiError::ExecutionError, "this connection does not hold the lock");
    }
}

void LockOwner(ScpiContext& ctx) {
    if (ctx.Expect(0, 0)) {
        const ScpiSession* holder = ctx.Instrument().LockHolder();
        // The holder is sent in quotes and the absence of one as a bare word, so a peer that
        // happened to be called NONE could still be told apart.
        ctx.Reply(holder != nullptr ? ScpiString(holder->Peer()) : "NONE");
    }
}

// The register is a template argument for the same reason as the getter in ReplyByte. Each
// instance has its own row in the tree, one for Operation and one for Questionable.
template <ScpiStatus::Register R> void EventQuery(ScpiContext& ctx) {
    if (ctx.Expect(0, 0)) {
        ctx.Reply(std::to_string(ctx.Session().Status().TakeEvent(R)));
    }
}

template <ScpiStatus::Register R> void ConditionQuery(ScpiContext& ctx) {
    if (ctx.Expect(0, 0)) {
        ctx.Reply(std::to_string(ctx.Session().Status().Condition(R)));
    }
}

template <ScpiStatus::Register R> void SetEnable(ScpiContext& ctx) {
    if (!ctx.Expect(1, 1)) {
        return;
    }
    // The limit is 32767 because SCPI leaves bit 15 of its 16-bit status registers unused. It also
    // keeps the cast to 16 bits exact.
    if (auto value = ctx.Number(ctx.Params()[0], ScpiUnitKind::None, 0, 32767, 0, true)) {
        ctx.Session().Status().SetEnable(R, static_cast<std::uint16_t>(*value));
    }
}

template <ScpiStatus::Register R> void EnableQuery(ScpiContext& ctx) {
    if (ctx.Expect(0, 0)) {
        ctx.Reply(std::to_string(ctx.Session().Status().Enable(R)));
    }
}

void Preset(ScpiContext& ctx) {
    if (ctx.Expect(0, 0)) {
        ctx.Session().Status().Preset();
    }
}

// --- search and sweep ---------------------------------------------------------------------------

void SearchRun(ScpiContext& ctx) {
    if (ctx.Expect(0, 0)) {
        // Starts the search and returns without waiting for its end. Clients follow it with
        // SEARch:STATe? or wait with *OPC?, then ask for SEARch:RESult?.
        ctx.Check(ctx.Controller().SearchCenterFrqStart());
    }
}

void SearchAbort(ScpiContext& ctx) {
    if (ctx.Expect(0, 0)) {
        ctx.Controller().SearchCenterFrqAbort();
    }
}

void SearchState(ScpiContext& ctx) {
    if (ctx.Expect(0, 0)) {
        ctx.Reply(ctx.Controller().IsSearching() ? "1" : "0");
    }
}

void SearchResultQuery(ScpiContext& ctx) {
    if (!ctx.Expect(0, 0)) {
        return;
    }
    switch (ctx.Instrument().LastSearchResult()) {
    case SearchResult::Found:
        ctx.Reply("FOUND");
        break;
    case SearchResult::EndPassed:
        ctx.Reply("END");
        break;
    case SearchResult::Aborted:
        ctx.Reply("ABORTED");
        break;
    // Takes every value without a case of its own, so the query always answers with one word. A
    // new SearchResult value reads as NONE until it gets a case.
    default:
        ctx.Reply("NONE");
        break;
    }
}

void SweepRun(ScpiContext& ctx) {
    if (ctx.Expect(0, 0)) {
        ctx.Check(ctx.Controller().PhaseSweepStart());
    }
}

void SweepAbort(ScpiContext& ctx) {
    if (ctx.Expect(0, 0)) {
        ctx.Controller().PhaseSweepAbort();
    }
}

void SweepState(ScpiContext& ctx) {
    if (ctx.Expect(0, 0)) {
        ctx.Reply(ctx.Controller().IsPhaseSweepMeasuring() ? "1" : "0");
    }
}

void SweepCount(ScpiContext& ctx) {
    if (ctx.Expect(0, 0)) {
        ctx.Reply(std::to_string(ctx.Controller().GetPhaseSweepResultCount()));
    }
}

// Sets both ends in one step, which is the way to move the range to a place where one new end
// would conflict with the other old one. Nothing is changed unless both numbers are valid.
void SweepRange(ScpiContext& ctx) {
    if (!ctx.Expect(2, 2)) {
        return;
    }
    const auto& p = ctx.Params();
    // DEFault has to mean the same here as for the single settings, so 50000 and 500000 must be
    // kept equal to the defaults of the two sweep rows in kSettings.
    const auto start =
        ctx.Number(p[0], ScpiUnitKind::Hertz, kMinFrequencyBase, kMaxFrequency, 50000.0, false);
    if (!start) {
        return;
    }
    const auto stop =
        ctx.Number(p[1], ScpiUnitKind::Hertz, kMinFrequencyBase, kMaxFrequency, 500000.0, false);
    if (!stop) {
        return;
    }
    // Written as a negated "less than" so that equal ends are refused too, as in the two conflict
    // functions.
    if (!(*start < *stop)) {
        ctx.Error(ScpiError::SettingsConflict, "the sweep's start must lie below its stop");
        return;
    }
    ctx.Check(ctx.Controller().SetPhaseSweepRange(*start, *stop));
}

void SweepRangeQuery(ScpiContext& ctx) {
    if (ctx.Expect(0, 0)) {
        const CKorvane& c = ctx.Controller();
        ctx.Reply(ScpiNumber(c.GetPhaseSweepStartFrq()) + "," +
                  ScpiNumber(c.GetPhaseSweepEndFrq()));
    }
}

/// IEEE 488.2 definite-length block of 64-bit reals, big-endian unless `swapped`.
std::string RealBlock(std::span<const double> values, bool swapped) {
    // The header is "#", the number of digits in the length, then the length in bytes. 256 sweep
    // points are 512 values or 4096 bytes, giving "#44096"; no values give "#10". The digit count
    // must itself be one digit, far above what 1024 points need (16384 bytes).
    const std::string length = std::to_string(values.size() * sizeof(double));
    std::string block = "#" + std::to_string(length.size()) + length;
    const std::size_t head = block.size();
    block.resize(head + values.size() * sizeof(double));
    // A little-endian host reverses for the normal order and not for the swapped one; a big-endian
    // host does the opposite. The != acts as an exclusive or of the two conditions.
    const bool reverse = (std::endian::native == std::endian::little) != swapped;
    char* out = block.data() + head;
    for (const double value : values) {
        // The bytes are reversed as an integer, since a reversed pattern is no longer a meaningful
        // double. The copy uses memcpy because the header's length leaves the output at any
        // alignment.
        auto bits = std::bit_cast<std::uint64_t>(value);
        if (reverse) {
            bits = __builtin_bswap64(bits);
        }
        std::memcpy(out, &bits, sizeof bits);
        out += sizeof bits;
    }
    return block;
}

void SweepData(ScpiContext& ctx) {
    if (!ctx.Expect(0, 0)) {
        return;
    }
    const CKorvane& c = ctx.Controller();
    // The count first: the points below it are complete, also while a sweep runs.
    const std::uint32_t count = c.GetPhaseSweepResultCount();
    // Frequency and phase alternate: f0, p0, f1, p1 and so on. The controller keeps the phase in
    // radians and the reply gives degrees. The loop stays below the count read once above, even if
    // a running sweep adds points meanwhile.
    std::vector<double> pairs;
    pairs.reserve(2 * count);
    for (std::uint32_t i = 0; i < count; ++i) {
        pairs.push_back(c.GetPhaseSweepResultFrequencies()[i]);
        pairs.push_back(c.GetPhaseSweepResults()[i] * BoardScaling::kDegreesPerRadian);
    }
    // Both formats carry the same pairs. FORMat and FORMat:BORDer belong to the connection, so two
    // clients can read the same sweep in different forms.
    if (ctx.Session().RealFormat()) {
        ctx.Reply(RealBlock(pairs, ctx.Session().SwappedBytes()));
        return;
    }
    std::string text;
    for (const double value : pairs) {
        if (!text.empty()) {
            text += ',';
        }
        text += ScpiNumber(value);
    }
    ctx.Reply(std::move(text));
}

void SweepFit(ScpiContext& ctx) {
    if (!ctx.Expect(0, 0)) {
        return;
    }
    const CKorvane& c = ctx.Controller();
    // Unlike SWEep:DATA?, which may return the points so far, a fit needs the finished curve. This
    // check comes before the count, so a sweep that has just begun is reported as running and not
    // as empty.
    if (c.IsPhaseSweepMeasuring()) {
        ctx.Error(ScpiError::DataCorruptOrStale, "a phase sweep is measuring: fit it when it has "
                                                 "ended");
        return;
    }
    const std::uint32_t count = c.GetPhaseSweepResultCount();
    if (count == 0) {
        ctx.Error(ScpiError::DataCorruptOrStale, "no sweep has measured points");
        return;
    }
    // The spans look straight into the controller's arrays without a copy. The phases go in as
    // radians; only the reply is in degrees.
    const ResonanceFit fit =
        ResonanceFitter().Fit(std::span<const double>(c.GetPhaseSweepResultFrequencies(), count),
                              std::span<const double>(c.GetPhaseSweepResults(), count));
    if (!fit.Ok()) {
        ctx.Error(ScpiError::DataCorruptOrStale, fit.reason);
        return;
    }
    // Clients tell the eight values apart by position alone: resonance frequency, Q and phase
    // offset, their uncertainties in the same order, the RMS in degrees and the number of points
    // used. Changing the order breaks them without any error.
    ctx.Reply(ScpiNumber(fit.f0) + "," + ScpiNumber(fit.q) + "," + ScpiNumber(fit.OffsetDegrees()) +
              "," + ScpiNumber(fit.f0Uncertainty) + "," + ScpiNumber(fit.qUncertainty) + "," +
              ScpiNumber(fit.OffsetUncertaintyDegrees()) + "," + ScpiNumber(fit.RmsDegrees()) +
              "," + std::to_string(fit.pointsUsed));
}

// --- FORMat -----------------------------------------------------------------------------------

void SetFormat(ScpiContext& ctx) {
    if (!ctx.Expect(1, 2)) {
        return;
    }
    const auto choice = ctx.Choice(ctx.Params()[0], "ASCii|REAL");
    if (!choice) {
        return;
    }
    // The length is read only for REAL, and limits of 64 to 64 leave one valid value: REAL,32 is
    // out of range and the old format stays. REAL without a length means 64 bits as well.
    if (*choice == 1 && ctx.Params().size() == 2) {
        const auto length = ctx.Number(ctx.Params()[1], ScpiUnitKind::None, 64, 64, 64, true);
        if (!length) {
            return;
        }
    }
    ctx.Session().SetRealFormat(*choice == 1);
}

void FormatQuery(ScpiContext& ctx) {
    if (ctx.Expect(0, 0)) {
        ctx.Reply(ctx.Session().RealFormat() ? "REAL,64" : "ASC");
    }
}

void SetByteOrder(ScpiContext& ctx) {
    if (!ctx.Expect(1, 1)) {
        return;
    }
    // NORMal is big-endian and SWAPped little-endian, whatever the host. The setting matters only
    // to RealBlock; ASCII replies ignore it.
    if (const auto choice = ctx.Choice(ctx.Params()[0], "NORMal|SWAPped")) {
        ctx.Session().SetSwappedBytes(*choice == 1);
    }
}

void ByteOrderQuery(ScpiContext& ctx) {
    if (ctx.Expect(0, 0)) {
        ctx.Reply(ctx.Session().SwappedBytes() ? "SWAP" : "NORM");
    }
}

// --- MEASure ----------------------------------------------------------------------------------

// A quantity the mode in force does not measure (the phase in the PLL mode, the frequencies in
// the constant-frequency mode, everything without a board) is SCPI's not-a-number.
template <std::optional<double> KorvaneReading::*Field> void MeasureReal(ScpiContext& ctx) {
    if (ctx.Expect(0, 0)) {
        // Replies from the last reading the controller has and starts no measurement. Two MEASure
        // queries can therefore come from different readings.
        ctx.Reply(ScpiMeasured(ctx.Controller().GetLastReading().*Field));
    }
}

void MeasureLock(ScpiContext& ctx) {
    if (ctx.Expect(0, 0)) {
        ctx.Reply(std::to_string(ctx.Controller().GetLastReading().locked));
    }
}

void Read(ScpiContext& ctx) {
    if (ctx.Expect(0, 0)) {
        // Formats one reading as a whole, so its values belong together, which separate MEASure
        // queries do not ensure.
        ctx.Reply(ScpiFormatReading(ctx.Controller().GetLastReading()));
    }
}

// --- MMEMory ----------------------------------------------------------------------------------

/// The configuration name of the only parameter, or nullopt with -257 (or another error) queued.
/// A name is never a path: no '/' or '\', no leading '.', 1 to 64 characters.
std::optional<std::string> ConfigName(ScpiContext& ctx) {
    if (!ctx.Expect(1, 1)) {
        return std::nullopt;
    }
    const ScpiParam& p = ctx.Params()[0];
    if (p.kind != ScpiParam::Kind::String) {
        ctx.Error(ScpiError::DataTypeError, "the name is a quoted string");
        return std::nullopt;
    }
    const std::string& name = p.text;
    // The test for an empty name must stay ahead of front(), which is undefined on an empty
    // string. The size is counted in bytes, so a character that takes two bytes in UTF-8 counts
    // twice. The name serves as a section of the profile file, hence the ProfileFile test.
    if (name.empty() || name.size() > 64 || name.find_first_of("/\\") != std::string::npos ||
        name.front() == '.' || !ProfileFile::IsWritableSectionName(name)) {
        ctx.Error(ScpiError::FileNameError,
                  "a configuration is a name of 1 to 64 characters, without / or \\, brackets "
                  "or control characters, not starting with .");
        return std::nullopt;
    }
    return name;
}

void StoreState(ScpiContext& ctx) {
    if (const auto name = ConfigName(ctx)) {
        // A failed save is reported as a mass storage error and not through Check, which would
        // queue the error of the refusal. The refusal is still taken, so that it does not linger
        // for a later command.
        if (ctx.Controller().SaveConfig(*name) == 0) {
            ctx.Controller().TakeRefusal();
            ctx.Error(ScpiError::MassStorageError, "the configuration could not be written");
        }
    }
}

void LoadState(ScpiContext& ctx) {
    const auto name = ConfigName(ctx);
    if (!name) {
        return;
    }
    CKorvane& c = ctx.Controller();
    // Every stored configuration has its center frequency: without one there is none.
    std::string bytes;
    // The profile is read here first because LoadConfig gives defaults for a missing
    // configuration: a mistyped name would otherwise quietly reset the settings. A text without
    // the section or its CenterFrq ends in the "not found" error before anything is loaded.
    FileIo::ReadAll(c.GetProfilePath(), bytes);
    if (!ProfileFile(std::move(bytes)).GetValue(*name, "CenterFrq")) {
        ctx.Error(ScpiError::FileNameNotFound, "no configuration of that name");
        return;
    }
    ctx.Check(c.LoadConfig(*name));
}

// --- the tree ---------------------------------------------------------------------------------

using A = ScpiAccess;

std::vector<ScpiCommand> BuildCommands() {
    // Rows that name no access take the defaults of ScpiCommand: Instrument for the command form
    // and Free for the query. A new command that touches only the connection has to say so, or it
    // is refused while another client holds the lock.
    std::vector<ScpiCommand> commands{
        {"*IDN", nullptr, &Identify},
        {"*RST", &Reset, nullptr},
        {"*CLS", &ClearStatus, nullptr, A::Connection},
        {"*ESE", &SetEventEnable, &ReplyByte<&ScpiStatus::EventStatusEnable>, A::Connection},
        {"*ESR", nullptr, &EventStatusQuery},
        {"*SRE", &SetServiceEnable, &ReplyByte<&ScpiStatus::ServiceRequestEnable>, A::Connection},
        {"*STB", nullptr, &ReplyByte<&ScpiStatus::StatusByte>},
        {"*OPC", &OperationComplete, &OperationCompleteQuery, A::Connection, A::Free, true},
        {"*WAI", &Wait, nullptr, A::Connection, A::Free, true},
        {"*TST", nullptr, &SelfTest},
        {"SYSTem:ERRor[:NEXT]", nullptr, &NextError},
        {"SYSTem:ERRor:COUNt", nullptr, &ErrorCount},
        {"SYSTem:VERSion", nullptr, &Version},
        {"SYSTem:LOCK[:REQuest]", nullptr, &LockRequest, A::Lock, A::Lock},
        {"SYSTem:LOCK:RELease", &LockRelease, nullptr, A::Lock},
        {"SYSTem:LOCK:OWNer", nullptr, &LockOwner},
        {"STATus:OPERation[:EVENt]", nullptr, &EventQuery<ScpiStatus::Register::Operation>},
        {"STATus:OPERation:CONDition", nullptr, &ConditionQuery<ScpiStatus::Register::Operation>},
        {"STATus:OPERation:ENABle", &SetEnable<ScpiStatus::Register::Operation>,
         &EnableQuery<ScpiStatus::Register::Operation>, A::Connection},
        {"STATus:QUEStionable[:EVENt]", nullptr, &EventQuery<ScpiStatus::Register::Questionable>},
        {"STATus:QUEStionable:CONDition", nullptr,
         &ConditionQuery<ScpiStatus::Register::Questionable>},
        {"STATus:QUEStionable:ENABle", &SetEnable<ScpiStatus::Register::Questionable>,
         &EnableQuery<ScpiStatus::Register::Questionable>, A::Connection},
        {"STATus:PRESet", &Preset, nullptr, A::Connection},
        {"SEARch[:IMMediate]", &SearchRun, nullptr},
        {"SEARch:ABORt", &SearchAbort, nullptr},
        {"SEARch:STATe", nullptr, &SearchState},
        {"SEARch:RESult", nullptr, &SearchResultQuery},
        {"SWEep[:IMMediate]", &SweepRun, nullptr},
        {"SWEep:ABORt", &SweepAbort, nullptr},
        {"SWEep:STATe", nullptr, &SweepState},
        {"SWEep:COUNt", nullptr, &SweepCount},
        {"SWEep:FREQuency:RANGe", &SweepRange, &SweepRangeQuery},
        {"SWEep:DATA", nullptr, &SweepData},
        {"SWEep:FIT", nullptr, &SweepFit},
        {"FORMat[:DATA]", &SetFormat, &FormatQuery, A::Connection},
        {"FORMat:BORDer", &SetByteOrder, &ByteOrderQuery, A::Connection},
        {"MEASure:FREQuency", nullptr, &MeasureReal<&KorvaneReading::inputFrqHz>},
        {"MEASure:SHIFt", nullptr, &MeasureReal<&KorvaneReading::shiftHz>},
        {"MEASure:DEViation", nullptr, &MeasureReal<&KorvaneReading::deviationHz>},
        {"MEASure:PHASe", nullptr, &MeasureReal<&KorvaneReading::phaseDeg>},
        {"MEASure:LOCK", nullptr, &MeasureLock},
        {"READ", nullptr, &Read},
        {"MMEMory:STORe:STATe", &StoreState, nullptr},
        {"MMEMory:LOAD:STATe", &LoadState, nullptr},
    };
    // The loop variable must be a reference: its address is stored in the command, and a copy
    // would be gone after each pass. The pointers stay valid because kSettings is constant and
    // never grows.
    for (const ScpiSetting& setting : kSettings) {
        commands.push_back(
            {setting.pattern, &SetSetting, &QuerySetting, A::Instrument, A::Free, false, &setting});
    }
    return commands;
}

} // namespace

const std::vector<ScpiCommand>& ScpiCommands() {
    // Built on the first call and once only, also with several threads. That call must come after
    // this file's globals are initialised: from another file's static initialiser it could find
    // kSettings still empty and leave the settings out for good.
    static const std::vector<ScpiCommand> commands = BuildCommands();
    return commands;
}

const std::vector<ScpiSetting>& ScpiSettings() {
    return kSettings;
}
