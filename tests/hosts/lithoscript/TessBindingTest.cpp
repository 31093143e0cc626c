// The engine's binding of the partner's Lithoscript library and the
// layout's netlist export, with the stand-in library in place of the
// partner's.
#include "common/BoxTexts.h"

#include "core/document/Q5Engine.h"
#include "core/document/Q5Layout.h"
#include "core/document/Q5Symbol.h"
#include "core/objects/VorMatrix.h"
#include "core/objects/VorObject.h"
#include "foundation/KtLayer.h"
#include "foundation/LogFont.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

void* Open(const char* path)
{
    void* library = ::dlopen(path, RTLD_NOW | RTLD_LOCAL);
    EXPECT_NE(library, nullptr) << path;
    return library;
}

std::string Log(void* library)
{
    using LogFn = const char* (*)();
    return reinterpret_cast<LogFn>(::dlsym(library, "StandInLog"))();
}

void ClearLog(void* library)
{
    using ClearFn = void (*)();
    reinterpret_cast<ClearFn>(::dlsym(library, "StandInClear"))();
}

class TessBinding : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (int i = 0; i < 3; ++i)
            layout.AddLayer(i + 1, 0, u"");
        s = layout.Symbols;
        // SaveNetList is given no symbol: it exports the active one.
        layout.SetActiveSymbol(s);
        layout.OnMessage = [this](TQ5Layout*, const char16_t* text) { messages.push_back(text); };
        library = Open(STANDIN_CURRENT);
        engine.SetTessFlow(library);
        // Cleared after the binding, so that a test's log holds nothing from it or from an earlier
        // test: opening a path that is already loaded gives the same library again.
        ClearLog(library);
    }

    // Steps over whole objects, so a text is one record however many letters it has.
    std::vector<TVorObject*> Records() const
    {
        std::vector<TVorObject*> all;
        for (TVorObject* r = s->GetObjectList(); r; r = r->NextFullObject())
            all.push_back(r);
        return all;
    }

    // Runs the script into `s` and gives the number of objects made. `layer` is where objects go
    // until the script names another layer.
    int32_t Parse(const char* script, int32_t layer = 1)
    {
        const LOGFONTW font = DefaultLogFont();
        return engine.ParseScript(script, s, layer, 2000000, &font);
    }

    // Matches a whole message, not a part of it, and does not look at the box texts.
    bool Told(const std::u16string& text) const
    {
        return std::find(messages.begin(), messages.end(), text) != messages.end();
    }

    TQ5Engine engine;
    TQ5Layout layout;
    TQ5Symbol* s = nullptr;
    // Errors a script raises arrive here, its notes in `messages`.
    vortest::BoxTexts boxes;
    std::vector<std::u16string> messages;
    void* library = nullptr;
};

} // namespace

TEST_F(TessBinding, AScriptMakesObjectsOnItsLayers)
{
    EXPECT_TRUE(boxes.texts.empty());
    ASSERT_EQ(engine.TessLibrary, library);
    const int32_t made = Parse("rect 0 0 1 2\n"
                               "poly 2 0 0 1 1\n"
                               "layer #20005\n"
                               "circle 0 0 1\n"
                               "layer #5/2\n"
                               "wire 0 0.5 2 0 0 3 0\n"
                               "layer nosuch\n"
                               "ring 0 0 5 1\n");
    EXPECT_EQ(made, 4) << "the two-point polygon makes and counts nothing";
    const std::vector<TVorObject*> r = Records();
    ASSERT_EQ(r.size(), 4u);
    EXPECT_EQ(r[0]->Kind(), okRect);
    double box[4];
    // Script lengths come out times 1000: the 1 by 2 rectangle measures 1000 by 2000.
    r[0]->GetMinMax(box);
    EXPECT_EQ(box[2] - box[0], 1000.0);
    EXPECT_EQ(box[3] - box[1], 2000.0);
    for (TVorObject* record : r)
        EXPECT_TRUE(record->HasFlag(ofMember));

    // SetUp made layers 1 to 3 only, so both of these were added by the script's layer lines.
    const TQ5Layer* five = layout.LayerExists(5, 0);
    const TQ5Layer* fiveTwo = layout.LayerExists(5, 2);
    ASSERT_NE(five, nullptr);
    ASSERT_NE(fiveTwo, nullptr);
    EXPECT_EQ(r[0]->GetLayer(), 1);
    EXPECT_EQ(r[1]->GetLayer(), five->Id);
    EXPECT_EQ(r[2]->GetLayer(), fiveTwo->Id);
    EXPECT_EQ(r[3]->GetLayer(), 1) << "an unknown name falls back to the default layer";
    EXPECT_FALSE(Told(u"No objects generated"));
}

TEST_F(TessBinding, ATextCountsItsLettering)
{
    // One text record and its three letters: 1 + 3 = 4.
    const int32_t made = Parse("text III 1 0 0 1 0 0\n");
    const std::vector<TVorObject*> r = Records();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0]->NumObjects(), 3u);
    EXPECT_EQ(made, 4);
    EXPECT_FALSE(Told(u"No objects generated"));
}

TEST_F(TessBinding, OnlyTheFirstErrorOfARunIsShown)
{
    // A msg of -1 is a note, other numbers are errors. After the error 4 the rest of the run is
    // silent: the second error, the later note and the missing symbol. The error line kept is the
    // number msg gave, 4, not its place in the script, 2.
    Parse("msg -1 note\nmsg 4 first\nmsg 5 second\nmsg -1 later\nsymbol Missing 1 0 0 1 0 0\n");
    EXPECT_EQ(messages, std::vector<std::u16string>{u"note"});
    EXPECT_EQ(boxes.texts, std::vector<std::u16string>{u"first"});
    EXPECT_EQ(engine.TessErrorLine, 4);

    // A new run forgets the earlier error, so the missing symbol is reported this time.
    messages.clear();
    Parse("symbol Missing 1 0 0 1 0 0\n");
    EXPECT_EQ(messages, (std::vector<std::u16string>{u"Symbol Missing does not exist",
                                                     u"Error while generating object",
                                                     u"No objects generated"}));
}

