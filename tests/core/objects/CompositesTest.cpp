// Parameters, groups, texts and script objects: their records, bounds and
// hit tests, the name labels, and the CIF extension comments that carry
// them through a save and a load unchanged.
#include "components/KtFileDialog.h"
#include "core/document/Q5Engine.h"
#include "core/document/Q5Layout.h"
#include "core/document/Q5Symbol.h"
#include "core/formats/stream/FormatHost.h"
#include "core/formats/stream/OpenCIF.h"
#include "core/formats/stream/SaveCIF.h"
#include "core/objects/DpGroup.h"
#include "core/objects/DpParameter.h"
#include "core/objects/DpPoly.h"
#include "core/objects/DpRect.h"
#include "core/objects/DpScript.h"
#include "core/objects/DpSymbol.h"
#include "core/objects/StoredScript.h"
#include "core/objects/VorMatrix.h"
#include "core/view/DrawingThread.h"
#include "core/view/Q6PaintBox.h"
#include "foundation/KtLayer.h"

#include <QImage>

#include "common/BoxTexts.h"
#include "common/TestSupport.h"

#include <QStandardPaths>
#include <QString>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using Words = std::vector<uint64_t>;

// Six words are enough room for Assign; the vector is then cut to the length the record itself
// reports, so that records can be laid end to end without a gap. The member flag is set after
// Assign has filled the record.
Words RectRec(double x1, double y1, double x2, double y2, int layer, bool member = false)
{
    Words w(6, 0);
    auto* r = reinterpret_cast<TDpRect*>(w.data());
    r->Assign(x1, y1, x2, y2, layer);
    r->SetFlag(ofMember, member);
    w.resize(r->Length());
    return w;
}

// xy holds x and y in turn, so six numbers make three points. The buffer is one word longer than
// the record while Assign runs and is cut to the record's own length afterwards.
Words PolyRec(std::vector<double> xy, int layer, bool member)
{
    const auto n = static_cast<unsigned>(xy.size() / 2);
    Words w(TDpPoly::RecordLength(n) + 1, 0);
    auto* r = reinterpret_cast<TDpPoly*>(w.data());
    r->Assign(xy.data(), n, layer);
    r->SetFlag(ofMember, member);
    w.resize(r->Length());
    return w;
}

// members counts the records that follow and belong to the group, those of nested groups included;
// grouped counts the direct ones. An outer group holding a rectangle and an inner group with one
// rectangle has members 3 and grouped 2.
Words GroupRec(double x, double y, unsigned members, unsigned grouped, bool member = false)
{
    Words w(4, 0);
    const double origin[2] = {x, y};
    auto* g = reinterpret_cast<TDpGroup*>(w.data());
    g->Assign(origin, members, grouped);
    g->SetFlag(ofMember, member);
    return w;
}

// The buffer stays at twelve words and is not cut to the record's length, so whole vectors can be
// compared to prove that a refused Assign changed nothing.
Words ParamRec(const char16_t* name, double v, double lo, double hi)
{
    Words w(12, 0);
    reinterpret_cast<TDpParameter*>(w.data())->Assign(name, v, lo, hi);
    return w;
}

// The record is sized from the text, with one spare word behind it while AssignText writes.
// Dropping that word leaves exactly the record, so the next one in a chain starts where this one
// ends. Without a matrix the origin is 0, 0.
Words TextRec(const char16_t* text, int members, int layer, const TVorMatrix* m = nullptr)
{
    Words w(TDpScript::TextRecordLength(vorrec::Text16Length(text)) + 1, 0);
    reinterpret_cast<TDpScript*>(w.data())->AssignText(m, nullptr, 2000, text, members, layer);
    w.resize(w.size() - 1);
    return w;
}

// The length is taken without carriage returns, so a script passed with CR LF line ends gets no
// room for the CRs. The matrix puts the origin at 5000, 7000, the two numbers that later open the
// script's CIF comment.
Words ScriptRec(int kind, const char* script, int members, int generated, int layer)
{
    Words w(TDpScript::ScriptRecordLength(TDpScript::ScriptLengthWithoutCR(script)) + 1, 0);
    TVorMatrix m(1, 0, 0, 1, 5000, 7000);
    reinterpret_cast<TDpScript*>(w.data())->AssignScript(kind, &m, nullptr, 1000, script, members, generated, 0,
                                                         layer);
    w.resize(w.size() - 1);
    return w;
}

// Records laid back to back with the end word, as a symbol holds them.
struct Chain {
    Words words;
    // Word index at which each record starts. Indexes are kept and not pointers, since the vector
    // may move its storage while the records are being appended.
    std::vector<size_t> at;
    explicit Chain(std::initializer_list<Words> records)
    {
        for (const Words& r : records) {
            at.push_back(words.size());
            words.insert(words.end(), r.begin(), r.end());
        }
        // The zero word ends the walk from record to record. A text or group that claims more
        // members than follow would otherwise be read past the end of the vector.
        words.push_back(0);
    }
    // The pointer leads into words, so it holds as long as the chain lives and words is not
    // resized. Every record can be reached this way, members as well as their header.
    TVorObject* operator[](size_t i) { return reinterpret_cast<TVorObject*>(words.data() + at[i]); }
};

