#pragma once

#include <Qt>

class CSpinControl;

/// The window a spin control notifies (its buddy). A widget that wants the notifications
/// implements this interface besides QWidget; other buddies receive nothing.
class ISpinBuddy {
public:
    /// Scroll codes of a notification: upper/left button and lower/right button.
    enum ScrollCode { kLineUp = 0, kLineDown = 1 };
    /// Codes of the buddy hand-over: the window became, or stopped being, the buddy.
    enum BuddyCode { kBecameBuddy = 1, kLostBuddy = 2 };

    virtual ~ISpinBuddy() = default;

    /// A press or auto-repeat of a spin button, delivered synchronously. `orientation` is
    /// vertical for a vertical spin control (a vertical scroll notification), else horizontal.
    virtual void OnSpinScroll(CSpinControl& spin, Qt::Orientation orientation, int code) = 0;
    /// The buddy hand-over of CSpinControl::SetBuddy: `code` is kLostBuddy or kBecameBuddy and
    /// `controlId` the spin's control id.
    virtual void OnSpinBuddyCommand(CSpinControl& spin, int controlId, int code) = 0;
};
