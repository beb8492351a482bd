#pragma once

#include <string>

/// A fresh folder under the system's temporary folder, removed with everything in it.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& Path() const { return m_path; }
    std::string File(const std::string& name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};

/// While it lives, the calling thread is held to file permission bits even when it runs as
/// root (the capabilities that override them are dropped from its effective set). Lets the
/// tests of read-only files and folders mean the same as root and as an ordinary user.
class PermissionsEnforced {
public:
    PermissionsEnforced();
    ~PermissionsEnforced();
    PermissionsEnforced(const PermissionsEnforced&) = delete;
    PermissionsEnforced& operator=(const PermissionsEnforced&) = delete;

private:
    bool m_dropped = false;
    unsigned m_saved[2] = {0, 0};
};

std::string ReadFileText(const std::string& path);
void WriteFileText(const std::string& path, const std::string& text);
bool FileExists(const std::string& path);
/// Names in a folder, without "." and "..", sorted.
std::string ListFolder(const std::string& path);