// What the objects write through an in-memory writer.
std::string CIFOf(TVorObject* r, TSaveCIF& w)
{
    // WriteCIF is not told which writer to use; it works through the current one, which a TSaveCIF
    // becomes on construction. So w has to be the writer made last. Returning just the text behind
    // the old end lets one writer serve several records in a test.
    const size_t before = w.Output().size();
    r->WriteCIF();
    return w.Output().substr(before);
}

uint64_t Bits(double v)
{
    uint64_t b;
    std::memcpy(&b, &v, sizeof b);
    return b;
}

// An engine whose active layout edits layers 0 and 1.
class Composites : public ::testing::Test {
public:
    void SetUp() override
    {
        // Layer 0 is added first, so layout.Layers, the head of the list, is the layer a test
        // locks to switch off the shapes on layer 0.
        layout.AddLayer(0, 0, u"");
        layout.AddLayer(1, 0, u"");
        view.Layout = &layout;
        engine.SetActiveView(&view);
    }
    // Members are destroyed in reverse order, the view first and the engine last. Detaching the
    // view here keeps the engine from holding a pointer to a view that is gone.
    void TearDown() override { engine.SetActiveView(nullptr); }

    // Declared before the layout and the view so that it is built before them and outlives them.
    TQ5Engine engine;
    TQ5Layout layout;
    TQ6PaintBox view;
};

} // namespace

// ---------------------------------------------------------------- parameters

TEST(Parameter, CIFCommentKeepsEveryBitOfTheThreeValues)
{
    TSaveCIF w;
    Words p = ParamRec(u"w", 1, 0, 10);
    // The numbers are the hexadecimal bit patterns of the doubles without leading zeros: 1.0 is
    // 3ff0000000000000, 10.0 is 4024000000000000 and 0.0 is a plain 0.
    EXPECT_EQ(CIFOf(reinterpret_cast<TVorObject*>(p.data()), w), "(Q5Param w 3ff0000000000000 0 4024000000000000);\r\n");

    // Values that a decimal number would lose or blur: NaN, both infinities, the sign of zero and
    // the smallest subnormal, whose bit pattern is 1. The minimum gets -v, which covers the
    // opposite sign too.
    const double special[] = {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                              -std::numeric_limits<double>::infinity(), -0.0, 4.9e-324};
    for (double v : special) {
        Words q = ParamRec(u"len", v, -v, 3.25);
        const std::string line = CIFOf(reinterpret_cast<TVorObject*>(q.data()), w);
        ASSERT_EQ(line.rfind("(Q5Param ", 0), 0u);
        Words back(12, 0);
        auto* r = reinterpret_cast<TDpParameter*>(back.data());
        // Eight characters skip "(Q5Param", so Assign starts at the blank before the name. The
        // closing parenthesis and the line end stay in the string and must not disturb it.
        ASSERT_TRUE(r->Assign(line.c_str() + 8)) << line;
        EXPECT_EQ(r->Name(), u"len");
        EXPECT_EQ(Bits(r->Value()), Bits(v)) << line;
        EXPECT_EQ(Bits(r->Minimum()), Bits(-v)) << line;
        EXPECT_EQ(Bits(r->Maximum()), Bits(3.25));
        // Assign sets both flags itself, so a parameter read from a comment is marked like one
        // built in memory.
        EXPECT_EQ(r->Flags() & (ofMember | ofNoBounds), ofMember | ofNoBounds);
    }
}

TEST(Parameter, NamesAreCutAtACharacterAndShortCommentsRefused)
{
    TSaveCIF w;
    Words p = ParamRec(u"abcdefghijklmnopqrstuvwxyz0123456789", 1, 0, 2);
    auto* r = reinterpret_cast<TDpParameter*>(p.data());
    // 31 characters are kept of the 36: the 26 letters and the digits 0 to 4.
    EXPECT_EQ(r->Name(), u"abcdefghijklmnopqrstuvwxyz01234");
    // 31 two-byte characters do not fit the comment's 31 bytes: 15 are written.
    Words umlauts = ParamRec(std::u16string(31, u'\u00e4').c_str(), 1, 0, 2);
    const std::string line = CIFOf(reinterpret_cast<TVorObject*>(umlauts.data()), w);
    std::string expected = "(Q5Param ";
    for (int i = 0; i < 15; ++i)
        expected += "\xC3\xA4";
    EXPECT_EQ(line.substr(0, expected.size() + 1), expected + " ");
    Words back(12, 0);
    auto* b = reinterpret_cast<TDpParameter*>(back.data());
    ASSERT_TRUE(b->Assign(line.c_str() + 8));
    EXPECT_EQ(b->Name(), std::u16string(15, u'\u00e4'));

    // A comment short of a number leaves the record as it was.
    Words before = back;
    EXPECT_FALSE(b->Assign(" w 3ff0000000000000 0"));
    EXPECT_EQ(back, before);

    // Plain CIF has no parameters; a parameter is neither moved nor turned.
    w.NoVorantExtensions = true;
    EXPECT_EQ(CIFOf(r, w), "");
    EXPECT_EQ(r->Move(1, 1), nullptr);
    EXPECT_EQ(r->Rotate(0, 0, 90), nullptr);
    std::string info;
    r->PrintInfo(&info);
    EXPECT_EQ(info, "Parameter, abcdefghijklmnopqrstuvwxyz01234 1.000000 0.000000 2.000000");
}

