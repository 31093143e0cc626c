/*
 * Checks the typed readers and writers for ini values: integers, switches, texts, doubles and
 * lengths. Each test starts with its own temporary folder and a freshly written file, so what one
 * test writes cannot reach another. Names and values go in as UTF-16, while texts come back as
 * UTF-8. The cases mainly settle when the default is used and whether the limits still apply to
 * it, which differs between missing, empty and unreadable values.
 */
#include "foundation/KtIniAccess.h"

#include "common/TestSupport.h"

#include <QString>
#include <cmath>
#include <gtest/gtest.h>

namespace {

class KtIniAccess : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The keys cover the kinds of value the readers must tell apart: out of range, not a
        // number, empty, decimal comma, infinity, NaN and a number with a unit.
        vortest::WriteFile(dir_ / "vorant.ini",
                           "[Scripts]\n"
                           "Big=50\n"
                           "Negative=-3\n"
                           "Letters=abc\n"
                           "Empty=\n"
                           "Thousand=1000\n"
                           "Comma=2,5\n"
                           "Five=5000\n"
                           "Inf=INF\n"
                           "Nan=nan\n"
                           "Mm=1.5 mm\n"
                           "Yes=1\n"
                           "No=0\n"
                           "Text=hello world\n");
        path_ = QString::fromStdString((dir_ / "vorant.ini").string()).toStdU16String();
    }
    // The pointer belongs to path_ and holds only while that string is unchanged.
    const char16_t* File() const { return path_.c_str(); }
    // Reads the raw bytes, so the writer tests see the stored form and not what the readers make
    // of it.
    std::string Contents() const { return vortest::ReadFile(dir_ / "vorant.ini"); }

    vortest::TempDir dir_;
    std::u16string path_;
};

const char16_t* const S = u"Scripts";

} // namespace

TEST_F(KtIniAccess, IntegersAreClampedOnlyWhenRead)
{
    EXPECT_EQ(GetIniFileInteger(File(), S, u"Big", 5, 1, 10), 10);
    EXPECT_EQ(GetIniFileInteger(File(), S, u"Negative", 5, 1, 10), 1);
    // Letters read as 0, which the lower limit then lifts to 1; the default plays no part.
    EXPECT_EQ(GetIniFileInteger(File(), S, u"Letters", 5, 1, 10), 1);
    EXPECT_EQ(GetIniFileInteger(File(), S, u"Missing", 5, 1, 10), 5);
    // For a missing key the default is clamped too, 50 to 10. An empty value or a null file name
    // returns it unclamped, as the cases below show.
    EXPECT_EQ(GetIniFileInteger(File(), S, u"Missing", 50, 1, 10), 10);
    EXPECT_EQ(GetIniFileInteger(File(), S, u"Empty", 50, 1, 10), 50);
    EXPECT_EQ(GetIniFileInteger(File(), S, u"Thousand", 5, 0, 0), 1000);   // no upper limit
    EXPECT_EQ(GetIniFileInteger(File(), S, u"Big", 5), 50);
    EXPECT_EQ(GetIniFileInteger(File(), S, u"Letters", 5), 0);
    EXPECT_EQ(GetIniFileInteger(File(), S, u"Empty", 5), 5);
    EXPECT_EQ(GetIniFileInteger(nullptr, S, u"Big", 50, 1, 10), 50);
    EXPECT_EQ(GetIniFileInteger(File(), u"scripts", u"BIG", 5, 0, 0), 50);
}

TEST_F(KtIniAccess, BoolsAndStrings)
{
    EXPECT_TRUE(GetIniFileBool(File(), S, u"Yes", false));
    EXPECT_FALSE(GetIniFileBool(File(), S, u"No", true));
    EXPECT_TRUE(GetIniFileBool(File(), S, u"Big", false));
    // The text counts as the number 0 and so as false, although the default is true. Only missing
    // or empty values and a null file name fall back to the default.
    EXPECT_FALSE(GetIniFileBool(File(), S, u"Letters", true));
    EXPECT_TRUE(GetIniFileBool(File(), S, u"Missing", true));
    EXPECT_TRUE(GetIniFileBool(File(), S, u"Empty", true));
    EXPECT_TRUE(GetIniFileBool(nullptr, S, u"No", true));

    std::string text;
    GetIniFileString(File(), S, u"Text", u"x", &text);
    EXPECT_EQ(text, "hello world");
    // An empty value counts as absent here, so the default replaces it.
    GetIniFileString(File(), S, u"Empty", u"dflt", &text);
    EXPECT_EQ(text, "dflt");
    GetIniFileString(File(), S, u"Missing", nullptr, &text);
    EXPECT_EQ(text, "");
    // The default is converted to UTF-8 as well: U+00E4 becomes the two bytes C3 A4.
    GetIniFileString(nullptr, S, u"Text", u"\u00e4", &text);
    EXPECT_EQ(text, "\xC3\xA4");
}

