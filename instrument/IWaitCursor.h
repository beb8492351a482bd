#pragma once

/// The busy cursor shown while a file is written.
class IWaitCursor {
public:
    virtual ~IWaitCursor() = default;

    virtual void Show() = 0;
    virtual void Restore() = 0;
};
