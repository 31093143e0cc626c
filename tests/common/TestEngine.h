// An editor engine for tests whose settings live in a private folder, so
// that no test reads or writes the user's settings or another test's.
#pragma once

#include "common/TestSupport.h"
#include "core/document/Q5Engine.h"
#include "core/geometry/BooleanEngine.h"

#include <QByteArray>
#include <QtGlobal>

#include <filesystem>
#include <memory>
#include <string>

namespace vortest {

// XDG_CONFIG_HOME points into a fresh empty folder for as long as the
// object lives, and is put back as it was when it goes.
class PrivateSettings {
public:
    PrivateSettings() : had_(qEnvironmentVariableIsSet("XDG_CONFIG_HOME")), old_(qgetenv("XDG_CONFIG_HOME"))
    {
        qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(dir_.Path().string()));
    }
    ~PrivateSettings()
    {
        if (had_)
            qputenv("XDG_CONFIG_HOME", old_);
        else
            qunsetenv("XDG_CONFIG_HOME");
    }
    PrivateSettings(const PrivateSettings&) = delete;
    PrivateSettings& operator=(const PrivateSettings&) = delete;
    const std::filesystem::path& Path() const { return dir_.Path(); }
    std::filesystem::path operator/(const std::string& name) const { return dir_ / name; }

private:
    TempDir dir_;
    bool had_;
    QByteArray old_;
};

// The engine in its own settings folder, its defaults read from there when
// `loadDefaults` (as the editor does at its start), polygons on the whole
// nanometre, and no boolean engine left from an earlier test.
class TestEngine {
public:
    explicit TestEngine(bool loadDefaults = true) : engine_(std::make_unique<TQ5Engine>())
    {
        if (loadDefaults)
            engine_->LoadDefaults();
        engine_->PolygonGrid = 1.0;
        FreeBoolEngine();
    }
    ~TestEngine() { Reset(); }
    TestEngine(const TestEngine&) = delete;
    TestEngine& operator=(const TestEngine&) = delete;

    TQ5Engine* operator->() const { return engine_.get(); }
    const PrivateSettings& Settings() const { return settings_; }
    // Ends the boolean engine, then the editor engine: where a test must end
    // them before other things go, it calls this first.
    void Reset()
    {
        if (!engine_)
            return;
        FreeBoolEngine();
        engine_.reset();
    }

private:
    PrivateSettings settings_;
    std::unique_ptr<TQ5Engine> engine_;
};

} // namespace vortest
