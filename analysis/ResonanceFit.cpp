/*
 * Converts the fit's angles from radians to degrees and names each status.
 */
#include "ResonanceFit.h"

#include "BoardScaling.h"

using BoardScaling::kDegreesPerRadian;

double ResonanceFit::OffsetDegrees() const {
    return offset * kDegreesPerRadian;
}

double ResonanceFit::OffsetUncertaintyDegrees() const {
    return offsetUncertainty * kDegreesPerRadian;
}

double ResonanceFit::RmsDegrees() const {
    return rms * kDegreesPerRadian;
}

// Returns string literals, so the caller frees nothing. A new FitStatus needs its own case, or it
// comes out as "Unknown".
const char* FitStatusName(FitStatus status) {
    switch (status) {
    case FitStatus::Ok:
        return "Ok";
    case FitStatus::InvalidData:
        return "InvalidData";
    case FitStatus::TooFewPoints:
        return "TooFewPoints";
    case FitStatus::NoCrossing:
        return "NoCrossing";
    case FitStatus::NoConvergence:
        return "NoConvergence";
    }
    return "Unknown";
}
