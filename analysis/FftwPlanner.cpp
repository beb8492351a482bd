/*
 * Holds one function-local static mutex, constructed thread-safely on the first call.
 */
#include "FftwPlanner.h"

std::mutex& FftwPlannerLock() {
    static std::mutex lock;
    return lock;
}
