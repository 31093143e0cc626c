// What the tests of the editor program share: a box sink answering from a
// list, waiting on the event loop, a small layout file, and a main window
// whose settings, local server and boxes are kept in a private folder.
#pragma once

#include "app/Q6MainForm.h"

#include "common/TestSupport.h"
#include "components/KtDialogs.h"
#include "components/KtFileDialog.h"
#include "core/document/Q5Layout.h"
#include "core/document/Q5Symbol.h"
#include "core/objects/DpRect.h"
#include "core/objects/VorMatrix.h"
#include "foundation/KtLayer.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QSettings>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace apptest {

// Records every box and answers from a list (OK when it runs out).
class RecordingSink : public TKtBoxSink {
public:
    TKtBoxAnswer Show(const TKtBoxRequest& request, const TKtBoxAnswer& current) override
    {
        texts.push_back(QString::fromStdU16String(request.text).toStdString());
        types.push_back(request.type);
        TKtBoxAnswer a = current;
        a.modalResult = mrOk;
        if (!answers.empty()) {
            a.modalResult = answers.front();
            answers.pop_front();
        }
        return a;
    }
    std::vector<std::string> texts;
    std::vector<int> types;
    std::deque<int> answers;
};

// Waits for `done`, passing events on meanwhile. The bound only catches what
// never happens: a loaded machine may take many times the quiet figure.
inline bool WaitFor(const std::function<bool()>& done, int ms = vortest::kEventWaitMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > ms)
            return false;
        QTest::qWait(10);
    }
    return true;
}

// Saves a layout as CIF through its own save, without a layer map.
inline void SaveCif(TQ5Layout& layout, const std::filesystem::path& path)
{
    TKtFileDialog dialog(nullptr);
    dialog.FileName = path.string();
    dialog.FilterIndex = 1;
    dialog.CreateLayermap = false;
    ASSERT_TRUE(layout.SaveFile(&dialog));
}

// Writes a CIF layout with one rectangle on layer 1 through the layout's own
// save.
inline void WriteLayout(const std::filesystem::path& path, double x1 = 0, double y1 = 0, double x2 = 10000,
                        double y2 = 5000)
{
    TQ5Layout layout;
    layout.AddFirstLayer();
    alignas(8) uint64_t words[16] = {};
    auto* r = new (words) TDpRect();
    r->Assign(x1, y1, x2, y2, 0);
    ASSERT_NE(layout.Symbols->AddObject(vorrec::Build([r = r] { return r; })).Record(), nullptr);
    SaveCif(layout, path);
}

// A main window started by Start, with its settings, its local server and
// its boxes kept in a private folder.
class MainWindowTest : public testing::Test {
protected:
    void SetUp() override
    {
        QApplication::setQuitOnLastWindowClosed(false);
        qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(dir.Path().string()));
        qputenv("XDG_DATA_HOME", QByteArray::fromStdString((dir / "data").string()));
        qputenv("VORANT_LOCAL_SERVER", QByteArray::fromStdString((dir / "server").string()));
        // The interpreters' sockets too: test programs run side by side, and
        // one program's run must never talk to another's interpreter.
        qputenv("XDG_RUNTIME_DIR", QByteArray::fromStdString(dir.Path().string()));
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, QString::fromStdString(dir.Path().string()));
        old = SetBoxSink(&sink);
    }
    void TearDown() override
    {
        form.reset();
        SetBoxSink(old);
    }
    TVorantForm* Start(const QStringList& arguments = {})
    {
        form = std::make_unique<TVorantForm>(arguments);
        EXPECT_TRUE(WaitFor([this] { return form->Ready(); }));
        return form.get();
    }
    // A layout file of one rectangle in the private folder.
    std::string File(const std::string& name)
    {
        const auto path = dir / name;
        WriteLayout(path);
        return path.string();
    }

    vortest::TempDir dir;
    RecordingSink sink;
    TKtBoxSink* old = nullptr;
    std::unique_ptr<TVorantForm> form;
};

// A CIF layout whose main symbol places the symbol "Cell", which holds a
// rectangle on layer 7.
inline void WriteCellLayout(const std::filesystem::path& path)
{
    TQ5Layout layout;
    layout.AddFirstLayer();
    TQ5Layer* seven = layout.AddLayer(7, 0, u"Seven");
    TQ5Symbol* cell = layout.AddSymbol(1, "Cell");
    ASSERT_NE(cell, nullptr);
    alignas(8) uint64_t words[16] = {};
    auto* r = new (words) TDpRect();
    r->Assign(0, 0, 4000, 2000, seven->Id);
    ASSERT_NE(cell->AddObject(vorrec::Build([r = r] { return r; })).Record(), nullptr);
    const TVorMatrix at(1, 0, 0, 1, 10000, 0);
    ASSERT_NE(layout.Symbols->AddSymbolRef(1, &at).Record(), nullptr);
    layout.UpdateBounds();
    SaveCif(layout, path);
}

} // namespace apptest
