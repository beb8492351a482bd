#include "ResonanceFitter.h"

#include "ResonanceModel.h"
#include "SweepGrid.h"

#include <gsl/gsl_errno.h>
#include <gsl/gsl_matrix.h>
#include <gsl/gsl_multifit_nlinear.h>
#include <gsl/gsl_vector.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <numbers>
#include <numeric>
#include <optional>

using BoardScaling::kDegreesPerRadian;

namespace {

constexpr std::size_t kParameters = 3; // f0, Q, offset
/// Around the crossing, points below this phase feed the slope estimate, rad (about 57
/// degrees): tan(phase) stays close to a straight line in the frequency there.
constexpr double kSlopeWindow = 1.0;
// Convergence: relative step of the parameters and scaled gradient.
constexpr double kStepTolerance = 1e-10;
constexpr double kGradientTolerance = 1e-10;
/// Below this, 1 - leverage counts as 0 (see ParameterVariances).
constexpr double kMinOneMinusLeverage = 1e-9;

/// The points that enter the fit, ordered by frequency.
struct Points {
    std::vector<double> f;
    std::vector<double> phase;
};

struct StartValues {
    double f0 = 0;
    double q = 0; // with the sign of the slope: negative when the phase rises
};

ResonanceFit Failure(FitStatus status, std::string reason) {
    ResonanceFit fit;
    fit.status = status;
    fit.reason = std::move(reason);
    return fit;
}

std::optional<ResonanceFit> CheckData(std::span<const double> frequencies,
                                      std::span<const double> phases) {
    if (frequencies.size() != phases.size()) {
        return Failure(FitStatus::InvalidData, std::to_string(frequencies.size()) +
                                                   " frequencies but " +
                                                   std::to_string(phases.size()) + " phases");
    }
    for (std::size_t i = 0; i < frequencies.size(); ++i) {
        const std::string point = "point " + std::to_string(i + 1) + ": ";
        if (!std::isfinite(frequencies[i]) || frequencies[i] <= 0) {
            return Failure(FitStatus::InvalidData,
                           point + "the frequency is not a finite number above 0");
        }
        if (!std::isfinite(phases[i])) {
            return Failure(FitStatus::InvalidData, point + "the phase is not a finite number");
        }
    }
    return std::nullopt;
}

/// The unsaturated points ordered by frequency; counts the saturated ones.
Points UsablePoints(std::span<const double> frequencies, std::span<const double> phases,
                    double margin, int& saturated) {
    const double limit = std::numbers::pi / 2 - margin;
    std::vector<std::size_t> order;
    saturated = 0;
    for (std::size_t i = 0; i < phases.size(); ++i) {
        if (std::abs(phases[i]) < limit) {
            order.push_back(i);
        } else {
            ++saturated;
        }
    }
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return frequencies[a] < frequencies[b]; });
    Points points;
    for (std::size_t i : order) {
        points.f.push_back(frequencies[i]);
        points.phase.push_back(phases[i]);
    }
    return points;
}

/// Where the phase changes sign: the split k (points [0, k) on one side, [k, n) on the other)
/// that agrees with the most signs, for a falling (direction +1) or rising (-1) curve. Noise
/// around the resonance may cross zero more than once; the split that fits best wins.
/// Returns 0 when the signs suggest no crossing.
std::size_t CrossingSplit(const std::vector<double>& phase, int& direction) {
    const std::size_t n = phase.size();
    std::vector<int> positiveBefore(n + 1, 0);
    std::vector<int> negativeBefore(n + 1, 0);
    for (std::size_t i = 0; i < n; ++i) {
        positiveBefore[i + 1] = positiveBefore[i] + (phase[i] > 0 ? 1 : 0);
        negativeBefore[i + 1] = negativeBefore[i] + (phase[i] < 0 ? 1 : 0);
    }
    if (positiveBefore[n] == 0 || negativeBefore[n] == 0) {
        return 0;
    }
    std::size_t best = 0;
    int bestScore = -1;
    for (int dir : {1, -1}) {
        for (std::size_t k = 1; k < n; ++k) {
            const int before = dir > 0 ? positiveBefore[k] : negativeBefore[k];
            const int after = dir > 0 ? negativeBefore[n] - negativeBefore[k]
                                      : positiveBefore[n] - positiveBefore[k];
            if (before > 0 && after > 0 && before + after > bestScore) {
                bestScore = before + after;
                best = k;
                direction = dir;
            }
        }
    }
    return best;
}

