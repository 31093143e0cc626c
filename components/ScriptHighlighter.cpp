/*
 * Colours script source one line of the document at a time. ScriptStyle builds plain data for a
 * language: keyword groups, comment markers, quote signs, symbols and their formats. SetStyle
 * stores that data and recolours the document, upon which Qt calls highlightBlock for each text
 * block. The only thing carried from one line to the next is the block state, which tells whether
 * a block comment is still open. ScriptLanguageOfCaption hands out the numbers that ScriptStyle
 * switches on, so the two must change together; other numbers give a style without a name, which
 * turns colouring off.
 */
#include "components/ScriptHighlighter.h"

#include <QColor>
#include <QStringList>
#include <QStringView>

namespace {

// The keyword lists of the five languages, blank-separated. The Python and
// Lua lists stand in capitals: those languages' words match in any case.
constexpr const char* kCKeywords =
    "break case char const continue default do double else float for if int long null return short static "
    "switch ubyte uint ulong void while true false";
// These words keep their "#", because the scanner takes that sign as the start of a word when the
// style holds such keywords.
constexpr const char* kCRegions =
    "#endregion #region";
constexpr const char* kCPreprocessor =
    "#define #else #endif #error #if #line #undef #warning";
constexpr const char* kCFunctions =
    "layer rectangle box trapezoid rpoly polygon va_polygon wire va_wire autowire autowiregrid "
    "autowirelayers circle arc ring arcwire text symbol parameter symbolarray snapnode datamatrix "
    "startsymboldef endsymboldef applytransform cleartransform unityTM rotateTM translateTM scaleTM "
    "bool_new bool_addpoly_A bool_addpoly_B bool_merge bool_intersect bool_xor bool_subtract "
    "bool_growshrink bool_getpolygon_numnodes bool_getpolygon_nodes bool_getpolygons acos asin atan atan2 "
    "cos sin tan cosh sinh tanh exp frexp ldexp log log10 modf pow sqrt ceil fabs floor fmod strcat "
    "strcmp strcpy strlen strncat strncmp strncpy malloc calloc realloc free strtod strtol atoi atof atol "
    "rand srand random randomize sprintf fopen fclose fprintf printf sscanf fscanf ungetc fgetc putc puts "
    "fputs fgets fread fwrite feof ferror rewind fsetpos fgetpos";
constexpr const char* kMatlabKeywords =
    "break case catch continue else elseif end for function global if otherwise persistent return switch "
    "try while";
constexpr const char* kLsKeywords =
    "_optional accuracy addport avg background bisection break brent call case class clr_black clr_blue "
    "clr_cyan clr_dark_blue clr_dark_green clr_dark_red clr_gray clr_green clr_magenta clr_navy "
    "clr_orange clr_pink clr_purple clr_red clr_silver clr_turquoise clr_white clr_yellow complex "
    "continue count crosssection days default derivative diffport dim dlgname do double electrode "
    "electrodepower electrodetemperature electrodevoltage ellipse else enddate etchant extends extern "
    "falsepos fclose find flipportx flipportxy flipporty fopen for fprintf fselect function getport "
    "golden hours if in include int integral last layout len line mat material max maximum maxvalue min "
    "minimum minutes minvalue months newton period point polygon position powell printf rectangle "
    "regressionanalysis return rgb root runtime setport simplex spc_analysis startdate static steffenson "
    "string sum super switch this time trapezoid value var weeks wexp wfix wfun where while wlin wpar "
    "wref years";
constexpr const char* kLsBuiltins =
    "abs acos acosh asin asinh atan atan2 atanh bendla2o bendla2r bendlr2a bendlr2o bendoa2l bendoa2r "
    "bendol2a bendol2r bendor2a bendor2l bendra2l bendra2o besseli besseli0 besseli1 besselj besselj0 "
    "besselj1 besselk besselk0 besselk1 bessely bessely0 bessely1 cos cosh degree erf erfc exp fac frac "
    "gammln gammp gammq hypot im2loss ln log log10 loss2im max maximum min minimum mod mysql polynom rad "
    "random round shift sign sin sinh sqr sqrt tan tanh trunc";
// Some words here, such as "ellipse" and "polynom", also stand in an earlier Lithoscript list. The
// earlier group decides their format, so the order of the groups in ScriptStyle matters.
constexpr const char* kLsFunctions =
    "addgrid addion addlaserprocess addlayer addmaterial addmultiplet addpumpprocess addquadraticprocess "
    "addstarklevel addtograph alignevg620 anchor arclens arrow beamendsmoother bend bendcosine bendpolar "
    "bends bendsine bep bezierarrow bondwafer bpm bpm_zone bpm_zone_inbetween calcsteadystateresponse "
    "calctemporalresponse cell cellclose cellopen centerpath centerpathfile centerpathw cif circle clear "
    "clearcs clearinfowin clearstructure cleartv closegroup cmp comb combdrive conditionaladdtograph "
    "convert copycenterpath copycurveupdown cross csadd csattr cscreate csselect curveboundary curvedcomb "
    "curvedcombdrive curvesymmetric curveupdown curveupdownw datetime delay delelement directionalcoupler "
    "directionaldeposit disablemask docelement donut dualbeamendsmoother editcell ellipse ellipsesliced "
    "ellipticallens enablemask etch export fdtd fdtd_zone_inbetween fieldfilelauncher fieldregion "
    "fieldregion_inbetween fieldsaver fileexit filenew fileopen filesave filesaveas fillmatrix findname "
    "findunit foldedspring forcenextetch gauss gaussfit gausslauncher gaussoverlap gdsii general "
    "getaxisvalue getcalcwindow getholesinslice getimage getpathlength getradius getresponse getstate "
    "getstretching getvalue getvaluearr getvector getwafer gridelement hdr hdrclose hdropen header "
    "hiddenfield hyperboliclens icross imaltese inbetween include indexregion indexregion_inbetween info "
    "inifileget inifileset icorvanecross isotropicdeposit leftstring liftoff line link linsolve maltese "
    "meander menubarclose menubaropen menuitem menusubclose menusubmenu menusubopen message midstring "
    "mmi_mxn mmi1x10 mmi1x11 mmi1x12 mmi1x13 mmi1x14 mmi1x15 mmi1x16 mmi1x2 mmi1x3 mmi1x4 mmi1x5 mmi1x6 "
    "mmi1x7 mmi1x8 mmi1x9 mmi1xn mmi2x10 mmi2x11 mmi2x12 mmi2x13 mmi2x14 mmi2x15 mmi2x16 mmi2x2 mmi2x3 "
    "mmi2x4 mmi2x5 mmi2x6 mmi2x7 mmi2x8 mmi2x9 mmi2xn mode1d mode1datx mode1daty mode2d modelauncher "
    "modelauncher_linked modeoverlap modeoverlapseq modesplitter modestripper movepane msk "
    "multwithcomplex netlist offset opengroup option_display option_mode1d option_mode2d overlap pctexit "
    "pctinit pctpoprange pctpushrange pctset pctsetrange pctsettext pctsettitle perturbation corvanecross "
    "plotarrowbezier plotarrowline plotclose plotcloseall plotcreate plotdatacubecontour "
    "plotdatacubeintensity plotdatacubewire plotdatasquarecontour plotdatasquareintensity "
    "plotdatasquarewire plotgraph plotline pointanalysis pointsource polygon polynom portrelator "
    "positiondivider postprocess powerinregion propagate pxf quep query querycount queryid queryname "
    "queryxy rangeelement readdb readitem reconstructmesh rectanglerounded reference region "
    "regressionanalysis removematerial report reportoption resolutiontarget rightstring row saveautotest "
    "savecurve savedb saveinfowin saveitem sb_bend sbbendpolar sbend setaccuracy setaxisunit setaxisvalue "
    "setbranchingratio setfluorescentlifetime setionconcentration setmask setmaterialdisplayproperties "
    "setnonradiativefraction setprocessoptions setresponse setscope setscopecachedata setstructure "
    "setteststructure1 setvalue setvariableunit show showcs showelementtable showmaterialtable sjunction "
    "slicer spc_analysis spc_report spcplot_average spcplot_data spcplot_distribution spcplot_histogram "
    "spcplot_properties spcplot_range spcplot_standarddeviation spiralsegment spiralsegmentinout spring "
    "starbase starcoupler starcoupler16x100 starcoupler16x128 starcoupler16x150 starcoupler16x200 "
    "starcoupler16x32 starcoupler16x400 starcoupler16x50 starcoupler16x64 starcoupler16xn "
    "starcoupler1x100 starcoupler1x128 starcoupler1x150 starcoupler1x200 starcoupler1x32 starcoupler1x400 "
    "starcoupler1x50 starcoupler1x64 starcoupler1xn starcoupler20x100 starcoupler20x128 starcoupler20x150 "
    "starcoupler20x200 starcoupler20x32 starcoupler20x400 starcoupler20x50 starcoupler20x64 "
    "starcoupler20xn starcoupler2x100 starcoupler2x128 starcoupler2x150 starcoupler2x200 starcoupler2x32 "
    "starcoupler2x400 starcoupler2x50 starcoupler2x64 starcoupler2xn starcoupler32x100 starcoupler32x128 "
    "starcoupler32x150 starcoupler32x200 starcoupler32x32 starcoupler32x400 starcoupler32x50 "
    "starcoupler32x64 starcoupler32xn starcoupler40x100 starcoupler40x128 starcoupler40x150 "
    "starcoupler40x200 starcoupler40x32 starcoupler40x400 starcoupler40x50 starcoupler40x64 "
    "starcoupler40xn starcoupler4x100 starcoupler4x128 starcoupler4x150 starcoupler4x200 starcoupler4x32 "
    "starcoupler4x400 starcoupler4x50 starcoupler4x64 starcoupler4xn starcoupler64x100 starcoupler64x128 "
    "starcoupler64x150 starcoupler64x200 starcoupler64x32 starcoupler64x400 starcoupler64x50 "
    "starcoupler64x64 starcoupler64xn starcoupler8x100 starcoupler8x128 starcoupler8x150 starcoupler8x200 "
    "starcoupler8x32 starcoupler8x400 starcoupler8x50 starcoupler8x64 starcoupler8xn starcouplermxn "
    "starcouplernx1 starcouplernx16 starcouplernx2 starcouplernx20 starcouplernx32 starcouplernx4 "
    "starcouplernx40 starcouplernx64 starcouplernx8 startprocesssimulation statbar static_electric_field "
    "store straight straightoffset sysinfo syssetlevel systext tableclose tableopen temperature2d text "
    "tohtml triangle triangle2la triangle3l trianglel2a truncleft truncright varattrcount varattrfind "
    "varattrfindvalue varattrname varattrset varattrvalue varqueryempty vernier view wire xmlclose "
    "xmlopen yblunt yjunction";
constexpr const char* kLsConstants =
    "c e0 ev h hr kb kt me mn mp na phi pi q ry u0";
constexpr const char* kPythonKeywords =
    "AND ASSERT BREAK CLASS CONTINUE DEF DEL ELIF ELSE EXCEPT EXEC FINALLY FOR FROM GLOBAL IF IMPORT IN "
    "IS LAMBDA NOT OR PASS PRINT RAISE RETURN TRY WHILE";
constexpr const char* kLuaKeywords =
    "AND END IN REPEAT BREAK FALSE TRUE LOCAL RETURN DO FOR NIL THEN ELSE FUNCTION NOT ELSEIF IF OR UNTIL "
    "WHILE";
// Small letters work here as well, because ScriptStyle turns the words of a case-ignoring language
// into capitals at its end.
constexpr const char* kLuaFunctions =
    "print";

// The colour names of the styles.
const QColor kBlue(0, 0, 255);
const QColor kGreen(0, 128, 0);
const QColor kFuchsia(255, 0, 255);
const QColor kOlive(128, 128, 0);
const QColor kMaroon(128, 0, 0);
const QColor kRed(255, 0, 0);
const QColor kSkyBlue(166, 202, 240);
const QColor kYellow(255, 255, 0);

// The blank is in the set and so gets the symbol format too; with only a foreground colour set,
// that does not show.
constexpr const char* kCSymbols = " ,;:.()[]=-*/^%&<>|!~";

// Weight and slant are set only on request; otherwise they stay unset and the document's own font
// decides them.
QTextCharFormat Format(const QColor& color, bool bold = false, bool italic = false)
{
    QTextCharFormat f;
    f.setForeground(color);
    if (bold)
        f.setFontWeight(QFont::Bold);
    if (italic)
        f.setFontItalic(true);
    return f;
}

QSet<QString> Words(const char* list)
{
    // The pieces of a list are joined by the compiler without anything between them, so each piece
    // but the last must end in a blank: "static" and "switch" would otherwise become the single
    // word "staticswitch". Extra blanks do no harm, since empty parts are dropped.
    const QStringList words = QString::fromLatin1(list).split(u' ', Qt::SkipEmptyParts);
    return QSet<QString>(words.begin(), words.end());
}

} // namespace

