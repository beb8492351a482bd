#include "CRecordFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

std::string TempFolder(const std::string& folder) {
    if (!folder.empty()) {
        return folder;
    }
    const char* tmp = std::getenv("TMPDIR");
    return tmp && *tmp ? std::string(tmp) : std::string("/tmp");
}

/// An unlinked file in `folder`: O_TMPFILE where the file system has it, else a named file
/// removed at once. -1 with errno set when neither works.
int OpenUnlinked(const std::string& folder) {
    int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0) {
        return fd;
    }
    std::string pattern = folder + "/korvane-monitor-XXXXXX";
    fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd >= 0) {
        ::unlink(pattern.c_str());
    }
    return fd;
}

} // namespace

CRecordFile::CRecordFile(std::size_t recordSize, std::size_t bufferRecords,
                         const std::string& folder)
    : m_recordSize(recordSize), m_bufferRecords(bufferRecords == 0 ? 1 : bufferRecords) {
    const std::string where = TempFolder(folder);
    m_fd = OpenUnlinked(where);
    if (m_fd < 0) {
        Fail("cannot create a temporary file in " + where, errno);
        return;
    }
    m_buffer.resize(m_recordSize * m_bufferRecords);
}

CRecordFile::~CRecordFile() {
    if (m_fd >= 0) {
        ::close(m_fd);
    }
}

void CRecordFile::Append(const void* record) {
    if (Failed()) {
        return;
    }
    std::memcpy(m_buffer.data() + m_buffered * m_recordSize, record, m_recordSize);
    if (++m_buffered == m_bufferRecords) {
        Flush();
    }
}

void CRecordFile::Flush() {
    const std::size_t bytes = m_buffered * m_recordSize;
    std::size_t done = 0;
    while (done < bytes) {
        const ssize_t n = ::pwrite(m_fd, m_buffer.data() + done, bytes - done,
                                   off_t(m_onDisk * m_recordSize + done));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            const int error = n < 0 ? errno : ENOSPC;
            // What reached the file in whole records stays; the rest is dropped.
            m_onDisk += done / m_recordSize;
            m_buffered = 0;
            Fail("cannot write the temporary file", error);
            return;
        }
        done += std::size_t(n);
    }
    m_onDisk += m_buffered;
    m_buffered = 0;
}

void CRecordFile::Fail(const std::string& what, int error) {
    m_error = what + ": " + std::strerror(error);
    m_buffered = 0;
    std::vector<unsigned char>().swap(m_buffer);
}

bool CRecordFile::Read(std::uint64_t first, std::size_t count, void* out) const {
    if (first + count > Count() || first + count < first) {
        return false;
    }
    auto* bytes = static_cast<unsigned char*>(out);
    // the part in the file
    if (first < m_onDisk) {
        const std::size_t fromDisk = std::size_t(std::min<std::uint64_t>(count, m_onDisk - first));
        std::size_t want = fromDisk * m_recordSize;
        std::size_t done = 0;
        while (done < want) {
            const ssize_t n =
                ::pread(m_fd, bytes + done, want - done, off_t(first * m_recordSize + done));
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                return false;
            }
            done += std::size_t(n);
        }
        bytes += want;
        first += fromDisk;
        count -= fromDisk;
    }
    // the part in the buffer
    if (count > 0) {
        std::memcpy(bytes, m_buffer.data() + (first - m_onDisk) * m_recordSize,
                    count * m_recordSize);
    }
    return true;
}
