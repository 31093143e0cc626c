// Measurements and comments: forms, copies, hit tests, the dimension line
// on a picture, the CIF statements, the unit and the texts.
#include "core/formats/stream/SaveCIF.h"
#include "core/objects/DpComment.h"
#include "core/objects/DpMeasurement.h"
#include "core/objects/VorMatrix.h"
#include "core/view/DrawingThread.h"
#include "foundation/KtDateTime.h"
#include "foundation/LogFont.h"

#include <QDateTime>
#include <QImage>
#include <QLocale>
#include <QPainter>

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

namespace {

// One block of 64 words that both builders lay their record over from the first word. A second
// Meas or Note therefore overwrites the first, and a pointer from an earlier call then shows the
// new values. Tests that need an older result must read it before building the next record.
struct Buffer {
    std::array<uint64_t, 64> w{};
    TDpMeasurement* Meas(double x1, double y1, double x2, double y2)
    {
        auto* m = reinterpret_cast<TDpMeasurement*>(w.data());
        m->Assign(x1, y1, x2, y2);
        return m;
    }
    // The parameter when is a day count with the time of day as its fraction, the same form that
    // March3() returns.
    TDpComment* Note(double x, double y, double when, const char16_t* author, const char16_t* text)
    {
        auto* c = reinterpret_cast<TDpComment*>(w.data());
        c->Assign(x, y, when, author, text);
        return c;
    }
};

// Reads the four values back as x1, y1, x2, y2. The cast is unchecked, so o must be a measurement;
// the copies come back as plain TVorObject pointers, which is why it is needed.
std::vector<double> Ends(const TVorObject* o)
{
    std::vector<double> v(4);
    static_cast<const TDpMeasurement*>(o)->GetData(v.data());
    return v;
}

// The time is 545 of 1440 minutes, so the fraction is 0.378472; the CIF test of the comments
// writes the same moment out as a literal, 46084.37847222222.
double March3()
{
    return DaysFromDateTime(QDateTime(QDate(2026, 3, 3), QTime(9, 5)));
}

// The month names of the tests are English whatever the machine's locale.
class English : public testing::Test {
protected:
    void SetUp() override { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
    // The default locale belongs to the whole process, so it is put back for the tests that run
    // afterwards, also when a test has switched it again itself.
    void TearDown() override { QLocale::setDefault(QLocale::system()); }
};

// Splits the grey range 0..255 in the middle, so a half-toned edge pixel of a text counts as dark
// or light but never as both.
bool Dark(QRgb c)
{
    return qGray(c) < 128;
}

// Dark pixels of a column between two rows.
int DarkInColumn(const QImage& image, int x, int y0, int y1)
{
    int n = 0;
    // Both rows are included: 43 to 57 checks 15 pixels.
    for (int y = y0; y <= y1; ++y)
        n += Dark(image.pixel(x, y));
    return n;
}

} // namespace

// The record picks its size from its values. With a fraction in any end it takes 5 words, room for
// a head and four doubles; with whole numbers it takes 3, which leaves two values to a word.
TEST(Measurement, FormFollowsTheValues)
{
    Buffer b;
    TDpMeasurement* m = b.Meas(0, 0, 1000.5, 0);
    EXPECT_TRUE(m->HasFlag(ofFine));
    EXPECT_EQ(m->Length(), 5u);
    EXPECT_EQ(Ends(m), (std::vector<double>{0, 0, 1000.5, 0}));
    m = b.Meas(0, 0, 1000, 0);
    EXPECT_FALSE(m->HasFlag(ofFine));
    EXPECT_EQ(m->Length(), 3u);
    // -1 stands for no layer, which later decides whether the CIF output may hold the record.
    EXPECT_EQ(m->GetLayer(), -1);
    // Every copy chooses again: halving an odd end makes it fine.
    m = b.Meas(1, 0, 1000, 0);
    TVorObject* half = m->Size(0, 0, 0.5, 0.5);
    EXPECT_TRUE(half->HasFlag(ofFine));
    EXPECT_EQ(Ends(half), (std::vector<double>{0.5, 0, 500, 0}));
    // The change works in the other direction too: 0.5 and 1.5 move to 1 and 2, so the copy drops
    // the fine form.
    EXPECT_FALSE(b.Meas(0.5, 0, 1.5, 0)->Move(0.5, 0)->HasFlag(ofFine));
}

// Each operation returns a new record and leaves m as it was, so all expected values start from
// (1000,0) and (3000,2000).
TEST(Measurement, CopiesMoveBothEnds)
{
    Buffer b;
    TVorObject* m = b.Meas(1000, 0, 3000, 2000);
    EXPECT_EQ(Ends(m->Move(10, -10)), (std::vector<double>{1010, -10, 3010, 1990}));
    // Scaling is about the given point: x2 = 1000 + (3000 - 1000) * -1 = -1000 and y2 = 0 + 2000 *
    // 2 = 4000. End 1 is the fixed point and stays.
    EXPECT_EQ(Ends(m->Size(1000, 0, -1, 2)), (std::vector<double>{1000, 0, -1000, 4000}));
    // A positive angle turns counterclockwise, (x,y) to (-y,x), so (3000,2000) goes to
    // (-2000,3000). The comparison allows a tiny error because the sine and cosine come from
    // floating point.
    const std::vector<double> r = Ends(m->Rotate(0, 0, 90));
    EXPECT_NEAR(r[0], 0, 1e-9);
    EXPECT_NEAR(r[1], 1000, 1e-9);
    EXPECT_NEAR(r[2], -2000, 1e-9);
    EXPECT_NEAR(r[3], 3000, 1e-9);
    // The first four numbers are the linear part and the last two the shift: x2 = 2 * 3000 + 5 =
    // 6005, y2 = 2000 + 7 = 2007.
    const TVorMatrix shift(2, 0, 0, 1, 5, 7);
    EXPECT_EQ(Ends(m->Transform(&shift)), (std::vector<double>{2005, 7, 6005, 2007}));

    // Node editing: handle 1 is end 2, any other end 1.
    EXPECT_EQ(m->NumEditNodes(), 2u);
    double nodes[4];
    m->CalcEditNodes(nodes);
    EXPECT_EQ(std::vector<double>(nodes, nodes + 4), (std::vector<double>{1000, 0, 3000, 2000}));
    const unsigned one = 1, zero = 0;
    // The arguments are a list of handle numbers, its length and the offset to move them by, so
    // the end without a listed handle keeps its place.
    EXPECT_EQ(Ends(m->CalcEditedObject(&one, 1, 5, 5)), (std::vector<double>{1000, 0, 3005, 2005}));
    EXPECT_EQ(Ends(m->CalcEditedObject(&zero, 1, 5, 5)), (std::vector<double>{1005, 5, 3000, 2000}));
    double xy[2];
    m->GetSelectNode(xy);
    EXPECT_EQ(xy[0], 1000);
    EXPECT_EQ(xy[1], 0);
    EXPECT_EQ(m->Polygon(), nullptr);
}

TEST(Measurement, HitTests)
{
    Buffer b;
    // The ends are given from high to low, so the box is right only if GetMinMax sorts each axis.
    TVorObject* m = b.Meas(3000, 2000, 1000, 0);
    double box[4] = {};
    m->GetMinMax(box);
    EXPECT_EQ(std::vector<double>(box, box + 4), (std::vector<double>{1000, 0, 3000, 2000}));
    // The last argument is the reach. At x = 2000 the line is at y = 1000, and because it runs at
    // 45 degrees a point 100 above it is about 71 away, within 100, while one 200 above is about
    // 141 away.
    EXPECT_TRUE(m->OutlineAt(2000, 1000, 1));
    EXPECT_TRUE(m->OutlineAt(2000, 1100, 100));
    EXPECT_FALSE(m->OutlineAt(2000, 1200, 100));
    // This point lies on the extended line and about 1414 from the nearer end, well within the
    // reach of 5000, yet it misses: the reach does not lengthen the line.
    EXPECT_FALSE(m->OutlineAt(4000, 3000, 5000));   // beyond the ends
    EXPECT_FALSE(m->InteriorAt(2000, 1000));
    // Whole: both ends inside; otherwise one end is enough.
    EXPECT_TRUE(m->InRange(1000, 0, 3000, 2000, true));
    EXPECT_FALSE(m->InRange(0, 0, 2000, 2000, true));
    // The window has no height and touches end 2 with its corner, so the border counts as inside.
    EXPECT_TRUE(m->InRange(0, 0, 1000, 0, false));
    // The line crosses this window, but neither end is in it; crossing alone is not enough.
    EXPECT_FALSE(m->InRange(1500, 0, 2500, 2000, false));
    double nx, ny;
    EXPECT_TRUE(m->FindSnapNode(1010, 0, nx, ny, 20));
    EXPECT_EQ(nx, 1000);
}

// The result is a power of ten that divides the four values, at most the one passed in: 20, 40, 60
// and 1000 give 10, not 20, and a start of 1 keeps 1.
TEST(Measurement, UnitOfTheEnds)
{
    Buffer b;
    EXPECT_DOUBLE_EQ(b.Meas(0, 0, 1001, 0)->Unit(1000), 1);
    EXPECT_DOUBLE_EQ(b.Meas(20, 40, 60, 1000)->Unit(1000), 10);
    EXPECT_DOUBLE_EQ(b.Meas(2000, 4000, 6000, 1000)->Unit(1000), 1000);
    EXPECT_DOUBLE_EQ(b.Meas(0, 0, 1001, 0)->Unit(1), 1);
    EXPECT_DOUBLE_EQ(b.Meas(0, 0, 1000.5, 0)->Unit(1000), 0.1);
    EXPECT_DOUBLE_EQ(b.Meas(0, 0, 1000.001, 0)->Unit(1000), 0.001);
    // The unit does not fall below 0.001, even when the start value is smaller.
    EXPECT_DOUBLE_EQ(b.Meas(0, 0, 1000.5, 0)->Unit(0.0005), 0.001);
}

// Coordinates are held in thousandths of the printed unit, so 1500 prints as 1.5. The angle is the
// direction from end 1 to end 2: dx -3 and dy 4 give 126.87 degrees.
TEST(Measurement, Texts)
{
    Buffer b;
    std::string s;
    b.Meas(0, 0, 0, 1000)->PrintInfo(&s);
    EXPECT_EQ(s, "Measurement, (0,0)->(0,1) dx: 0 dy: 1 length: 1 angle: 90");
    b.Meas(3000, 0, 0, 4000)->PrintInfo(&s);
    EXPECT_EQ(s, "Measurement, (3,0)->(0,4) dx: -3 dy: 4 length: 5 angle: 126.869898");
    s = "Measurement ";
    b.Meas(1500, 0, 0, -2000)->ObjectInfo(&s);
    EXPECT_EQ(s, "Measurement (1.5,0)\xE2\x86\x92(0,-2)");
    TVorObject* m = b.Meas(1500, 0, 0, -2000);
    // The script calls replace what the string held; the leftover text from ObjectInfo does not
    // show up in the result.
    m->C_script(&s);
    EXPECT_EQ(s, "// measurement(1.5,0)->(0,-2)");
    m->Matlab_script(&s);
    EXPECT_EQ(s, "% measurement(1.5,0)->(0,-2)");
    m->Lua_script(&s);
    EXPECT_EQ(s, "-- measurement(1.5,0)->(0,-2)");
}

TEST(Measurement, CifStatementWithExtensionsAndAllLayers)
{
    Buffer b;
    TVorObject* m = b.Meas(1000, -2000, 3000.5, 0);
    {
        // WriteCIF is not handed a saver, so it works with the one that exists at the time. Each
        // case keeps its saver in a block of its own, so that it is gone before the next one is
        // made.
        TSaveCIF cif;
        m->WriteCIF();
        // The statement holds whole numbers, hence 3000.5 is written as 3001.
        EXPECT_EQ(cif.Output(), "(Q5Meas 1000 -2000 3001 0);\r\n");
    }
    {
        // Flattened output keeps measurements, mapped.
        TSaveCIF cif;
        cif.Flatten = true;
        const TVorMatrix shift(1, 0, 0, 1, 10, 0);
        b.Meas(0, 0, 1000, 0)->WriteCIF(&shift);
        EXPECT_EQ(cif.Output(), "(Q5Meas 10 0 1010 0);\r\n");
    }
    // Two separate reasons to write nothing: in round 0 the extensions are switched off, in round
    // 1 a single layer is saved and a measurement belongs to none.
    for (int c = 0; c < 2; ++c) {
        TSaveCIF cif;
        cif.NoVorantExtensions = c == 0;
        cif.AllLayers = c != 1;
        cif.LayerId = 4;
        b.Meas(0, 0, 1000, 0)->WriteCIF();
        EXPECT_EQ(cif.Output(), "") << c;
    }
}

// A window of 200 x 100 pixels over 0..2000 x 0..1000 nm: 10 nm a pixel.
class MeasurementPicture : public testing::Test {
protected:
    QImage Draw(double x1, double y1, double x2, double y2, bool black, const TVorMatrix* m = nullptr)
    {
        QImage image(200, 100, QImage::Format_RGB32);
        image.fill(black ? Qt::black : Qt::white);
        {
            // The block ends the drawing thread before the image is returned, so painting is
            // finished when the pixels are read.
            TDrawingThread thread(&image, 0, 0, 2000, 1000);
            // Width 0 is a cosmetic pen in Qt, one pixel wide at whatever scale, which the pixel
            // counts below depend on.
            thread.dc->setPen(QPen(black ? Qt::white : Qt::black, 0));
            Buffer b;
            TDpMeasurement* meas = b.Meas(x1, y1, x2, y2);
            m ? meas->Draw(&thread, m) : meas->Draw(&thread);
        }
        return image;
    }
};

TEST_F(MeasurementPicture, TickOnlyAtTheEndInsideTheWindow)
{
    // From beyond the left edge to (180, 50) px: the window cuts end 1.
    const QImage image = Draw(-1000, 500, 1800, 500, false);
    EXPECT_EQ(DarkInColumn(image, 0, 40, 60), 1);         // only the line where the window cuts it
    // The tick reaches 7 pixels to either side of row 50, which makes 15 rows with the line
    // itself.
    EXPECT_EQ(DarkInColumn(image, 180, 43, 57), 15);      // the tick across the line
    EXPECT_TRUE(Dark(image.pixel(40, 50)));
    // Both ends inside: a tick at each.
    const QImage both = Draw(200, 500, 1800, 500, false);
    EXPECT_EQ(DarkInColumn(both, 20, 43, 57), 15);
    EXPECT_EQ(DarkInColumn(both, 180, 43, 57), 15);
    // With a matrix the ends are mapped first: here moved 600 nm right.
    const TVorMatrix shift(1, 0, 0, 1, 600, 0);
    // End 1 moves to -400, still left of the window, and end 2 to 1600, which is column 160.
    // Column 170 must then be empty.
    const QImage mapped = Draw(-1000, 500, 1000, 500, false, &shift);
    EXPECT_EQ(DarkInColumn(mapped, 0, 40, 60), 1);
    EXPECT_EQ(DarkInColumn(mapped, 170, 0, 99), 0);
    EXPECT_EQ(DarkInColumn(mapped, 160, 43, 57), 15);
    // Nothing of a line wholly outside.
    const QImage outside = Draw(3000, 500, 4000, 600, false);
    int dark = 0;
    for (int x = 0; x < 200; ++x)
        dark += DarkInColumn(outside, x, 0, 99);
    EXPECT_EQ(dark, 0);
}

TEST_F(MeasurementPicture, TextIsInvertedOnWhiteAndOnBlack)
{
    const QImage white = Draw(200, 500, 1800, 500, false);
    const QImage black = Draw(200, 500, 1800, 500, true);
    // The length text "1.6" below the middle of the line.
    int text = 0;
    // The searched area starts below the line at row 50 and stays far from the ticks in columns 20
    // and 180, so dark pixels here belong to the text.
    for (int y = 53; y < 75; ++y)
        for (int x = 80; x < 120; ++x)
            text += Dark(white.pixel(x, y));
    EXPECT_GT(text, 20);
    // The two pictures must be exact complements, pixel by pixel. The mask drops the top byte,
    // which ~ would flip as well although it holds no colour.
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 200; ++x)
            ASSERT_EQ(white.pixel(x, y) & 0xFFFFFF, ~black.pixel(x, y) & 0xFFFFFF) << x << "," << y;
}

