// Decoding the shared block that MATLAB commands fill into the objects of
// the running symbol: record kinds, definitions, counting, and blocks that a
// misbehaving or damaged peer could leave.

#include "common/BoxTexts.h"
#include "core/document/Q5Engine.h"
#include "core/document/Q5Layout.h"
#include "core/document/Q5Symbol.h"
#include "core/objects/DpArray.h"
#include "core/objects/DpBox.h"
#include "core/objects/DpParameter.h"
#include "core/objects/DpRect.h"
#include "core/objects/DpScript.h"
#include "core/objects/DpWire.h"
#include "core/objects/VorObject.h"
#include "core/scripting/protocol/ObjectBuffer.h"
#include "common/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

using namespace objbuf;

namespace {

// A block built record by record, as the plug-ins write it.
struct Block {
    std::vector<uint32_t> w;

    // The length in the header counts the header word itself, so a rectangle with four body words
    // has length 5 and the next header follows at word 5.
    Block& Rec(uint32_t type, int layer, std::vector<uint32_t> body)
    {
        w.push_back(MakeHeader(type, layer, static_cast<uint32_t>(body.size() + 1)));
        w.insert(w.end(), body.begin(), body.end());
        return *this;
    }
    // A record whose string starts at word `at` (1-based in the record)
    // between the `before` and `after` words.
    Block& Named(uint32_t type, const std::vector<uint32_t>& before, const std::string& s,
                 const std::vector<uint32_t>& after)
    {
        std::vector<uint32_t> body = before;
        const size_t at = body.size();
        // StringWords sizes the field. Filling it with 0xCD first means that bytes PutString
        // leaves alone are not zero, so a decoder that counted on zero padding would be caught.
        body.resize(at + StringWords(s.size()), 0xCDCDCDCDu);
        PutString(body.data() + at, s.data(), s.size());
        body.insert(body.end(), after.begin(), after.end());
        return Rec(type, 0, body);
    }
    // Arguments come in the order the record stores them, a, d, b, e, c, f, and not row by row.
    // Each double takes two words: in Matrix(1, 0, 0, 1, 5000, 0) the 5000 is c and lands in words
    // 8 and 9 of the twelve.
    static std::vector<uint32_t> Matrix(double a, double d, double b, double e, double c, double f)
    {
        std::vector<uint32_t> m(12);
        const double v[6] = {a, d, b, e, c, f};
        for (int i = 0; i < 6; ++i)
            PutDouble(m.data() + 2 * i, v[i]);
        return m;
    }
    Block& Rect(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int layer = 1)
    {
        return Rec(obRect, layer,
                   {uint32_t(x1), uint32_t(y1), uint32_t(x2), uint32_t(y2)});
    }
    // The block as the editor hands it over: the records, an end word, room.
    std::vector<uint32_t> Done(size_t room = 16)
    {
        // The zero words added here act as the end word; with a room of 0 there is none, and only
        // the capacity passed to the decoder marks the end.
        std::vector<uint32_t> b = w;
        b.resize(w.size() + room, 0);
        return b;
    }
};

// Each test decodes into s, the symbol the layout starts with, while cell is a second, filled
// symbol that records can refer to by name. Objects pile up in s over several Decode calls of one
// test, whereas the two counts start again at 0 with each call.
class ObjectBufferDecoder : public ::testing::Test {
public:
    void SetUp() override
    {
        for (int i = 0; i < 3; ++i)
            layout.AddLayer(i, 0, u"");
        s = layout.Symbols;
        cell = layout.AddSymbol(layout.GetFreeSymbolIndex(), "cell");
        vortest::Stored(cell->AddRectangle(0, 0, 1000, 1000, 0).Record());
    }

    // Returns the decoder's message, empty when the block was accepted. A capacity of 0 stands for
    // the whole vector; a smaller one makes the decoder believe the block ends earlier than the
    // memory does.
    std::string Decode(const std::vector<uint32_t>& block, uint32_t capacity = 0)
    {
        objects = members = 0;
        return s->LoadObjectsfromBuffer(block.data(), capacity ? capacity : uint32_t(block.size()), objects,
                                        members, 1000000, nullptr);
    }
    std::vector<TVorObject*> TopLevel(TQ5Symbol* in) const
    {
        std::vector<TVorObject*> all;
        // The list ends at a null pointer or at a record of length 0. NextFullObject steps over an
        // instance together with its parameters, which NextObject would visit one by one.
        for (TVorObject* r = in->GetObjectList(); r && r->Length(); r = r->NextFullObject())
            all.push_back(r);
        return all;
    }

