// A fixture for commands that run the boolean front end in this process.
#pragma once

#include "SymbolTestSupport.h"

#include "common/TestEngine.h"
#include "common/TestSupport.h"
#include "core/document/Q5Engine.h"
#include "core/document/Q5Layout.h"
#include "core/document/Q5Symbol.h"
#include "core/document/Q5SymbolBoolean.h"

#include <gtest/gtest.h>

#include <memory>

namespace symtest {

// A private configuration folder, an editor engine (the settings the
// boolean front end reads, set to run it here), a box recorder and a
// layout whose main symbol is active.
class EngineLayoutTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        engine_->AutoBoolean = -1;
        engine_->BooleanLib = 0;
        layout_ = std::make_unique<TQ5Layout>();
        main_ = layout_->Symbols;
    }

    void TearDown() override
    {
        // Workers left behind by a cancel end before the engine goes.
        vortest::WaitUntil([] { return TWaitingThread::Running() == 0; });
        layout_.reset();
        engine_.Reset();
    }

    BoxRecorder boxes_;
    vortest::TestEngine engine_;
    std::unique_ptr<TQ5Layout> layout_;
    TQ5Symbol* main_ = nullptr;
};

} // namespace symtest
