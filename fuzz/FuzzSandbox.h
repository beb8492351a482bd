#pragma once

#include <map>
#include <string>

/// A folder of the fuzzer's own, for the files the code under test reads and writes: under
/// $KORVANE_FUZZ_TMP when set (the run script points it at a folder it removes afterwards),
/// else under /dev/shm or the system's temporary folder. Removed when the process ends.
class FuzzSandbox {
public:
    FuzzSandbox();
    ~FuzzSandbox();
    FuzzSandbox(const FuzzSandbox&) = delete;
    FuzzSandbox& operator=(const FuzzSandbox&) = delete;

    const std::string& Root() const { return m_root; }
    std::string Path(const std::string& relative) const { return m_root + "/" + relative; }
    /// Removes everything in the folder (the folder stays).
    void Clear() const;

    /// One entry of a folder tree, as the tree check compares them.
    struct Entry {
        char type = '?';     ///< 'f' file, 'd' folder, 'l' symbolic link
        unsigned mode = 0;   ///< permission bits
        std::string content; ///< a file's bytes or a link's target
    };
    /// Every entry below the root, by path relative to it.
    std::map<std::string, Entry> Snapshot() const;

private:
    std::string m_root;
};

/// The whole file, or nothing (false) when it cannot be read.
bool ReadWholeFile(const std::string& path, std::string& bytes);
/// Writes the file (creating or truncating it); false on any error.
bool WriteWholeFile(const std::string& path, const std::string& bytes);