TEST(Parameter, ReaderReportsACommentShortOfANumber)
{
    vortest::TempDir dir;
    // The comment carries two numbers where three are needed. It stands behind a good box in the
    // same cell, so the test can tell a skipped comment from a skipped cell.
    vortest::WriteFile(dir / "p.cif", "DS 1 1 1;\n9 cell;\nL L1;\nB 10 10 5 5;\n(Q5Param w 3ff0000000000000 0);\n"
                                      "DF;\nC 1;\nE");
    TQ5Layout layout;
    TFormatHost host;
    TOpenCIF reader(&layout, (dir / "p.cif").string(), 0, &host);
    reader.Read();
    bool syntax = false;
    // rfind with position 0 can match just at the start, so this is a prefix test; the rest of the
    // message quotes the statement and is left open.
    for (const auto& m : host.Messages())
        syntax = syntax || m.text.rfind("Syntax error.\nStatement: ", 0) == 0;
    EXPECT_TRUE(syntax);
    const TQ5Symbol* cell = layout.FindSymbol(std::string("cell"));
    ASSERT_NE(cell, nullptr);
    // The box alone is there: the bad comment added no record, and reading went on after it.
    EXPECT_EQ(cell->Records().Count(), 1u);
}

// ---------------------------------------------------------------- groups

TEST_F(Composites, GroupBoundsAndHitsFollowTheMembers)
{
    // outer { inner { rect }, rect }, then a loose rect
    Chain c({GroupRec(0, 0, 3, 2), GroupRec(50, 50, 1, 1, true), RectRec(100, 100, 200, 200, 0, true),
             RectRec(-300, -300, -200, -100, 1, true), RectRec(1000, 1000, 1100, 1100, 0)});
    double box[4];
    c[1]->GetMinMax(box);
    // A group that is itself a member gives its bare origin as its box, here 50, 50 twice,
    // although its rectangle spans 100 to 200.
    EXPECT_EQ(std::vector<double>(box, box + 4), (std::vector<double>{50, 50, 50, 50}));
    c[0]->GetMinMax(box);
    // The outer box joins the rectangles of all three member records, -300 to -100 and 100 to 200.
    // The loose rectangle at 1000 lies behind the run and does not count.
    EXPECT_EQ(std::vector<double>(box, box + 4), (std::vector<double>{-300, -300, 200, 200}));
    double outline[8];
    static_cast<TDpGroup*>(c[0])->GetOutline(outline);
    // The eight numbers are four corners, x before y, so index 4 is the x of the third corner, the
    // right edge.
    EXPECT_EQ(outline[4], 200);

    engine.ShowGroups = false;
    // With ShowGroups off the members decide: 0, 0 lies in the box but between the two rectangles,
    // while 150, 150 is inside the inner group's rectangle.
    EXPECT_FALSE(c[0]->InteriorAt(0, 0));
    EXPECT_TRUE(c[0]->InteriorAt(150, 150));
    // The point is 1 above the top edge of the box, but 100 to the left of the nearest rectangle.
    // So it misses here and hits once ShowGroups makes the box itself count; at y 210 it is 10
    // away, beyond the limit of 5.
    EXPECT_FALSE(c[0]->OutlineAt(0, 201, 5));
    EXPECT_FALSE(c[1]->InteriorAt(50, 50));   // a member group leaves it to the outer one
    engine.ShowGroups = true;
    EXPECT_TRUE(c[0]->OutlineAt(0, 201, 5));
    EXPECT_FALSE(c[0]->OutlineAt(0, 210, 5));
    EXPECT_TRUE(c[0]->InRange(150, 150, 400, 400, false));   // a corner of the box
    engine.ShowGroups = false;
    EXPECT_TRUE(c[0]->InRange(150, 150, 400, 400, false));   // the member rectangle crosses
    // The last argument asks for the whole group to lie inside the range. The small corner at
    // 199.5 touches it but does not hold it; a range equal to the box does, so the edges are
    // inclusive.
    EXPECT_FALSE(c[0]->InRange(199.5, 199.5, 400, 400, true));
    EXPECT_TRUE(c[0]->InRange(-300, -300, 200, 200, true));

    // A member on a locked layer takes no part in the hit tests.
    layout.Layers->Locked = true;
    EXPECT_FALSE(c[0]->InteriorAt(150, 150));
    layout.Layers->Locked = false;

    // Rotate gives back a new group record with the same member count and leaves the chain as it
    // was. The origin is also the centre of the turn, so it stays at 0, 0 apart from rounding.
    auto* moved = static_cast<TDpGroup*>(c[0]->Rotate(0, 0, 90));
    ASSERT_NE(moved, nullptr);
    EXPECT_NEAR(moved->OriginX(), 0, 1e-9);
    EXPECT_EQ(moved->NumMembers(), 3u);
    EXPECT_EQ(c[0]->NumEditNodes(), 0u);
}