    TQ5Engine engine;
    TQ5Layout layout;
    TQ5Symbol* s = nullptr;
    TQ5Symbol* cell = nullptr;
    vortest::BoxTexts boxes;
    int32_t objects = 0, members = 0;
};

TEST_F(ObjectBufferDecoder, UntouchedBlockAddsNothing)
{
    EXPECT_EQ(Decode(std::vector<uint32_t>(64, 0)), "");
    EXPECT_EQ(objects, 0);
    EXPECT_EQ(members, 0);
    EXPECT_TRUE(TopLevel(s).empty());
    // A header with the end bit stops like a zero word.
    EXPECT_EQ(Decode(Block().Rec(obRect, 1, {0, 0, 5, 5}).Done()), "");
    EXPECT_EQ(objects, 1);
    auto b = Block().Rect(0, 0, 5, 5).Rect(0, 0, 6, 6).Done();
    // The first rectangle fills words 0 to 4, so word 5 is the header of the second. Its type and
    // length stay valid; the flag alone has to end the walk, which leaves one object counted.
    b[5] |= kEndFlag;
    EXPECT_EQ(Decode(b), "");
    EXPECT_EQ(objects, 1);
}

TEST_F(ObjectBufferDecoder, RecordsBecomeMarkedMembers)
{
    // Style and width share one word: the style sits from bit 28 up, the width below it, so this
    // is style 2 with a width of 4000.
    const uint32_t wireData = (2u << 28) | 4000u;
    const auto b = Block()
                       .Rect(-1, 0, 1000, 2000, 2)
                       .Rec(obBox, 1, {0, 0, 4000, 2000, 45000000})
                       .Rec(obWire, 1, {wireData, 0, 0, 10000, 0, 10000, 5000})
                       .Rec(obPoly, 2, {0, 0, 1000, 0, 0, 1000})
                       .Done();
    EXPECT_EQ(Decode(b), "");
    EXPECT_EQ(objects, 4);
    EXPECT_EQ(members, 4);
    const auto all = TopLevel(s);
    ASSERT_EQ(all.size(), 4u);
    for (const TVorObject* r : all)
        EXPECT_TRUE(r->HasFlag(ofMember));

    ASSERT_EQ(all[0]->Kind(), okRect);
    double box[4];
    static_cast<const TDpRect*>(all[0])->GetData(box);
    EXPECT_DOUBLE_EQ(box[0], -1);
    EXPECT_DOUBLE_EQ(box[3], 2000);
    EXPECT_EQ(all[0]->GetLayer(), 2);

    ASSERT_EQ(all[1]->Kind(), okBox);
    double v[5];
    static_cast<const TDpBox*>(all[1])->GetData(v);
    // Angles travel as whole millionths of a degree: 45000000 comes back as 45.0.
    EXPECT_DOUBLE_EQ(v[4], 45.0);

    ASSERT_EQ(all[2]->Kind(), okWire);
    const auto* wire = static_cast<const TDpWire*>(all[2]);
    EXPECT_EQ(wire->GetStyle(), 2);
    EXPECT_DOUBLE_EQ(wire->GetWidth(), 4000);
    // The record holds no point count. It follows from the length: seven body words less the data
    // word leave six coordinates, so three points.
    EXPECT_EQ(wire->GetNumPoints(), 3u);

    EXPECT_EQ(all[3]->Kind(), okPoly);
}

TEST_F(ObjectBufferDecoder, DefinitionFillsItsSymbolAndInstanceCountsOnce)
{
    auto b = Block()
                 .Named(obDefStart, {}, "made", {})
                 .Rect(0, 0, 1, 1)
                 .Rect(0, 0, 2, 2)
                 .Rect(0, 0, 3, 3)
                 .Rec(obDefFinish, 0, {})
                 .Named(obSymbol, {}, "made", Block::Matrix(1, 0, 0, 1, 5000, 0));
    // A parameter right after the instance belongs to it and counts too.
    std::vector<uint32_t> value(2);
    PutDouble(value.data(), 2.5);
    b.Named(obParameter, {}, "w", value);
    EXPECT_EQ(Decode(b.Done()), "");
    EXPECT_EQ(objects, 2);
    EXPECT_EQ(members, 2);
    TQ5Symbol* made = layout.FindSymbol(std::string("made"));
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(TopLevel(made).size(), 3u);
    const auto all = TopLevel(s);
    ASSERT_EQ(all.size(), 1u);   // the parameter travels with its instance
    EXPECT_EQ(all[0]->Kind(), okSymbol);
    EXPECT_EQ(all[0]->NumObjects(), 1u);

    // Defining an existing symbol replaces what it held.
    EXPECT_EQ(Decode(Block().Named(obDefStart, {}, "cell", {}).Rect(0, 0, 7, 7).Rec(obDefFinish, 0, {}).Done()), "");
    EXPECT_EQ(objects, 0);
    ASSERT_EQ(TopLevel(cell).size(), 1u);
    double box[4];
    static_cast<const TDpRect*>(TopLevel(cell)[0])->GetData(box);
    EXPECT_DOUBLE_EQ(box[2], 7);
}

TEST_F(ObjectBufferDecoder, ArrayAngleAndNegativePitch)
{
    // Origin, rows, columns, then the row and column pitch, followed by the magnification as a
    // double, the angle and one more word; the symbol name comes last, after these ten words.
    std::vector<uint32_t> body = {1000, 2000, 2, 3, uint32_t(-500), 700};
    std::vector<uint32_t> mag(2);
    PutDouble(mag.data(), 1.0);
    body.insert(body.end(), mag.begin(), mag.end());
    body.push_back(270000000);
    body.push_back(0);
    EXPECT_EQ(Decode(Block().Named(obArray, body, "cell", {}).Done()), "");
    EXPECT_EQ(objects, 1);
    const auto all = TopLevel(s);
    ASSERT_EQ(all.size(), 1u);
    ASSERT_EQ(all[0]->Kind(), okArray);
    const auto* a = static_cast<const TDpArray*>(all[0]);
    EXPECT_DOUBLE_EQ(a->Angle(), -90.0);
    EXPECT_EQ(a->Rows(), 2);
    EXPECT_EQ(a->Columns(), 3);
    double v[8];
    a->GetData(v);
    // The negative row pitch moves the origin by (rows - 1) x pitch.
    EXPECT_DOUBLE_EQ(v[0], 1000);
    // 2000 + (2 - 1) x -500 = 1500; x keeps its 1000 because the column pitch of 700 is positive.
    EXPECT_DOUBLE_EQ(v[1], 1500);
}

TEST_F(ObjectBufferDecoder, RefusedRecordsStopWithTheirMessage)
{
    struct Case {
        const char* what;
        Block block;
        std::string message;
    };
    std::vector<Case> cases;
    cases.push_back({"type 18", Block().Rec(18, 0, {1, 2}), "Invalid object type"});
    cases.push_back({"type 0", Block().Rec(0, 1, {1, 2}), "Invalid object type"});
    cases.push_back({"missing instance", Block().Named(obSymbol, {}, "nix", Block::Matrix(1, 0, 0, 1, 0, 0)),
                     "Symbol nix does not exist"});
    cases.push_back({"missing array",
                     Block().Named(obArray, {0, 0, 1, 1, 0, 0, 0, 0, 0, 0}, "nix", {}),
                     "Symbol nix does not exist"});
    cases.push_back({"nested", Block().Named(obDefStart, {}, "a", {}).Named(obDefStart, {}, "b", {}),
                     "Error due to nested definition start command"});
    cases.push_back({"running symbol", Block().Named(obDefStart, {}, s->Name, {}),
                     "Error due to nested definition start command"});
    cases.push_back({"finish outside", Block().Rec(obDefFinish, 0, {}),
                     "Definition finish outside a symbol definition"});
    cases.push_back({"wire style 3", Block().Rec(obWire, 1, {(3u << 28) | 100u, 0, 0, 10, 0}),
                     "Unknown error while inserting object"});
    // 15 sets all four style bits, which read as a signed field give -1.
    cases.push_back({"negative wire style", Block().Rec(obWire, 1, {(15u << 28) | 100u, 0, 0, 10, 0}),
                     "Unknown error while inserting object"});
    // The header length matches the three words present, so the walk has no cause to stop. Only a
    // check of what a box needs, five words, can refuse it.
    cases.push_back({"short record", Block().Rec(obBox, 1, {0, 0, 10}), "Unknown error while inserting object"});
    cases.push_back({"polygon of two points", Block().Rec(obPoly, 1, {0, 0, 10, 0}),
                     "Unknown error while inserting object"});
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        // What came before the refused record stays and is counted; what
        // follows is not read.
        Block b = Block().Rect(0, 0, 10, 10);
        b.w.insert(b.w.end(), c.block.w.begin(), c.block.w.end());
        b.Rect(0, 0, 20, 20);
        // The rectangles kept from earlier cases are still in s, so the check is for one more than
        // before, not for a total.
        const size_t before = TopLevel(s).size();
        EXPECT_EQ(Decode(b.Done()), c.message);
        EXPECT_EQ(objects, 1);
        EXPECT_EQ(TopLevel(s).size(), before + 1);
    }
}

