#include "CStabilityPane.h"

#include <QChart>
#include <QChartView>
#include <QComboBox>
#include <QGraphicsLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLegend>
#include <QLineSeries>
#include <QLogValueAxis>
#include <QPen>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

const QColor kDeviationColour(0, 90, 200);
const QColor kSpectrumColour(180, 0, 0);

/// The deviation `which` of a point.
const StabilityDeviation& Of(const StabilityPoint& point, CStabilityPane::Deviation which) {
    switch (which) {
    case CStabilityPane::Deviation::Modified:
        return point.mdev;
    case CStabilityPane::Deviation::Time:
        return point.tdev;
    case CStabilityPane::Deviation::Total:
        return point.totdev;
    case CStabilityPane::Deviation::Overlapping:
        break;
    }
    return point.oadev;
}

/// A log axis over whole decades that hold [low, high].
void SetDecades(QLogValueAxis* axis, double low, double high) {
    if (!(low > 0.0) || !(high >= low) || !std::isfinite(high)) {
        axis->setRange(1.0, 10.0);
        return;
    }
    axis->setRange(std::pow(10.0, std::floor(std::log10(low))),
                   std::pow(10.0, std::ceil(std::log10(high) + 1e-12)));
}

QLogValueAxis* MakeLogAxis(QChart* chart, const QString& title, Qt::Alignment where) {
    auto* axis = new QLogValueAxis(chart);
    axis->setBase(10.0);
    axis->setLabelFormat(QStringLiteral("%.0e"));
    axis->setMinorTickCount(8);
    axis->setTitleText(title);
    chart->addAxis(axis, where);
    return axis;
}

QChart* MakeChart() {
    auto* chart = new QChart();
    chart->setBackgroundRoundness(0);
    chart->setMargins(QMargins(2, 2, 8, 2));
    chart->layout()->setContentsMargins(0, 0, 0, 0);
    chart->setAnimationOptions(QChart::NoAnimation);
    chart->legend()->hide();
    return chart;
}

QString Number(double value, int digits = 4) {
    return QString::number(value, 'g', digits);
}

} // namespace