TEST(Group, CIFCommentOnlyWithTheWholeMemberRun)
{
    TSaveCIF w;
    Chain whole({GroupRec(1500, -20000, 2, 2), RectRec(0, 0, 10, 10, 0, true), RectRec(0, 0, 20, 20, 0, true)});
    EXPECT_EQ(CIFOf(whole[0], w), "(VorGroup 1500 -20000 2 2);\r\n");
    EXPECT_FALSE(w.IncompleteGroup);

    // Three members are claimed, but the second rectangle lacks the member flag, so the run ends
    // after one. No comment is written, and the writer remembers it in IncompleteGroup.
    Chain broken({GroupRec(0, 0, 3, 2), RectRec(0, 0, 10, 10, 0, true), RectRec(0, 0, 20, 20, 0)});
    EXPECT_EQ(CIFOf(broken[0], w), "");
    EXPECT_TRUE(w.IncompleteGroup);

    // With this option even a complete group goes out without its comment.
    w.RemoveEmptySymbols = true;
    EXPECT_EQ(CIFOf(whole[0], w), "");

    auto* g = static_cast<TDpGroup*>(whole[0]);
    EXPECT_DOUBLE_EQ(g->Unit(1000), 100);   // 1500 nm: whole hundreds
    // A unit below 0.001 is raised to 0.001, the smallest step of a coordinate.
    EXPECT_DOUBLE_EQ(g->Unit(0.0005), 0.001);
    Chain micron({GroupRec(2000000, -3000000, 0, 0)});
    // Both origin coordinates are whole multiples of 1000 units of 1000, so the unit asked for is
    // kept.
    EXPECT_EQ(micron[0]->Unit(1000), 1000);
    std::string s;
    g->Lua_script(&s);
    EXPECT_EQ(s, "-- Group of 2 objects");
}

// ---------------------------------------------------------------- texts and scripts

TEST(TextRecord, LengthGrowsWithTheText)
{
    Words three = TextRec(u"abc", 0, 1);
    // The text starts at word 20 and packs four UTF-16 characters, the closing zero included, into
    // a word. "abc" and its zero fill one word, giving 21; "abcd" pushes the zero into a second
    // word, giving 22.
    EXPECT_EQ(reinterpret_cast<TVorObject*>(three.data())->Length(), 21u);
    EXPECT_EQ(three[20], 0x0000006300620061u);
    Words four = TextRec(u"abcd", 0, 1);
    EXPECT_EQ(reinterpret_cast<TVorObject*>(four.data())->Length(), 22u);
    EXPECT_EQ(four[21], 0u);
}

TEST(Text, CIFCommentsBalanceTheirParentheses)
{
    TSaveCIF w;
    Chain c({TextRec(u"a)b", 1, 1), PolyRec({0, 0, 10, 0, 10, 10}, 1, true)});
    const std::string out = CIFOf(c[0], w);
    // The text has a closing parenthesis with no partner, so an extra opening one goes in front of
    // the numbers. The 3 before the text is its length, which keeps added parentheses apart from
    // the text.
    EXPECT_EQ(out, "(VorFont -2048 0 0 0 0 16777216 536870919 1634300481 108 0 0 0 0 0 0);\r\n"
                   "(VorTransform 0 1072693248 0 0 0 0 0 1072693248 0 0 0 0);\r\n"
                   "(VorText (0 0 1 2000 3 a)b);\r\n");
    Chain open({TextRec(u"((x", 0, 1)});
    const std::string second = CIFOf(open[0], w);
    // Here two opening ones are left over, so two closing ones follow the text before the one that
    // ends the comment.
    EXPECT_NE(second.find("(VorText 0 0 0 2000 3 ((x)));\r\n"), std::string::npos) << second;
    // Both texts had as many members as they claimed, so padding alone does not count as a repair.
    EXPECT_FALSE(w.IncompleteText);
}

TEST(Text, MissingMembersAreRepairedInTheFileOnly)
{
    TSaveCIF w;
    // Three members are claimed, but the run of glyph polygons ends after one: a rectangle is not
    // a glyph, even with the member flag and on the same layer.
    Chain c({TextRec(u"ab", 3, 1), PolyRec({0, 0, 10, 0, 10, 10}, 1, true), RectRec(0, 0, 5, 5, 1, true)});
    const std::string out = CIFOf(c[0], w);
    EXPECT_NE(out.find("(VorText 0 0 1 2000 2 ab);"), std::string::npos) << out;
    EXPECT_TRUE(w.IncompleteText);
    // The count is corrected in the written comment, where it is 1; the record in memory still
    // says 3.
    EXPECT_EQ(static_cast<TDpScript*>(c[0])->NumMembers(), 3);

    // A script without any member left keeps its program in the file.
    TSaveCIF w2;
    Chain s({ScriptRec(skLua, "-- name: grid\nrect(0,0,1,1)", 2, 2, 0), RectRec(0, 0, 1, 1, 0)});
    const std::string script = CIFOf(s[0], w2);
    // The line break is written as CR LF but counted as one character: 13 for the first line, 1
    // for the break and 13 for the second make 27.
    EXPECT_NE(script.find("(VorLuaScript 5000 7000 2 0 1000 0 27\r\n-- name: grid\r\nrect(0,0,1,1));\r\n"),
              std::string::npos)
        << script;
    EXPECT_TRUE(w2.IncompleteText);
}

