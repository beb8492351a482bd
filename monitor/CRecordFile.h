#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

/// An append-only file of fixed-size records on disk, read back by index: an unlinked
/// temporary file (nothing is left behind, whatever way the program ends). Appended records
/// wait in a write buffer of `bufferRecords` and reach the file a buffer at a time; reads see
/// them either way.
///
/// A write that fails (a full disk) ends the file's growth: the records that did not reach the
/// file are dropped, Count() stays where the file ends, later appends are dropped too and
/// Error() says why. Reads of what is held still work.
class CRecordFile {
public:
    /// Creates the file in `folder`; empty: $TMPDIR, else /tmp. When it cannot be created, the
    /// file holds nothing (Count() stays 0) and Error() says why.
    CRecordFile(std::size_t recordSize, std::size_t bufferRecords, const std::string& folder);
    ~CRecordFile();
    CRecordFile(const CRecordFile&) = delete;
    CRecordFile& operator=(const CRecordFile&) = delete;

    /// Appends one record of recordSize bytes.
    void Append(const void* record);
    /// Reads `count` records from index `first` into `out`; false (and `out` undefined) when
    /// they are not all held or the read fails.
    bool Read(std::uint64_t first, std::size_t count, void* out) const;
    /// Records held, on disk and in the write buffer.
    std::uint64_t Count() const { return m_onDisk + m_buffered; }
    bool Failed() const { return !m_error.empty(); }
    const std::string& Error() const { return m_error; }
    /// Bytes of memory the file holds (its write buffer).
    std::size_t BytesHeld() const { return m_buffer.capacity(); }
    /// Bytes on disk.
    std::uint64_t BytesOnDisk() const { return m_onDisk * m_recordSize; }

private:
    void Flush();
    void Fail(const std::string& what, int error);

    std::size_t m_recordSize;
    std::size_t m_bufferRecords;
    int m_fd = -1;
    std::vector<unsigned char> m_buffer;
    std::uint64_t m_onDisk = 0;   ///< records in the file
    std::size_t m_buffered = 0;   ///< records in the buffer
    std::string m_error;
};
