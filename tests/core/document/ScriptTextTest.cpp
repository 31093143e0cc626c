// A symbol as script text, CIF text and debug listing; rerunning the
// selected script, refreshing what a script run placed, and the writers'
// numbering and counting services of the layout.

#include "SymbolTestSupport.h"

#include "common/BoxTexts.h"
#include "common/TestSupport.h"
#include "core/document/Q5Engine.h"
#include "core/document/Q5Layout.h"
#include "core/document/Q5Symbol.h"
#include "core/objects/DpRect.h"
#include "core/objects/DpScript.h"
#include "core/objects/DpSymbol.h"
#include "foundation/KtLayer.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

using namespace symtest;

namespace {

using Words = std::vector<uint64_t>;
// Lengths in these tests are written as multiples of this, so 2.5 * um is 2500.0 and the bare 500
// used further down is half of it.
constexpr double um = 1000.0;

// Builds a script record in place inside a vector of 64-bit words, which gives the storage its
// size and alignment; the caller owns the words. The member count is passed in twice and has to
// match the number of member records added behind the script.
Words ScriptRec(int kind, int members)
{
    const char* script = "x = 1";
    // The 5 is the number of characters in "x = 1"; change both together, or the buffer no longer
    // fits the record. The additional word stays zero behind it.
    Words w(TDpScript::ScriptRecordLength(5) + 1, 0);
    reinterpret_cast<TDpScript*>(w.data())->AssignScript(kind, nullptr, nullptr, 1000, script, members, members, 0, 0);
    return w;
}

// Same construction as ScriptRec, but through AssignText, so the result is also a TDpScript. The 2
// is the length of u"Ab".
Words TextRec()
{
    Words w(TDpScript::TextRecordLength(2) + 1, 0);
    reinterpret_cast<TDpScript*>(w.data())->AssignText(nullptr, nullptr, 1000, u"Ab", 0, 0);
    return w;
}

using symtest::AddStored;

std::string ClipboardText()
{
    return QGuiApplication::clipboard()->text().toStdString();
}

// Splits at "\r\n" and demands that the last line is ended too. For "a\r\nb\r\n" the loop yields
// "a" and "b" and leaves at on 6, the text's size. An unended rest is reported as a failure and
// not returned; an empty text gives an empty vector without a failure.
std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    size_t at = 0;
    for (size_t end; (end = text.find("\r\n", at)) != std::string::npos; at = end + 2)
        lines.push_back(text.substr(at, end - at));
    EXPECT_EQ(at, text.size()) << "text not ended by a line break";
    return lines;
}

// The tests compare this with single entries of Lines, so a record's text is expected to carry no
// line break of its own.
std::string CText(const TVorObject* r)
{
    std::string s;
    r->C_script(&s);
    return s;
}

// Layers numbered 1, 2, 3 carry the ids 0, 1, 2: the texts must show the
// numbers.
class ScriptTextFixture : public ::testing::Test {
public:
    void SetUp() override
    {
        // The loop value is the layer number, while records are built with the id, which is one
        // less: RectRec(..., 0) must show up as "#1".
        for (int i = 1; i <= 3; ++i)
            layout.AddLayer(i, 0, u"");
        // 3 is the symbol's index, which the debug listing prints; the tests give their further
        // symbols other indexes.
        named = layout.AddSymbol(3, "name");
        // A known marker, so that a copy which should do nothing can be told from one that wrote
        // text.
        QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    }

    TQ5Layout layout;
    TQ5Symbol* named = nullptr;
};

using ScriptText = ScriptTextFixture;

} // namespace

// ---------------------------------------------------------------- script text

