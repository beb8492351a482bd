#include "CReadingRecorder.h"

#include <cerrno>
#include <charconv>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

void AppendFixed(std::string& out, double value, int decimals) {
    char text[64];
    const auto result =
        std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, decimals);
    out.append(text, result.ptr);
}

void AppendInt(std::string& out, std::int64_t value) {
    char text[24];
    const auto result = std::to_chars(text, text + sizeof text, value);
    out.append(text, result.ptr);
}

/// ISO 8601 UTC with milliseconds: 2026-12-16T00:17:13.120Z.
void AppendUtc(std::string& out, std::int64_t utcMs) {
    std::int64_t seconds = utcMs / 1000;
    std::int64_t millis = utcMs % 1000;
    if (millis < 0) {
        millis += 1000;
        --seconds;
    }
    const std::time_t time = static_cast<std::time_t>(seconds);
    std::tm parts{};
    gmtime_r(&time, &parts);
    char text[40];
    const std::size_t length = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &parts);
    out.append(text, length);
    char fraction[8];
    std::snprintf(fraction, sizeof fraction, ".%03dZ", static_cast<int>(millis));
    out += fraction;
}

std::string WriteErrorText(int error) {
    switch (error) {
    case ENOSPC:
        return "the disk is full";
    case EDQUOT:
        return "the disk quota is used up";
    case EFBIG:
        return "the file has reached the largest size allowed";
    default:
        return std::strerror(error);
    }
}

/// What `mode` is, for a refusal: "a FIFO", "a folder", ...
const char* FileKind(mode_t mode) {
    if (S_ISFIFO(mode)) {
        return "a FIFO (named pipe)";
    }
    if (S_ISDIR(mode)) {
        return "a folder";
    }
    if (S_ISCHR(mode) || S_ISBLK(mode)) {
        return "a device";
    }
    if (S_ISSOCK(mode)) {
        return "a socket";
    }
    return "not a regular file";
}

std::string NotRegularText(mode_t mode) {
    return std::string("refused: the target is ") + FileKind(mode) +
           ", and a recording goes only to a regular file";
}

} // namespace

const char* CReadingRecorder::HeaderLine() {
    return "time_s,utc,input_frq_hz,pll_frq_hz,shift_hz,deviation_hz,phase_deg,locked,gain_check,"
           "connected,simulated,due_s,missed_polls,op_mode,center_frq_hz,offset_frq_hz,"
           "lock_range_hz,input_range_v,check_rate_ms";
}

CReadingRecorder::~CReadingRecorder() {
    Stop();
}

std::string CReadingRecorder::FormatLine(const KorvaneReading& reading, double originS) {
    const auto flag = [](int value) { return value ? "1," : "0,"; };
    // An absent value is an empty field.
    const auto optional = [](std::string& out, const std::optional<double>& value,
                             int decimals) {
        if (value) {
            AppendFixed(out, *value, decimals);
        }
        out += ',';
    };
    std::string line;
    line.reserve(256);
    AppendFixed(line, reading.timeS - originS, 6);
    line += ',';
    AppendUtc(line, reading.utcMs);
    line += ',';
    optional(line, reading.inputFrqHz, 6);
    optional(line, reading.pllFrqHz, 6);
    optional(line, reading.shiftHz, 6);
    optional(line, reading.deviationHz, 6);
    optional(line, reading.phaseDeg, 4);
    line += flag(reading.locked);
    AppendInt(line, reading.gainCheck < 0 ? -1 : (reading.gainCheck > 0 ? 1 : 0));
    line += ',';
    line += flag(reading.connected);
    line += flag(reading.simulated);
    AppendFixed(line, reading.dueS - originS, 6);
    line += ',';
    AppendInt(line, reading.missedPolls);
    line += ',';
    AppendInt(line, reading.opMode);
    line += ',';
    AppendFixed(line, reading.centerFrqHz, 6);
    line += ',';
    AppendFixed(line, reading.offsetFrqHz, 6);
    line += ',';
    AppendFixed(line, reading.lockRangeHz, 3);
    line += ',';
    AppendFixed(line, reading.inputRangeV, 4);
    line += ',';
    AppendInt(line, reading.checkRateMs);
    line += '\n';
    return line;
}

std::string CReadingRecorder::SummaryLine(std::uint64_t readings, std::uint64_t missedPolls) {
    return "# end: " + std::to_string(readings) + " readings; " + std::to_string(missedPolls) +
           " polls missed\n";
}