TEST(MeasurementText, ShortLinesPushTheTextAsideAlongTheTick)
{
    // The first dark row of the text drawn for a line at row 50.
    const auto top = [](int x1, int x2, int tx, int ty) {
        // The line itself is not painted here, so the first dark row belongs to the text; -1 means
        // that nothing was drawn.
        QImage image(200, 100, QImage::Format_RGB32);
        image.fill(Qt::white);
        {
            QPainter p(&image);
            TDpMeasurement::DrawMeasurementText(&p, x1, 50, x2, 50, u"1.6", tx, ty);
        }
        for (int y = 0; y < 100; ++y)
            for (int x = 0; x < 200; ++x)
                if (Dark(image.pixel(x, y)))
                    return y;
        return -1;
    };
    const int long_ = top(20, 180, 0, -7);
    // Also rules out the -1 of an empty picture, which would make the comparisons below
    // meaningless.
    ASSERT_GT(long_, 50);
    // The line is 10 pixels long instead of 160. The tick vector points up by 7 and the text goes
    // the opposite way, so both short cases move it 7 rows down, away from the line.
    EXPECT_EQ(top(95, 105, 0, -7), long_ + 7);    // left to right: against the tick
    EXPECT_EQ(top(105, 95, 0, 7), long_ + 7);     // right to left: along it
    EXPECT_EQ(top(180, 20, 0, 7), long_);         // long enough: in place

    LOGFONTW lf;
    TDpMeasurement::GetMeasFont(&lf, -1, -1);
    // Angles are in tenths of a degree, so 450 is 45 degrees. The direction (-1,-1) gives 45 and
    // not 225, which keeps the text from standing on its head.
    EXPECT_EQ(lf.lfEscapement, 450);
    EXPECT_EQ(lf.lfHeight, 16);
    EXPECT_EQ(std::u16string(lf.lfFaceName), u"Arial");
    TDpMeasurement::GetMeasFont(&lf, 0, 5);
    EXPECT_EQ(lf.lfOrientation, 900);
    // The LOGFONTW names Arial while the returned Qt font uses another family, so the two must not
    // be compared by name.
    EXPECT_EQ(TDpMeasurement::GetMeasFont(&lf, 5, 0).family(), QStringLiteral("Liberation Sans"));
    EXPECT_EQ(lf.lfEscapement, 0);
}

