#include "CommandLine.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <string_view>

#ifndef KORVANE_VERSION
#define KORVANE_VERSION "unknown"
#endif

namespace {

// The toolkit's standard options; they are removed from the command line by the toolkit.
constexpr std::array<std::string_view, 13> kToolkitOptionsWithValue = {
    "platform",     "platformpluginpath", "platformtheme", "plugin",     "qwindowgeometry",
    "qwindowtitle", "qwindowicon",        "style",         "stylesheet", "session",
    "display",      "geometry",           "name"};
constexpr std::array<std::string_view, 5> kToolkitFlags = {"reverse", "widgetcount", "nograb",
                                                           "dograb", "sync"};

std::string Lower(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

bool IsAutomationSwitch(const std::string& arg) {
    if (arg == "--automation")
        return true;
    if (arg.size() < 2 || (arg[0] != '-' && arg[0] != '/') || arg[1] == '-')
        return false;
    const std::string name = Lower(std::string_view(arg).substr(1));
    return name == "automation" || name == "embedding";
}

/// The toolkit option's name without dashes and "=value", or "" when `arg` is not one.
std::string ToolkitOptionName(const std::string& arg, bool& hasInlineValue) {
    if (arg.size() < 2 || arg[0] != '-')
        return {};
    std::string_view name(arg);
    name.remove_prefix(name.size() > 2 && name[1] == '-' ? 2 : 1);
    const auto equals = name.find('=');
    hasInlineValue = equals != std::string_view::npos;
    name = name.substr(0, equals);
    for (auto option : kToolkitOptionsWithValue)
        if (name == option)
            return std::string(name);
    for (auto flag : kToolkitFlags)
        if (name == flag && !hasInlineValue)
            return std::string(name);
    return {};
}

bool TakesValue(const std::string& toolkitOption) {
    return std::find(kToolkitOptionsWithValue.begin(), kToolkitOptionsWithValue.end(),
                     toolkitOption) != kToolkitOptionsWithValue.end();
}

CommandLine Fail(std::string message) {
    CommandLine result;
    result.action = CommandLine::Action::Error;
    result.error = std::move(message);
    return result;
}

} // namespace

CommandLine CommandLine::Parse(const std::vector<std::string>& args) {
    CommandLine result;
    bool help = false;
    bool version = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--help") {
            help = true;
        } else if (arg == "--version") {
            version = true;
        } else if (arg == "--monitor") {
            result.monitor = true;
        } else if (IsAutomationSwitch(arg)) {
            result.automationStart = true;
        } else if (arg == "--simulate" || arg.rfind("--simulate=", 0) == 0) {
            if (result.simulate)
                return Fail("--simulate is given more than once");
            result.simulate = true;
            if (arg.size() > std::string_view("--simulate").size()) {
                std::string problem;
                const std::string options = arg.substr(std::string_view("--simulate=").size());
                if (!SimOptions::Parse(options, result.sim, problem))
                    return Fail("bad --simulate options: " + problem);
            }
        } else if (arg == "--scpi" || arg.rfind("--scpi=", 0) == 0) {
            if (result.scpi)
                return Fail("--scpi is given more than once");
            result.scpi = true;
            if (arg.size() > std::string_view("--scpi").size())
                result.scpiListen = arg.substr(std::string_view("--scpi=").size());
        } else if (arg == "--scpi-allow" || arg.rfind("--scpi-allow=", 0) == 0) {
            if (arg == "--scpi-allow") {
                if (i + 1 >= args.size())
                    return Fail("option '--scpi-allow' needs a value");
                result.scpiAllow = args[++i];
            } else {
                result.scpiAllow = arg.substr(std::string_view("--scpi-allow=").size());
            }
            if (result.scpiAllow.empty())
                return Fail("option '--scpi-allow' needs a value");
        } else if (arg == "--scpi-read-only") {
            result.scpiReadOnly = true;
        } else {
            bool inlineValue = false;
            const std::string toolkitOption = ToolkitOptionName(arg, inlineValue);
            if (toolkitOption.empty())
                return Fail("unknown option '" + arg + "'");
            if (TakesValue(toolkitOption) && !inlineValue) {
                if (i + 1 >= args.size())
                    return Fail("option '" + arg + "' needs a value");
                ++i;
            }
        }
    }
    if (!result.scpi && (!result.scpiAllow.empty() || result.scpiReadOnly) && !help && !version)
        return Fail("--scpi-allow and --scpi-read-only need --scpi");
    if (help)
        result.action = Action::Help;
    else if (version)
        result.action = Action::Version;
    return result;
}

std::string CommandLine::Usage() {
    return "Usage: korvane [OPTION]...\n"
           "Control program for the Wendmark Korvane PLL FM detector board.\n"
           "\n"
           "  --simulate[=OPTIONS]  use a simulated board instead of the parallel ports\n"
           "                        (/dev/parport0 to /dev/parport2 for LPT1 to LPT3).\n"
           "                        OPTIONS are key=value pairs separated by commas:\n"
           "                          f0=HZ          resonance of the simulated sensor\n"
           "                          q=Q            its quality factor\n"
           "                          amplitude=V    input amplitude\n"
           "                          noise=HZ       rms noise of the deviation (0: none)\n"
           "                          quartz=HZ      the board's own quartz frequency\n"
           "                          seed=N         seed of the noise generator\n"
           "                          ports=LIST     LPT ports with a board: 1, 13, 1+3 or none\n"
           "                          trace=FILE     write every port byte to FILE\n"
           "  --monitor             open the monitor window (readings over time, recording,\n"
           "                        stability) beside the main window\n"
           "  --scpi[=ADDRESS][:PORT]\n"
           "                        serve SCPI over TCP (VISA clients): on 127.0.0.1 port\n"
           "                        5025 unless given; PORT, ADDRESS, ADDRESS:PORT or\n"
           "                        [IPV6]:PORT. Another address than loopback needs\n"
           "                        --scpi-allow\n"
           "  --scpi-allow CIDR[,CIDR...]\n"
           "                        the networks that may connect (loopback included only\n"
           "                        when listed)\n"
           "  --scpi-read-only      serve SCPI queries only\n"
           "  -Automation, -Embedding, --automation\n"
           "                        started by an automation client over D-Bus\n"
           "  --help                show this help and exit\n"
           "  --version             show the version and exit\n"
           "\n"
           "Standard Qt options such as -platform NAME or -style NAME are passed to Qt.\n"
           "Exit status: 0 on success, 1 when the program cannot run, 2 for a bad command line.\n";
}

std::string CommandLine::VersionText() {
    return std::string("korvane ") + KORVANE_VERSION + "\n";
}
