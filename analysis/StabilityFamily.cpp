#include "StabilityFamily.h"

#include "FftwPlanner.h"

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <deque>
#include <map>

namespace StabilityFamily {

namespace {

double Square(double v) {
    return v * v;
}

// --- the total family: one mirrored stretch at a time -----------------------------------------

/// The 3m values v[0 ... 3m) less their line through the means of their halves (the middle
/// value left out when 3m is odd), then mirrored at both ends: 9m values, their prefix sums in
/// `sums` (9m + 1).
void MirroredPrefixSums(const double* v, std::size_t m, std::vector<double>& sums) {
    const std::size_t length = 3 * m;
    const std::size_t half = length / 2;
    double first = 0, second = 0;
    for (std::size_t i = 0; i < half; ++i) {
        first += v[i];
        second += v[length - half + i];
    }
    const double slope =
        (second - first) / static_cast<double>(half) / static_cast<double>(length - half);
    sums.assign(9 * m + 1, 0.0);
    const auto value = [&](std::size_t j) {
        // j in [0, 9m): mirror, the values, mirror.
        const std::size_t k = j < length       ? length - 1 - j
                              : j < 2 * length ? j - length
                                               : 3 * length - 1 - j;
        return v[k] - slope * static_cast<double>(k);
    };
    for (std::size_t j = 0; j < 9 * m; ++j) {
        sums[j + 1] = sums[j] + value(j);
    }
}

/// Mean of the 6m squared second differences of m-point averages of a mirrored stretch.
double MirroredSecondDifferences(const std::vector<double>& sums, std::size_t m) {
    const double scale = 1.0 / static_cast<double>(m);
    double total = 0;
    for (std::size_t j = 0; j < 6 * m; ++j) {
        const double a = sums[j + m] - sums[j];
        const double b = sums[j + 2 * m] - sums[j + m];
        const double c = sums[j + 3 * m] - sums[j + 2 * m];
        total += Square((a - 2 * b + c) * scale);
    }
    return total / static_cast<double>(6 * m);
}

/// The shortest transform of at least n points that FFTW does fast: 2^k or 3 * 2^k (k >= 1).
/// Against powers of two alone, the lengths just above one cost a quarter less, and the
/// longest transforms of an analysis (the whole stretch's autocorrelations, 1.4 million points
/// for 10^6 values) half the time to plan.
std::size_t TransformSizeAtLeast(std::size_t n) {
    std::size_t size = 2;
    while (size < n) {
        if (size / 2 * 3 >= n && size >= 4) {
            return size / 2 * 3;
        }
        size *= 2;
    }
    return size;
}

/// v less its mean, or less its least-squares line.
std::vector<double> Less(const std::vector<double>& v, bool line) {
    const double n = static_cast<double>(v.size());
    double st = 0, sv = 0, stt = 0, stv = 0;
    for (std::size_t i = 0; i < v.size(); ++i) {
        const double t = static_cast<double>(i);
        st += t;
        sv += v[i];
        stt += t * t;
        stv += t * v[i];
    }
    const double det = n * stt - st * st;
    const double slope = line && det != 0 ? (n * stv - st * sv) / det : 0.0;
    const double offset = v.empty() ? 0.0 : (sv - slope * st) / n;
    std::vector<double> less(v.size());
    for (std::size_t i = 0; i < v.size(); ++i) {
        less[i] = v[i] - (offset + slope * static_cast<double>(i));
    }
    return less;
}

// --- correlations by FFT --------------------------------------------------------------------

} // namespace

namespace {

/// The real transforms of one length, planned once for the whole program (under the planner's
/// lock) and kept: planning a length of 2^21 costs some 10 ms and its twiddle factors' memory,
/// again at every analysis when each kept its own. Executed on any arrays from fftw_alloc_*
/// (new-array execution: out of place, the same alignment), from any thread.
struct RealPlans {
    fftw_plan forward; ///< r2c
    fftw_plan back;    ///< c2r, destroys its input
};

/// The kept plans, destroyed with the program (when no analysis runs any more).
struct RealPlansCache {
    RealPlansCache() = default;
    RealPlansCache(const RealPlansCache&) = delete;
    RealPlansCache& operator=(const RealPlansCache&) = delete;
    ~RealPlansCache() {
        for (auto& entry : plans) {
            fftw_destroy_plan(entry.second.forward);
            fftw_destroy_plan(entry.second.back);
        }
    }
    std::map<std::size_t, RealPlans> plans;
};

const RealPlans& RealPlansOf(std::size_t n) {
    static RealPlansCache cache;
    std::map<std::size_t, RealPlans>& plans = cache.plans;
    const std::lock_guard lock(FftwPlannerLock());
    const auto found = plans.find(n);
    if (found != plans.end()) {
        return found->second;
    }
    double* a = fftw_alloc_real(n);
    fftw_complex* fa = fftw_alloc_complex(n / 2 + 1);
    const int size = static_cast<int>(n);
    const RealPlans made{fftw_plan_dft_r2c_1d(size, a, fa, FFTW_ESTIMATE),
                         fftw_plan_dft_c2r_1d(size, fa, a, FFTW_ESTIMATE)};
    fftw_free(a);
    fftw_free(fa);
    return plans.emplace(n, made).first->second;
}

} // namespace

/// Linear convolutions, directly when one side is short, by FFT otherwise; the plans shared
/// (RealPlansOf). Every transform runs in the one set of arrays, grown to the longest so far:
/// each call is done with them before it returns, and a shorter transform takes their start
/// (as aligned as the whole), so that the taus after the longest touch no fresh memory.
class Theo1Phase::Convolver {
public:
    Convolver() = default;
    ~Convolver() { Free(); }
    Convolver(const Convolver&) = delete;
    Convolver& operator=(const Convolver&) = delete;