TEST_F(ObjectBufferDecoder, DamagedLengthsAreNotReadPast)
{
    // A non-zero header of length 0 stops the walk.
    auto b = Block().Rect(0, 0, 1, 1).Done();
    // The walk advances by the length, so with 0 it would stay on this header for ever. It ends
    // without a message, as at an end word.
    b[5] = MakeHeader(obRect, 1, 0);
    EXPECT_EQ(Decode(b), "");
    EXPECT_EQ(objects, 1);

    // A record claiming to reach past the block is not read.
    b = Block().Rect(0, 0, 1, 1).Rec(obPoly, 1, {0, 0, 10, 0, 0, 10}).Done(0);
    // The rectangle takes 5 words and the polygon 7, 12 in all with no end word. Told of 11, the
    // decoder must drop the polygon, whose last word would lie outside.
    EXPECT_EQ(Decode(b, uint32_t(b.size() - 1)), "");
    EXPECT_EQ(objects, 1);

    // A string without its NUL ends at its record.
    auto t = Block().Named(obSymbol, {}, "cell", Block::Matrix(1, 0, 0, 1, 0, 0)).Done();
    t[1] = 0x6C6C6563;   // "cell" without room for the NUL
    t[2] = 0x41414141;
    EXPECT_EQ(Decode(t), "Symbol cellAAAA does not exist");
}