/// Least-squares slope of y over x; nullopt when the x do not spread.
std::optional<double> Slope(const std::vector<double>& x, const std::vector<double>& y) {
    const double n = static_cast<double>(x.size());
    const double meanX = std::accumulate(x.begin(), x.end(), 0.0) / n;
    const double meanY = std::accumulate(y.begin(), y.end(), 0.0) / n;
    double sxx = 0;
    double sxy = 0;
    for (std::size_t i = 0; i < x.size(); ++i) {
        sxx += (x[i] - meanX) * (x[i] - meanX);
        sxy += (x[i] - meanX) * (y[i] - meanY);
    }
    if (!(sxx > 0)) {
        return std::nullopt;
    }
    return sxy / sxx;
}

/// Start of the iteration from the crossing: f0 interpolated there, Q from the slope of
/// tan(phase) around it, which near the resonance is -2Q/f0.
std::optional<StartValues> FindStart(const Points& points) {
    int direction = 1;
    const std::size_t k = CrossingSplit(points.phase, direction);
    if (k == 0) {
        return std::nullopt;
    }
    const auto& f = points.f;
    const auto& phase = points.phase;
    StartValues start;
    const double fall = phase[k - 1] - phase[k];
    start.f0 =
        fall != 0 ? f[k - 1] + (f[k] - f[k - 1]) * phase[k - 1] / fall : (f[k - 1] + f[k]) / 2;

    std::size_t low = k - 1;
    std::size_t high = k;
    while (low > 0 && std::abs(phase[low - 1]) < kSlopeWindow) {
        --low;
    }
    while (high + 1 < f.size() && std::abs(phase[high + 1]) < kSlopeWindow) {
        ++high;
    }
    std::vector<double> x(f.begin() + low, f.begin() + high + 1);
    std::vector<double> tangent;
    for (std::size_t i = low; i <= high; ++i) {
        tangent.push_back(std::tan(phase[i]));
    }
    const auto slope = Slope(x, tangent);
    if (slope && std::isfinite(*slope) && *slope * direction < 0) {
        start.q = -*slope * start.f0 / 2;
    } else {
        // No usable slope (points at one frequency, noise): a resonance as wide as the sweep.
        const double span = f.back() - f.front();
        start.q = direction * start.f0 / (span > 0 ? span : start.f0);
    }
    return start;
}

// --- the least-squares problem for GSL

int Residuals(const gsl_vector* x, void* data, gsl_vector* r) {
    const auto& points = *static_cast<const Points*>(data);
    const double f0 = gsl_vector_get(x, 0);
    const double q = gsl_vector_get(x, 1);
    const double offset = gsl_vector_get(x, 2);
    for (std::size_t i = 0; i < points.f.size(); ++i) {
        gsl_vector_set(r, i, ResonanceModel::Phase(points.f[i], f0, q, offset) - points.phase[i]);
    }
    return GSL_SUCCESS;
}

int Jacobian(const gsl_vector* x, void* data, gsl_matrix* jacobian) {
    const auto& points = *static_cast<const Points*>(data);
    const double f0 = gsl_vector_get(x, 0);
    const double q = gsl_vector_get(x, 1);
    for (std::size_t i = 0; i < points.f.size(); ++i) {
        const auto gradient = ResonanceModel::PhaseGradient(points.f[i], f0, q);
        gsl_matrix_set(jacobian, i, 0, gradient.f0);
        gsl_matrix_set(jacobian, i, 1, gradient.q);
        gsl_matrix_set(jacobian, i, 2, gradient.offset);
    }
    return GSL_SUCCESS;
}

struct WorkspaceFree {
    void operator()(gsl_multifit_nlinear_workspace* w) const { gsl_multifit_nlinear_free(w); }
};
struct VectorFree {
    void operator()(gsl_vector* v) const { gsl_vector_free(v); }
};
struct MatrixFree {
    void operator()(gsl_matrix* m) const { gsl_matrix_free(m); }
};

/// GSL's default handler aborts the process on an error; the fitter checks every status.
void TurnOffGslAbort() {
    static const bool off = [] {
        gsl_set_error_handler_off();
        return true;
    }();
    (void)off;
}

