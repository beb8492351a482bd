#include "InstrumentPlatform.h"

#include <cstdlib>
#include <pwd.h>
#include <unistd.h>
#include <vector>

namespace {

std::string HomeFolder() {
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] == '/') {
        return home;
    }
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 &&
        found != nullptr && found->pw_dir != nullptr) {
        return found->pw_dir;
    }
    return "/tmp";
}

} // namespace

std::string DefaultProfilePath() {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    const std::string folder =
        (config != nullptr && config[0] == '/') ? std::string(config) : HomeFolder() + "/.config";
    return folder + "/korvane.ini";
}