TEST(Script, NameLabelFromTheFirstLine)
{
    struct Case {
        int kind;
        std::string script;
        bool found;
        std::string name;
    };
    const std::string seventy(70, 'n');
    // The label follows "name:" in a comment of the script's own language, in small or capital
    // letters, with the blanks before it dropped. A label of 70 letters is cut to 62 and three
    // dots. Another keyword or plain code yields false and leaves the string empty.
    const Case cases[] = {
        {skMatlab, "% name: pads\nx=1", true, "pads"},
        {skC, "/ NAME:   ring one\nint i;", true, "ring one"},
        {skLua, "-- name:" + seventy, true, std::string(62, 'n') + "..."},
        {skPython, "#name:\xC3\xA4x", true, "\xC3\xA4x"},
        {skLua, "-- title: x", false, ""},
        {skPython, "print(1)", false, ""},
    };
    for (const Case& c : cases) {
        Words w = ScriptRec(c.kind, c.script.c_str(), 0, 0, 0);
        const auto* s = reinterpret_cast<const TDpScript*>(w.data());
        std::string name;
        EXPECT_EQ(s->ScriptName(&name), c.found) << c.script;
        EXPECT_EQ(name, c.name) << c.script;
    }
    Words lead = ScriptRec(skPython, "print(1)", 0, 0, 0);
    std::string info;
    reinterpret_cast<TVorObject*>(lead.data())->ObjectInfo(&info);
    // A script without a name label is described by its language instead.
    EXPECT_EQ(info, "Python");
    Words text = TextRec(std::u16string(70, u'x').c_str(), 0, 0);
    info.clear();
    reinterpret_cast<TVorObject*>(text.data())->ObjectInfo(&info);
    // A text is cut at the same 62 characters as a script's label, and the dots stand inside the
    // quotes.
    EXPECT_EQ(info, "\"" + std::string(62, 'x') + "...\"");
}

TEST_F(Composites, TextBoundsHitsAndPlacement)
{
    TVorMatrix m(1, 0, 0, 1, 1000, 0);
    Chain c({TextRec(u"T", 1, 1, &m), PolyRec({0, 0, 100, 0, 100, 300}, 1, true), RectRec(0, 0, 5000, 5000, 0)});
    double box[4];
    c[0]->GetMinMax(box);
    // The box joins the glyph polygon, 0 to 100 by 0 to 300, with the text's origin at 1000, 0.
    // The loose rectangle behind them adds nothing.
    EXPECT_EQ(std::vector<double>(box, box + 4), (std::vector<double>{0, 0, 1000, 300}));
    // The unit follows the origin, a multiple of 1000; the glyph corners at 100 and 300 do not
    // lower it.
    EXPECT_EQ(c[0]->Unit(1000), 1000);
    engine.ShowScripts = false;
    EXPECT_FALSE(c[0]->InteriorAt(800, 100));   // empty inside of the box
    // The triangle's slanted side is y = 3x, so at x 90 it reaches up to 270, and 10 is inside.
    EXPECT_TRUE(c[0]->InteriorAt(90, 10));      // a glyph polygon
    engine.ShowScripts = true;
    // With ShowScripts on the box is a target as well: 302 is 2 above its top edge at 300.
    EXPECT_TRUE(c[0]->OutlineAt(500, 302, 3));

    // A transform maps the placement as it maps the glyph polygons.
    TVorMatrix turn;
    turn.Rotate(0, 0, 90.0);
    turn.dx = 10;
    // The quarter turn takes the origin from 1000, 0 to 0, 1000, and dx then shifts it to 10,
    // 1000.
    auto* t = static_cast<TDpScript*>(c[0]->Transform(&turn));
    ASSERT_NE(t, nullptr);
    double p[2];
    t->GetSelectNode(p);
    EXPECT_NEAR(p[0], 10, 1e-9);
    EXPECT_NEAR(p[1], 1000, 1e-9);
    std::string info;
    c[0]->PrintInfo(&info);
    EXPECT_EQ(info.substr(0, 6), "Text, ");
    EXPECT_EQ(info.substr(info.size() - 5), ", \"T\"");
}