bool CReadingRecorder::Start(const std::string& path, bool replace) {
    Stop();
    m_error.clear();
    m_existed = false;
    m_path = path;
    m_readings = 0;
    m_missedPolls = 0;
    m_pendingReadings = 0;
    m_written = 0;
    m_pending.clear();
    if (path.empty()) {
        m_error = "no file named";
        return false;
    }
    m_fd = OpenTarget(path, replace);
    if (m_fd < 0) {
        return false;
    }
    m_pending = HeaderLine();
    m_pending += '\n';
    if (!WritePending()) {
        m_error = "cannot write the file: " + WriteErrorText(m_errno);
        return false;
    }
    return true;
}

int CReadingRecorder::OpenTarget(const std::string& path, bool replace) {
    // Never blocks: a FIFO without a reader or a device is refused before it is opened, and
    // O_NONBLOCK covers one put there in between; a new file is created exclusively.
    struct stat before {};
    if (::stat(path.c_str(), &before) == 0) {
        if (!S_ISREG(before.st_mode)) {
            m_error = NotRegularText(before.st_mode);
            return -1;
        }
        if (!replace) {
            m_existed = true;
            m_error = "refused: the file exists already, and a recording replaces a file only "
                      "when asked to";
            return -1;
        }
    }
    const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
    const int fd = ::open(path.c_str(), replace ? flags : flags | O_EXCL, 0644);
    if (fd < 0) {
        const int error = errno;
        if (error == EEXIST) {
            m_existed = true;
            m_error = "refused: the file exists already, and a recording replaces a file only "
                      "when asked to";
        } else if (error == ENXIO || error == EISDIR) {
            m_error = NotRegularText(error == EISDIR ? S_IFDIR : S_IFIFO);
        } else {
            m_error = std::string("cannot create the file: ") + std::strerror(error);
        }
        return -1;
    }
    struct stat opened {};
    if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode)) {
        m_error = NotRegularText(opened.st_mode);
        ::close(fd);
        return -1;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        m_error = error == EWOULDBLOCK
                      ? "refused: another recording writes to this file"
                      : std::string("cannot lock the file: ") + std::strerror(error);
        ::close(fd);
        return -1;
    }
    // Only now, holding the lock, is the old content dropped; writes may block again.
    if (::ftruncate(fd, 0) != 0 || ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
        m_error = std::string("cannot create the file: ") + std::strerror(errno);
        ::close(fd);
        return -1;
    }
    return fd;
}

bool CReadingRecorder::Append(const KorvaneReading& reading) {
    if (m_fd < 0) {
        return false;
    }
    if (m_readings == 0) {
        m_origin = reading.dueS;
    } else {
        m_missedPolls += reading.missedPolls; // the first one's were missed before the start
    }
    if (m_pendingReadings == 0) {
        m_oldestPending = reading.timeS;
    }
    m_pending += FormatLine(reading, m_origin);
    ++m_readings;
    ++m_pendingReadings;
    if (reading.timeS - m_oldestPending >= kFlushInterval) {
        return Flush();
    }
    return true;
}

bool CReadingRecorder::Flush() {
    if (m_fd < 0) {
        return false;
    }
    return WritePending();
}

bool CReadingRecorder::Stop() {
    if (m_fd < 0) {
        return false;
    }
    m_pending += SummaryLine(m_readings, m_missedPolls);
    const bool written = WritePending();
    if (!written) {
        return false; // WritePending closed the file
    }
    const bool synced = ::fdatasync(m_fd) == 0 || errno == EINVAL;
    if (!synced) {
        m_error = "the recording could not be written to the disk: " + WriteErrorText(errno);
    }
    Close();
    return synced;
}

bool CReadingRecorder::WritePending() {
    std::size_t done = 0;
    while (done < m_pending.size()) {
        const ssize_t n = ::write(m_fd, m_pending.data() + done, m_pending.size() - done);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            Fail(errno);
            return false;
        }
        if (n == 0) {
            Fail(EIO);
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    m_written += m_pending.size();
    m_pending.clear();
    m_pendingReadings = 0;
    return true;
}

void CReadingRecorder::Fail(int error) {
    // Part of a line may have reached the file: cut back to the last whole one.
    if (::ftruncate(m_fd, static_cast<off_t>(m_written)) != 0) {
        // Nothing more to do: the partial line stays and the readers skip a short last line.
    }
    m_errno = error;
    const std::uint64_t kept = m_readings - m_pendingReadings;
    m_error = "recording stopped: " + WriteErrorText(error) + "; the " + std::to_string(kept) +
              " readings before are kept in " + m_path;
    m_pending.clear();
    m_pendingReadings = 0;
    m_readings = kept;
    Close();
}

void CReadingRecorder::Close() {
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}
