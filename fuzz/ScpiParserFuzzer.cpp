// The SCPI parser, the command tree and a session over the controller: any bytes as a client
// would send them. Parsing ends at most at one unreadable unit, which is the last; the session
// answers only whole response messages (LF-terminated), keeps its error queue bounded, and
// nothing a client sends leaves a setting that is not finite.
#include "ControllerHarness.h"
#include "FuzzCheck.h"
#include "FuzzSandbox.h"
#include "ScpiInstrument.h"
#include "ScpiParser.h"
#include "ScpiSession.h"

#include <cmath>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const std::string shown = Printable(bytes);

    std::string_view rest = bytes;
    while (!rest.empty()) {
        const auto end = rest.find('\n');
        const std::string_view line = rest.substr(0, end);
        const auto units = ScpiParser::Parse(line);
        for (std::size_t i = 0; i + 1 < units.size(); ++i) {
            FUZZ_CHECK(units[i].error == 0, shown + ": a unit after an unreadable one");
        }
        for (const ScpiUnit& unit : units) {
            FUZZ_CHECK(unit.error != 0 || !unit.nodes.empty(), shown + ": a unit without header");
        }
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    }

    static FuzzSandbox sandbox;
    sandbox.Clear();
    ControllerRig rig(sandbox.Path("korvane.ini"));
    CKorvane& controller = rig.Korvane();
    controller.OpenPort("1");
    ScpiInstrument instrument(controller, {});
    std::string output;
    ScpiSession session(instrument, "127.0.0.1:1", [&](std::string_view text) {
        FUZZ_CHECK(!text.empty() && text.back() == '\n', shown + ": a response without LF");
        output.append(text);
    });
    session.Receive(bytes);
    for (int i = 0; i < 200 && instrument.OperationRunning(); ++i) {
        rig.Clock().Advance(50);
    }
    controller.SearchCenterFrqAbort();
    controller.PhaseSweepAbort();
    instrument.ResumeWaiting();
    FUZZ_CHECK(session.Status().ErrorCount() <= ScpiStatus::kQueueSize, shown + ": queue grew");
    for (const double value :
         {controller.GetCenterFrq(), controller.GetOffsetFrq(), controller.GetSearchStartFrq(),
          controller.GetSearchEndFrq(), controller.GetSearchStepFrq(),
          controller.GetPhaseSweepStartFrq(), controller.GetPhaseSweepEndFrq()}) {
        FUZZ_CHECK(std::isfinite(value), shown + ": a setting is not finite");
    }
    FUZZ_CHECK(controller.GetPhaseSweepStartFrq() < controller.GetPhaseSweepEndFrq(),
               shown + ": sweep start not below its stop");
    return 0;
}
