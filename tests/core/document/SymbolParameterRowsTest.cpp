#include "SymbolTestSupport.h"

#include "components/DlgSymbolDefinition.h"
#include "core/document/Q5Layout.h"
#include "core/document/Q5SymbolParameterRows.h"
#include "core/document/Q5UndoList.h"

#include <gtest/gtest.h>
#include "common/TestSupport.h"

using namespace symtest;

namespace {

struct ParameterRecord {
    std::u16string name;
    double value, min, max;
    bool operator==(const ParameterRecord&) const = default;
};

// The leading parameter records, then the kind of each other record.
std::vector<ParameterRecord> Parameters(const TQ5Symbol* s, std::vector<int>* others)
{
    std::vector<ParameterRecord> out;
    for (const TVorObject* r = s->GetObjectList(); r; r = r->NextObject()) {
        if (r->Kind() == okParameter && others->empty()) {
            const auto* p = static_cast<const TDpParameter*>(r);
            out.push_back({p->Name(), p->Value(), p->Minimum(), p->Maximum()});
        } else {
            others->push_back(r->Kind());
        }
    }
    return out;
}

} // namespace

TEST(SymbolParameterRows, ACountChangeEmptiesTheHistoryAndMarksTheLayout)
{
    TQ5Layout layout;
    TQ5Symbol* s = layout.Symbols;
    vortest::Stored(s->AddObject(vorrec::Build([r = Rec(Parameter(u"w", 1))] { return r; })).Record());
    vortest::Stored(s->AddObject(vorrec::Build([r = Rec(Parameter(u"h", 2))] { return r; })).Record());
    vortest::Stored(s->AddObject(vorrec::Build([r = Rec(Plain(3, 1, 7))] { return r; })).Record());
    ASSERT_TRUE(s->UndoList->GetCanUndo());
    layout.Changed = false;

    // One row more than the symbol has: one blank record goes in first, then
    // all three are written in row order.
    EXPECT_TRUE(WriteParameterRows(s, {{"a", 5, 0, 10}, {"w", 1, 0, 100}, {"h", 3, -1, 4}}));
    std::vector<int> others;
    EXPECT_EQ(Parameters(s, &others), (std::vector<ParameterRecord>{
                                          {u"a", 5, 0, 10}, {u"w", 1, 0, 100}, {u"h", 3, -1, 4}}));
    EXPECT_EQ(others, std::vector<int>{kPlain});
    EXPECT_FALSE(s->UndoList->GetCanUndo());
    EXPECT_TRUE(layout.Changed);
    EXPECT_TRUE(layout.GetHasChanged());

    // The same rows again change nothing.
    layout.Changed = false;
    EXPECT_FALSE(WriteParameterRows(s, {{"a", 5, 0, 10}, {"w", 1, 0, 100}, {"h", 3, -1, 4}}));
    EXPECT_FALSE(layout.Changed);

    // Equal count, other values: written in place, still outside undo.
    EXPECT_TRUE(WriteParameterRows(s, {{"a", 6, 0, 10}, {"w", 1, 0, 100}, {"h", 3, -1, 4}}));
    EXPECT_TRUE(layout.Changed);
    EXPECT_FALSE(s->UndoList->GetCanUndo());

    // Fewer rows remove records from the start; none remove them all.
    EXPECT_TRUE(WriteParameterRows(s, {{"z", 0, 0, 0}}));
    others.clear();
    EXPECT_EQ(Parameters(s, &others), (std::vector<ParameterRecord>{{u"z", 0, 0, 0}}));
    EXPECT_TRUE(WriteParameterRows(s, {}));
    others.clear();
    EXPECT_TRUE(Parameters(s, &others).empty());
    EXPECT_EQ(others, std::vector<int>{kPlain});
}
