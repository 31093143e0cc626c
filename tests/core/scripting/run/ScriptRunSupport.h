// A layout and an engine with their own private folders, for script runs
// against a fake or a real interpreter.
#pragma once

#include "common/BoxTexts.h"
#include "common/TestSupport.h"
#include "core/document/Q5Engine.h"
#include "core/document/Q5Layout.h"
#include "core/document/Q5Symbol.h"
#include "core/objects/DpScript.h"
#include "core/objects/VorObject.h"

#include "components/DlgCancel.h"
#include "core/scripting/ScriptRun.h"

#include <QElapsedTimer>
#include <QString>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace runtest {

class ScriptRunFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        ::setenv("XDG_CONFIG_HOME", config_.Path().c_str(), 1);
        ::setenv("XDG_RUNTIME_DIR", runtime_.Path().c_str(), 1);
        engine = std::make_unique<TQ5Engine>();
        engine->PolygonGrid = 1.0;
        layout = std::make_unique<TQ5Layout>();
        layout->AddLayer(1, 0, u"");
        symbol = layout->GetActiveSymbol();
        layout->OnMessage = [this](TQ5Layout*, const char16_t* text) {
            pane.push_back(QString::fromStdU16String(text).toStdString());
        };
    }
    void TearDown() override
    {
        layout.reset();
        engine.reset();
        ::unsetenv("XDG_RUNTIME_DIR");
        ::unsetenv("XDG_CONFIG_HOME");
    }

    static std::vector<TVorObject*> Members(TDpScript* r)
    {
        std::vector<TVorObject*> out;
        TVorObject* m = r ? r->NextObject() : nullptr;
        for (int k = 0; r && k < r->NumMembers() && m && m->Length(); ++k, m = m->NextObject())
            out.push_back(m);
        return out;
    }
    std::vector<std::string> Boxes() const
    {
        std::vector<std::string> out;
        for (const std::u16string& t : boxes.texts)
            out.push_back(QString::fromStdU16String(t).toStdString());
        return out;
    }

    vortest::TempDir config_;
    vortest::TempDir runtime_;
    std::unique_ptr<TQ5Engine> engine;
    std::unique_ptr<TQ5Layout> layout;
    TQ5Symbol* symbol = nullptr;
    std::vector<std::string> pane;
    vortest::BoxTexts boxes;
};

// Presses the run's Cancel once the run is under way (its first object is
// in) and the receive thread had time to go back to its read, which the
// cancel must break: an end the thread finds at once is not that case.
class CancelOnceUnderWay {
public:
    CancelOnceUnderWay()
    {
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            if (!CancelDialog || !CancelDialog->Counter || CancelDialog->Counter->load() == 0)
                return;
            if (!sinceIn_.isValid())
                sinceIn_.start();
            if (sinceIn_.elapsed() >= 300) {
                timer_.stop();
                CancelDialog->CancelButtonClick();
            }
        });
        timer_.start(5);
    }

private:
    QElapsedTimer sinceIn_;
    QTimer timer_;
};

} // namespace runtest
