#pragma once

#include <mutex>

/// FFTW's planner (making and destroying plans) is not thread-safe; executing a plan is. Every
/// user of FFTW in this layer plans under this one lock.
std::mutex& FftwPlannerLock();
