#pragma once

#include "IEntryTextBox.h"

/// The text box under a field, as the user and the program change it.
class FakeTextBox final : public IEntryTextBox {
public:
    std::string GetText() const override { return m_text; }
    void ReplaceText(const std::string& text) override {
        m_text = text;
        m_edited = false;
        ++m_replacements;
    }
    bool IsEdited() const override { return m_edited; }
    void SetEdited(bool edited) override { m_edited = edited; }

    /// The user types `text` over the whole box.
    void Type(const std::string& text) {
        m_text = text;
        m_edited = true;
    }
    int Replacements() const { return m_replacements; }

private:
    std::string m_text;
    bool m_edited = false;
    int m_replacements = 0;
};