TEST_F(ObjectBufferDecoder, TextCountsItsGlyphs)
{
    EXPECT_EQ(Decode(Block().Named(obText, {}, "AB", Block::Matrix(1, 0, 0, 1, 5000, 6000)).Done()), "");
    EXPECT_EQ(objects, 1);
    const auto all = TopLevel(s);
    ASSERT_EQ(all.size(), 1u);
    ASSERT_TRUE(all[0]->IsText());
    const auto* text = static_cast<const TDpScript*>(all[0]);
    EXPECT_GT(text->NumMembers(), 0);
    // The text is one object, but the second count takes in its glyph members too. Comparing with
    // the object's own number avoids a fixed glyph count.
    EXPECT_EQ(members, 1 + text->NumMembers());
    EXPECT_EQ(text->Text(), u"AB");
}

TEST_F(ObjectBufferDecoder, NamesAreUtf8)
{
    layout.AddSymbol(layout.GetFreeSymbolIndex(), "Zelle\xC3\xA4");
    std::vector<uint32_t> value(2);
    PutDouble(value.data(), 1.0);
    EXPECT_EQ(Decode(Block()
                         .Named(obSymbol, {}, "Zelle\xC3\xA4", Block::Matrix(1, 0, 0, 1, 0, 0))
                         .Named(obParameter, {}, "L\xC3\xA4nge", value)
                         .Named(obDefStart, {}, "neu\xC3\xA4", {})
                         .Rec(obDefFinish, 0, {})
                         .Done()),
              "");
    EXPECT_EQ(objects, 2);
    EXPECT_NE(layout.FindSymbol(std::string("neu\xC3\xA4")), nullptr);
    const auto all = TopLevel(s);
    ASSERT_EQ(all.size(), 1u);
    // NextObject goes from the instance to the parameter stored behind it. The cast only gives a
    // typed view, so the kind is checked before the name is read.
    const auto* p = reinterpret_cast<const TDpParameter*>(all[0]->NextObject());
    ASSERT_EQ(p->Kind(), okParameter);
    EXPECT_EQ(p->Name(), u"L\u00E4nge");
}

} // namespace
