#pragma once
// What the session engine, the session policy and the battery cutoff ask of the automatic
// rules engine. The rules engine implements it; until it is connected every call does
// nothing and the options read as their defaults.
#include <string>

namespace awake {

enum class KeepAwakeStopOrigin;

// The general Keep Awake options that live in the rules engine's options record.
struct AwakeGeneralOptions {
    bool sound = false;
    bool showEnd = false;
    int cutoff = 10;  // battery percent; 0 = off
    bool preventDiskIdle = false;
    bool hideIcon = false;
    std::string iconPath;
    std::string startSound;
    std::string endSound;
};

class RulesLink {
public:
    virtual ~RulesLink() = default;

    virtual AwakeGeneralOptions options() const { return {}; }
    // The engine's published problem text (empty = none).
    virtual void setProblem(const std::string& text) {}
    virtual void updateSummary() {}
    virtual void evaluate() {}
    virtual void syncObservers() {}
    virtual bool hasEnabledRules() const { return false; }

    // Session bookkeeping.
    virtual void sessionDidStart(bool userInitiated, bool displayInitiallyIdle) {}
    virtual void sessionEnded(bool wasManual, KeepAwakeStopOrigin origin, bool wasCapped) {}
    // Drops the app and download watches of the session that ends.
    virtual void clearSession() {}

    // The state machine's flags that the policy clears.
    virtual void clearUserOverrode() {}
    virtual void clearSuppressedByPolicy() {}

    // Idle and display release.
    virtual void configureIdle() {}
    virtual void handleWake() {}
    virtual double systemIdleSeconds() const { return 0; }
    virtual bool displayIdleReached() const { return false; }
    // The display idle clock starts again now (the display was just asked to stay awake).
    virtual void restartDisplayIdleClock() {}
};

}  // namespace awake
