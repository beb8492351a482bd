#pragma once

#include <string>

/// Stops the fuzzer with a message when a property of the code under test does not hold;
/// libFuzzer then keeps the input that broke it.
[[noreturn]] void FuzzFail(const char* file, int line, const char* condition,
                           const std::string& detail);

#define FUZZ_CHECK(condition, detail)                                                              \
    do {                                                                                           \
        if (!(condition)) {                                                                        \
            FuzzFail(__FILE__, __LINE__, #condition, (detail));                                    \
        }                                                                                          \
    } while (false)

/// Text for a failure message: printable bytes as they are, the others as \xNN, cut after
/// `limit` bytes.
std::string Printable(const std::string& bytes, std::size_t limit = 200);

/// Prints `text` when KORVANE_FUZZ_VERBOSE is set: what a fuzzer did with an input, for
/// replaying one by hand.
void FuzzTrace(const std::string& text);
