#pragma once

#include <string>

/// The single-line text box under a numeric entry field: its text and its edited flag.
/// The edited flag behaves as a native edit control's modification flag: the user's typing
/// sets it, and every text change made by the program clears it.
class IEntryTextBox {
public:
    virtual ~IEntryTextBox() = default;

    /// The text as shown (UTF-8).
    virtual std::string GetText() const = 0;
    /// Replaces the text; this is a program-made change and clears the edited flag.
    virtual void ReplaceText(const std::string& text) = 0;
    virtual bool IsEdited() const = 0;
    virtual void SetEdited(bool edited) = 0;
};
