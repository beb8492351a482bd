#pragma once

#include <QString>

class IWindowPlacement;

/// The placement record of a dialog in the settings store (company "Wendmark", product
/// "Korvane"), under WindowPositions\<placement name>: "(valid)", "Left", "Right", "Top",
/// "Bottom", "Visibility" and "State". "(valid)" is written 0 first and 1 last, so a record
/// whose writing was cut short is never applied.
///
/// For a QWidget use CWidgetPlacement (controls layer), which calls these.
class CDialogPlacement {
public:
    /// Flags of RestoreDialogPlacement.
    static constexpr int kRestoreShowState = 1;
    static constexpr int kRestoreVisibility = 2;
    static constexpr int kRestoreAll = kRestoreShowState | kRestoreVisibility;

    CDialogPlacement() = delete;

    /// "ID=0x%08lx" of a dialog resource number: 135 gives "ID=0x00000087".
    static QString PlacementName(unsigned long dialogId);
    /// "WindowPositions\<name>"; empty for an empty name (such a dialog has no record).
    static QString PlacementSection(const QString& placementName);

    /// Writes the window's record. False when there is no window or `section` is empty; the
    /// results of the single writes are not looked at.
    static bool StoreDialogPlacement(const IWindowPlacement& window, const QString& section);
    /// Applies a valid record: the normal rectangle (edges swapped when reversed), with
    /// kRestoreShowState the stored minimised or maximised state, with kRestoreVisibility the
    /// stored visibility. A rectangle that lies outside every screen is brought onto one.
    /// False when there is no window, `section` is empty or the record is not valid; then
    /// nothing is changed.
    static bool RestoreDialogPlacement(IWindowPlacement& window, const QString& section, int flags);
};