int ScriptLanguageOfCaption(const QString& caption)
{
    static const char* const captions[] = {"C", "Matlab", "Lithoscript", "Lua", "Python"};
    for (int i = 0; i < 5; ++i)
        if (caption == QLatin1String(captions[i]))
            return i + 1;
    return 0;
}

TScriptStyle ScriptStyle(int language, bool dark, const QColor& text)
{
    // Keyword and symbol colours as the style shows them.
    const auto ink = [&](const QColor& c) {
        // An invalid colour stands for the caller's text colour; the C function group uses it, so
        // that those words differ from plain text by their bold face alone.
        if (!c.isValid())
            return text;
        if (dark && c == kBlue)
            return kSkyBlue;
        // These two swaps hold for Lithoscript only. Comment, number and string formats are built
        // without `ink`, so they keep their colour in a dark style: there maroon symbols turn red
        // while maroon strings stay maroon.
        if (dark && language == 3 && c == kMaroon)
            return kRed;
        if (dark && language == 3 && c == kOlive)
            return kYellow;
        return c;
    };
    const auto group = [&](const char* list, const QColor& color, bool bold) {
        return TScriptKeywordGroup{Words(list), Format(ink(color), bold)};
    };
    TScriptStyle s;
    switch (language) {
    case 1:
        s.Name = QStringLiteral("C");
        // The order of the groups is the order of the lookup; a word found in one group is not
        // sought in the next.
        s.Keywords = {group(kCKeywords, kBlue, true), group(kCRegions, kBlue, true),
                      group(kCPreprocessor, kGreen, false), group(kCFunctions, QColor(), true)};
        s.LineComment = QStringLiteral("//");
        s.BlockStart = QStringLiteral("/*");
        s.BlockEnd = QStringLiteral("*/");
        s.Comment = Format(kGreen, false, true);
        s.Number = Format(kFuchsia);
        s.Quotes = QStringLiteral("'\"");
        s.String = Format(kBlue);
        s.Symbols = QString::fromLatin1(kCSymbols);
        s.Symbol = Format(ink(kRed));
        break;
    case 2:
        s.Name = QStringLiteral("Matlab");
        s.Keywords = {group(kMatlabKeywords, kBlue, false)};
        s.LineComment = QStringLiteral("%");
        s.BlockStart = QStringLiteral("%{");
        s.BlockEnd = QStringLiteral("%}");
        s.Comment = Format(kGreen);
        s.Number = Format(kOlive);
        // Matlab gets no quote signs, so an apostrophe falls through to the symbol test and the
        // text after it is scanned as ordinary code.
        s.Symbols = QString::fromLatin1(kCSymbols) + u'\'';
        s.Symbol = Format(ink(kBlue));
        break;
    case 3:
        s.Name = QStringLiteral("Lithoscript");
        s.Keywords = {group(kLsKeywords, kBlue, true), group(kLsBuiltins, kBlue, false),
                      group(kLsFunctions, kFuchsia, true), group(kLsConstants, kOlive, false)};
        s.LineComment = QStringLiteral("//");
        s.BlockStart = QStringLiteral("/*");
        s.BlockEnd = QStringLiteral("*/");
        s.Comment = Format(kGreen, false, true);
        s.Number = Format(kOlive);
        s.Quotes = QStringLiteral("'\"");
        s.String = Format(kMaroon);
        s.Symbols = QString::fromLatin1(kCSymbols);
        s.Symbol = Format(ink(kMaroon));
        break;
    case 4:
        s.Name = QStringLiteral("Lua");
        s.IgnoreCase = true;
        s.Keywords = {group(kLuaKeywords, kGreen, true), group(kLuaFunctions, kGreen, true)};
        s.LineComment = QStringLiteral("--");
        // This marker begins with Lua's line comment marker, as "%{" does with Matlab's.
        // highlightBlock therefore has to test for the block start first.
        s.BlockStart = QStringLiteral("--[[");
        s.BlockEnd = QStringLiteral("]]");
        s.Comment = Format(kBlue, false, true);
        s.Number = Format(kFuchsia, true);
        s.Quotes = QStringLiteral("'\"");
        s.String = Format(kBlue);
        s.Symbols = QString::fromLatin1(kCSymbols) + QStringLiteral("{}+");
        s.Symbol = Format(ink(kRed));
        break;
    case 5:
        s.Name = QStringLiteral("Python");
        s.IgnoreCase = true;
        s.Keywords = {group(kPythonKeywords, kGreen, true)};
        s.LineComment = QStringLiteral("#");
        // Start and end marker are the same here, so the search for the end must begin behind the
        // start. Triple-quoted text is coloured as a comment, and the block test has to come
        // before the quote test, which would take the first two quote signs for an empty string.
        s.BlockStart = QStringLiteral("\"\"\"");
        s.BlockEnd = QStringLiteral("\"\"\"");
        s.Comment = Format(kBlue, false, true);
        s.Number = Format(kFuchsia, true);
        s.Quotes = QStringLiteral("'\"");
        s.String = Format(kBlue);
        s.Symbols = QStringLiteral(" ;.,:\"{}[]()?!@#$%^&*-+=|\\/'");
        s.Symbol = Format(ink(kRed));
        break;
    default:
        break;
    }
    // KeywordFormat capitalises the word it looks up for these languages, so the stored words must
    // be capitals too. Without this step "print" would be looked up as "PRINT" and not be found.
    if (s.IgnoreCase) {
        for (TScriptKeywordGroup& g : s.Keywords) {
            QSet<QString> upper;
            for (const QString& w : g.Words)
                upper.insert(w.toUpper());
            g.Words = upper;
        }
    }
    return s;
}