TEST_F(ScriptText, TwoRectanglesOnOneLayerGiveFiveLinesInEachLanguage)
{
    // The expected text is taken from each record before the next one is added, so no record
    // pointer is used after the list has grown.
    const TVorObject* a = AddStored(named, RectRec(0, 0, 1 * um, 2 * um, 0));
    const std::string aText = CText(a);
    const TVorObject* b = AddStored(named, RectRec(3 * um, 0, 4 * um, 2.5 * um, 0));
    const std::string bText = CText(b);
    layout.CopyAsC(named);
    EXPECT_EQ(Lines(ClipboardText()), (std::vector<std::string>{"startsymboldef(\"name\");", "layer(\"#1\");", aText,
                                                                bText, "endsymboldef();"}));

    // Copy functions share one signature, so a member pointer selects the language and the loop
    // body stays the same.
    struct Case {
        void (TQ5Layout::*copy)(TQ5Symbol*);
        const char *first, *layer, *last;
    };
    for (const Case& c : {Case{&TQ5Layout::CopyAsMatlab, "defstart('name');", "setlayer('#1');", "deffinish();"},
                          Case{&TQ5Layout::CopyAsLua, "startsymboldef(\"name\")", "setlayer(\"#1\")",
                               "endsymboldef()"}}) {
        (layout.*c.copy)(named);
        const std::vector<std::string> lines = Lines(ClipboardText());
        // Has to be fatal: the lines below index up to lines[4].
        ASSERT_EQ(lines.size(), 5u);
        EXPECT_EQ(lines[0], c.first);
        EXPECT_EQ(lines[1], c.layer);
        EXPECT_NE(lines[2], "");
        EXPECT_EQ(lines[4], c.last);
    }
}

TEST_F(ScriptText, LayerLinesFollowLayerChangesOnlyAndLayerlessRecordsWriteNone)
{
    // With no records there is neither a layer line nor anything else between the start and the
    // end of the definition.
    layout.CopyAsC(named);
    EXPECT_EQ(Lines(ClipboardText()), (std::vector<std::string>{"startsymboldef(\"name\");", "endsymboldef();"}));

    // Layers 1, 2, 1, then an instance between two records of layer 3.
    AddStored(named, RectRec(0, 0, 1 * um, 1 * um, 0));
    AddStored(named, RectRec(0, 0, 1 * um, 1 * um, 1));
    AddStored(named, RectRec(0, 0, 1 * um, 1 * um, 0));
    AddStored(named, RectRec(0, 0, 1 * um, 1 * um, 2));
    layout.AddSymbol(4, "child");
    std::string instanceText;
    {
        // The instance refers to its symbol by index 4, while its text shows the name "child". The
        // scope supplies the layout for as long as the text is being made.
        TInstanceLayoutScope scope(&layout);
        instanceText = CText(AddStored(named, Instance(4)));
    }
    // Makes sure the name was really found before this text serves as the expected value below.
    ASSERT_TRUE(instanceText.starts_with("symbol(\"child\""));
    // Same layer as the record before the instance. No second "#3" line may follow, because a
    // record without a layer leaves the current layer as it was.
    AddStored(named, RectRec(0, 0, 1 * um, 1 * um, 2));
    layout.CopyAsC(named);
    std::vector<std::string> layerLines;
    for (const std::string& line : Lines(ClipboardText()))
        if (line.starts_with("layer("))
            layerLines.push_back(line);
    EXPECT_EQ(layerLines,
              (std::vector<std::string>{"layer(\"#1\");", "layer(\"#2\");", "layer(\"#1\");", "layer(\"#3\");"}));
    EXPECT_EQ(Lines(ClipboardText()).at(9), instanceText);
}

TEST_F(ScriptText, TheSymbolNameIsEscapedForEachLanguage)
{
    // The name holds a double quote, a backslash and an apostrophe. C and Lua put a backslash
    // before the first two and keep the apostrophe; the MATLAB text, quoted by apostrophes,
    // doubles the apostrophe and keeps the other two.
    named->SetName("a\"b\\c'd");
    layout.CopyAsC(named);
    EXPECT_EQ(Lines(ClipboardText()).at(0), "startsymboldef(\"a\\\"b\\\\c'd\");");
    layout.CopyAsLua(named);
    EXPECT_EQ(Lines(ClipboardText()).at(0), "startsymboldef(\"a\\\"b\\\\c'd\")");
    layout.CopyAsMatlab(named);
    EXPECT_EQ(Lines(ClipboardText()).at(0), "defstart('a\"b\\c''d');");
}