// ---------------------------------------------------------------- comments

TEST(Comment, PointAndCopies)
{
    Buffer b;
    TVorObject* c = b.Note(1000, 2000, 1.5, u"ann", u"hello");
    double box[4] = {};
    c->GetMinMax(box);
    // A comment is a single point, so its box has no width or height.
    EXPECT_EQ(std::vector<double>(box, box + 4), (std::vector<double>{1000, 2000, 1000, 2000}));
    EXPECT_EQ(c->GetLayer(), -1);
    // The inside test and the reaching test agree for a point.
    for (bool whole : {true, false}) {
        EXPECT_TRUE(c->InRange(0, 0, 1000, 2000, whole));
        EXPECT_FALSE(c->InRange(0, 0, 999, 3000, whole));
    }
    // Distance counts, not the offset per axis: (30,40) is exactly 50 away and still hits, (40,40)
    // is about 57 away.
    EXPECT_TRUE(c->OutlineAt(1030, 2040, 50));
    EXPECT_FALSE(c->OutlineAt(1040, 2040, 50));
    EXPECT_FALSE(c->InteriorAt(1000, 2000));
    const auto* moved = static_cast<const TDpComment*>(c->Rotate(0, 0, 90));
    EXPECT_NEAR(moved->X(), -2000, 1e-9);
    EXPECT_NEAR(moved->Y(), 1000, 1e-9);
    EXPECT_EQ(moved->Author(), u"ann");
    EXPECT_EQ(moved->Text(), u"hello");
    EXPECT_EQ(moved->DateTime(), 1.5);
    const TVorMatrix m(-1, 0, 0, 2, 5, 0);
    const auto* mapped = static_cast<const TDpComment*>(c->Transform(&m));
    // -1 * 1000 + 5 = -995, and the y factor 2 gives 4000.
    EXPECT_EQ(mapped->X(), -995);
    EXPECT_EQ(mapped->Y(), 4000);
    EXPECT_EQ(static_cast<const TDpComment*>(c->Size(0, 0, 2, 2))->X(), 2000);
    EXPECT_EQ(static_cast<const TDpComment*>(c->Move(1, 1))->Text(), u"hello");
    // No script of any kind holds a comment.
    std::string s = "kept";
    c->C_script(&s);
    c->Lua_script(&s);
    EXPECT_EQ(s, "kept");

    EXPECT_DOUBLE_EQ(c->Unit(1000), 1000);
    EXPECT_DOUBLE_EQ(b.Note(1000, 200, 0, u"", u"")->Unit(1000), 100);
    EXPECT_DOUBLE_EQ(b.Note(1000.5, 200, 0, u"", u"")->Unit(1000), 0.1);
    EXPECT_DOUBLE_EQ(b.Note(0.001, 0, 0, u"", u"")->Unit(1000), 0.001);
}