CStabilityPane::CStabilityPane(QWidget* parent) : QWidget(parent) {
    auto* deviationLabel = new QLabel(QStringLiteral("&Deviation"), this);
    m_deviationBox = new QComboBox(this);
    for (Deviation which :
         {Deviation::Overlapping, Deviation::Modified, Deviation::Time, Deviation::Total}) {
        m_deviationBox->addItem(DeviationName(which), int(which));
    }
    deviationLabel->setBuddy(m_deviationBox);
    m_updateButton = new QPushButton(QStringLiteral("&Update"), this);
    m_updateButton->setAutoDefault(true);
    m_updateButton->setToolTip(QStringLiteral("Analyse the span the strip chart shows now"));
    m_info = new QLabel(this);
    m_info->setAccessibleName(QStringLiteral("Stability analysis"));
    m_info->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_info->setWordWrap(true);

    m_deviationChart = MakeChart();
    m_tauAxis = MakeLogAxis(m_deviationChart, QStringLiteral("Averaging time [s]"), Qt::AlignBottom);
    m_devAxis = MakeLogAxis(m_deviationChart, QString(), Qt::AlignLeft);
    m_deviation = new QLineSeries(m_deviationChart);
    m_deviation->setPen(QPen(kDeviationColour, 2));
    m_deviation->setPointsVisible(true);
    m_deviationChart->addSeries(m_deviation);
    m_deviation->attachAxis(m_tauAxis);
    m_deviation->attachAxis(m_devAxis);
    m_deviationView = new QChartView(m_deviationChart, this);
    m_deviationView->setAccessibleName(QStringLiteral("Deviation chart"));

    m_spectrumChart = MakeChart();
    m_frequencyAxis = MakeLogAxis(m_spectrumChart, QStringLiteral("Frequency [Hz]"), Qt::AlignBottom);
    m_densityAxis = MakeLogAxis(m_spectrumChart, QStringLiteral("Input frequency [Hz/\u221AHz]"),
                                Qt::AlignLeft);
    m_spectrum = new QLineSeries(m_spectrumChart);
    m_spectrum->setPen(QPen(kSpectrumColour, 1));
    m_spectrumChart->addSeries(m_spectrum);
    m_spectrum->attachAxis(m_frequencyAxis);
    m_spectrum->attachAxis(m_densityAxis);
    m_spectrumView = new QChartView(m_spectrumChart, this);
    m_spectrumView->setAccessibleName(QStringLiteral("Spectral density chart"));

    auto* controls = new QHBoxLayout();
    controls->addWidget(deviationLabel);
    controls->addWidget(m_deviationBox);
    controls->addWidget(m_updateButton);
    controls->addStretch(1);
    auto* charts = new QHBoxLayout();
    charts->addWidget(m_deviationView, 1);
    charts->addWidget(m_spectrumView, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(controls);
    layout->addWidget(m_info);
    layout->addLayout(charts, 1);

    connect(m_deviationBox, &QComboBox::currentIndexChanged, this, [this] { DrawDeviation(); });
    connect(m_updateButton, &QPushButton::clicked, this, [this] {
        if (m_updateHandler) {
            m_updateHandler();
        }
    });
    Redraw();
}

CStabilityPane::~CStabilityPane() = default;

QString CStabilityPane::DeviationName(Deviation deviation) {
    switch (deviation) {
    case Deviation::Modified:
        return QStringLiteral("MDEV");
    case Deviation::Time:
        return QStringLiteral("TDEV");
    case Deviation::Total:
        return QStringLiteral("TOTDEV");
    case Deviation::Overlapping:
        break;
    }
    return QStringLiteral("OADEV");
}

CStabilityPane::Deviation CStabilityPane::SelectedDeviation() const {
    return Deviation(m_deviationBox->currentData().toInt());
}

void CStabilityPane::SelectDeviation(Deviation deviation) {
    m_deviationBox->setCurrentIndex(m_deviationBox->findData(int(deviation)));
}

void CStabilityPane::Show(const SpanStability& result) {
    m_result = result;
    Redraw();
}

void CStabilityPane::Redraw() {
    if (!m_result.ok) {
        m_info->setText(m_result.problem.empty()
                            ? QStringLiteral("No analysis yet.")
                            : QStringLiteral("No analysis: ") +
                                  QString::fromStdString(m_result.problem) + QLatin1Char('.'));
    } else {
        QString text =
            QStringLiteral("%1 readings, %2 values at tau0 = %3 s; %4 used, in %5 stretches")
                .arg(m_result.readings)
                .arg(m_result.values)
                .arg(Number(m_result.tau0))
                .arg(m_result.validValues)
                .arg(m_result.stretches);
        if (m_result.averaged > 1) {
            text += QStringLiteral(", averaged in blocks of %1").arg(m_result.averaged);
        }
        if (m_result.spectrum.Ok()) {
            text += QStringLiteral("; spectrum of %1 segments of %2 values")
                        .arg(m_result.spectrum.segments)
                        .arg(m_result.spectrum.segmentLength);
        }
        m_info->setText(text + QLatin1Char('.'));
    }
    DrawDeviation();
    DrawSpectrum();
}

void CStabilityPane::DrawDeviation() {
    for (QLineSeries* bar : m_errorBars) {
        m_deviationChart->removeSeries(bar);
        delete bar;
    }
    m_errorBars.clear();
    const Deviation which = SelectedDeviation();
    m_devAxis->setTitleText(DeviationName(which) +
                            (which == Deviation::Time ? QStringLiteral(" [cycles]")
                                                      : QStringLiteral(" [Hz]")));
    QList<QPointF> points;
    double low = std::numeric_limits<double>::infinity();
    double high = 0.0;
    for (const StabilityPoint& point : m_result.points) {
        const StabilityDeviation& d = Of(point, which);
        if (!d.Ok() || !(d.value > 0.0) || !(point.tau > 0.0)) {
            continue;
        }
        points.append(QPointF(point.tau, d.value));
        low = std::min(low, d.value);
        high = std::max(high, d.value);
        if (d.low > 0.0 && std::isfinite(d.high)) {
            auto* bar = new QLineSeries(m_deviationChart);
            bar->setPen(QPen(kDeviationColour, 1));
            bar->append(point.tau, d.low);
            bar->append(point.tau, d.high);
            m_deviationChart->addSeries(bar);
            bar->attachAxis(m_tauAxis);
            bar->attachAxis(m_devAxis);
            m_errorBars.append(bar);
            low = std::min(low, d.low);
            high = std::max(high, d.high);
        }
    }
    m_deviation->replace(points);
    if (points.isEmpty()) {
        SetDecades(m_tauAxis, 1.0, 10.0);
        SetDecades(m_devAxis, 1.0, 10.0);
        return;
    }
    SetDecades(m_tauAxis, points.front().x(), points.back().x());
    SetDecades(m_devAxis, low, high);
}

void CStabilityPane::DrawSpectrum() {
    QList<QPointF> points;
    double low = std::numeric_limits<double>::infinity();
    double high = 0.0;
    if (m_result.spectrum.Ok()) {
        const std::vector<double> amplitude = m_result.spectrum.AmplitudeDensity();
        for (std::size_t i = 0; i < amplitude.size(); ++i) {
            const double f = m_result.spectrum.frequencies[i];
            if (f > 0.0 && amplitude[i] > 0.0) {
                points.append(QPointF(f, amplitude[i]));
                low = std::min(low, amplitude[i]);
                high = std::max(high, amplitude[i]);
            }
        }
    }
    m_spectrum->replace(points);
    if (points.isEmpty()) {
        SetDecades(m_frequencyAxis, 1.0, 10.0);
        SetDecades(m_densityAxis, 1.0, 10.0);
        return;
    }
    SetDecades(m_frequencyAxis, points.front().x(), points.back().x());
    SetDecades(m_densityAxis, low, high);
}
