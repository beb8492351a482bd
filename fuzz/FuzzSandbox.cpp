/*
 * Keeps a uniquely named temporary folder for files under test, and reads and writes whole files.
 * The constructor creates the folder, Clear empties it for reuse, Snapshot walks its tree into a
 * map, and the destructor deletes it. Removal ignores errors, while a failed creation throws.
 */
#include "FuzzSandbox.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

std::string BaseFolder() {
    if (const char* base = std::getenv("KORVANE_FUZZ_TMP"); base && *base) {
        return base;
    }
    if (::access("/dev/shm", W_OK) == 0) {
        return "/dev/shm"; // no disk writes for the many small files of a run
    }
    return fs::temp_directory_path().string();
}

} // namespace

FuzzSandbox::FuzzSandbox() {
    std::string pattern = BaseFolder() + "/korvane-fuzz-XXXXXX";
    // mkdtemp replaces the X's inside `pattern` itself, so the string holds the real folder name
    // only after this call.
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("cannot create a folder under " + BaseFolder());
    }
    m_root = pattern;
}

FuzzSandbox::~FuzzSandbox() {
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code error;
    fs::remove_all(m_root, error);
}

void FuzzSandbox::Clear() const {
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(m_root, error)) {
        std::error_code ignored;
        // A folder without owner permissions could not be listed or emptied, so they are added
        // first; nofollow leaves a link's target alone.
        fs::permissions(entry.path(), fs::perms::owner_all,
                        fs::perm_options::add | fs::perm_options::nofollow, ignored);
        fs::remove_all(entry.path(), ignored);
    }
}

std::map<std::string, FuzzSandbox::Entry> FuzzSandbox::Snapshot() const {
    std::map<std::string, Entry> entries;
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(m_root, error);
         !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
        const std::string path = it->path().string();
        struct stat st {};
        // lstat describes a link itself, so a link to a folder is recorded as 'l', not 'd'.
        if (::lstat(path.c_str(), &st) != 0) {
            continue;
        }
        Entry entry;
        entry.mode = st.st_mode & 07777;
        if (S_ISLNK(st.st_mode)) {
            entry.type = 'l';
            entry.content = fs::read_symlink(it->path(), error).string();
        } else if (S_ISDIR(st.st_mode)) {
            entry.type = 'd';
        } else if (S_ISREG(st.st_mode)) {
            entry.type = 'f';
            ReadWholeFile(path, entry.content);
        }
        // The extra 1 skips the slash after the root: "<root>/config/a" is stored as "config/a".
        entries[path.substr(m_root.size() + 1)] = entry;
    }
    return entries;
}

bool ReadWholeFile(const std::string& path, std::string& bytes) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        bytes.clear();
        return false;
    }
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

bool WriteWholeFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Closing flushes the buffer, so a write error that appears only now still reaches the result.
    out.close();
    return static_cast<bool>(out);
}