/// Variances of the fitted parameters. `covariance` is (J^T J)^-1 at the solution.
///
/// The noise of a sweep is not the same at every point: the sensor's frequency jitter moves the
/// phase through the slope of the resonance, so the points near f0 scatter most, and those are
/// the ones that fix f0. The textbook estimate, (J^T J)^-1 times the mean residual variance,
/// then claims about half the true scatter of f0. The sandwich estimate
/// C (sum of r_i^2 / (1 - h_i)^2 J_i J_i^T) C, with C = (J^T J)^-1 and the leverage
/// h_i = J_i C J_i^T, follows the scatter wherever it is, and equals the textbook estimate on
/// average when the noise is even. A point with a leverage of 1 (it alone fixes a parameter)
/// leaves only the textbook estimate.
std::array<double, kParameters> ParameterVariances(const gsl_matrix* jacobian,
                                                   const gsl_matrix* covariance,
                                                   const gsl_vector* residuals,
                                                   double sumOfSquares) {
    const std::size_t n = residuals->size;
    double meat[kParameters][kParameters] = {};
    bool sandwich = true;
    for (std::size_t i = 0; i < n && sandwich; ++i) {
        double row[kParameters];
        for (std::size_t a = 0; a < kParameters; ++a) {
            row[a] = gsl_matrix_get(jacobian, i, a);
        }
        double leverage = 0;
        for (std::size_t a = 0; a < kParameters; ++a) {
            for (std::size_t b = 0; b < kParameters; ++b) {
                leverage += row[a] * gsl_matrix_get(covariance, a, b) * row[b];
            }
        }
        sandwich = 1.0 - leverage > kMinOneMinusLeverage;
        const double r = gsl_vector_get(residuals, i) / (1.0 - leverage);
        for (std::size_t a = 0; a < kParameters; ++a) {
            for (std::size_t b = 0; b < kParameters; ++b) {
                meat[a][b] += r * r * row[a] * row[b];
            }
        }
    }
    std::array<double, kParameters> variances{};
    const double residualVariance = sumOfSquares / static_cast<double>(n - kParameters);
    for (std::size_t d = 0; d < kParameters; ++d) {
        if (!sandwich) {
            variances[d] = gsl_matrix_get(covariance, d, d) * residualVariance;
            continue;
        }
        for (std::size_t a = 0; a < kParameters; ++a) {
            for (std::size_t b = 0; b < kParameters; ++b) {
                variances[d] += gsl_matrix_get(covariance, d, a) * meat[a][b] *
                                gsl_matrix_get(covariance, b, d);
            }
        }
    }
    return variances;
}

ResonanceFit Solve(Points& points, const StartValues& start, int maxIterations) {
    TurnOffGslAbort();
    const std::size_t n = points.f.size();
    gsl_multifit_nlinear_parameters parameters = gsl_multifit_nlinear_default_parameters();
    parameters.trs = gsl_multifit_nlinear_trs_lm;
    std::unique_ptr<gsl_multifit_nlinear_workspace, WorkspaceFree> workspace(
        gsl_multifit_nlinear_alloc(gsl_multifit_nlinear_trust, &parameters, n, kParameters));
    std::unique_ptr<gsl_vector, VectorFree> x(gsl_vector_alloc(kParameters));
    std::unique_ptr<gsl_matrix, MatrixFree> covariance(gsl_matrix_alloc(kParameters, kParameters));
    if (!workspace || !x || !covariance) {
        return Failure(FitStatus::NoConvergence, "the fit could not allocate its workspace");
    }
    gsl_vector_set(x.get(), 0, start.f0);
    gsl_vector_set(x.get(), 1, start.q);
    gsl_vector_set(x.get(), 2, 0.0);

    gsl_multifit_nlinear_fdf fdf{};
    fdf.f = Residuals;
    fdf.df = Jacobian;
    fdf.n = n;
    fdf.p = kParameters;
    fdf.params = &points;

    int info = 0;
    int status = gsl_multifit_nlinear_init(x.get(), &fdf, workspace.get());
    if (status == GSL_SUCCESS) {
        status = gsl_multifit_nlinear_driver(static_cast<std::size_t>(maxIterations),
                                             kStepTolerance, kGradientTolerance, 0.0, nullptr,
                                             nullptr, &info, workspace.get());
    }
    const int iterations = static_cast<int>(gsl_multifit_nlinear_niter(workspace.get()));
    if (status != GSL_SUCCESS) {
        ResonanceFit failure =
            Failure(FitStatus::NoConvergence,
                    status == GSL_EMAXITER
                        ? "the fit did not converge (iteration limit " +
                              std::to_string(maxIterations) + " reached)"
                        : std::string("the fit did not converge (") + gsl_strerror(status) + ")");
        failure.iterations = iterations;
        return failure;
    }

    const gsl_vector* solution = gsl_multifit_nlinear_position(workspace.get());
    const gsl_vector* residuals = gsl_multifit_nlinear_residual(workspace.get());
    const gsl_matrix* jacobian = gsl_multifit_nlinear_jac(workspace.get());
    gsl_multifit_nlinear_covar(jacobian, 0.0, covariance.get());
    double sumOfSquares = 0;
    for (std::size_t i = 0; i < n; ++i) {
        sumOfSquares += gsl_vector_get(residuals, i) * gsl_vector_get(residuals, i);
    }
    const auto variances = ParameterVariances(jacobian, covariance.get(), residuals, sumOfSquares);

    const double f0 = gsl_vector_get(solution, 0);
    const double q = gsl_vector_get(solution, 1);
    ResonanceFit fit;
    fit.iterations = iterations;
    fit.f0 = f0;
    fit.q = std::abs(q);
    fit.reversedSlope = q < 0;
    fit.offset = gsl_vector_get(solution, 2);
    fit.f0Uncertainty = std::sqrt(variances[0]);
    fit.qUncertainty = std::sqrt(variances[1]);
    fit.offsetUncertainty = std::sqrt(variances[2]);
    fit.rms = std::sqrt(sumOfSquares / static_cast<double>(n));
    const bool finite = std::isfinite(fit.f0) && std::isfinite(fit.q) &&
                        std::isfinite(fit.offset) && std::isfinite(fit.f0Uncertainty) &&
                        std::isfinite(fit.qUncertainty) && std::isfinite(fit.offsetUncertainty);
    if (!finite || !(fit.f0 > 0) || !(fit.q > 0)) {
        ResonanceFit failure = Failure(FitStatus::NoConvergence, "the fit ran away from the data");
        failure.iterations = iterations;
        return failure;
    }
    fit.status = FitStatus::Ok;
    return fit;
}

} // namespace