TEST_F(ScriptText, NoSymbolMeansTheActiveOneAndWithoutOneTheClipboardStays)
{
    layout.SetActiveSymbol(named);
    layout.CopyAsLua(nullptr);
    EXPECT_EQ(Lines(ClipboardText()).at(0), "startsymboldef(\"name\")");

    layout.SetActiveSymbol(nullptr);
    ASSERT_EQ(layout.GetActiveSymbol(), nullptr);
    // The Lua copy above has replaced the marker from SetUp, so it is set again before the calls
    // that must leave it alone.
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    std::vector<std::u16string> messages;
    // DebugList reports through this handler and not through the clipboard, so both are watched.
    layout.OnMessage = [&](TQ5Layout*, const char16_t* text) { messages.emplace_back(text); };
    for (auto copy : {&TQ5Layout::CopyAsC, &TQ5Layout::CopyAsMatlab, &TQ5Layout::CopyAsLua, &TQ5Layout::CopyAsCIF,
                      &TQ5Layout::DebugList})
        (layout.*copy)(nullptr);
    EXPECT_EQ(ClipboardText(), "before");
    EXPECT_TRUE(messages.empty());
}

// ---------------------------------------------------------------- CIF text

TEST_F(ScriptText, CifTextReadsBackAsTheDefinitionWithTheSymbolsItPlaces)
{
    AddStored(named, RectRec(0, 0, 1 * um, 2 * um, 0));
    AddStored(named, RectRec(3 * um, 0, 4 * um, 2.5 * um, 0));
    TQ5Symbol* child = layout.AddSymbol(7, "child");
    AddStored(child, RectRec(0, 0, 5 * um, 5 * um, 2));
    AddStored(named, Instance(7));
    // No instance in the copied symbol refers to this one, so it must be absent after reading
    // back.
    layout.AddSymbol(8, "unrelated");
    layout.CopyAsCIF(named);
    const std::string text = ClipboardText();
    ASSERT_TRUE(text.starts_with("(CIF written by Vorant")) << text;

    vortest::TempDir dir;
    vortest::WriteFile(dir / "clip.cif", text);
    TQ5Layout back;
    // Collects message boxes raised during the load; the check below treats any of them as a
    // failure, even when LoadFile returns true.
    BoxRecorder boxes;
    ASSERT_TRUE(back.LoadFile((dir / "clip.cif").string(), 0));
    EXPECT_TRUE(boxes.texts.empty());
    EXPECT_EQ(back.FindSymbol(std::string("unrelated")), nullptr);
    const TQ5Symbol* readChild = back.FindSymbol(std::string("child"));
    ASSERT_NE(readChild, nullptr);
    const TQ5Symbol* read = back.FindSymbol(std::string("name"));
    ASSERT_NE(read, nullptr);
    std::vector<std::vector<double>> rects;
    int instances = 0;
    for (const TVorObject* r = read->GetObjectList(); r; r = r->NextObject()) {
        if (r->Kind() == okSymbol) {
            ++instances;
            // Compared with the index the reader gave the child, not with the 7 used above, since
            // the two layouts need not number their symbols alike.
            EXPECT_EQ(r->SymbolIndex(), readChild->Index);
            continue;
        }
        ASSERT_EQ(r->Kind(), okRect);
        const TQ5Layer* layer = back.GetLayer(r->GetLayer());
        ASSERT_NE(layer, nullptr);
        // The id is resolved through the new layout and the number compared, because the number is
        // what identifies the layer across the two layouts.
        EXPECT_EQ(layer->LayerNumber, 1);
        double v[4];
        static_cast<const TDpRect*>(r)->GetData(v);
        // GetData fills four doubles; they are copied into a vector so that the rectangles can be
        // compared as a list, in the order they were stored.
        rects.emplace_back(v, v + 4);
    }
    EXPECT_EQ(instances, 1);
    EXPECT_EQ(rects, (std::vector<std::vector<double>>{{0, 0, 1 * um, 2 * um}, {3 * um, 0, 4 * um, 2.5 * um}}));
}