    /// c_s = sum_k a_k b_{s-k}, s = 0 ... na + nb - 2.
    std::vector<double> Convolve(const double* a, std::size_t na, const double* b, std::size_t nb) {
        std::vector<double> c;
        if (std::min(na, nb) <= kDirect) {
            c.assign(na + nb - 1, 0.0);
            for (std::size_t i = 0; i < na; ++i) {
                for (std::size_t j = 0; j < nb; ++j) {
                    c[i + j] += a[i] * b[j];
                }
            }
            return c;
        }
        const std::size_t n = TransformSizeAtLeast(na + nb - 1);
        Transform& t = TransformOf(n);
        // Each value written once: the data, then the padding.
        std::fill(std::copy(a, a + na, t.a), t.a + n, 0.0);
        std::fill(std::copy(b, b + nb, t.b), t.b + n, 0.0);
        fftw_execute_dft_r2c(t.plans->forward, t.a, t.fa);
        fftw_execute_dft_r2c(t.plans->forward, t.b, t.fb);
        for (std::size_t k = 0; k <= n / 2; ++k) {
            const double re = t.fa[k][0] * t.fb[k][0] - t.fa[k][1] * t.fb[k][1];
            const double im = t.fa[k][0] * t.fb[k][1] + t.fa[k][1] * t.fb[k][0];
            t.fa[k][0] = re;
            t.fa[k][1] = im;
        }
        fftw_execute_dft_c2r(t.plans->back, t.fa, t.a);
        // Copied, not zero-filled and overwritten.
        c.assign(t.a, t.a + (na + nb - 1));
        const double scale = 1.0 / static_cast<double>(n);
        for (double& e : c) {
            e *= scale;
        }
        return c;
    }

    /// r_d = sum_k v_k v_{k+d}, d = 0 ... n - 1: the inverse transform of |V|^2.
    std::vector<double> Autocorrelate(const double* v, std::size_t n) {
        return Autocorrelate(v, n, n);
    }
    /// The same for the lags d < lags only: the transform need only be long enough that no
    /// wrapped product reaches them (n + lags - 1 points, not 2n - 1).
    std::vector<double> Autocorrelate(const double* v, std::size_t n, std::size_t lags) {
        lags = std::min(lags, n);
        if (n <= kDirect) {
            std::vector<double> r(lags, 0.0);
            for (std::size_t d = 0; d < lags; ++d) {
                for (std::size_t k = 0; k + d < n; ++k) {
                    r[d] += v[k] * v[k + d];
                }
            }
            return r;
        }
        const std::size_t size = TransformSizeAtLeast(n + lags - 1);
        Transform& t = TransformOf(size);
        std::copy(v, v + n, t.a);
        std::fill(t.a + n, t.a + size, 0.0);
        fftw_execute_dft_r2c(t.plans->forward, t.a, t.fa);
        for (std::size_t k = 0; k <= size / 2; ++k) {
            t.fa[k][0] = t.fa[k][0] * t.fa[k][0] + t.fa[k][1] * t.fa[k][1];
            t.fa[k][1] = 0;
        }
        fftw_execute_dft_c2r(t.plans->back, t.fa, t.a);
        std::vector<double> r(t.a, t.a + lags);
        for (double& e : r) {
            e /= static_cast<double>(size);
        }
        return r;
    }

