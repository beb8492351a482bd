#pragma once

#include "SpanStability.h"

#include <QList>
#include <QWidget>

#include <functional>

class QChart;
class QChartView;
class QComboBox;
class QLabel;
class QLineSeries;
class QLogValueAxis;
class QPushButton;

/// The monitor's stability view: the chosen deviation of the input frequency against the
/// averaging time on log-log axes, each point with its 68 % interval as an error bar, and the
/// amplitude spectral density (Hz/sqrt(Hz) against Hz, log-log), of the readings of the span
/// the strip chart shows. The window computes (SpanStability) and hands the result over.
class CStabilityPane final : public QWidget {
    Q_OBJECT

public:
    enum class Deviation { Overlapping, Modified, Time, Total };

    explicit CStabilityPane(QWidget* parent = nullptr);
    ~CStabilityPane() override;

    /// Shows `result` (or why there is none).
    void Show(const SpanStability& result);
    /// Called when the user asks for the span on screen anew ("&Update").
    void SetUpdateHandler(std::function<void()> handler) { m_updateHandler = std::move(handler); }

    Deviation SelectedDeviation() const;
    void SelectDeviation(Deviation deviation);
    /// "OADEV", "MDEV", "TDEV", "TOTDEV".
    static QString DeviationName(Deviation deviation);

    // --- parts
    QComboBox* DeviationBox() const { return m_deviationBox; }
    QPushButton* UpdateButton() const { return m_updateButton; }
    QLabel* InfoLabel() const { return m_info; }
    QChartView* DeviationView() const { return m_deviationView; }
    QChartView* SpectrumView() const { return m_spectrumView; }
    /// The deviation's points (tau s, deviation) and its error bars (two points each).
    QLineSeries* DeviationSeries() const { return m_deviation; }
    const QList<QLineSeries*>& ErrorBars() const { return m_errorBars; }
    /// The spectral density's points (Hz, Hz/sqrt(Hz)).
    QLineSeries* SpectrumSeries() const { return m_spectrum; }
    const SpanStability& Result() const { return m_result; }

private:
    void Redraw();
    void DrawDeviation();
    void DrawSpectrum();

    QComboBox* m_deviationBox = nullptr;
    QPushButton* m_updateButton = nullptr;
    QLabel* m_info = nullptr;
    QChartView* m_deviationView = nullptr;
    QChartView* m_spectrumView = nullptr;
    QChart* m_deviationChart = nullptr;
    QChart* m_spectrumChart = nullptr;
    QLogValueAxis* m_tauAxis = nullptr;
    QLogValueAxis* m_devAxis = nullptr;
    QLogValueAxis* m_frequencyAxis = nullptr;
    QLogValueAxis* m_densityAxis = nullptr;
    QLineSeries* m_deviation = nullptr;
    QList<QLineSeries*> m_errorBars;
    QLineSeries* m_spectrum = nullptr;
    SpanStability m_result;
    std::function<void()> m_updateHandler;
};