// ---------------------------------------------------------------- debug list

TEST_F(ScriptText, DebugListNamesTheSymbolThenDescribesEachRecordWhileMessagesAreOn)
{
    // Both rectangles have the same data, so one PrintInfo text, taken before the second is added,
    // serves as the expected message for each of them.
    const TVorObject* a = AddStored(named, RectRec(0, 0, 1 * um, 2 * um, 0));
    std::string info;
    a->PrintInfo(&info);
    AddStored(named, RectRec(0, 0, 1 * um, 2 * um, 0));
    std::vector<std::string> messages;
    layout.OnMessage = [&](TQ5Layout* sender, const char16_t* text) {
        EXPECT_EQ(sender, &layout);
        messages.push_back(QString::fromStdU16String(text).toStdString());
    };
    layout.DebugList(named);
    EXPECT_EQ(messages, (std::vector<std::string>{"Symbol name: name, Symbol index: 3", info, info}));

    messages.clear();
    // The handler stays installed, so the silence that follows comes from this switch alone.
    layout.MessagesOn = false;
    layout.DebugList(named);
    EXPECT_TRUE(messages.empty());
}

// ---------------------------------------------------------------- reruns

TEST_F(ScriptText, OnlyASingleSelectedScriptCanBeRerun)
{
    TQ5Symbol* main = layout.Symbols;
    vortest::BoxTexts boxes;
    // Asks first, then reruns whatever the answer was. That way the refused cases also show that
    // RerunScript itself does nothing visible: the list of boxes must still be empty after them.
    auto attempt = [&] {
        const bool can = layout.CanRerunScript();
        layout.RerunScript();
        return can;
    };

    EXPECT_FALSE(attempt()) << "nothing selected";
    TVorObject* text = AddStored(main, TextRec(), true);
    EXPECT_FALSE(attempt()) << "a text";
    // Taken out of the selection so that the next case holds the two scripts and nothing else.
    text->Deselect();
    AddStored(main, ScriptRec(skLua, 0), true);
    AddStored(main, ScriptRec(skPython, 0), true);
    EXPECT_FALSE(attempt()) << "two scripts";
    main->DeSelectAll();
    AddStored(main, RectRec(0, 0, 1 * um, 1 * um, 0), true);
    EXPECT_FALSE(attempt()) << "a rectangle";
    EXPECT_TRUE(boxes.texts.empty());

    main->DeSelectAll();
    TQ5Engine engine;
    // Forces the failure whether or not Python is installed, so the message below is the same on
    // each machine.
    engine.PythonAvailable = false;
    // The list holds the text, the Lua script, the Python script and the rectangle in that order,
    // so two steps from the head lead to the Python script.
    TVorObject* python = main->GetObjectList()->NextObject()->NextObject();
    python->Select();
    // Select was called on the record itself, so the symbol is made to evaluate its selection
    // before the rerun depends on it.
    main->EvaluateSelection();
    // A rerun that failed must neither remove the script nor add records, so the count is compared
    // afterwards.
    const uint64_t count = main->Records().Count();
    // The single script is rerun; without its interpreter it says so and
    // stays as it is.
    EXPECT_TRUE(attempt());
    EXPECT_EQ(boxes.texts, std::vector<std::u16string>{u"Script cannot be executed: Python script engine not available"});
    EXPECT_EQ(main->Records().Count(), count);

    layout.SetActiveSymbol(nullptr);
    EXPECT_FALSE(layout.CanRerunScript());
}

