#pragma once

/// Why the controller refused a call: it returned 0 and changed nothing, neither a setting nor
/// the board, and sent no event. Read it with CKorvane::TakeRefusal right after the call.
enum class KorvaneRefusal {
    None,          ///< the last call was not refused
    SweepRunning,  ///< a phase sweep is measuring and the call would spoil it
    SearchRunning, ///< a center-frequency search runs and the call would spoil it
    InvalidValue,  ///< the value is not finite or outside what the setting can take
    NoBoard,       ///< the call needs the board, and no board answers on the port
    RecordingRunning, ///< a recording runs already: stop it before starting another
    FileExists,    ///< the file exists, and it was not asked to replace it
};

/// The refusal's name, used as the last part of an error name ("SweepRunning"); "" for None.
const char* KorvaneRefusalName(KorvaneRefusal refusal);
/// The refusal in words for a message ("a phase sweep is measuring"); "" for None.
const char* KorvaneRefusalText(KorvaneRefusal refusal);
