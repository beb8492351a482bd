#pragma once

#include "KorvaneReading.h"

#include <cstdint>
#include <string>

/// Writes readings to a recording: a CSV file with one header line naming the columns with
/// their units, then one line per reading ("." as the decimal point, "\n" line ends):
///
///   time_s,utc,input_frq_hz,pll_frq_hz,shift_hz,phase_deg,locked,gain_check,connected
///   0.000000,2026-12-16T00:17:13.120Z,150012.345000,150012.345000,12.345000,-0.4200,1,0,1
///
/// time_s counts from the first reading of the recording. A reading taken while the board did
/// not answer leaves the measured fields (frequencies and phase) empty.
///
/// Lines are written as they come and handed to the file system at least once a second of
/// reading time (Flush), so a crash of the program loses at most the last second. A write that
/// fails (a full disk, the file-size limit, an I/O error) ends the recording: the file is cut
/// back to its last whole line and closed, and Error says what happened.
class CReadingRecorder final {
public:
    /// The header line, without its line end.
    static const char* HeaderLine();
    /// Readings are handed to the file system when the oldest one waiting is this old.
    static constexpr double kFlushInterval = 1.0;

    CReadingRecorder() = default;
    ~CReadingRecorder();
    CReadingRecorder(const CReadingRecorder&) = delete;
    CReadingRecorder& operator=(const CReadingRecorder&) = delete;

    /// Creates the file at `path` and writes the header. An existing file is refused
    /// (Existed() then says so) unless `replace`, and then only a regular file that no other
    /// recording writes to (each recording holds an exclusive lock on its file, also against
    /// other processes). Anything else at `path` (a FIFO, a device, a folder) is refused
    /// without waiting for it. False when refused or when the file cannot be created or
    /// written; Error says why. A recording in progress is stopped first.
    bool Start(const std::string& path, bool replace = false);
    /// Whether the last Start was refused because a file existed at its path and it was not
    /// asked to replace it.
    bool Existed() const { return m_existed; }
    /// Appends one reading; flushes when the oldest reading waiting is kFlushInterval old.
    /// False when the recording ended on a write error (or none runs).
    bool Append(const KorvaneReading& reading);
    /// Hands the waiting lines to the file system. False when that failed: the recording ended.
    bool Flush();
    /// Flushes, syncs and closes. True when everything recorded reached the file.
    bool Stop();

    bool IsRecording() const { return m_fd >= 0; }
    const std::string& Path() const { return m_path; }
    /// Readings in the file (or waiting for it) since Start.
    std::uint64_t Readings() const { return m_readings; }
    /// Why the last Start failed or the last recording ended on its own; empty otherwise.
    const std::string& Error() const { return m_error; }

    /// The data line of `reading` at `timeS` seconds into the recording, with its line end.
    static std::string FormatLine(const KorvaneReading& reading, double timeS);

private:
    /// Opens `path` for writing as Start asks; -1 with m_error set when refused or failed.
    int OpenTarget(const std::string& path, bool replace);
    /// Writes the waiting bytes; on failure cuts the file back, closes it and sets m_error.
    bool WritePending();
    void Fail(int error);
    void Close();

    int m_fd = -1;
    std::string m_path;
    std::string m_pending;           ///< whole lines not yet handed to the file system
    std::uint64_t m_written = 0;     ///< bytes in the file, all of them whole lines
    std::uint64_t m_readings = 0;    ///< readings appended since Start
    std::uint64_t m_pendingReadings = 0;
    double m_firstTime = 0.0;        ///< time of the first reading
    double m_oldestPending = 0.0;    ///< time of the oldest reading waiting
    std::string m_error;
    int m_errno = 0; ///< of the write that failed
    bool m_existed = false;
};