TScriptHighlighter::TScriptHighlighter(QTextDocument* document)
    : QSyntaxHighlighter(document)
{
}

void TScriptHighlighter::SetStyle(const TScriptStyle& style)
{
    style_ = style;
    // Worked out once for each style, so that the scanner need not search the keywords at every
    // "#". It becomes true when at least one keyword begins with that sign, as in the C style.
    hashWords_ = false;
    for (const TScriptKeywordGroup& g : style_.Keywords)
        for (const QString& w : g.Words)
            hashWords_ = hashWords_ || w.startsWith(u'#');
    // This comes last because it runs highlightBlock over the whole document, which reads both
    // members set above. Qt cannot notice a change of style by itself.
    rehighlight();
}

// The first group that holds the word wins. The pointer leads into `style_`, so it is valid only
// until SetStyle replaces the style; null means that the word is no keyword.
const QTextCharFormat* TScriptHighlighter::KeywordFormat(const QString& word) const
{
    const QString key = style_.IgnoreCase ? word.toUpper() : word;
    for (const TScriptKeywordGroup& g : style_.Keywords)
        if (g.Words.contains(key))
            return &g.Format;
    return nullptr;
}

void TScriptHighlighter::highlightBlock(const QString& text)
{
    constexpr int kInBlockComment = 1;
    // Qt keeps a block's state from its previous run, so it is reset before anything else, even
    // when colouring is off. Only an unclosed block comment changes it again. When the state
    // differs after the call, Qt goes on to the next block, which is how opening or closing a
    // comment recolours the lines below.
    setCurrentBlockState(0);
    if (style_.Name.isEmpty())
        return;
    const qsizetype n = text.size();
    const QStringView view(text);
    qsizetype i = 0;
    // Ends a block comment that began at `from` (the start marker already
    // passed); false when it runs on into the next line.
    const auto closeBlock = [&](qsizetype from, qsizetype search) {
        const qsizetype end = text.indexOf(style_.BlockEnd, search);
        if (end < 0) {
            setFormat(int(from), int(n - from), style_.Comment);
            setCurrentBlockState(kInBlockComment);
            return false;
        }
        i = end + style_.BlockEnd.size();
        setFormat(int(from), int(i - from), style_.Comment);
        return true;
    };
    // An empty line inside a comment goes through here as well: no end marker is found, so the
    // open state is passed on. Without that the comment would stop at the first blank line.
    if (previousBlockState() == kInBlockComment && !closeBlock(0, 0))
        return;
    // Each pass either returns or moves `i` forward, so the loop ends. The order of the tests
    // settles what a character means: comments, then strings, numbers, words and single symbols.
    while (i < n) {
        const QStringView rest = view.mid(i);
        // The check for an empty marker is needed because every text starts with the empty string.
        if (!style_.BlockStart.isEmpty() && rest.startsWith(style_.BlockStart)) {
            if (!closeBlock(i, i + style_.BlockStart.size()))
                return;
            continue;
        }
        if (!style_.LineComment.isEmpty() && rest.startsWith(style_.LineComment)) {
            setFormat(int(i), int(n - i), style_.Comment);
            return;
        }
        const QChar c = text[i];
        if (style_.Quotes.contains(c)) {
            // `j` ends one past the closing quote, which must be the same sign as the opening one.
            // For 'a\'b' the backslash at 2 makes the loop skip the quote at 3, and the one at 5
            // ends the string with 6 characters coloured. A string without a closing quote is
            // coloured up to the end of the line and does not carry over.
            qsizetype j = i + 1;
            while (j < n && text[j] != c) {
                // A backslash that ends the line has nothing to skip; without the second condition
                // `j` would run past the end of the text.
                if (text[j] == u'\\' && j + 1 < n)
                    ++j;
                ++j;
            }
            if (j < n)
                ++j;
            setFormat(int(i), int(j - i), style_.String);
            i = j;
            continue;
        }
        if (c.isDigit() || (c == u'.' && i + 1 < n && text[i + 1].isDigit())) {
            qsizetype j = i + 1;
            // Letters are taken along, so "0x1F" and "2.5f" are coloured whole. A sign ends the
            // run: "1e-5" becomes the number "1e", the symbol "-" and the number "5".
            while (j < n && (text[j].isLetterOrNumber() || text[j] == u'.' || text[j] == u'_'))
                ++j;
            setFormat(int(i), int(j - i), style_.Number);
            i = j;
            continue;
        }
        if (c.isLetter() || c == u'_' || (c == u'#' && hashWords_)) {
            // A leading "#" joins the word only when letters follow at once: "#endif" is looked up
            // whole, while "# endif" gives "#" and then "endif".
            qsizetype j = i + 1;
            while (j < n && (text[j].isLetterOrNumber() || text[j] == u'_'))
                ++j;
            if (const QTextCharFormat* f = KeywordFormat(text.mid(i, j - i)))
                setFormat(int(i), int(j - i), *f);
            // The whole word is passed over even when it is no keyword. Stepping by one character
            // instead would colour the "for" inside "xfor".
            i = j;
            continue;
        }
        // A character outside the set, such as a brace in the C style, keeps the default format.
        if (style_.Symbols.contains(c))
            setFormat(int(i), 1, style_.Symbol);
        ++i;
    }
}