ResonanceFitter::ResonanceFitter() = default;

ResonanceFitter::ResonanceFitter(const Options& options) : m_options(options) {}

ResonanceFit ResonanceFitter::Fit(std::span<const double> frequencies,
                                  std::span<const double> phases) const {
    if (auto failure = CheckData(frequencies, phases)) {
        return *failure;
    }
    int saturated = 0;
    Points points = UsablePoints(frequencies, phases, m_options.saturationMargin, saturated);
    const int usable = static_cast<int>(points.f.size());
    ResonanceFit fit;
    if (usable < kMinPoints) {
        fit = Failure(FitStatus::TooFewPoints, "fewer than " + std::to_string(kMinPoints) +
                                                   " usable points (" + std::to_string(usable) +
                                                   " of " + std::to_string(phases.size()) + ", " +
                                                   std::to_string(saturated) + " saturated)");
    } else if (const auto start = FindStart(points)) {
        fit = Solve(points, *start, std::max(1, m_options.maxIterations));
    } else {
        fit = Failure(FitStatus::NoCrossing, "no phase crossing in the swept range");
    }
    fit.pointsUsed = usable;
    fit.pointsSaturated = saturated;
    return fit;
}

ResonanceFit ResonanceFitter::FitDegrees(std::span<const double> frequencies,
                                         std::span<const double> phasesDegrees) const {
    std::vector<double> radians(phasesDegrees.size());
    std::transform(phasesDegrees.begin(), phasesDegrees.end(), radians.begin(),
                   [](double degrees) { return degrees / kDegreesPerRadian; });
    return Fit(frequencies, radians);
}

ResonanceFit ResonanceFitter::FitSweep(double start, double end, std::uint32_t samples,
                                       std::span<const double> phases) const {
    const std::vector<double> frequencies =
        SweepGrid::Frequencies(start, end, samples, static_cast<std::uint32_t>(phases.size()));
    return Fit(frequencies, phases);
}

std::vector<double> ResonanceFitter::Evaluate(const ResonanceFit& fit,
                                              std::span<const double> frequencies) {
    std::vector<double> phases;
    if (!fit.Ok()) {
        return phases;
    }
    phases.reserve(frequencies.size());
    for (double f : frequencies) {
        phases.push_back(ResonanceModel::Phase(f, fit.f0, fit.SignedQ(), fit.offset));
    }
    return phases;
}

std::vector<double> ResonanceFitter::EvaluateDegrees(const ResonanceFit& fit,
                                                     std::span<const double> frequencies) {
    std::vector<double> phases = Evaluate(fit, frequencies);
    for (double& phase : phases) {
        phase *= kDegreesPerRadian;
    }
    return phases;
}
