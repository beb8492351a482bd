#pragma once

#include "KorvaneReading.h"

#include <cstdint>
#include <string>

/// Writes readings to a recording: a CSV file with one header line naming the columns, each
/// name ending in its unit (_s, _hz, _deg, _v, _ms; flags and the mode have none), then one
/// line per reading ("." as the decimal point, "\n" line ends), and when the recording ends
/// a comment line with its count of readings and of missed polls:
///
///   time_s,utc,input_frq_hz,pll_frq_hz,shift_hz,deviation_hz,phase_deg,locked,gain_check,
///     connected,simulated,due_s,missed_polls,op_mode,center_frq_hz,offset_frq_hz,
///     lock_range_hz,input_range_v,check_rate_ms                        (one line)
///   0.000000,2026-12-16T00:17:13.120Z,150052.345000,150052.345000,52.345000,12.345000,,1,0,
///     1,0,0.000000,0,0,150000.000000,40.000000,1464.844,1.0000,300
///   # end: 3600 readings; 0 polls missed
///
/// Each line is one KorvaneReading, raw: the poll's own values with the user's settings in
/// force. time_s and due_s count from the due time of the first reading. A value the reading
/// does not carry (the mode does not measure it, the board did not answer) is an empty field.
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

    /// The data line of `reading` in a recording whose times count from `originS`, with its
    /// line end.
    static std::string FormatLine(const KorvaneReading& reading, double originS);
    /// The comment line that ends a recording, with its line end.
    static std::string SummaryLine(std::uint64_t readings, std::uint64_t missedPolls);
    /// Polls missed between the readings of this recording.
    std::uint64_t MissedPolls() const { return m_missedPolls; }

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
    std::uint64_t m_missedPolls = 0; ///< between the readings appended since Start
    double m_origin = 0.0;           ///< due time of the first reading
    double m_oldestPending = 0.0;    ///< time of the oldest reading waiting
    std::string m_error;
    int m_errno = 0; ///< of the write that failed
    bool m_existed = false;
};