// Mirrors and turns about a centre between grid points keep the origin on
// the polygon grid; so does every other transform.
TEST_F(Composites, TextTransformsKeepTheOriginOnTheGrid)
{
    TVorMatrix m(1, 0, 0, 1, 1000, 0);
    Chain c({TextRec(u"T", 1, 1, &m), PolyRec({0, 0, 100, 0, 100, 300}, 1, true)});
    const auto* text = static_cast<const TDpScript*>(c[0]);
    TVorMatrix turn;
    turn.Rotate(341.5, 0.25, 33.0);
    for (double grid : {1.0, 5.0, 0.001}) {
        // The objects read the grid from the engine at the time of the call, so it must be set
        // before the transforms run.
        engine.PolygonGrid = grid;
        // Each result lives in a shared scratch buffer until the next one.
        const std::vector<std::function<TVorObject*()>> transforms = {
            [&] { return text->Size(-341.59, 0, -1, 1); }, [&] { return text->Size(0, 120.3, 1, -1); },
            [&] { return text->Rotate(341.37, 0.2, 90); }, [&] { return text->Move(0.4, -0.7); },
            [&] { return text->Transform(&turn); }};
        for (const auto& transform : transforms) {
            const TVorObject* t = transform();
            ASSERT_NE(t, nullptr);
            double p[2];
            t->GetSelectNode(p);
            // A coordinate on the grid divides to a whole number. The tolerance covers the
            // rounding that a grid of 0.001 brings in.
            for (double v : p)
                EXPECT_NEAR(v / grid, std::round(v / grid), 1e-6) << grid << " " << v;
        }
    }
    engine.PolygonGrid = 1.0;
    double p[2];
    // The mirror gives 2 * -341.59 - 1000 = -1683.18, which is then rounded to the grid of 1.
    text->Size(-341.59, 0, -1, 1)->GetSelectNode(p);
    EXPECT_EQ(p[0], -1683.0);   // -1683.18 on the grid
}

TEST(Script, DrawnAsItsFrameAndNameLabel)
{
    Words script = ScriptRec(skLua, "-- name: MMM\nrect()", 1, 1, 0);
    // The transform lies at word 8 of a script record; writing over it moves the origin from 5000,
    // 7000 to the member's lower-left corner. It has to happen before the chain is built, because
    // the chain copies the words.
    reinterpret_cast<TVorObject*>(script.data())->Put<TVorMatrix>(8, TVorMatrix(1, 0, 0, 1, 200, 300));
    Chain c({script, RectRec(200, 300, 600, 700, 0, true), GroupRec(0, 0, 1, 1), RectRec(50, 50, 100, 100, 0, true)});
    QImage image(100, 100, QImage::Format_RGB32);
    image.fill(Qt::white);
    {
        // 1000 units map to 100 pixels, 10 to a pixel, with y running upwards: the top edge at y
        // 700 falls on row 30. The block destroys the thread before any pixel is read.
        TDrawingThread thread(&image, 0, 0, 1000, 1000);
        // The member rectangles are not drawn themselves, so the dark pixels found below come from
        // the frames of the script and the group.
        static_cast<TDpScript*>(c[0])->Draw(&thread);
        static_cast<TDpGroup*>(c[2])->Draw(&thread);
    }
    EXPECT_EQ(image.pixelColor(40, 30), QColor(Qt::black));   // top edge of the frame
    EXPECT_EQ(image.pixelColor(40, 50), QColor(Qt::white));   // not filled
    EXPECT_EQ(image.pixelColor(10, 95), QColor(Qt::black));   // the group's frame
    // Counts clearly green pixels; white, grey and black ones have equal red and green and drop
    // out. The area starts at column 20, row 70, the frame's lower-left corner.
    int green = 0;
    for (int y = 70; y < 100; ++y)
        for (int x = 20; x < 60; ++x)
            green += image.pixelColor(x, y).green() > image.pixelColor(x, y).red() + 100;
    EXPECT_GT(green, 5);   // the label below the lower-left corner
}

// ---------------------------------------------------------------- files