TEST_F(TessBinding, OlderNamesBindAndALibraryWithoutExecutionIsRefused)
{
    void* older = Open(STANDIN_OLDER);
    engine.SetTessFlow(older);
    EXPECT_EQ(engine.TessLibrary, older);
    EXPECT_NE(engine.TessEvaluate, nullptr);
    EXPECT_EQ(Parse("rect 0 0 1 1\n"), 1);

    // The refusal also drops the older library bound just before: neither its handle nor its entry
    // points stay.
    engine.SetTessFlow(Open(STANDIN_NOEXEC));
    EXPECT_EQ(boxes.texts, std::vector<std::u16string>{u"Unable to initialize tessflow script engine"});
    EXPECT_EQ(engine.TessLibrary, nullptr);
    EXPECT_EQ(engine.TessInit, nullptr);
}

TEST_F(TessBinding, NetlistOfTheActiveSymbol)
{
    // Two-terminal elements (terminals at 0 and 10 um) and a one-terminal
    // probe.
    const auto element = [this](int index, const char* name, int terminals) {
        TQ5Symbol* symbol = layout.AddSymbol(index, name);
        for (int t = 0; t < terminals; ++t)
            symbol->AddSnapNode(t * 10000.0, 0, 0, 1).Record();
        return symbol;
    };
    TQ5Symbol* res = element(11, "Res", 2);
    TQ5Symbol* cap = element(12, "CapRes", 2);
    TQ5Symbol* probe = element(13, "Probe", 1);
    TQ5Symbol* probe2 = element(14, "Probe2", 2);
    // Shifts along x only, so the terminals lie at x and x + 10000. Terminals are numbered from 0
    // across all placements, in the order placed.
    const auto place = [this](TQ5Symbol* symbol, double x) {
        const TVorMatrix m(1, 0, 0, 1, x, 0);
        ASSERT_NE(s->AddSymbolRef(symbol->Index, &m).Record(), nullptr);
    };
    place(res, 0);         // terminals 0, 1
    place(res, 10000);     // 2 on 1, 3
    place(cap, 50000);     // 4, 5
    place(probe, 20000);   // 6 on 3
    place(res, 100000);    // 7, 8
    place(probe2, 200000); // 9, 10: an ordinary element
    const double one[] = {20000, 0, 50000, 0};     // touches 3, 4 and 6
    const double two[] = {60000, 0, 100000, 0};    // 5 and 7
    const double three[] = {100000, 0, 110000, 0}; // 7 and 8: one node with 5
    for (const double* xy : {one, two, three})
        ASSERT_NE(s->AddWire(xy, 2, 100, 0, 1).Record(), nullptr);

    messages.clear();
    const std::u16string file = u"/tmp/out.net";
    const char* text = layout.SaveNetList(&file, false, false, true);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(std::string(text), "* netlist\n");
    // A node's number is its lowest terminal plus one. Terminals 1 and 2 share a point and give 2;
    // 3, 4 and 6 give 4; 5, 7 and 8 give 6, so the third Res has both ends on 6 and is still
    // written. The probe makes no element, only an output on node 4.
    EXPECT_EQ(Log(library), "CreateNetList\n"
                            "CreateBB Res\nAddBB2NetList Rauto1 1 2\n"
                            "CreateBB Res\nAddBB2NetList Rauto2 2 4\n"
                            "CreateBB CapRes\nAddBB2NetList Cauto1 4 6\n"
                            "Output 1 4\n"
                            "CreateBB Res\nAddBB2NetList Rauto3 6 6\n"
                            "CreateBB Probe2\nAddBB2NetList Xauto2 10 11\n"
                            "Layoutview\n");
    ASSERT_GE(messages.size(), 2u);
    EXPECT_EQ(messages[0], u"Netlist of current symbol:");
    EXPECT_EQ(messages[1], u"Rauto1 1 2 Res");
    // The probe took a name too, before its output node was marked.
    EXPECT_TRUE(Told(u"Xauto1 4 Probe"));
    EXPECT_EQ(messages.back(), u"* netlist\n");

    // With either of the other flags the netlist goes to the named file, as the log shows.
    ClearLog(library);
    EXPECT_EQ(layout.SaveNetList(&file, false, true, true), nullptr);
    EXPECT_NE(Log(library).find("SPT /tmp/out.net\n"), std::string::npos);
    ClearLog(library);
    layout.SaveNetList(&file, true, false, false);
    EXPECT_NE(Log(library).find("Spice /tmp/out.net 1\n"), std::string::npos);

    // A library without one of the entry points: nothing is called.
    engine.TessLibrary = Open(STANDIN_NOEXEC);
    // The handle was set directly because SetTessFlow would refuse this library and leave null.
    ClearLog(engine.TessLibrary);
    EXPECT_EQ(layout.SaveNetList(&file, false, false, true), nullptr);
    EXPECT_EQ(boxes.texts, std::vector<std::u16string>{u"Unable to get address of tess2c: CreateBB()"});
    // Empty even of CreateNetList, which comes first in a full run: the entry points are looked up
    // before the first call.
    EXPECT_EQ(Log(engine.TessLibrary), "");
}
