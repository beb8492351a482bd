#pragma once

#include "IWaitCursor.h"

/// The busy cursor over the whole application while a file is written.
class QtWaitCursor final : public IWaitCursor {
public:
    void Show() override;
    void Restore() override;
};