TEST(CompositeFiles, CIFWriteReadWriteIsByteIdentical)
{
    vortest::TempDir dir;
    TQ5Layout layout;
    layout.AddLayer(1, 0, u"one");
    layout.AddLayer(2, 0, u"two");
    TQ5Symbol* cell = layout.AddSymbol(1, "cell");
    ASSERT_NE(cell, nullptr);
    for (const Words& w : {ParamRec(u"w", 1, 0, 10), RectRec(0, 0, 1000, 2000, 0)})
        vortest::Stored(cell->AddObject(vorrec::Build([r = reinterpret_cast<const TVorObject*>(w.data())] { return r; })).Record());
    TQ5Symbol* main = layout.FindSymbol(-1);
    TVorMatrix turned(0, 1, -1, 0, 3000, 4000);
    // Order carries the structure: members follow their header directly. The first group's 4 takes
    // in the inner group, its two rectangles and the polygon, of which the inner group and the
    // polygon are its 2 direct members.
    Words words[] = {
        GroupRec(0, 0, 4, 2),
        GroupRec(10, 10, 2, 2, true),
        RectRec(0, 0, 100, 100, 0, true),
        RectRec(200, 0, 300, 100, 1, true),
        PolyRec({-500, -500, -400, -500, -400, -300}, 0, true),
        TextRec(u"f(x) = )", 1, 1, &turned),
        PolyRec({0, 0, 80, 0, 80, 120}, 1, true),
        ScriptRec(skLua, "-- name: pads (left\r\nfor i=1,2 do rect(i,0,i+1,1) end", 1, 1, 0),
        RectRec(1000, 0, 2000, 1000, 0, true),
        RectRec(5000, 5000, 6000, 6000, 1),
    };
    for (const Words& w : words)
        ASSERT_NE(main->AddObject(vorrec::Build([r = reinterpret_cast<const TVorObject*>(w.data())] { return r; })).Record(), nullptr);
    // An array of the cell with its own value of the cell's parameter.
    ASSERT_NE(main->AddArray(1, 8000, 0, 14000, 0, 8000, 5000, 3, 2, 1, 0).Record(), nullptr);
    ASSERT_NE(main->AddParameter(u"w", 2.5, 0, 10).Record(), nullptr);

    TKtFileDialog dialog(nullptr);
    dialog.FileName = (dir / "a.cif").string();
    ASSERT_TRUE(layout.SaveFile(&dialog));
    const std::string first = vortest::ReadFile(dir / "a.cif");
    EXPECT_NE(first.find("(Q5Param w 3ff0000000000000 0 4024000000000000);"), std::string::npos);
    EXPECT_NE(first.find("(VorGroup 0 0 4 2);"), std::string::npos) << first;
    // "f(x) = )" has one closing parenthesis too many, so its comment must open with an extra one.
    EXPECT_NE(first.find("(VorText ("), std::string::npos);
    EXPECT_NE(first.find("(Q5Array "), std::string::npos) << first;

    TQ5Layout back;
    ASSERT_TRUE(back.LoadFile((dir / "a.cif").string(), 0));
    std::vector<const TVorObject*> a, b;
    for (const TVorObject* r = main->GetObjectList(); r; r = r->NextObject())
        a.push_back(r);
    for (const TVorObject* r = back.FindSymbol(-1)->GetObjectList(); r; r = r->NextObject())
        b.push_back(r);
    // Stops the test on a difference, since the loop below uses one index for both lists.
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i) {
        // A script read from a file is marked as such until the user lets it
        // run; the mark is the session's, not the file's.
        auto* read = const_cast<TVorObject*>(b[i]);
        EXPECT_EQ(read->HasFlag(ofStoredScript), read->Kind() == okScript && !read->IsText()) << i;
        // Cleared so that the flags can be compared as a whole with those of the original.
        read->SetFlag(ofStoredScript, false);
        EXPECT_TRUE(a[i]->IsEqual(b[i]) && a[i]->Flags() == b[i]->Flags()) << i;
    }

    dialog.FileName = (dir / "b.cif").string();
    ASSERT_TRUE(back.SaveFile(&dialog));
    EXPECT_EQ(vortest::ReadFile(dir / "b.cif"), first);
}