    using Spectrum = std::vector<std::complex<double>>;
    /// The transform of value(k), k < count, zero-padded to n (even): n/2 + 1 values.
    template <typename Value>
    void Forward(std::size_t count, std::size_t n, Spectrum& s, const Value& value) {
        Transform& t = TransformOf(n);
        for (std::size_t k = 0; k < count; ++k) {
            t.a[k] = value(k);
        }
        std::fill(t.a + count, t.a + n, 0.0);
        fftw_execute_dft_r2c(t.plans->forward, t.a, t.fa);
        // fftw_complex is laid out as std::complex<double>: copied, not zero-filled first.
        const auto* spectrum = reinterpret_cast<const std::complex<double>*>(t.fa);
        s.assign(spectrum, spectrum + (n / 2 + 1));
    }
    void Forward(const std::vector<double>& v, std::size_t n, Spectrum& s) {
        Forward(v.size(), n, s, [&v](std::size_t k) { return v[k]; });
    }
    /// The inverse transform of product(k), k <= n/2, divided by n: n values into out.
    template <typename Product>
    void Inverse(std::size_t n, std::vector<double>& out, const Product& product) {
        Transform& t = TransformOf(n);
        for (std::size_t k = 0; k <= n / 2; ++k) {
            const std::complex<double> v = product(k);
            t.fa[k][0] = v.real();
            t.fa[k][1] = v.imag();
        }
        fftw_execute_dft_c2r(t.plans->back, t.fa, t.a);
        out.assign(t.a, t.a + n);
        const double scale = 1.0 / static_cast<double>(n);
        for (double& e : out) {
            e *= scale;
        }
    }

private:
    static constexpr std::size_t kDirect = 64;
    struct Transform {
        double* a;
        double* b;
        fftw_complex* fa;
        fftw_complex* fb;
        const RealPlans* plans;
    };
    Transform& TransformOf(std::size_t n) {
        if (n > m_capacity) {
            Free();
            m_arrays.a = fftw_alloc_real(n);
            m_arrays.b = fftw_alloc_real(n);
            m_arrays.fa = fftw_alloc_complex(n / 2 + 1);
            m_arrays.fb = fftw_alloc_complex(n / 2 + 1);
            m_capacity = n;
        }
        if (m_size != n) {
            m_arrays.plans = &RealPlansOf(n);
            m_size = n;
        }
        return m_arrays;
    }
    void Free() {
        fftw_free(m_arrays.a);
        fftw_free(m_arrays.b);
        fftw_free(m_arrays.fa);
        fftw_free(m_arrays.fb);
        m_arrays = {};
        m_capacity = 0;
        m_size = 0;
    }
    Transform m_arrays{};
    std::size_t m_capacity = 0; ///< of the arrays, in reals
    std::size_t m_size = 0;     ///< whose plans m_arrays holds
};

namespace {

using Convolver = Theo1Phase::Convolver;

/// Half convolution: h_s = sum over k <= l, k + l = s of a_k b_l, for indices in [lo, hi),
/// added into h. Pairs across the middle are a full convolution of the halves.
void HalfConvolve(Convolver& fft, const double* a, const double* b, std::size_t lo, std::size_t hi,
                  std::vector<double>& h) {
    if (hi - lo <= 128) {
        for (std::size_t k = lo; k < hi; ++k) {
            for (std::size_t l = k; l < hi; ++l) {
                h[k + l] += a[k] * b[l];
            }
        }
        return;
    }
    const std::size_t mid = lo + (hi - lo) / 2;
    const std::vector<double> across = fft.Convolve(a + lo, mid - lo, b + mid, hi - mid);
    for (std::size_t s = 0; s < across.size(); ++s) {
        h[lo + mid + s] += across[s];
    }
    HalfConvolve(fft, a, b, lo, mid, h);
    HalfConvolve(fft, a, b, mid, hi, h);
}

/// E(d) = sum_{k=0}^{h-d-1} v_k v_{k+2d}, d = 0 ... h - 1, for the first 2h - 1 values of v:
/// the products at even lags whose midpoint lies before h.
std::vector<double> EdgeProducts(Convolver& fft, const double* v, std::size_t h) {
    const std::size_t n = 2 * h - 1;
    std::vector<double> reversed(v, v + n);
    std::reverse(reversed.begin(), reversed.end());
    std::vector<double> half(2 * n - 1, 0.0);
    HalfConvolve(fft, v, reversed.data(), 0, n, half);
    std::vector<double> edge(h);
    for (std::size_t d = 0; d < h; ++d) {
        edge[d] = half[n - 1 - 2 * d];
    }
    return edge;
}

} // namespace

// --- Hadamard -----------------------------------------------------------------------------

Sums Hadamard(const std::vector<double>& x, std::size_t m) {
    Sums s;
    const std::size_t n = x.size() - 1;
    const std::size_t blocks = n / m;
    if (m == 0 || blocks < 3) {
        return s;
    }
    s.terms = blocks - 2;
    const double scale = 6.0 * Square(static_cast<double>(m));
    for (std::size_t k = 0; k < s.terms; ++k) {
        const double* p = x.data() + k * m;
        s.sum += Square(p[3 * m] - 3 * p[2 * m] + 3 * p[m] - p[0]) / scale;
    }
    return s;
}

Sums OverlappingHadamard(const std::vector<double>& x, std::size_t m) {
    Sums s;
    const std::size_t n = x.size() - 1;
    if (m == 0 || n < 3 * m) {
        return s;
    }
    s.terms = n - 3 * m + 1;
    const double scale = 6.0 * Square(static_cast<double>(m));
    for (std::size_t i = 0; i < s.terms; ++i) {
        const double* p = x.data() + i;
        s.sum += Square(p[3 * m] - 3 * p[2 * m] + 3 * p[m] - p[0]) / scale;
    }
    return s;
}

// --- totals -----------------------------------------------------------------------------------

namespace {

/// Sum over the stretches of 3m values of v of their mean squared second differences, one by
/// one.
Sums MirroredTotalsDirect(const std::vector<double>& v, std::size_t m) {
    Sums s;
    if (m == 0 || v.size() < 3 * m) {
        return s;
    }
    s.terms = v.size() - 3 * m + 1;
    std::vector<double> sums;
    for (std::size_t i = 0; i < s.terms; ++i) {
        MirroredPrefixSums(v.data() + i, m, sums);
        s.sum += MirroredSecondDifferences(sums, m);
    }
    return s;
}

std::vector<double> FrequencyOf(const std::vector<double>& x) {
    std::vector<double> y(x.empty() ? 0 : x.size() - 1);
    for (std::size_t i = 0; i < y.size(); ++i) {
        y[i] = x[i + 1] - x[i];
    }
    return y;
}

Sums Scaled(Sums s, double scale) {
    s.sum /= scale;
    return s;
}

} // namespace

Sums ModifiedTotal(const std::vector<double>& x, std::size_t m) {
    return Scaled(MirroredTotalsDirect(x, m), 2.0 * Square(static_cast<double>(m)));
}

Sums HadamardTotal(const std::vector<double>& x, std::size_t m) {
    if (m == 1) {
        return OverlappingHadamard(x, m);
    }
    return Scaled(MirroredTotalsDirect(FrequencyOf(x), m), 6.0);
}

// --- Theo1 ------------------------------------------------------------------------------------

Sums Theo1Direct(const std::vector<double>& x, std::size_t m) {
    Sums s;
    if (m < 2 || m % 2 != 0 || x.size() <= m) {
        return s;
    }
    const std::size_t h = m / 2;
    s.terms = x.size() - m;
    std::vector<double> weights(h);
    for (std::size_t d = 0; d < h; ++d) {
        weights[d] = 1.0 / static_cast<double>(h - d);
    }
    const double scale = 0.75 * Square(static_cast<double>(m));
    double sum = 0;
    for (std::size_t i = 0; i < s.terms; ++i) {
        const double* p = x.data() + i;
        const double ends = p[0] + p[m];
        double term = 0;
        for (std::size_t d = 0; d < h; ++d) {
            term += weights[d] * Square(ends - p[h - d] - p[h + d]);
        }
        sum += term;
    }
    s.sum = sum / scale;
    return s;
}

Theo1Phase::~Theo1Phase() = default;

Theo1Phase::Theo1Phase(const std::vector<double>& x)
    : m_convolver(std::make_shared<Convolver>()), m_ownX(Less(x, true)), m_x(&m_ownX) {
    // Less its least-squares line: no term changes (each weighs the phase by coefficients that
    // sum to 0 and have no first moment), the products shrink.
    SumSquares();
}

Theo1Phase::Theo1Phase(std::shared_ptr<Convolver> convolver, const std::vector<double>& lessLine,
                       const std::vector<double>& r)
    : m_convolver(std::move(convolver)), m_x(&lessLine), m_r(&r) {
    SumSquares();
}

void Theo1Phase::SumSquares() {
    const std::vector<double>& x = *m_x;
    m_squares.assign(x.size() + 1, 0.0);
    for (std::size_t i = 0; i < x.size(); ++i) {
        m_squares[i + 1] = m_squares[i] + x[i] * x[i];
    }
}

Sums Theo1Phase::At(std::size_t m) {
    const std::size_t count = m_x->size();
    if (m < kDirectBelow || m < 2 || m % 2 != 0 || count <= m || (m_r && m_r->size() <= m)) {
        return Theo1Direct(*m_x, m);
    }
    double magnitude = 0;
    const Sums s = Expanded(m, &magnitude);
    if (magnitude * kRounding <= s.sum * kTolerance || count - m <= kPieceTerms * m) {
        return s;
    }
    // The expanded squares cancel beyond the digits wanted (random-walk FM over a long
    // stretch: the phase many orders above its steps): the terms in pieces of kPieceTerms m
    // starts, each over its own m + 1 + ... points less their own line, whose scale grows with
    // the piece and not the stretch. O(n log m) per m instead of O(n).
    Sums pooled;
    pooled.terms = count - m;
    for (std::size_t first = 0; first < pooled.terms; first += kPieceTerms * m) {
        const std::size_t terms = std::min(kPieceTerms * m, pooled.terms - first);
        const auto begin = m_x->begin() + static_cast<std::ptrdiff_t>(first);
        const std::vector<double> piece =
            Less(std::vector<double>(begin, begin + static_cast<std::ptrdiff_t>(terms + m)), true);
        // The sum takes the lags up to m only.
        const std::vector<double> r =
            m_convolver->Autocorrelate(piece.data(), piece.size(), m + 1);
        Theo1Phase local(m_convolver, piece, r);
        double unused = 0;
        pooled.sum += local.Expanded(m, &unused).sum;
    }
    return pooled;
}

Sums Theo1Phase::Expanded(std::size_t m, double* magnitude) {
    const std::size_t count = m_x->size();
    if (!m_r) {
        m_ownR = m_convolver->Autocorrelate(m_x->data(), count);
        m_r = &m_ownR;
    }
    const std::vector<double>& R = *m_r;
    const double* x = m_x->data();
    const std::size_t h = m / 2;
    const std::size_t terms = count - m;
    const auto squares = [&](std::size_t begin, std::size_t end) {
        return m_squares[end] - m_squares[begin];
    };
    // The blocks of the first and the last m points: their autocorrelations, and the even-lag
    // products whose midpoint lies in their first (last) h points.
    Convolver& fft = *m_convolver;
    const std::vector<double> head = fft.Autocorrelate(x, m);
    const std::vector<double> tail = fft.Autocorrelate(x + terms, m);
    const std::vector<double> left = EdgeProducts(fft, x, h);
    std::vector<double> reversed(x + count - (2 * h - 1), x + count);
    std::reverse(reversed.begin(), reversed.end());
    const std::vector<double> right = EdgeProducts(fft, reversed.data(), h);

    const auto at = [](const std::vector<double>& r, std::size_t lag) {
        return lag < r.size() ? r[lag] : 0.0;
    };
    // sum_{i<terms} A_i^2, A_i = x_i + x_{i+m}
    const double aa = squares(0, terms) + squares(m, count) + 2 * R[m];
    // C(a) = sum_{i<terms} A_i x_{i+a}
    const auto cross = [&](std::size_t a) {
        return (R[a] - at(tail, a)) + (R[m - a] - at(head, m - a));
    };
    double sum = 0;
    for (std::size_t d = 0; d < h; ++d) {
        const double weight = 1.0 / static_cast<double>(h - d);
        const double products = R[2 * d] - left[d] - right[d];
        const double bb =
            squares(h - d, h - d + terms) + squares(h + d, h + d + terms) + 2 * products;
        sum += weight * (aa - 2 * (cross(h - d) + cross(h + d)) + bb);
        *magnitude += weight * (aa + 2 * (std::abs(cross(h - d)) + std::abs(cross(h + d))) + bb);
    }
    Sums s;
    s.terms = terms;
    const double scale = 0.75 * Square(static_cast<double>(m));
    s.sum = std::max(0.0, sum) / scale;
    *magnitude /= scale;
    return s;
}

// --- totals by lagged products --------------------------------------------------------------

namespace {

__extension__ typedef __int128 Wide; ///< exact sums of the integer kernels' products

/// One stretch's sum as a quadratic form in a window w of L values:
/// w' K w - 2 s (g . w) + s^2 kk, K(a, b) = tau(|a - b|) + eta(a + b), s = slope . w.
struct Form {
    std::vector<double> tau;   ///< L
    std::vector<double> eta;   ///< 2L - 1
    std::vector<double> slope; ///< L
    std::vector<double> g;     ///< L
    double kk = 0;
};

/// Autocorrelation of the second-difference kernel f of m ones, m minus twos, m ones, lags
/// 0 ... 3m - 1: a sum of the triangles of the boxes' correlations.
std::vector<long long> KernelAutocorrelation(std::size_t m) {
    const auto M = static_cast<long long>(m);
    const auto triangle = [M](long long d) { return std::max(0LL, M - std::abs(d)); };
    std::vector<long long> r(3 * m);
    for (std::size_t i = 0; i < r.size(); ++i) {
        const auto d = static_cast<long long>(i);
        r[i] = 6 * triangle(d) - 4 * (triangle(d - M) + triangle(d + M)) + triangle(d - 2 * M) +
               triangle(d + 2 * M);
    }
    return r;
}

/// Autocorrelation R of f's running sum F (3m - 1 values), from f's: F's differences are f,
/// so r(d) = 2 R(d) - R(d - 1) - R(d + 1), summed down from R = 0 beyond 3m - 2.
std::vector<long long> RunningKernelAutocorrelation(const std::vector<long long>& r) {
    const std::size_t size = r.size() - 1;
    std::vector<long long> R(size + 2, 0);
    for (std::size_t d = size + 1; d-- > 1;) {
        R[d - 1] = 2 * R[d] - (d + 1 < R.size() ? R[d + 1] : 0) - r[d];
    }
    R.resize(size);
    return R;
}

/// The form of the phase stretch of 3m points: the second-difference kernel f (m ones, m minus
/// twos, m ones) mirrored, K(a, b) = 2 [r(|a - b|) + r(a + b + 1) + r(6m - 1 - a - b)] / m^2 with
/// r f's autocorrelation (0 beyond 3m), the slope the difference of the halves' means, g = K k.
/// On the stretch's 3m - 1 differences instead (`differences`), the kernel is f's running sum F
/// and K(a, b) = 2 [R(|a - b|) - R(a + b + 2) - R(6m - 2 - a - b)] / m^2 (R: F's
/// autocorrelation), the slope and g summed from the end: the same sums without the phase's
/// dynamic range. The kernels' autocorrelations and K k are integers times 2 / m^2, summed
/// exactly (O(m)).
void MirroredForm(std::size_t m, bool differences, Form& out, Form& scratch) {
    const std::size_t length = 3 * m;
    const double norm = 2.0 / Square(static_cast<double>(m));
    const auto fill = [&](Form& form, const std::vector<long long>& r, std::size_t shift,
                          long long sign, std::vector<long long>* eta) {
        const std::size_t size = r.size();
        const auto at = [&](std::size_t d) { return d < size ? r[d] : 0LL; };
        form.tau.resize(size);
        for (std::size_t d = 0; d < size; ++d) {
            form.tau[d] = norm * static_cast<double>(r[d]);
        }
        form.eta.resize(2 * size - 1);
        if (eta) {
            eta->resize(form.eta.size());
        }
        for (std::size_t k = 0; k < form.eta.size(); ++k) {
            const long long e = sign * (at(k + shift) + at(6 * m - shift - k));
            form.eta[k] = norm * static_cast<double>(e);
            if (eta) {
                (*eta)[k] = e;
            }
        }
    };
    const std::vector<long long> r = KernelAutocorrelation(m);
    Form& phase = differences ? scratch : out;
    std::vector<long long> eta;
    fill(phase, r, 1, 1, &eta);
    const std::size_t half = length / 2;
    const double scale = 1.0 / (static_cast<double>(half) * static_cast<double>(length - half));
    phase.slope.assign(length, 0.0);
    for (std::size_t a = 0; a < half; ++a) {
        phase.slope[a] = -scale;
        phase.slope[length - 1 - a] = scale;
    }
    // g = K k by sums of the integer kernels and their moments, each kept running as a moves:
    // sum_b r(|a - b|) b = a P0(a + 1) - P1(a + 1) + a (P0(L - a) - P0(1)) + P1(L - a) - P1(1)
    // (Pj(e) = sum_{d<e} d^j r(d)), sum_b eta(a + b) b = Q1(a) - a Q0(a) (Qj(a) = sum over
    // k = a ... a + L - 1 of k^j eta(k)).
    const auto W = [](auto v) { return static_cast<Wide>(v); };
    Wide below0 = 0, below1 = 0; // P0(a + 1), P1(a + 1)
    Wide above0 = 0, above1 = 0; // P0(L - a) - P0(1), P1(L - a) - P1(1)
    for (std::size_t d = 1; d < length; ++d) {
        above0 += r[d];
        above1 += W(r[d]) * W(d);
    }
    Wide window0 = 0, window1 = 0; // Q0(a), Q1(a)
    for (std::size_t k = 0; k < length; ++k) {
        window0 += eta[k];
        window1 += W(eta[k]) * W(k);
    }
    phase.g.resize(length);
    Wide kk = 0;
    for (std::size_t a = 0; a < length; ++a) {
        const Wide A = W(a);
        below0 += r[a];
        below1 += W(r[a]) * A;
        const Wide g = A * below0 - below1 + A * above0 + above1 + window1 - A * window0;
        phase.g[a] = norm * static_cast<double>(g);
        kk += g * A;
        // Step to a + 1: P0(L - a - 1) loses r(L - 1 - a), the window moves on by one.
        const std::size_t last = length - 1 - a;
        if (last >= 1) {
            above0 -= r[last];
            above1 -= W(r[last]) * W(last);
        }
        window0 -= eta[a];
        window1 -= W(eta[a]) * A;
        if (a + length < eta.size()) {
            window0 += eta[a + length];
            window1 += W(eta[a + length]) * W(a + length);
        }
    }
    phase.kk = norm * static_cast<double>(kk);
    if (!differences) {
        return;
    }
    Form& form = out;
    fill(form, RunningKernelAutocorrelation(r), 2, -1, nullptr);
    form.slope.resize(length - 1);
    form.g.resize(length - 1);
    double slope = 0, g = 0;
    for (std::size_t t = length - 1; t-- > 0;) {
        slope += phase.slope[t + 1];
        g += phase.g[t + 1];
        form.slope[t] = slope;
        form.g[t] = g;
    }
    form.kk = phase.kk;
}

/// A form with what every series shares at its m: the transforms of its slope and g at the
/// size of the block correlations, and the sums of their correlations at each lag d,
/// c(d) + c(-d) (c(0) alone): the slope with itself, and with g.
struct FormAtM {
    std::size_t m = 0;
    Form form, phaseScratch;
    std::size_t n = 0;
    Convolver::Spectrum slope, g;
    std::vector<double> slopeSlope, slopeG;
    std::vector<double> scratch;
};

/// The form at m (O(m)), kept while m stays.
void Shape(FormAtM& at, std::size_t m, bool differences) {
    if (at.m == m) {
        return;
    }
    at.m = m;
    at.n = 0;
    MirroredForm(m, differences, at.form, at.phaseScratch);
}

/// Its transforms and slope correlations, on first use at this m.
void Spectra(Convolver& fft, FormAtM& at) {
    if (at.n != 0) {
        return;
    }
    const std::size_t length = at.form.tau.size();
    const std::size_t n = TransformSizeAtLeast(2 * length - 1);
    at.n = n;
    fft.Forward(at.form.slope, n, at.slope);
    fft.Forward(at.form.g, n, at.g);
    std::vector<double>& c = at.scratch;
    const auto lagged = [&](std::vector<double>& out) {
        out.resize(length);
        out[0] = c[0];
        for (std::size_t d = 1; d < length; ++d) {
            out[d] = c[d] + c[n - d];
        }
    };
    fft.Inverse(n, c, [&](std::size_t k) { return std::norm(at.slope[k]); });
    lagged(at.slopeSlope);
    fft.Inverse(n, c, [&](std::size_t k) { return std::conj(at.slope[k]) * at.g[k]; });
    lagged(at.slopeG);
}

/// Running sums of eta over one parity: E(k) = eta(k) + eta(k - 2) + ...
void ParitySums(const Form& form, std::vector<double>& parity) {
    parity.resize(form.eta.size());
    for (std::size_t k = 0; k < parity.size(); ++k) {
        parity[k] = form.eta[k] + (k >= 2 ? parity[k - 2] : 0.0);
    }
}

/// The size of the form's main terms over the whole series, sum_d |K's weight at d r(d)|: the
/// scale of the rounding errors of its windowed sum, known before any transform.
double MainMagnitude(const Form& form, const std::vector<double>& r, std::vector<double>& parity) {
    ParitySums(form, parity);
    const std::size_t length = form.tau.size();
    const auto E = [&](std::ptrdiff_t k) {
        return k < 0 ? 0.0 : parity[static_cast<std::size_t>(k)];
    };
    const auto L = static_cast<std::ptrdiff_t>(length);
    double magnitude = 0;
    for (std::size_t d = 0; d < length && d < r.size(); ++d) {
        const auto dd = static_cast<std::ptrdiff_t>(d);
        magnitude += std::abs(
            (form.tau[d] * static_cast<double>(length - d) + E(2 * L - 2 - dd) - E(dd - 2)) * r[d]);
    }
    return magnitude;
}

/// The windowed sum needs transforms kept between its steps; kept for the next tau.
struct Workspace {
    Theo1Phase::Convolver::Spectrum head, tail, weighted;
    std::vector<double> out, first, second, parity;
};

/// Sum of the form over every window of w, r the autocorrelation of w. Each product w_p w_q
/// (p <= q, d = q - p) is held by the windows i in [max(q - L + 1, 0), min(p, n - L)]: inside,
/// L - d of them, with the Hankel part's sum E(2L - 2 - d) - E(d - 2) (E: running sums of eta
/// over one parity); the first and the last L - 1 values lose the windows that would start
/// before 0 or end beyond the series. The slope terms the same way: over every start i from
/// -(L - 1) on (w taken as 0 outside), sum_i (a . w_i)(b . w_i) = sum_d c(d) r(|d|), c the
/// correlation of a and b, less the windows that start before 0 or end beyond w, each within
/// the first or the last L - 1 values. All block correlations from the transforms of the two
/// blocks (and their ramps) at one size: 12 transforms of about 2L points.
double WindowedSum(Convolver& fft, Workspace& work, const std::vector<double>& w,
                   const std::vector<double>& r, const FormAtM& at) {
    const Form& form = at.form;
    const std::size_t length = form.tau.size();
    const std::size_t count = w.size();
    const std::size_t windows = count - length + 1;
    const std::size_t block = length - 1;
    std::vector<double>& parity = work.parity;
    ParitySums(form, parity);
    const auto E = [&](std::ptrdiff_t k) {
        return k < 0 ? 0.0 : parity[static_cast<std::size_t>(k)];
    };
    const auto L = static_cast<std::ptrdiff_t>(length);
    const auto& tau = form.tau;

    double sum = 0;
    const auto add = [&sum](double term) { sum += term; };
    for (std::size_t d = 0; d < length && d < count; ++d) {
        const auto dd = static_cast<std::ptrdiff_t>(d);
        const double weight = d == 0 ? 1.0 : 2.0;
        add(weight * (tau[d] * static_cast<double>(length - d) + E(2 * L - 2 - dd) - E(dd - 2)) *
            r[d]);
        add((form.kk * at.slopeSlope[d] - 2 * at.slopeG[d]) * r[d]);
    }
    if (block == 0) {
        return sum;
    }
    const std::size_t n = at.n;
    const double* head = w.data();
    const double* tail = w.data() + windows;
    using Spectrum = Convolver::Spectrum;
    Spectrum& H = work.head;
    Spectrum& T = work.tail;
    Spectrum& X = work.weighted;
    fft.Forward(block, n, H, [head](std::size_t k) { return head[k]; });
    fft.Forward(block, n, T, [tail](std::size_t k) { return tail[k]; });
    // The Toeplitz part's weights: sum_k (B - k - d) h_k h_{k+d} + (k + 1) t_k t_{k+d}.
    fft.Forward(block, n, X,
                [&](std::size_t k) { return static_cast<double>(block - k) * head[k]; });
    {
        std::vector<double>& weightedHead = work.first;
        fft.Inverse(n, weightedHead, [&](std::size_t k) { return std::conj(H[k]) * X[k]; });
        fft.Forward(block, n, X,
                    [&](std::size_t k) { return static_cast<double>(k + 1) * tail[k]; });
        fft.Inverse(n, work.out, [&](std::size_t k) { return std::conj(X[k]) * T[k]; });
        for (std::size_t d = 0; d < block; ++d) {
            const double weight = d == 0 ? 1.0 : 2.0;
            add(-weight * tau[d] * (weightedHead[d] + work.out[d]));
        }
    }
    // The Hankel part's: the blocks' autocorrelations and self-convolutions.
    std::vector<double>& headR = work.first;
    std::vector<double>& tailR = work.second;
    fft.Inverse(n, headR, [&](std::size_t k) { return std::norm(H[k]); });
    fft.Inverse(n, tailR, [&](std::size_t k) { return std::norm(T[k]); });
    for (std::size_t d = 0; d < block; ++d) {
        const auto dd = static_cast<std::ptrdiff_t>(d);
        const double weight = d == 0 ? 1.0 : 2.0;
        add(-weight * (E(2 * L - 2 - dd) * headR[d] - E(dd - 2) * tailR[d]));
    }
    fft.Inverse(n, work.out, [&](std::size_t k) { return H[k] * H[k] - T[k] * T[k]; });
    for (std::size_t k = 0; k + 1 < 2 * block; ++k) {
        add(E(static_cast<std::ptrdiff_t>(k)) * work.out[k]);
    }
    // The partial windows' slope terms: a . w_i is the correlation of a with the head at lag
    // i = -(L - 1) ... -1 (index n + i), with the tail at i - (count - L + 1) = 0 ... L - 2.
    const auto partial = [&](const Spectrum& data, std::size_t from) {
        std::vector<double>& s = work.first;
        std::vector<double>& g = work.second;
        fft.Inverse(n, s, [&](std::size_t k) { return std::conj(at.slope[k]) * data[k]; });
        fft.Inverse(n, g, [&](std::size_t k) { return std::conj(at.g[k]) * data[k]; });
        for (std::size_t j = from; j < from + block; ++j) {
            add(-(s[j] * s[j] * form.kk - 2 * s[j] * g[j]));
        }
    };
    partial(H, n - block);
    partial(T, 0);
    return sum;
}

} // namespace

struct TotalPhase::Cache {
    FormAtM phase, differences; ///< the forms at the last m
    Workspace work;