TEST_F(KtIniAccess, DoublesAndMicrons)
{
    EXPECT_EQ(GetIniFileDouble(File(), S, u"Comma", 1, 0, 0), 2.5);
    EXPECT_EQ(GetIniFileDouble(File(), S, u"Letters", 7, 0, 1), 7);   // unreadable: default, unclamped
    EXPECT_EQ(GetIniFileDouble(File(), S, u"Empty", 7, 0, 1), 7);
    EXPECT_EQ(GetIniFileDouble(File(), S, u"Missing", 7, 0, 1), 1);   // missing: default, clamped
    EXPECT_EQ(GetIniFileDouble(File(), S, u"Missing", 0.1234567, 0, 0), 0.1234567);
    // Infinity is a readable number: an upper limit cuts it to 100, and with an upper limit of 0
    // it passes through.
    EXPECT_EQ(GetIniFileDouble(File(), S, u"Inf", 7, 0, 100), 100);
    EXPECT_EQ(GetIniFileDouble(File(), S, u"Inf", 7, 0, 0), HUGE_VAL);
    // NaN fails every ordered comparison, so clamping could not catch it; the default is returned
    // instead.
    EXPECT_EQ(GetIniFileDouble(File(), S, u"Nan", 7, 0, 100), 7);
    EXPECT_EQ(GetIniFileDouble(nullptr, S, u"Comma", 70, 0, 1), 70);

    // The file holds millimetres and the result is in microns: 2,5 becomes 2500. Default and
    // limits are in microns as well, so 5000 in the file is 5e6 and is cut to 1e6.
    EXPECT_EQ(GetIniFileMicrons(File(), S, u"Comma", 1000, 0, 0), 2500);
    EXPECT_EQ(GetIniFileMicrons(File(), S, u"Letters", 1000, 0, 1e6), 1000);
    EXPECT_EQ(GetIniFileMicrons(File(), S, u"Five", 1000, 0, 1e6), 1e6);
    EXPECT_EQ(GetIniFileMicrons(File(), S, u"Mm", 1000, 0, 0), 1500);
    // Unlike the plain double reader, this one answers infinity with the default.
    EXPECT_EQ(GetIniFileMicrons(File(), S, u"Inf", 1000, 0, 0), 1000);
    EXPECT_EQ(GetIniFileMicrons(File(), S, u"Missing", 1000, 2000, 3000), 2000);
    EXPECT_EQ(GetIniFileMicrons(nullptr, S, u"Comma", 1000, 2000, 3000), 1000);
}

TEST_F(KtIniAccess, WritersUseTheDisplayForms)
{
    // Lengths are stored in millimetres without trailing zeros: 1500 becomes 1.5 and 1000 becomes
    // 1.
    WriteIniFileMicrons(File(), S, u"Width", 1500);
    WriteIniFileMicrons(File(), S, u"One", 1000);
    WriteIniFileBool(File(), S, u"On", true);
    WriteIniFileBool(File(), S, u"Off", false);
    WriteIniFileInteger(File(), S, u"Count", -42);
    WriteIniFileDouble(File(), S, u"Factor", 0.25);
    // Written out in full without an exponent; the digits searched for below are the exact value
    // of the double nearest to 1e30.
    WriteIniFileDouble(File(), S, u"Huge", 1e30);
    WriteIniFileChar(File(), S, u"Sep", u';');
    WriteIniFileString(File(), u"New", u"Name", u"Gr\u00fc\u00dfe 2,5");
    // A null value removes the key, line and all.
    WriteIniFileString(File(), S, u"Text", nullptr);
    const std::string c = Contents();
    // The literal is split after \x9F because a hex escape takes in every hex digit that follows,
    // and the e would become part of it.
    for (const char* line : {"Width=1.5\n", "One=1\n", "On=1\n", "Off=0\n", "Count=-42\n", "Factor=0.25\n",
                             "Huge=1000000000000000019884624838656\n", "Sep=;\n", "[New]\nName=Gr\xC3\xBC\xC3\x9F" "e 2,5\n",
                             "Big=50\n"})
        EXPECT_NE(c.find(line), std::string::npos) << line;
    EXPECT_EQ(c.find("Text="), std::string::npos);

    EXPECT_EQ(GetIniFileMicrons(File(), S, u"One", 0, 0, 0), 1000);
    EXPECT_EQ(GetIniFileInteger(File(), S, u"Count", 0), -42);
    std::string text;
    GetIniFileString(File(), u"New", u"Name", nullptr, &text);
    EXPECT_EQ(text, "Gr\xC3\xBC\xC3\x9F" "e 2,5");

    // No file: nothing is written anywhere.
    WriteIniFileInteger(nullptr, S, u"Count", 1);
    // The whole text is compared, so even a rewritten Count would show.
    EXPECT_EQ(Contents(), c);
}

TEST_F(KtIniAccess, LongValuesAreCutAt254Characters)
{
    const std::u16string longText(300, u'x');
    WriteIniFileString(File(), S, u"Long", longText.c_str());
    std::string text;
    GetIniFileString(File(), S, u"Long", nullptr, &text);
    // Only the round trip is checked: the test does not settle whether writing or reading makes
    // the cut.
    EXPECT_EQ(text, std::string(254, 'x'));
}
