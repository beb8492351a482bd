/*
 * Appends each call from a spin control to one of two public lists, scrolls or commands, in order
 * of arrival, for tests to read. The entries hold plain pointers to the controls, so they are good
 * for comparison only while the control lives.
 */
#pragma once

#include "CSpinControl.h"
#include "ISpinBuddy.h"

#include <QWidget>
#include <vector>

/// A window that records what its spin controls tell it.
class RecordingBuddy final : public QWidget, public ISpinBuddy {
public:
    struct Scroll {
        CSpinControl* spin;
        Qt::Orientation orientation;
        int code;
    };
    struct Command {
        CSpinControl* spin;
        int controlId;
        int code;
    };

    using QWidget::QWidget;

    void OnSpinScroll(CSpinControl& spin, Qt::Orientation orientation, int code) override {
        scrolls.push_back({&spin, orientation, code});
    }
    void OnSpinBuddyCommand(CSpinControl& spin, int controlId, int code) override {
        commands.push_back({&spin, controlId, code});
    }

    std::vector<Scroll> scrolls;
    std::vector<Command> commands;
};