    /// Room for the largest m at the start (untouched until used): the taus come in
    /// ascending order, and buffers grown at each would fault in fresh pages every time.
    explicit Cache(std::size_t points) {
        const std::size_t n = TransformSizeAtLeast(2 * points);
        for (Form* form :
             {&phase.form, &phase.phaseScratch, &differences.form, &differences.phaseScratch}) {
            form->tau.reserve(points);
            form->eta.reserve(2 * points);
            form->slope.reserve(points);
            form->g.reserve(points);
        }
        for (FormAtM* at : {&phase, &differences}) {
            at->slope.reserve(n / 2 + 1);
            at->g.reserve(n / 2 + 1);
            at->slopeSlope.reserve(points);
            at->slopeG.reserve(points);
            at->scratch.reserve(n);
        }
        for (Convolver::Spectrum* s : {&work.head, &work.tail, &work.weighted}) {
            s->reserve(n / 2 + 1);
        }
        for (std::vector<double>* v : {&work.out, &work.first, &work.second}) {
            v->reserve(n);
        }
        work.parity.reserve(2 * points);
    }
};

Sums TotalPhase::Modified(std::size_t m) {
    if (m < kDirectBelow || m_x.size() < 3 * m || !m_shared->Reaches(m)) {
        return ModifiedTotal(m_x, m);
    }
    // Over the phase the white-PM kind keeps its digits, over the differences the random-walk
    // kind: the form whose main terms are the smaller, the transforms for that one alone.
    Convolver& fft = *m_convolver;
    const Series& x = SeriesOf(Level::Phase);
    const Series& y = SeriesOf(Level::FrequencyLessMean);
    Shape(m_cache->phase, m, false);
    Shape(m_cache->differences, m, true);
    const bool overPhase = MainMagnitude(m_cache->phase.form, x.r, m_cache->work.parity) <=
                           MainMagnitude(m_cache->differences.form, y.r, m_cache->work.parity);
    FormAtM& at = overPhase ? m_cache->phase : m_cache->differences;
    const Series& series = overPhase ? x : y;
    Spectra(fft, at);
    const double total = WindowedSum(fft, m_cache->work, series.values, series.r, at);
    Sums s;
    s.terms = m_x.size() - 3 * m + 1;
    s.sum =
        std::max(0.0, total) / static_cast<double>(6 * m) / (2.0 * Square(static_cast<double>(m)));
    return s;
}

Sums TotalPhase::Hadamard(std::size_t m) {
    if (m < kDirectBelow || m_x.size() < 3 * m + 1 || !m_shared->Reaches(m)) {
        return HadamardTotal(m_x, m);
    }
    Convolver& fft = *m_convolver;
    const Series& y = SeriesOf(Level::FrequencyLessLine);
    Shape(m_cache->phase, m, false);
    Spectra(fft, m_cache->phase);
    const double total = WindowedSum(fft, m_cache->work, y.values, y.r, m_cache->phase);
    Sums s;
    s.terms = m_x.size() - 3 * m;
    s.sum = std::max(0.0, total) / static_cast<double>(6 * m) / 6.0;
    return s;
}

TotalPhase::TotalPhase(const std::vector<double>& x, std::size_t longest)
    : TotalPhase(std::make_shared<Shared>(
          x, longest >= x.size() / 3 ? x.size() : 3 * longest + 1)) {}

TotalPhase::TotalPhase(std::shared_ptr<Shared> shared)
    : m_shared(std::move(shared)), m_x(m_shared->x), m_convolver(std::make_shared<Convolver>()),
      m_cache(std::make_unique<Cache>(m_x.size())) {}

std::unique_ptr<TotalPhase> TotalPhase::Sibling() const {
    return std::unique_ptr<TotalPhase>(new TotalPhase(m_shared));
}

TotalPhase::~TotalPhase() = default;

Theo1Phase& TotalPhase::Theo1() {
    if (!m_theo1) {
        const Series& x = SeriesOf(Level::Phase);
        m_theo1.reset(new Theo1Phase(m_convolver, x.values, x.r));
    }
    return *m_theo1;
}

const TotalPhase::Series& TotalPhase::SeriesOf(Level level) {
    const auto index = static_cast<std::size_t>(level);
    Series& series = m_shared->series[index];
    std::call_once(m_shared->made[index], [&] {
        series.values = level == Level::Phase
                            ? Less(m_x, true)
                            : Less(FrequencyOf(m_x), level == Level::FrequencyLessLine);
        series.r = m_convolver->Autocorrelate(series.values.data(), series.values.size(),
                                              m_shared->lags);
    });
    return series;
}

// --- time interval error ----------------------------------------------------------------------

namespace {

/// Calls visit(begin, highest, lowest) for every window x[begin .. begin + m] (m + 1 values), in
/// order, with monotonic queues of the candidates: O(N) for the whole series.
template <class Visit>
void ForEachWindowExtremes(const std::vector<double>& x, std::size_t m, Visit&& visit) {
    std::deque<std::size_t> highs, lows;
    for (std::size_t i = 0; i < x.size(); ++i) {
        while (!highs.empty() && x[highs.back()] <= x[i]) {
            highs.pop_back();
        }
        highs.push_back(i);
        while (!lows.empty() && x[lows.back()] >= x[i]) {
            lows.pop_back();
        }
        lows.push_back(i);
        if (i < m) {
            continue;
        }
        const std::size_t begin = i - m;
        while (highs.front() < begin) {
            highs.pop_front();
        }
        while (lows.front() < begin) {
            lows.pop_front();
        }
        visit(begin, x[highs.front()], x[lows.front()]);
    }
}

} // namespace

double MaximumTimeIntervalError(const std::vector<double>& x, std::size_t m, std::size_t* windows) {
    *windows = 0;
    if (m == 0 || x.size() < m + 1) {
        return 0;
    }
    double widest = 0;
    ForEachWindowExtremes(x, m, [&](std::size_t, double high, double low) {
        widest = std::max(widest, high - low);
        ++*windows;
    });
    return widest;
}

TimeIntervalErrorRanges::TimeIntervalErrorRanges(const std::vector<double>& x) : m_x(x) {}

double TimeIntervalErrorRanges::At(std::size_t m, std::size_t* windows) {
    *windows = 0;
    const std::vector<double>& x = m_x;
    if (m == 0 || x.size() < m + 1) {
        return 0;
    }
    const std::size_t count = x.size() - m;
    if (m_m != 0 && m == 2 * m_m) {
        // In place: the i-th window reads the (i + m/2)-th, not yet replaced.
        const std::size_t half = m_m;
        for (std::size_t i = 0; i < count; ++i) {
            m_high[i] = std::max(m_high[i], m_high[i + half]);
            m_low[i] = std::min(m_low[i], m_low[i + half]);
        }
    } else {
        m_high.resize(x.size());
        m_low.resize(x.size());
        ForEachWindowExtremes(x, m, [this](std::size_t begin, double high, double low) {
            m_high[begin] = high;
            m_low[begin] = low;
        });
    }
    m_m = m;
    double widest = 0;
    for (std::size_t i = 0; i < count; ++i) {
        widest = std::max(widest, m_high[i] - m_low[i]);
    }
    *windows = count;
    return widest;
}

Sums TimeIntervalErrorSquares(const std::vector<double>& x, std::size_t m) {
    Sums s;
    if (m == 0 || x.size() < m + 1) {
        return s;
    }
    s.terms = x.size() - m;
    for (std::size_t i = 0; i < s.terms; ++i) {
        s.sum += Square(x[i + m] - x[i]);
    }
    return s;
}

} // namespace StabilityFamily
