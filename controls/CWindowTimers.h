#pragma once

#include "ITimerService.h"

#include <QObject>
#include <QPointer>
#include <map>

class QTimer;

/// Numbered timers of one window on Qt timers. The timers are children of `owner` and die
/// with it; destroying the service stops them.
class CWindowTimers final : public ITimerService {
public:
    explicit CWindowTimers(QObject* owner);
    ~CWindowTimers() override;
    CWindowTimers(const CWindowTimers&) = delete;
    CWindowTimers& operator=(const CWindowTimers&) = delete;

    void SetHandler(Handler handler) override;
    void StartTimer(int id, int periodMs) override;
    void StopTimer(int id) override;
    bool IsTimerRunning(int id) const override;

private:
    QPointer<QObject> m_owner;
    Handler m_handler;
    std::map<int, QPointer<QTimer>> m_timers;
};
