#pragma once

#include <string>

/// A folder on a full disk, for tests of writes that run out of space.
///
/// Where the test may mount file systems (root), the folder is a small tmpfs of its own:
/// files are put there first, then Fill() takes every free byte, so that any later write
/// fails with ENOSPC exactly as on a full disk. Where mounting is not permitted, it is an
/// ordinary folder and Fill() instead limits the size of every file this process writes to
/// a few bytes (RLIMIT_FSIZE, EFBIG), which takes the writers down the same error path.
/// Method() says which one a run used. The limit is lifted and the tmpfs unmounted when the
/// object goes.
class FullDisk {
public:
    FullDisk();
    ~FullDisk();
    FullDisk(const FullDisk&) = delete;
    FullDisk& operator=(const FullDisk&) = delete;

    const std::string& Path() const { return m_path; }
    std::string File(const std::string& name) const { return m_path + "/" + name; }

    /// Writes a file there while there is still room.
    void Put(const std::string& name, const std::string& bytes) const;
    /// From now on nothing more fits.
    void Fill();
    /// "tmpfs" or "file size limit".
    std::string Method() const { return m_mounted ? "tmpfs" : "file size limit"; }
    /// The names in the folder, without the filler, sorted and separated by blanks.
    std::string Listing() const;

private:
    void LiftLimit();

    std::string m_path;
    bool m_mounted = false;
    bool m_limited = false;
    unsigned long long m_oldLimit[2] = {0, 0};
    void (*m_oldHandler)(int) = nullptr;
};