TEST_F(ScriptText, AScriptRunRefreshesTheSymbolsItPlacedWithParameters)
{
    // Param and Other are built alike, each with a default of 3.0 for w; they differ in how the
    // main symbol places them, which is what decides the outcome.
    TQ5Symbol* main = layout.Symbols;
    TQ5Symbol* param = layout.AddSymbol(10, "Param");
    AddStored(param, Parameter(u"w", 3.0));
    AddStored(param, RectRec(0, 0, 1 * um, 1 * um, 0));
    TQ5Symbol* other = layout.AddSymbol(11, "Other");
    AddStored(other, Parameter(u"w", 3.0));
    AddStored(other, RectRec(0, 0, 1 * um, 1 * um, 0));

    // Three parameterised instances of Param (two value sets) and a plain
    // one of Other inside the script; behind it, no longer a member, a
    // parameterised instance of Other.
    TVorObject* script = AddStored(main, ScriptRec(skLua, 7));
    // Each pass adds an instance and the parameter that belongs to it, in that order. Three pairs
    // plus the plain instance of Other make the 7 members announced in the script record; adding
    // or removing a member means changing that number too.
    for (double w : {5.0, 7.0, 5.0}) {
        AddStored(main, Instance(10), false, true);
        AddStored(main, Parameter(u"w", w), false, true);
    }
    AddStored(main, Instance(11), false, true);
    // From here on the records lie beyond the 7 members, and the last argument is left out
    // accordingly.
    AddStored(main, Instance(11));
    AddStored(main, Parameter(u"w", 9.0));
    // The script is the first record of the list; it is fetched again because records have been
    // added since the pointer was taken.
    script = main->GetObjectList();

    layout.NewScriptObject(static_cast<TDpScript*>(script));
    // Three entries for two value sets: 5.0 occurs twice but is kept once, and the variants start
    // at entry 1, behind entry 0.
    EXPECT_EQ(param->CExtra().NumAltData, 3u);
    // The instance of Other inside the script has no parameters, and the parameterised one is not
    // a member, so neither creates a variant.
    EXPECT_EQ(other->CExtra().NumAltData, 0u);
    const Words five = Parameter(u"w", 5.0);
    // An index of at least 1 means the value set was found among the variants.
    EXPECT_GE(param->GetAltDataIndex(reinterpret_cast<const TDpParameter*>(five.data())), 1);

    // Numbering the variants for a writer.
    int32_t counter = 20;
    layout.EnumerateParameterizedSymbols(counter);
    // The two variants take 20 and 21, and the counter is left at the next free number, 22. Entry
    // 0 uses up no number.
    EXPECT_EQ(counter, 22);
    // Fatal, because the next lines read through this pointer.
    ASSERT_NE(param->CExtra().AltBounds, nullptr);
    EXPECT_EQ(param->CExtra().AltBounds[1]->altIndex, 20);
    EXPECT_EQ(param->CExtra().AltBounds[2]->altIndex, 21);
}

TEST_F(ScriptText, SymbolsWithoutVariantsLeaveTheCounterAlone)
{
    // A parameter with a default alone makes no variant; it takes an instance with its own values.
    AddStored(named, Parameter(u"w", 3.0));
    AddStored(named, RectRec(0, 0, 1 * um, 1 * um, 0));
    int32_t counter = 5;
    layout.EnumerateParameterizedSymbols(counter);
    EXPECT_EQ(counter, 5);
}

// ---------------------------------------------------------------- counting

