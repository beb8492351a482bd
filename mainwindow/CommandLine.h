#pragma once

#include "SimOptions.h"

#include <string>
#include <vector>

/// How the program was started and what it is to do, from its command line.
///
/// Accepted: the automation-start switches (-Automation, -Embedding, --automation; the
/// slash forms /Automation and /Embedding too), --simulate[=OPTIONS], --monitor,
/// --scpi[=ADDRESS][:PORT], --scpi-allow CIDR[,CIDR...], --scpi-read-only, --help, --version,
/// and
/// the toolkit's own standard options (-platform NAME, -style NAME, -reverse, ...), which are
/// left to the toolkit. Anything else is an error.
struct CommandLine {
    enum class Action {
        Run,     ///< start the program
        Help,    ///< print the usage on standard output, exit 0
        Version, ///< print the version on standard output, exit 0
        Error    ///< print `error` on standard error, exit 2
    };

    Action action = Action::Run;
    bool automationStart = false; ///< started by an automation client
    bool simulate = false;        ///< use the simulated platform instead of the ppdev ports
    bool monitor = false;         ///< open the monitor window beside the main window at start
    SimOptions sim;               ///< options of the simulated platform
    bool scpi = false;            ///< serve SCPI (--scpi[=ADDRESS][:PORT])
    std::string scpiListen;       ///< what followed --scpi= ("" for loopback, port 5025)
    std::string scpiAllow;        ///< --scpi-allow: the networks that may connect
    bool scpiReadOnly = false;    ///< --scpi-read-only: serve queries only
    std::string error;            ///< what was wrong, for the user

    /// Parses the arguments after the program name.
    static CommandLine Parse(const std::vector<std::string>& args);

    /// Text of --help.
    static std::string Usage();
    /// Text of --version.
    static std::string VersionText();
};

/// Exit codes of the program.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailure = 1;
inline constexpr int kExitUsage = 2;