TEST_F(English, CommentInfoTexts)
{
    Buffer b;
    std::string s;
    b.Note(0, 0, March3(), u"ann", u"hello")->PrintInfo(&s);
    EXPECT_EQ(s, "Comment by ann, March 3, 2026, 09:05, \"hello\"");
    // The string still holds the previous info; a comment's ObjectInfo replaces it.
    b.Note(0, 0, March3(), u"ann", u"hello")->ObjectInfo(&s);
    EXPECT_EQ(s, "ann, March 3, 2026, 09:05");

    // The cut starts at 40 characters, not above it: a text of exactly 40 already gets the dots,
    // one of 39 is printed whole.
    const std::u16string forty(40, u'x');
    b.Note(0, 0, March3(), u"ann", forty.c_str())->PrintInfo(&s);
    EXPECT_EQ(s, "Comment by ann, March 3, 2026, 09:05, \"" + std::string(40, 'x') + "...\"");
    b.Note(0, 0, March3(), u"ann", (forty + u"yz").c_str())->PrintInfo(&s);
    EXPECT_EQ(s, "Comment by ann, March 3, 2026, 09:05, \"" + std::string(40, 'x') + "...\"");
    b.Note(0, 0, March3(), u"ann", forty.substr(1).c_str())->PrintInfo(&s);
    EXPECT_EQ(s, "Comment by ann, March 3, 2026, 09:05, \"" + std::string(39, 'x') + "\"");
    // Line breaks and tabs become blanks; other scripts stay.
    b.Note(0, 0, March3(), u"Zoë", u"a\r\nb\tc\u00e9")->PrintInfo(&s);
    // Each control character becomes a blank of its own, so CR LF leaves two.
    EXPECT_EQ(s, "Comment by Zo\xC3\xAB, March 3, 2026, 09:05, \"a  b c\xC3\xA9\"");
    b.Note(0, 0, March3(), u"", u"")->PrintInfo(&s);
    EXPECT_EQ(s, "Comment by , March 3, 2026, 09:05, \"\"");
}