// Parentheses in any order in a text or a script: the comment that carries
// it ends where it should, so the file reopens without a message, with the
// text and the script whole, and saves the same again; klayout reads the
// member polygons behind them.
TEST(CompositeFiles, UnmatchedParenthesesInTextsAndScriptsSurviveSaveAndReopen)
{
    // Equal counts are not enough: ")(" has one of each, yet it closes before it opens. The others
    // leave parentheses over at one end or at both.
    const std::vector<std::u16string> texts = {u")(", u"(((", u")", u"x)y(z", u"a)b)c((d"};
    const std::vector<std::string> scripts = {"s = \")\" .. \"(\"\nprint(s)", "-- (((\nx = 1", "-- )\nx = 1"};
    vortest::TempDir dir;
    // Set up before the save and the load, so that any message box either of them raises is
    // collected.
    vortest::BoxTexts boxes;
    TQ5Layout layout;
    layout.AddLayer(1, 0, u"one");
    TQ5Symbol* main = layout.FindSymbol(-1);
    for (const std::u16string& t : texts) {
        for (const Words& w : {TextRec(t.c_str(), 1, 0), PolyRec({0, 0, 80, 0, 80, 120}, 0, true)})
            ASSERT_NE(main->AddObject(vorrec::Build([r = reinterpret_cast<const TVorObject*>(w.data())] { return r; })).Record(), nullptr);
    }
    for (const std::string& script : scripts) {
        const Words w = ScriptRec(skLua, script.c_str(), 0, 0, 0);
        ASSERT_NE(main->AddObject(vorrec::Build([r = reinterpret_cast<const TVorObject*>(w.data())] { return r; })).Record(), nullptr);
    }

    TKtFileDialog dialog(nullptr);
    dialog.FileName = (dir / "a.cif").string();
    ASSERT_TRUE(layout.SaveFile(&dialog));
    const std::string first = vortest::ReadFile(dir / "a.cif");
    TQ5Layout back;
    ASSERT_TRUE(back.LoadFile((dir / "a.cif").string(), 0));
    // The text behind << is evaluated just when the check fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(boxes.texts.empty()) << QString::fromStdU16String(boxes.texts.front()).toStdString();
    std::vector<std::u16string> readTexts;
    std::vector<std::string> readScripts;
    int members = 0;
    for (const TVorObject* r = back.FindSymbol(-1)->GetObjectList(); r; r = r->NextObject()) {
        members += r->HasFlag(ofMember);
        if (r->Kind() != okScript)
            continue;
        const auto* script = static_cast<const TDpScript*>(r);
        if (r->IsText())
            readTexts.push_back(script->Text());
        else
            readScripts.push_back(script->Script());
    }
    EXPECT_EQ(readTexts, texts);
    EXPECT_EQ(readScripts, scripts);
    // Each text brought one polygon and the scripts none, so one member flag per text must have
    // come back.
    EXPECT_EQ(members, static_cast<int>(texts.size()));
    dialog.FileName = (dir / "b.cif").string();
    ASSERT_TRUE(back.SaveFile(&dialog));
    EXPECT_EQ(vortest::ReadFile(dir / "b.cif"), first);

    const QString klayout = QStandardPaths::findExecutable("klayout");
    // All checks of the program's own save and load are done by now; what is skipped is the
    // comparison with another reader.
    if (klayout.isEmpty())
        GTEST_SKIP() << "klayout is not installed";
    // Counts the polygons under every top cell on every layer. They all lie on the same spot, but
    // count() does not merge them, so there must be as many as texts.
    vortest::WriteFile(dir / "count.py", "import pya\n"
                                         "ly = pya.Layout()\n"
                                         "ly.read(paths)\n"
                                         "n = 0\n"
                                         "for li in ly.layer_indexes():\n"
                                         "    for top in ly.top_cells():\n"
                                         "        n += pya.Region(top.begin_shapes_rec(li)).count()\n"
                                         "print('SHAPES %d' % n)\n");
    std::string errors;
    const std::string out =
        vortest::RunKlayout(klayout.toStdString(), dir / "count.py", {dir / "a.cif"}, vortest::kPeerWaitMs, &errors);
    EXPECT_NE(out.find("SHAPES " + std::to_string(texts.size())), std::string::npos) << out << errors;
}

TEST(CompositeFiles, ABrokenMemberRunIsRepairedInTheFileAndReported)
{
    vortest::TempDir dir;
    TQ5Layout layout;
    layout.AddLayer(1, 0, u"one");
    TQ5Symbol* main = layout.FindSymbol(-1);
    // Both headers claim two members and have one: the text is followed by a single polygon, and
    // the group's second rectangle lacks the flag.
    Words words[] = {
        TextRec(u"ab", 2, 0),
        PolyRec({0, 0, 80, 0, 80, 120}, 0, true),
        GroupRec(0, 0, 2, 2),
        RectRec(0, 0, 100, 100, 0, true),
        RectRec(200, 0, 300, 100, 0),
    };
    for (const Words& w : words)
        ASSERT_NE(main->AddObject(vorrec::Build([r = reinterpret_cast<const TVorObject*>(w.data())] { return r; })).Record(), nullptr);
    TKtFileDialog dialog(nullptr);
    dialog.FileName = (dir / "a.cif").string();
    TFormatHost host;
    // The writer is run directly and not through SaveFile, so its messages land in this host,
    // where they can be read.
    TSaveCIF writer(&layout, &dialog, &host);
    ASSERT_TRUE(writer.Save());
    std::vector<std::string> texts;
    for (const auto& m : host.Messages())
        texts.push_back(m.text);
    EXPECT_EQ(texts, (std::vector<std::string>{
                         "One or more incomplete script or text objects were detected.\nThese objects have been "
                         "corrected or removed.",
                         "One or more incomplete group objects were detected.\nThese objects have been ungrouped."}));
    // The document keeps what it held.
    EXPECT_EQ(static_cast<const TDpScript*>(main->GetObjectList())->NumMembers(), 2);

    const std::string file = vortest::ReadFile(dir / "a.cif");
    EXPECT_NE(file.find("(VorText 0 0 1 2000 2 ab);"), std::string::npos) << file;
    EXPECT_EQ(file.find("(VorGroup"), std::string::npos);
    TQ5Layout back;
    ASSERT_TRUE(back.LoadFile((dir / "a.cif").string(), 0));
    std::vector<const TVorObject*> b;
    for (const TVorObject* r = back.FindSymbol(-1)->GetObjectList(); r; r = r->NextObject())
        b.push_back(r);
    // Five records were saved and four come back, as the group's header is gone: text, polygon and
    // the two rectangles.
    ASSERT_EQ(b.size(), 4u);
    EXPECT_EQ(static_cast<const TDpScript*>(b[0])->NumMembers(), 1);
    EXPECT_TRUE(b[1]->HasFlag(ofMember));
    // The first rectangle was a member in the document; without its group it is read back as a
    // loose one.
    EXPECT_FALSE(b[2]->HasFlag(ofMember));
    EXPECT_FALSE(b[3]->HasFlag(ofMember));
}