TEST(LayoutObjectCount, HierarchicalCountExpandsTheMainSymbolFlatCountAddsTheDefinitions)
{
    TQ5Layout layout;
    layout.AddLayer(1, 0, u"");
    TQ5Symbol* main = layout.Symbols;
    // A new layout starts with its main symbol, and that holds no objects yet.
    EXPECT_EQ(layout.TotalNumObjects(true), 0u);
    TQ5Symbol* five = layout.AddSymbol(1, "Five");
    for (int i = 0; i < 5; ++i)
        AddStored(five, RectRec(i * um, 0, i * um + 500, 500, 0));
    AddStored(main, RectRec(0, 0, 1 * um, 1 * um, 0));
    AddStored(main, Instance(1));
    // The main symbol's rectangle plus the five reached through the instance; the instance itself
    // is not counted.
    EXPECT_EQ(layout.TotalNumObjects(true), 6u);
    // Here the instance counts as an object of its own: two records in the main symbol plus the
    // five in the definition of "Five".
    EXPECT_EQ(layout.TotalNumObjects(false), 7u);
}

// ---------------------------------------------------------------- peers

namespace {

// A record of every kind the CIF reader makes, in "top", which places
// "cell" by instances and arrays.
const char* const kEveryKind =
    "L M1; (Vorant: 1 M1/0f0000ff 0f0000ff);\n"
    "L M2; (Vorant: 2 M2/0f00ff00 0f00ff00);\n"
    "L M3; (Vorant: 3 M3/0f00ffff 0f00ffff);\n"
    "DS 1 1 1;\n9 cell;\nL M3;\nB 100 100 50 50;\nDF;\n"
    "DS 2 1 1;\n9 top;\nL M1;\n"
    "B 200 100 1000 1000;\n"
    "B 500 100 2000 2000 60000 80000;\n"
    "R 300 3000 3000;\n"
    "P 0 0 100 0 100 100;\n"
    "L M3;\n(VorWireStyle 2);\nW 20 0 500 500 500;\nL M1;\n"
    "L M2;\n"
    "(Q5Ring 5000 5000 5100 5000 20 32);\nP 4900 4900 5100 4900 5100 5100;\n"
    "(Q5Arc 6000 6000 6100 6000 6000 6100 16 0 0);\nP 6100 6000 6000 6100 6000 6000;\n"
    "(Q5RPoly 7000 7000 50 0 4);\nP 7050 7000 7000 7050 6950 7000 7000 6950;\n"
    "(Q5Trapezoid 8000 8000 8100 8000 8080 8050 8020 8050);\nP 8000 8000 8100 8000 8080 8050 8020 8050;\n"
    "(VorText 100 100 0 500 2 ab);\n"
    "(VorGroup 0 0 1 1);\nB 10 10 9000 9000;\n"
    "(VorMeas 0 0 100 100);\n"
    "(Q5Snap 10 10 0);\n"
    "(Q6Comment 0 0 0\n1 a\n1 b);\n"
    "(Q5Array 1 3 2 0 -3000 600 -3000 0 -2600 0 1072693248 0 0);\nC 1 T 0 -3000;\n"
    "C 1 T 10000 0;\n"
    "DF;\nC 2;\nE";

// Declarations of the script functions for the C syntax check.
const char* const kScriptHeader =
    "typedef struct { double m[6]; } tmatrix;\n"
    "void startsymboldef(const char* name);\n"
    "void endsymboldef(void);\n"
    "void layer(const char* layer);\n"
    "void rectangle(double x1, double y1, double x2, double y2);\n"
    "void box(double x, double y, double w, double h, double angle);\n"
    "void polygon(int n, ...);\n"
    "void va_polygon(int n, ...);\n"
    "void wire(int style, double width, int n, ...);\n"
    "void va_wire(int n, int style, double width, ...);\n"
    "void circle(double x, double y, double r);\n"
    "void arc(double x1, double y1, double x2, double y2, double x3, double y3, double width, int style, int ends);\n"
    "void ring(double x, double y, double r1, double r2);\n"
    "void rpoly(double x, double y, double r, double angle, int n);\n"
    "void trapezoid(double x1, double y1, double x2, double y2, double x3, double y3, double x4, double y4);\n"
    "void snapnode(double x, double y, double angle);\n"
    "void parameter(const char* name, double value);\n"
    "tmatrix matrix(double m11, double m12, double m21, double m22, double dx, double dy);\n"
    "void symbol(const char* name, tmatrix m);\n"
    "void symbolarray(const char* name, ...);\n";

// Runs a program on the file; its exit code 0, or what it said.
::testing::AssertionResult Accepts(const QString& program, const QStringList& arguments)
{
    QProcess p;
    // Compilers report errors on the error channel; merging it lets readAll return them for the
    // failure message.
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, arguments);
    // Covers both a program that cannot be started and one still running when the time is up.
    if (!p.waitForStarted() || !p.waitForFinished(vortest::kPeerWaitMs))
        return ::testing::AssertionFailure() << program.toStdString() << " did not run";
    // The exit code means something only after a normal exit, so a crash is tested for first.
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return ::testing::AssertionFailure() << p.readAll().toStdString();
    return ::testing::AssertionSuccess();
}

} // namespace

