#pragma once

class CKorvaneApp;

/// What the automation layer does at program start, before the main dialog runs.
class IAutomationServer {
public:
    virtual ~IAutomationServer() = default;

    /// Started by an automation client: publish the automation object on the session bus so
    /// that the client's request can be served. Returns false when publishing failed.
    virtual bool RegisterRunning(CKorvaneApp& app) = 0;
    /// Started by a user: write the registration (the bus activation entry) again, so that a
    /// damaged one is repaired.
    virtual void RenewRegistration(CKorvaneApp& app) = 0;
};
