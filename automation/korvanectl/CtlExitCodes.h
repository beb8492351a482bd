#pragma once

// Exit codes of korvanectl (also listed by --help).
inline constexpr int kCtlOk = 0; ///< done
inline constexpr int kCtlFailed =
    1; ///< the instrument did not do it (no lock, sweep refused, file not written)
inline constexpr int kCtlUsage = 2; ///< bad command line, script line, member name or value
inline constexpr int kCtlUnreachable =
    3; ///< no bus, no instance, refused, or the instance went away
inline constexpr int kCtlInterrupted = 130; ///< Ctrl-C during a search, sweep or wait