TEST(ScriptTextPeers, LuaAndCTextOfEveryKindPassTheLanguagesOwnSyntaxChecks)
{
    const QString luac = QStandardPaths::findExecutable("luac5.4");
    const QString cc = QStandardPaths::findExecutable("cc");
    if (luac.isEmpty() || cc.isEmpty())
        GTEST_SKIP() << "luac5.4 or cc is not installed";
    vortest::TempDir dir;
    vortest::WriteFile(dir / "kinds.cif", kEveryKind);
    TQ5Layout layout;
    BoxRecorder boxes;
    ASSERT_TRUE(layout.LoadFile((dir / "kinds.cif").string(), 0));
    TQ5Symbol* top = layout.FindSymbol(std::string("top"));
    ASSERT_NE(top, nullptr);
    // The CIF text above has no parameter and no script, so these records are added by hand to
    // bring their kinds into the copied text.
    AddStored(top, Parameter(u"w", 0.5));
    AddStored(top, ScriptRec(skLua, 0));
    AddStored(top, TextRec());
    // The names are changed after both symbols have been looked up by their plain names. The
    // child's name matters too, since it appears in the calls that place it, so quoting is checked
    // there as well as in the definition line.
    top->SetName("a\"b\\c");
    layout.FindSymbol(std::string("cell"))->SetName("c\"e\\ll");
    std::set<int> kinds;
    for (const TVorObject* r = top->GetObjectList(); r; r = r->NextObject())
        kinds.insert(r->Kind());
    // Guards the coverage: if a kind went missing on loading, the syntax checks below would still
    // pass while testing less.
    EXPECT_EQ(kinds, (std::set<int>{okRect, okBox, okTrapezoid, okRPoly, okPoly, okWire, okCircle, okArc, okRing,
                                    okSnapNode, okScript, okMeasurement, okParameter, okGroup, okComment, okSymbol,
                                    okArray}));

    layout.CopyAsLua(top);
    vortest::WriteFile(dir / "top.lua", ClipboardText());
    // With -p, luac parses the file and writes no output, so the functions called in the text need
    // not exist.
    EXPECT_TRUE(Accepts(luac, {"-p", QString::fromStdString((dir / "top.lua").string())})) << ClipboardText();

    layout.CopyAsC(top);
    vortest::WriteFile(dir / "script.h", kScriptHeader);
    // The copied text is a series of statements, which C accepts only inside a function, hence the
    // wrapper around it.
    vortest::WriteFile(dir / "top.c", "#include \"script.h\"\nvoid definition(void)\n{\n" + ClipboardText() + "}\n");
    // Some compilers merely warn about an undeclared function or a mismatched argument; these
    // options turn that into an error, so a call that does not fit the declarations in script.h
    // fails the test.
    EXPECT_TRUE(Accepts(cc, {"-fsyntax-only", "-std=c11", "-Werror=implicit-function-declaration",
                             "-Werror=incompatible-pointer-types", "-Werror=int-conversion",
                             QString::fromStdString((dir / "top.c").string())}))
        << ClipboardText();
}
