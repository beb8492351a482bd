/*
 * Turns a broken property into a message on stderr and an abort, and renders raw input bytes as
 * printable text for such messages.
 */
#include "FuzzCheck.h"

#include <cstdio>
#include <cstdlib>

void FuzzFail(const char* file, int line, const char* condition, const std::string& detail) {
    std::fprintf(stderr, "\n%s:%d: check failed: %s\n  %s\n", file, line, condition,
                 detail.c_str());
    std::fflush(stderr);
    std::abort();
}

std::string Printable(const std::string& bytes, std::size_t limit) {
    std::string out;
    for (std::size_t i = 0; i < bytes.size() && i < limit; ++i) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        if (c >= 0x20 && c < 0x7F && c != '\\') {
            out += static_cast<char>(c);
        } else {
            // A newline becomes \x0A, and a backslash \x5C, so literal text such as \x41 cannot
            // pass for an escaped byte.
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        }
    }
    if (bytes.size() > limit) {
        out += "... (" + std::to_string(bytes.size()) + " bytes)";
    }
    return out;
}

void FuzzTrace(const std::string& text) {
    // Read once, on the first call; an empty value also counts as set.
    static const bool verbose = std::getenv("KORVANE_FUZZ_VERBOSE") != nullptr;
    if (verbose) {
        std::fprintf(stderr, "%s\n", text.c_str());
    }
}