TEST(Comment, CifStatementKeepsTheParenthesesBalanced)
{
    Buffer b;
    const double when = 46084.37847222222;
    // Builds the comment anew for each call and returns what its own saver collected, so no
    // statement leaks into the next.
    const auto statement = [&](const char16_t* author, const char16_t* text) {
        TSaveCIF cif;
        b.Note(1000, -2000, when, author, text)->WriteCIF();
        return cif.Output();
    };
    // The time is written as the 16 hex digits of the double's bits, which loses nothing. The
    // number before the author and the text is that value's length.
    EXPECT_EQ(statement(u"ann", u"hello"),
              "(Q6Comment  1000 -2000 40e6808c1c71c71c \r\n3 ann\r\n5 hello\r\n);\r\n");
    // Unmatched ")" are opened before the values.
    EXPECT_EQ(statement(u"a)", u"b))"), "(Q6Comment ((( 1000 -2000 40e6808c1c71c71c \r\n2 a)\r\n3 b))\r\n);\r\n");
    // A ")" before its "(" would end the comment early: opened and closed.
    EXPECT_EQ(statement(u"", u")("), "(Q6Comment ( 1000 -2000 40e6808c1c71c71c \r\n0 \r\n2 )()\r\n);\r\n");
    // Unmatched "(" are closed behind the text.
    EXPECT_EQ(statement(u"x(", u"((y"), "(Q6Comment  1000 -2000 40e6808c1c71c71c \r\n2 x(\r\n3 ((y)))\r\n);\r\n");
    // Lines of the text are CR LF in the file and counted so.
    EXPECT_EQ(statement(u"", u"a\nb"), "(Q6Comment  1000 -2000 40e6808c1c71c71c \r\n0 \r\n4 a\r\nb\r\n);\r\n");
    // Each round sets one reason to write nothing. Unlike a measurement, a comment is also dropped
    // when the output is flattened.
    for (int c = 0; c < 3; ++c) {
        TSaveCIF cif;
        cif.NoVorantExtensions = c == 0;
        cif.Flatten = c == 1;
        cif.AllLayers = c != 2;
        b.Note(0, 0, when, u"a", u"b")->WriteCIF();
        EXPECT_EQ(cif.Output(), "") << c;
    }
}

TEST_F(English, DatesAsTheRecordsKeepThem)
{
    EXPECT_EQ(DateTimeFromDays(0), QDateTime(QDate(1899, 12, 30), QTime(0, 0)));
    EXPECT_EQ(DateTimeFromDays(March3()), QDateTime(QDate(2026, 3, 3), QTime(9, 5)));
    // The whole part picks the day and the fraction then runs forward: one day back, then 0.25 of
    // a day on, which is 06:00 and not 18:00 of the day before.
    EXPECT_EQ(DateTimeFromDays(-1.25), QDateTime(QDate(1899, 12, 29), QTime(6, 0)));
    EXPECT_EQ(FormatDateTime("mmmm d, yyyy  hh:mm", March3()), "March 3, 2026  09:05");
    // "mm" is the month here but the minutes after "hh:" above, so its meaning depends on what
    // precedes it; "nn" means minutes.
    EXPECT_EQ(FormatDateTime("dd.mm.yy h:nn", March3()), "03.03.26 9:05");
    // The month name follows the locale at the time of the call. TearDown of the fixture puts the
    // locale back.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(FormatDateTime("mmmm d, yyyy, hh:mm", March3()), "M\xC3\xA4rz 3, 2026, 09:05");
}
