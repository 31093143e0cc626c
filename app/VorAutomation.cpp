/*
 * Lets D-Bus clients drive the editor through two virtual objects: one carries the application's
 * methods and write-only properties, the other the collection of open layout windows. A fixed
 * member table feeds the introspection, the signature check and the dispatch, so a message is
 * looked up by name, checked and handed to Run. Run fills in optional arguments, answers boxes for
 * the length of the call and branches to Put for properties or Execute for methods. Handlers
 * report trouble by throwing or by showing an error box, and Run turns both into one error text.
 * Call reaches the same Run without a bus, while Start registers the objects and the destructor
 * takes them off again.
 */
#include "app/VorAutomation.h"

#include "app/Q6MainForm.h"
#include "app/UnitLayoutWindow.h"
#include "components/KtBoxObserver.h"
#include "components/KtDialogEntries.h"
#include "components/KtDialogs.h"
#include "components/KtDlgSelectLayer.h"
#include "components/KtUnattendedBoxes.h"
#include "core/document/Q5CommandScope.h"
#include "core/document/Q5Engine.h"
#include "core/document/Q5Layout.h"
#include "core/document/Q5Symbol.h"
#include "core/document/StoredScripts.h"
#include "core/view/Q5Grid.h"
#include "core/view/ViewFlags.h"
#include "foundation/KtLayer.h"
#include "foundation/UncheckedAccess.h"

#include <QApplication>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QDir>
#include <QFileInfo>
#include <QScopeGuard>
#include <QWidget>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <vector>

namespace {

// These texts reach the client word for word, either thrown through Fail or returned by Run.
const char* const kNoLayout = "No layout window is open.";
const char* const kTypeMismatch = "Type mismatch.";
const char* const kOverflow = "Overflow.";
const char* const kInvalidLayer = "Invalid layer index!";
const char* const kBusy = "Vorant is busy.";
const char* const kInvalidFormat = "Invalid file name format";

// Messages for the first interface are declined by both handlers, so QtDBus answers them from
// introspect(). The second carries property reads and writes, which the handlers decode
// themselves.
const char* const kIntrospectable = "org.freedesktop.DBus.Introspectable";
const char* const kProperties = "org.freedesktop.DBus.Properties";

// A call that ends with an error for the client.
struct TFailure {
    QString text;
};

[[noreturn]] void Fail(const QString& text) { throw TFailure{text}; }
[[noreturn]] void Fail(const char* text) { throw TFailure{QString::fromUtf8(text)}; }

// ---------------------------------------------------------------- argument conversion

QVariant Unwrap(const QVariant& v)
{
    // An argument sent with the D-Bus type "v" arrives wrapped in a QDBusVariant, and one layer of
    // it comes off here. A plain value passes through, so the defaults that Run appends take the
    // same route as values from the bus.
    if (v.metaType() == QMetaType::fromType<QDBusVariant>())
        return qvariant_cast<QDBusVariant>(v).variant();
    return v;
}

bool IsText(const QVariant& v) { return Unwrap(v).metaType().id() == QMetaType::QString; }

// A number written in a text, in the C locale; surrounding blanks allowed.
std::optional<double> ParseNumber(const QString& text)
{
    const std::string s = text.trimmed().toStdString();
    if (s.empty())
        return std::nullopt;
    const char* first = s.data();
    // std::from_chars accepts a minus sign but no plus, so a leading plus is stepped over first.
    if (*first == '+')
        ++first;
    double value = 0;
    const auto [end, ec] = std::from_chars(first, s.data() + s.size(), value);
    // The whole text must be used up: "12 mm" stops at the blank and is refused, and "1e999" is
    // refused as out of range.
    if (ec != std::errc() || end != s.data() + s.size())
        return std::nullopt;
    return value;
}

// Any number the bus carries, as a double; integers beyond 2^53 lose
// digits, which no argument of these members needs.
double ToDouble(const QVariant& arg)
{
    const QVariant v = Unwrap(arg);
    switch (v.metaType().id()) {
    case QMetaType::Bool:
        return v.toBool() ? 1 : 0;
    case QMetaType::UChar:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
        return static_cast<double>(v.toLongLong());
    // Unsigned 64-bit values have a branch of their own because those above 2^63 - 1 do not fit
    // the signed conversion above.
    case QMetaType::ULongLong:
        return static_cast<double>(v.toULongLong());
    case QMetaType::Float:
    case QMetaType::Double: {
        const double d = v.toDouble();
        // Refusing infinity and NaN here means that the range tests in ToWhole compare real
        // numbers; a NaN would pass both of its comparisons and reach the cast.
        if (!std::isfinite(d))
            Fail(kOverflow);
        return d;
    }
    case QMetaType::QString:
        // std::from_chars also reads "inf" and "nan". They fail the finite test and end as a type
        // mismatch, whereas a non-finite double from the bus ends as an overflow.
        if (const auto d = ParseNumber(v.toString()); d && std::isfinite(*d))
            return *d;
        Fail(kTypeMismatch);
    default:
        Fail(kTypeMismatch);
    }
}

// Whole numbers round half away from zero.
int64_t ToWhole(const QVariant& arg, int64_t low, int64_t high)
{
    // Rounding comes before the range test, so the limits apply to the rounded value. For ToInt,
    // 2147483647.4 becomes 2147483647 and passes, while 2147483647.5 becomes 2147483648 and
    // overflows. For ToUInt, -0.4 passes as 0 and -0.5 is refused as -1.
    const double d = std::round(ToDouble(arg));
    // Both callers pass 32-bit limits, which a double holds exactly, so this comparison is exact
    // and the cast below stays in range. A limit near the ends of int64_t could be rounded in the
    // conversion and lose that guarantee.
    if (d < static_cast<double>(low) || d > static_cast<double>(high))
        Fail(kOverflow);
    return static_cast<int64_t>(d);
}

int32_t ToInt(const QVariant& arg)
{
    return static_cast<int32_t>(
        ToWhole(arg, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

// Negative numbers are refused as an overflow instead of wrapping round, which matters for the
// flag words that are masked afterwards.
uint32_t ToUInt(const QVariant& arg)
{
    return static_cast<uint32_t>(ToWhole(arg, 0, std::numeric_limits<uint32_t>::max()));
}

bool ToBool(const QVariant& arg)
{
    const QVariant v = Unwrap(arg);
    if (v.metaType().id() == QMetaType::Bool)
        return v.toBool();
    if (v.metaType().id() == QMetaType::QString) {
        const QString t = v.toString().trimmed();
        if (t.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
            return true;
        if (t.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0)
            return false;
    }
    return ToDouble(v) != 0;
}

// Names may arrive as other types than text and are written out: the integer 12 becomes "12", a
// true becomes "True" and an object path gives its path. What has no such form, a list for
// instance, is a type mismatch.
QString ToText(const QVariant& arg)
{
    const QVariant v = Unwrap(arg);
    if (v.metaType() == QMetaType::fromType<QDBusObjectPath>())
        return qvariant_cast<QDBusObjectPath>(v).path();
    switch (v.metaType().id()) {
    case QMetaType::QString:
        return v.toString();
    case QMetaType::Bool:
        return v.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    case QMetaType::Float:
    case QMetaType::Double: {
        // Without a precision, std::to_chars writes the shortest text that reads back as the same
        // double, such as "0.5", and takes no notice of the locale. That form needs at most 24
        // characters, so the buffer cannot run out; the text has no terminating zero, hence the
        // length below.
        char buffer[32];
        const auto r = std::to_chars(buffer, buffer + sizeof buffer, v.toDouble());
        return QString::fromLatin1(buffer, r.ptr - buffer);
    }
    default:
        if (v.canConvert<qlonglong>() && v.metaType().id() != QMetaType::QVariantList)
            return QString::number(v.toLongLong());
        Fail(kTypeMismatch);
    }
}

// The result is UTF-8, the form in which names and paths are passed on to the form and the layout.
std::string ToStd(const QVariant& arg) { return ToText(arg).toStdString(); }

// ---------------------------------------------------------------- file name format

// Writes `number` into `format`, which must hold exactly one %d or %i
// (with flags and a width) besides any number of %%. Nothing else is taken
// from the client's text, so no format can read what was not passed.
std::optional<std::string> FormatFileName(const std::string& format, int number)
{
    // The text is walked byte by byte, which suits UTF-8: the bytes of a multi-byte character are
    // never equal to '%', a digit or a letter.
    std::string out;
    int conversions = 0;
    for (size_t i = 0; i < format.size(); ++i) {
        if (format[i] != '%') {
            out += format[i];
            continue;
        }
        // Steps onto the character after the percent sign. A percent sign at the very end of the
        // text has none, and the format is refused.
        if (++i >= format.size())
            return std::nullopt;
        if (format[i] == '%') {
            out += '%';
            continue;
        }
        // Flags may come in any order and be repeated. A '#' is accepted without effect. Since a
        // zero is taken as a flag here, the width that follows starts with another digit: in
        // "%03d" the zero sets the padding and the 3 is the width.
        bool left = false, zero = false, plus = false, space = false;
        for (; i < format.size(); ++i) {
            const char f = format[i];
            if (f == '-')
                left = true;
            else if (f == '0')
                zero = true;
            else if (f == '+')
                plus = true;
            else if (f == ' ')
                space = true;
            else if (f != '#')
                break;
        }
        size_t width = 0;
        for (; i < format.size() && format[i] >= '0' && format[i] <= '9'; ++i) {
            width = width * 10 + static_cast<size_t>(format[i] - '0');
            // Testing within the loop stops a long run of digits before the sum can overflow, and
            // it bounds the padding that one format can ask for.
            if (width > 4096)
                return std::nullopt;
        }
        // A precision ("%.3d"), a length ("%ld") or another letter is refused here. The counter
        // goes up after the letter has matched, so it counts real conversions, and the second one
        // is refused.
        if (i >= format.size() || (format[i] != 'd' && format[i] != 'i') || ++conversions > 1)
            return std::nullopt;
        // The number is widened before the minus is applied, because the lowest int has no
        // positive counterpart in 32 bits.
        std::string digits = std::to_string(number < 0 ? -static_cast<int64_t>(number) : number);
        std::string sign = number < 0 ? "-" : plus ? "+" : space ? " " : "";
        // The padding follows printf. For 7, "%3d" gives two blanks and 7, "%03d" gives "007",
        // "%-3d" gives 7 and two blanks, and "%+04d" gives "+007". Left alignment is tested before
        // zero padding and so overrides it. A number wider than the field is not cut: 255 in "%2d"
        // stays "255".
        std::string field;
        if (sign.size() + digits.size() >= width)
            field = sign + digits;
        else if (left)
            field = sign + digits + std::string(width - sign.size() - digits.size(), ' ');
        else if (zero)
            field = sign + std::string(width - sign.size() - digits.size(), '0') + digits;
        else
            field = std::string(width - sign.size() - digits.size(), ' ') + sign + digits;
        out += field;
    }
    // A format without a number is refused too, since a range export would write each layer to the
    // same file name.
    if (conversions != 1)
        return std::nullopt;
    return out;
}

// ---------------------------------------------------------------- members

enum class TKind { Put, Method };

// The type letter is the D-Bus one and serves both the introspection and the signature check. The
// fallback is a text whatever the type: Run makes a boolean of it for 'b' and otherwise leaves the
// text for the converters to parse.
struct TParam {
    const char* name;
    char type;              // 'v' variant, 'b' boolean
    const char* fallback;   // default of an optional parameter, else null
};

// A row with an action is a menu command without parameters. A row without one needs a branch of
// its own in Put or Execute, which compare by this name, so a renamed row has to be renamed there
// too.
struct TMember {
    const char* name;
    TKind kind;
    std::vector<TParam> params;
    // The main window's action that a plain member runs.
    const char* action = nullptr;
};

const TParam kBoolValue{"value", 'b', nullptr};

// The order of the rows is the order in the introspection and in AppMembers. Names must be unique
// because FindMember stops at the first match, but several names may share an action, as ZoomAll
// and ViewZoomAll do.
std::vector<TMember> MakeMembers()
{
    using P = TParam;
    // Three short builders for the kinds of row: a property with its one boolean, a command run
    // through an action, and a method with parameters that Execute handles by name.
    const auto put = [](const char* name) { return TMember{name, TKind::Put, {kBoolValue}}; };
    const auto run = [](const char* name, const char* action) { return TMember{name, TKind::Method, {}, action}; };
    const auto method = [](const char* name, std::vector<TParam> params) {
        return TMember{name, TKind::Method, std::move(params)};
    };
    const P v1{"FileName", 'v', nullptr};
    // The corners are shared by ViewZoomIn and the two bitmap exports. Handlers read arguments by
    // position, so the order Xmin, Ymin, Xmax, Ymax is part of the contract and a change here must
    // be followed there.
    const P area[] = {{"Xmin", 'v', nullptr}, {"Ymin", 'v', nullptr}, {"Xmax", 'v', nullptr}, {"Ymax", 'v', nullptr}};
    return {
        put("Visible"),
        put("SnapGrid"),
        put("SnapGuidelines"),
        put("SnapOrthogonal"),
        put("SingleLayer"),
        put("LockSymbols"),
        method("ShowLayer", {{"Layer", 'v', nullptr}, {"Show", 'b', nullptr}}),
        method("CreateGraphicsFile", {v1, {"UseBounds", 'b', "false"}}),
        method("ExportLayer", {{"Layer", 'v', nullptr}, v1, {"Flags", 'v', "0"}}),
        run("ZoomAll", "ViewZoomall"),
        method("SelectAllVisibleObjects", {{"IncludeSymbols", 'b', nullptr}}),
        run("ConvertIntoPolygons", "EditConvertIntoPolygons"),
        run("FileNew", "FileNew"),
        run("FileOpen", "FileOpen"),
        run("FileSave", "FileSave"),
        run("FileSaveAs", "FileSaveAs"),
        run("FileOpenLibrary", "FileOpenLibrary"),
        run("FileExportLayer", "FileExportLayer"),
        run("FileReadLayerMap", "FileReadLayerMap"),
        run("FileSaveLayerMap", "FileSaveLayerMap"),
        method("OpenSymbol", {{"Name", 'v', nullptr}}),
        run("FileCreateGraphicsFile", "FileGraphicsFile"),
        run("FilePrint", "FilePrint"),
        run("FileExit", "FileExit"),
        run("EditUndo", "EditUndo"),
        run("EditRedo", "EditRedo"),
        run("EditCut", "EditCut"),
        run("EditCopy", "EditCopy"),
        run("EditPaste", "EditPaste"),
        run("EditDelete", "EditDelete"),
        run("EditDuplicate", "EditDuplicate"),
        run("EditDeleteDuplicateObjects", "EditDeleteDuplicate"),
        run("EditTransform", "EditTransform"),
        run("EditClipSlice", "EditClipSlice"),
        run("EditMerge", "BooleanMerge"),
        run("EditIntersect", "BooleanIntersect"),
        run("EditXOR", "BooleanXOR"),
        run("EditSubtract", "BooleanSubtract"),
        run("EditInvert", "BooleanInvert"),
        run("EditConvertIntoPolygons", "EditConvertIntoPolygons"),
        run("EditRoundCorners", "EditRoundCorners"),
        run("EditConnectWires", "EditConnectWires"),
        run("EditConvertIntoWire", "EditConvertArcIntoWire"),
        run("EditAlignTop", "AlignTop"),
        run("EditAlignMiddle", "AlignMiddle"),
        run("EditAlignBottom", "AlignBottom"),
        run("EditAlignLeft", "AlignLeft"),
        run("EditAlignCenter", "AlignCenter"),
        run("EditAlignRight", "AlignRight"),
        run("EditProperties", "EditProperties"),
        run("LayoutGridSetup", "LayoutGridSetup"),
        run("LayoutGridIncrease", "LayoutGridPlus"),
        run("LayoutGridDecrease", "LayoutGridMinus"),
        run("LayoutAddLayers", "LayoutAddLayers"),
        run("LayoutRemoveLayers", "LayoutRemoveLayers"),
        run("LayoutLayerProperties", "LayoutLayerProperties"),
        run("LayoutPreferences", "LayoutPreferences"),
        run("LayoutCenter", "LayoutCenter"),
        run("LayoutFlatten", "LayoutFlatten"),
        run("LayoutInsertText", "LayoutInsertText"),
        run("LayoutAreaCalculator", "LayoutAreaCalculator"),
        run("LayoutRerunScripts", "LayoutRerunScripts"),
        run("ArrangeCombine", "ArrangeCombine"),
        run("ArrangeGroup", "ArrangeGroup"),
        run("ArrangeBreakApart", "ArrangeUncombine"),
        run("ArrangeFlatten", "ArrangeFlatten"),
        run("ArrangeOpen", "ArrangeOpen"),
        run("ArrangeClose", "ArrangeClose"),
        run("ArrangeClone", "ArrangeClone"),
        run("ArrangeEmptySymbol", "ArrangeNew"),
        method("ViewZoomIn", {area[0], area[1], area[2], area[3]}),
        run("ViewZoomOut", "ViewZoomout"),
        run("ViewZoomAll", "ViewZoomall"),
        run("ViewZoomSelection", "ViewZoomselection"),
        put("ViewShowGrid"),
        put("ViewFill"),
        put("ViewShowCoordinates"),
        put("ViewShowRulers"),
        put("ViewLockAspectRatio"),
        put("ViewShowSymbolOutlines"),
        put("ViewShowNestedOutlines"),
        put("ViewShowInteriors"),
        method("ViewNumLevels", {{"NumLevels", 'v', nullptr}}),
        put("ViewShowGroupOutlines"),
        put("ViewShowScriptOutlines"),
        put("ViewShowSnapNodes"),
        put("ViewBlackSnapNodes"),
        run("ViewBackgroundSettings", "ViewBackgroundSettings"),
        put("ViewShowMaskDimensions"),
        put("ViewShowWaferOutline"),
        put("ViewShowSymbolBounds"),
        put("ViewShowParentObjects"),
        put("ViewBackgroundWhite"),
        run("ViewRedrawWindow", "ViewRedraw"),
        method("Open", {v1}),
        method("SaveAs", {v1, {"Flags", 'v', "0"}}),
        method("ExportLayerAsBitmap", {{"Layer", 'v', nullptr}, v1, area[0], area[1], area[2], area[3],
                                       {"Resolution", 'v', nullptr}, {"Invert", 'v', "0"}}),
        method("ExportLayerRangeAsBitmaps",
               {{"FirstLayer", 'v', nullptr}, {"LastLayer", 'v', nullptr}, {"FileNameFormat", 'v', nullptr}, area[0],
                area[1], area[2], area[3], {"Resolution", 'v', nullptr}, {"Invert", 'v', "0"}}),
        method("Scale", {{"Xorigin", 'v', nullptr}, {"Yorigin", 'v', nullptr}, {"Xscale", 'v', nullptr},
                         {"Yscale", 'v', nullptr}}),
        method("Rotate", {{"Xorigin", 'v', nullptr}, {"Yorigin", 'v', nullptr}, {"Angle", 'v', nullptr}}),
        method("Move", {{"dx", 'v', nullptr}, {"dy", 'v', nullptr}}),
        run("MirrorH", "EditMirrorH"),
        run("MirrorV", "EditMirrorV"),
        method("GrowShrink", {{"Amount", 'v', nullptr}, {"RoundCorners", 'b', nullptr}}),
        method("RoundCorners", {{"Radius", 'v', nullptr}}),
        method("LoadBackgroundImage",
               {v1, {"Xposition", 'v', nullptr}, {"Yposition", 'v', nullptr}, {"PixelSize", 'v', "1"}}),
        run("RemoveEmptyLayers", "RemoveEmptyLayers"),
        method("WindowPos", {{"X", 'v', nullptr}, {"Y", 'v', nullptr}, {"W", 'v', nullptr}, {"H", 'v', nullptr}}),
        run("WindowCascade", "WindowCascade"),
        run("WindowTileHorizontally", "WindowTileHor"),
        run("WindowTileVertically", "WindowTileVer"),
        method("ReplaceInstances", {{"Symbol", 'v', nullptr}, {"NewSymbol", 'v', nullptr}}),
        method("ApplyWireSettings", {{"Width", 'v', nullptr}, {"EndStyle", 'v', nullptr}, {"NumSegments", 'v', nullptr},
                                     {"Apply", 'v', nullptr}, {"SelectionOnly", 'b', "true"}}),
    };
}

const std::vector<TMember>& Members()
{
    // Built at the first use and unchanged from then on. FindMember hands out pointers into this
    // vector, which stay valid for that reason.
    static const std::vector<TMember> members = MakeMembers();
    return members;
}

// The comparison is case-sensitive and covers both kinds of member, so a caller that wants just a
// property or just a method has to test the kind itself.
const TMember* FindMember(const QString& name)
{
    for (const TMember& m : Members())
        if (name == QLatin1String(m.name))
            return &m;
    return nullptr;
}

// Counts back from the end past the parameters that have a fallback. ExportLayer has three with
// one optional, which gives 2. Optional parameters must therefore stand last: one placed before a
// required parameter would count as required.
size_t RequiredCount(const TMember& m)
{
    size_t n = m.params.size();
    while (n > 0 && m.params[n - 1].fallback)
        --n;
    return n;
}

// The type letters of the first `count` parameters: ShowLayer with 2 gives "vb", ExportLayer gives
// "vv" with 2 and "vvv" with 3. The count must not exceed the number of parameters.
QString Signature(const TMember& m, size_t count)
{
    QString s;
    for (size_t i = 0; i < count; ++i)
        s += QLatin1Char(m.params[i].type);
    return s;
}

// Why Save cannot write the layout under its own name, where it would ask
// for another name instead (nobody answers that in a call); empty when its
// file is there.
QString WhyNotSavedInPlace(const std::string& fileName)
{
    if (fileName.empty())
        return QStringLiteral("The layout has no file yet: SaveAs gives it one.");
    const QFileInfo file(QString::fromStdString(fileName));
    if (file.exists())
        return {};
    // The two cases are told apart because the way out differs: with the folder still there SaveAs
    // can write the same name again, without it the layout has to go elsewhere.
    if (!file.absoluteDir().exists())
        return QStringLiteral("Its folder \"%1\" no longer exists: SaveAs saves it elsewhere.")
            .arg(file.absolutePath());
    return QStringLiteral("Its file \"%1\" no longer exists: SaveAs writes it again.").arg(file.absoluteFilePath());
}

} // namespace

// ---------------------------------------------------------------- the objects

class TVorAutomation::TImpl {
public:
    // Both pointers are borrowed. The owner holds this object, and the form has to outlive it.
    TImpl(TVorAutomation* owner, TVorantForm* form) : owner_(owner), form_(form) {}

    // Runs the member; the error text, empty on success. `messages` gets
    // the texts of every box the call showed.
    QString Run(const TMember& member, QVariantList arguments, QStringList* messages = nullptr);
    QString LayoutsIntrospect(const QString& path) const;
    bool LayoutsMessage(const QDBusMessage& message, const QDBusConnection& connection);
    bool AppMessage(const QDBusMessage& message, const QDBusConnection& connection);

    class TAppObject;
    class TLayoutsObject;
    // Made by the service's constructor once this object exists, since each of them keeps a
    // pointer back to it.
    std::unique_ptr<TAppObject> app;
    std::unique_ptr<TLayoutsObject> layouts;

private:
    // Both carry out one member and return nothing. A failure leaves them as a thrown TFailure or
    // as an error box that Run has collected.
    void Execute(const TMember& member, const QVariantList& args);
    void Put(const QString& name, bool value);
    void RunAction(const char* name);
    void RefuseStoredScripts();
    void Exit();
    // Throws when no layout window is active, so the result is not null. Several handlers call it
    // for that refusal alone and drop the result.
    TQ5Layout* Layout() const;
    // The id of the layer with that number and datatype 0 in the layout;
    // -1 when it has none, which the operations report.
    static int LayerIdOf(const TQ5Layout* layout, int number);
    // A layer argument as a number: shows and fails on one outside 0..255.
    static int LayerNumber(const QVariant& arg);
    void ExportLayerRange(const QVariantList& args);
    void ApplyWireSettings(const QVariantList& args);

    TVorAutomation* owner_;
    TVorantForm* form_;
    // Above zero while a call is being carried out. A second call that arrives through a nested
    // event loop finds it so and is turned away as busy.
    int running_ = 0;
    // Set by a call whose result stands (a file written, a file opened
    // whole): what its boxes said (the notices of a format, a repair made
    // at load) goes back as messages, not as a failure.
    bool stands_ = false;
    // The texts of the error boxes of the running call.
    QStringList errors_;
    // Said after the texts of a failed call: what it left open all the same.
    QString leftOpen_;
};

// Stands at the application's path. It holds no state beyond the borrowed pointer and leaves the
// messages to AppMessage.
class TVorAutomation::TImpl::TAppObject : public QDBusVirtualObject {
public:
    explicit TAppObject(TImpl* impl) : impl_(impl) {}
    QString introspect(const QString&) const override
    {
        // QtDBus puts the surrounding node element round this text, so just the interface is
        // written. Building it from the table keeps what a client is told in line with what the
        // signature check accepts.
        QString xml = QStringLiteral("<interface name=\"%1\">\n").arg(QLatin1String(AppInterface));
        for (const TMember& m : Members()) {
            // A property is announced as write-only; its value goes through the standard Set call
            // and has no method of its own.
            if (m.kind == TKind::Put) {
                xml += QStringLiteral("<property name=\"%1\" type=\"b\" access=\"write\"/>\n")
                           .arg(QLatin1String(m.name));
                continue;
            }
            xml += QStringLiteral("<method name=\"%1\">\n").arg(QLatin1String(m.name));
            for (const TParam& p : m.params)
                xml += QStringLiteral("<arg name=\"%1\" type=\"%2\" direction=\"in\"/>\n")
                           .arg(QLatin1String(p.name), QChar(QLatin1Char(p.type)));
            // Each method returns one list of texts, those of the boxes that came up during the
            // call. A property write has no room for it, so its texts are lost when it succeeds.
            xml += QStringLiteral("<arg name=\"Messages\" type=\"as\" direction=\"out\"/>\n");
            if (std::string(m.name) == "ShowLayer")
                xml += QStringLiteral(
                    "<annotation name=\"org.tarnex.Vorant6.Help\" value=\"Shows or hides a layer\"/>\n");
            xml += QStringLiteral("</method>\n");
        }
        return xml + QStringLiteral("</interface>\n");
    }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        return impl_->AppMessage(message, connection);
    }

private:
    TImpl* impl_;
};

// One object serves the collection's path and the paths below it, so nothing has to be registered
// or removed when a layout window opens or closes. LayoutsMessage tells them apart by the path.
class TVorAutomation::TImpl::TLayoutsObject : public QDBusVirtualObject {
public:
    explicit TLayoutsObject(TImpl* impl) : impl_(impl) {}
    QString introspect(const QString& path) const override { return impl_->LayoutsIntrospect(path); }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        return impl_->LayoutsMessage(message, connection);
    }

private:
    TImpl* impl_;
};

// ---------------------------------------------------------------- dispatch

namespace {

// The header of a message, in strings of our own. QtDBus's connection thread
// frees the message's strings once it is done with the message, behind its
// own lock. The checker does not record the reads of them here nor the drop
// of the shared copies: only Qt's strings, and the fresh copies no other
// thread has seen; nothing of ours keeps a reference to Qt's.
struct TMessageHead {
    QString interface;
    QString member;
    QString signature;
    QString path;
};

TMessageHead ReadHead(const QDBusMessage& message)
{
    // The guard lives to the end of the function, so the reads and the release of the shared
    // temporaries in the return statement all fall within it.
    const TUncheckedAccess unchecked;
    // Building the string from pointer and length makes a deep copy. A plain QString copy would go
    // on sharing the buffer that belongs to the message.
    const auto own = [](const QString& shared) { return QString(shared.constData(), shared.size()); };
    return {own(message.interface()), own(message.member()), own(message.signature()), own(message.path())};
}

} // namespace

bool TVorAutomation::TImpl::AppMessage(const QDBusMessage& message, const QDBusConnection& connection)
{
    const TMessageHead head = ReadHead(message);
    const QString& iface = head.interface;
    // Returning false leaves the message to QtDBus, which answers it with the text from
    // introspect().
    if (iface == QLatin1String(kIntrospectable))
        return false;
    QDBusMessage reply;
    if (iface == QLatin1String(kProperties)) {
        const QVariantList args = message.arguments();
        // In Set and Get the second argument is the property's name. A shorter message gives an
        // empty name, and the signature tests below decide what becomes of it.
        const QString name = args.size() >= 2 ? args[1].toString() : QString();
        const TMember* member = FindMember(name);
        // The table holds methods too, so a hit is not enough: asking for "Open" as a property
        // must end as an unknown property.
        const bool isPut = member && member->kind == TKind::Put;
        // The signature "ssv" guarantees three arguments, which is what allows args[0] and args[2]
        // to be read without a further test.
        if (head.member == QLatin1String("Set") && head.signature == QLatin1String("ssv")) {
            if (!isPut || args[0].toString() != QLatin1String(AppInterface)) {
                reply = message.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.UnknownProperty"),
                                                 QStringLiteral("No such property \"%1\"").arg(name));
            } else {
                const QString error = Run(*member, {args[2]});
                reply = error.isEmpty() ? message.createReply()
                                        : message.createErrorReply(QLatin1String(ErrorName), error);
            }
        } else if (head.member == QLatin1String("Get") && head.signature == QLatin1String("ss")) {
            // A known property answers that it cannot be read, an unknown one that it does not
            // exist, so a client can tell a spelling mistake from a write-only value.
            reply = isPut ? message.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.AccessDenied"),
                                                     QStringLiteral("Property \"%1\" is write-only").arg(name))
                          : message.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.UnknownProperty"),
                                                     QStringLiteral("No such property \"%1\"").arg(name));
        } else if (head.member == QLatin1String("GetAll") && head.signature == QLatin1String("s")) {
            // Every property of IApp is write-only.
            reply = message.createReply(QVariant::fromValue(QVariantMap()));
        } else {
            reply = message.createErrorReply(QDBusError::UnknownMethod, QStringLiteral("No such method"));
        }
    } else if (iface.isEmpty() || iface == QLatin1String(AppInterface)) {
        // D-Bus lets a caller leave out the interface of a method call, so an empty one is taken
        // as the application's own.
        const TMember* member = FindMember(head.member);
        if (!member || member->kind != TKind::Method) {
            reply = message.createErrorReply(QDBusError::UnknownMethod,
                                             QStringLiteral("No such method \"%1\"").arg(head.member));
        } else {
            const QString& signature = head.signature;
            const size_t given = static_cast<size_t>(signature.size());
            // The count is tested first because Signature would otherwise index past the
            // parameters. ExportLayer accepts "vv" and "vvv" but not "v". The length of the
            // signature can stand for the count since the table's types are single letters; a
            // container type such as "as" fails the comparison. A plain "s" fails as well: these
            // values have to be sent as variants.
            if (given < RequiredCount(*member) || given > member->params.size() ||
                signature != Signature(*member, given)) {
                reply = message.createErrorReply(
                    QDBusError::InvalidArgs,
                    QStringLiteral("\"%1\" takes the arguments \"%2\"")
                        .arg(head.member, Signature(*member, member->params.size())));
            } else {
                QStringList messages;
                // The list is filled whether or not the call succeeds, but it is sent just with a
                // success; on a failure Run has already worked the texts into the error.
                const QString error = Run(*member, message.arguments(), &messages);
                reply = error.isEmpty() ? message.createReply(QVariant::fromValue(messages))
                                        : message.createErrorReply(QLatin1String(ErrorName), error);
            }
        }
    } else {
        reply = message.createErrorReply(QDBusError::UnknownInterface,
                                         QStringLiteral("No such interface \"%1\"").arg(iface));
    }
    // Returning true tells QtDBus that the message is dealt with, so the reply has to be sent from
    // here. A branch added above must set `reply` first.
    connection.send(reply);
    return true;
}

namespace {

// The boxes of a call from the bus: no one may be there to click, and the
// client waits for the answer. Each is answered as a hidden run answers it
// and its text goes back to the client. A sink installed before (a test's)
// still sees the box, but does not answer it.
class TUnattendedSink : public TKtBoxSink {
public:
    explicit TUnattendedSink(TKtBoxSink* previous) : previous_(previous) {}
    TKtBoxAnswer Show(const TKtBoxRequest& request, const TKtBoxAnswer& current) override
    {
        // Taken before the branches because the wording for a combo box depends on the answer, and
        // this same value is returned at the end.
        const TKtBoxAnswer answer = UnattendedAnswer(request, current);
        if (request.kind == TKtBoxRequest::SelectLayer) {
            // The layer choice has no text of its own: the client learns
            // what became of it.
            const QString title = request.caption.empty() ? QString::fromLatin1(TKtDlgSelectLayer::kTitle)
                                                          : QString::fromStdU16String(request.caption);
            Texts << QStringLiteral("\"%1\" was cancelled: no layer was chosen and nothing was changed.").arg(title);
        } else if (request.kind == TKtBoxRequest::InputComboBox && answer.modalResult == mrOk) {
            // The client learns which choice was taken for it.
            Texts << QStringLiteral("\"%1\": \"%2\" was taken.")
                         .arg(QString::fromStdU16String(request.caption), QString::fromStdU16String(answer.text));
        } else {
            Texts << QString::fromStdU16String(request.text);
        }
        if (previous_)
            previous_->Show(request, current);
        return answer;
    }
    // One entry for each box, in the order they came up. Run reads it for error texts and hands it
    // out as the call's messages.
    QStringList Texts;

private:
    TKtBoxSink* previous_;
};

} // namespace

// The busy test must come before anything is changed. After it, each piece of borrowed state gets
// a guard, and these unwind in reverse order: the box sink first, then the unattended mode, the
// observer, the command scope and last the running count. A return added further down needs no
// cleanup of its own.
QString TVorAutomation::TImpl::Run(const TMember& member, QVariantList arguments, QStringList* messages)
{
    // A modal dialog, a command of an earlier call or one of the user's
    // still runs its own loop (a wait for an interpreter, a progress that
    // lets the screen draw): the editor is not in a state to take another
    // command.
    if (running_ > 0 || QApplication::activeModalWidget() || TQ5CommandScope::Active())
        return QString::fromUtf8(kBusy);
    ++running_;
    const auto done = qScopeGuard([this] { --running_; });
    // No frame starts while the call changes the layout; it is drawn after.
    const TQ5CommandScope command;
    // Optional parameters left out take their defaults.
    for (size_t i = static_cast<size_t>(arguments.size()); i < member.params.size(); ++i) {
        // The callers have checked the number of arguments, so this loop reaches just parameters
        // that have a fallback. SaveAs called with a file name alone gets the text "0" for Flags,
        // and CreateGraphicsFile gets false for UseBounds.
        const QString fallback = QString::fromLatin1(member.params[i].fallback);
        arguments.append(member.params[i].type == 'b' ? QVariant(fallback == QLatin1String("true")) : QVariant(fallback));
    }

    // Cleared at the start of each call, since an error left from the call before would make this
    // one fail.
    errors_.clear();
    // Declared ahead of the lambda, which captures it by reference, because its value is known
    // once SetBoxObserver has returned the observer it replaces. It must live as long as the
    // lambda is installed; the guard below takes the lambda out first.
    TKtBoxObserver previous;
    previous = SetBoxObserver([this, &previous](const TKtBoxRequest& request) {
        // Just message boxes of the error type can fail a call. Warnings, questions and notices go
        // through the sink and come back as messages.
        if (request.kind == TKtBoxRequest::Message && request.type == mtError)
            errors_ << QString::fromStdU16String(request.text);
        if (previous)
            previous(request);
    });
    const auto restore = qScopeGuard([&previous] { SetBoxObserver(std::move(previous)); });
    // Dialogs answer as the boxes do.
    const TKtUnattendedRun unattended;
    // Reads the current sink before its own is installed, so that the earlier one can be passed
    // the same requests.
    TUnattendedSink sink(CurrentBoxSink());
    TKtBoxSink* const before = SetBoxSink(&sink);
    // The texts are copied out here, on the way out, so that boxes shown up to the last moment are
    // included on each path.
    const auto unset = qScopeGuard([&sink, before, messages] {
        SetBoxSink(before);
        if (messages)
            *messages = sink.Texts;
    });
    // An error reply has no other arguments: the texts of the other boxes
    // follow the error, one to a line.
    const auto withBoxes = [&sink](const QString& error) {
        // A handler may show a text in a box and then throw the same text, as LayerNumber does.
        // Skipping lines already there keeps it from being sent twice.
        QStringList lines{error};
        for (const QString& text : sink.Texts)
            if (!lines.contains(text))
                lines << text;
        return lines.join(QLatin1Char('\n'));
    };
    // Both are results of the handler about to run, so they are reset before it and read after it.
    stands_ = false;
    leftOpen_.clear();
    try {
        if (member.kind == TKind::Put)
            Put(QLatin1String(member.name), ToBool(arguments.value(0)));
        else
            Execute(member, arguments);
    } catch (const TFailure& failure) {
        // A thrown failure wins over stands_ and leftOpen_: what the handler set before the throw
        // is not looked at.
        return withBoxes(failure.text);
    }
    // No error box means success, even when the command found nothing to do. With error boxes the
    // call still succeeds if the handler has declared its result good.
    if (errors_.isEmpty() || stands_)
        return QString();
    // The first error box leads the text, the other boxes follow one to a line, and the note about
    // a partly loaded file comes last.
    return leftOpen_.isEmpty() ? withBoxes(errors_.front()) : withBoxes(errors_.front()) + QLatin1Char('\n') + leftOpen_;
}

TQ5Layout* TVorAutomation::TImpl::Layout() const
{
    // The layout counts just while a layout window is active; without a window the form is not
    // asked for one.
    TQ5Layout* layout = form_->ActiveLayoutWindow() ? form_->ActiveLayout() : nullptr;
    if (!layout)
        Fail(kNoLayout);
    return layout;
}

int TVorAutomation::TImpl::LayerIdOf(const TQ5Layout* layout, int number)
{
    // The number a client uses is not the Id that the form's calls take, hence the lookup. A null
    // layout gives -1 as well.
    const TQ5Layer* layer = layout ? layout->LayerExists(number, 0) : nullptr;
    return layer ? layer->Id : -1;
}

int TVorAutomation::TImpl::LayerNumber(const QVariant& arg)
{
    // The argument is rounded before the range test: 255.4 is layer 255, while 255.5 becomes 256
    // and is refused.
    const int number = ToInt(arg);
    if (number < 0 || number > 255) {
        // The box informs whoever watches the boxes, and the throw is what ends the call; showing
        // alone would let the handler go on.
        ShowQ6Error(kInvalidLayer);
        Fail(kInvalidLayer);
    }
    return number;
}

void TVorAutomation::TImpl::RefuseStoredScripts()
{
    // Nobody is there to answer the question before the scripts of a file
    // run: while it is on, they stay unrun.
    TQ5Layout* layout = form_->ActiveLayoutWindow() ? form_->ActiveLayout() : nullptr;
    // Without a layout this passes quietly, because RunAction, which comes next, deals with the
    // missing window.
    if (!layout || !AskBeforeStoredScripts())
        return;
    // A count of zero falls through both branches and the rerun goes ahead.
    const int count = StoredScriptCount(layout);
    if (count == 1)
        Fail(QStringLiteral("No script was run: this layout contains 1 script from its file, which runs only after "
                            "the question \"Run it?\" or with that question turned off in the preferences."));
    else if (count > 1)
        Fail(QStringLiteral("No script was run: this layout contains %1 scripts from its file, which run only "
                            "after the question \"Run them?\" or with that question turned off in the "
                            "preferences.")
                 .arg(count));
}

void TVorAutomation::TImpl::Exit()
{
    // Every question of the closing is asked within the call, so its answer
    // and its text are the client's; the editor ends after the reply.
    std::vector<TLayoutWindow*> windows = form_->LayoutWindows();
    // Moves the active window to the front and keeps the order of the rest: with A, B, C open and
    // C active, they are closed as C, A, B.
    if (TLayoutWindow* active = form_->ActiveLayoutWindow())
        std::stable_partition(windows.begin(), windows.end(), [active](TLayoutWindow* w) { return w == active; });
    // Each window closed hands the engine the flags of the next one; the
    // settings keep those of the window the client left active.
    TViewFlags kept;
    CopyViewFlags(*form_->VorantEngine(), kept);
    // The loop walks a copy of the list, which closing a window cannot disturb, and passes over
    // windows already marked as closing. The first one that refuses ends the call; those closed
    // before it stay closed.
    for (TLayoutWindow* window : windows)
        if (!window->Closing && !window->close())
            Fail(QStringLiteral("Vorant stays open: the layout %1 was not saved.")
                     .arg(QString::fromStdString(window->Caption())));
    CopyViewFlags(kept, *form_->VorantEngine());
    if (!form_->close())
        Fail(QStringLiteral("Vorant stays open."));
}

void TVorAutomation::TImpl::RunAction(const char* name)
{
    // The handler is called directly further down, because TVorAction::Execute would silently drop
    // a disabled action. The command scope that Execute would open is already held by Run.
    // Handlers reached this way get a null sender and must not rely on it.
    TVorAction* action = form_->FindAction(name);
    if (!action || !action->OnExecute)
        Fail(QStringLiteral("The command \"%1\" does not exist.").arg(QLatin1String(name)));
    // The menu greys out a command that needs a layout window when there is
    // none: the client is told so.
    action->Update();
    // Just the pair of disabled action and no window is a failure. A command that stays enabled
    // without a window runs, and a disabled one with a window open is left to its handler.
    if (!action->isEnabled() && !form_->ActiveLayoutWindow())
        Fail(kNoLayout);
    // The command's own handler, as the menu's, whatever the menu offers
    // now: it tests again what it needs (a selection, several objects, one
    // instance, the main symbol, something to undo) and otherwise does
    // nothing, which is the call's success.
    action->OnExecute(nullptr);
}

// The settings are spread over three owners: the grid, the engine and the form. The names must
// match the table's rows. No branch asks for a layout itself, but the background goes through
// RunAction, which can refuse when there is no window.
void TVorAutomation::TImpl::Put(const QString& name, bool value)
{
    TQ5Engine* engine = form_->VorantEngine();
    TQ5Grid* grid = form_->VorantGrid();
    if (name == QLatin1String("Visible")) {
        // Hiding the editor also changes Open, which then reports a file that does not exist
        // before trying to load it.
        form_->setVisible(value);
    } else if (name == QLatin1String("SnapGrid")) {
        grid->SetSnap(value);
    } else if (name == QLatin1String("SnapGuidelines")) {
        engine->SnapGuideLines = value;
    } else if (name == QLatin1String("SnapOrthogonal")) {
        engine->SnapOrtho = value;
    } else if (name == QLatin1String("SingleLayer")) {
        engine->SingleLayer = value;
    } else if (name == QLatin1String("LockSymbols")) {
        engine->LockSymbols = value;
    } else if (name == QLatin1String("ViewShowGrid")) {
        grid->SetShowGrid(value);
    } else if (name == QLatin1String("ViewFill")) {
        engine->SetFill(value);
    } else if (name == QLatin1String("ViewShowCoordinates")) {
        engine->SetCoordinates(value);
    } else if (name == QLatin1String("ViewShowRulers")) {
        form_->SetShowRulers(value);
    } else if (name == QLatin1String("ViewLockAspectRatio")) {
        engine->SetLockAspect(value);
    } else if (name == QLatin1String("ViewShowSymbolOutlines")) {
        engine->SetShowBorders(value);
    } else if (name == QLatin1String("ViewShowNestedOutlines")) {
        engine->SetShowNestedBorders(value);
    } else if (name == QLatin1String("ViewShowInteriors")) {
        engine->SetShowInteriors(value);
    } else if (name == QLatin1String("ViewShowGroupOutlines")) {
        engine->SetShowGroups(value);
    } else if (name == QLatin1String("ViewShowScriptOutlines")) {
        engine->SetShowScripts(value);
    } else if (name == QLatin1String("ViewShowSnapNodes")) {
        engine->SetShowSnapNodes(value);
    } else if (name == QLatin1String("ViewBlackSnapNodes")) {
        engine->SetBlackSnapNodes(value);
    } else if (name == QLatin1String("ViewShowMaskDimensions")) {
        form_->SetShowMaskDimensions(value);
    } else if (name == QLatin1String("ViewShowWaferOutline")) {
        form_->SetShowWaferOutline(value);
    } else if (name == QLatin1String("ViewShowSymbolBounds")) {
        form_->SetShowSymbolBounds(value);
    } else if (name == QLatin1String("ViewShowParentObjects")) {
        form_->SetShowParentObjects(value);
    } else if (name == QLatin1String("ViewBackgroundWhite")) {
        // One property stands for two commands, so false runs the black background and does not
        // merely switch off the white one.
        RunAction(value ? "ViewBkWhite" : "ViewBkBlack");
    }
}

void TVorAutomation::TImpl::Execute(const TMember& member, const QVariantList& a)
{
    // Branches with parameters convert them before they ask for the layout or touch the form, so a
    // bad argument is refused with nothing changed. Lengths and positions are multiplied by 1000
    // on the way in, 2.5 becoming 2500; scale factors and the angle are passed as given.
    const QString name = QLatin1String(member.name);
    if (member.action) {
        // The rows handled here still name an action in the table, which ActionOf reports, but
        // their work is done by the code below so that its outcome can be told to the client.
        if (name == QLatin1String("FileExit")) {
            Exit();
            return;
        }
        if (name == QLatin1String("LayoutRerunScripts"))
            RefuseStoredScripts();
        if (name == QLatin1String("FileSave")) {
            // The menu greys Save out while nothing changed; a client that
            // saves is answered by the save itself, which fails also where
            // no box said why.
            const QString reason = WhyNotSavedInPlace(Layout()->FileName);
            if (!form_->FileSaveExecute())
                Fail(reason.isEmpty() ? QStringLiteral("The layout could not be saved.")
                                      : QStringLiteral("The layout could not be saved.\n") + reason);
            // The file is written, so error boxes shown on the way go back as messages.
            stands_ = true;
            return;
        }
        if (name == QLatin1String("EditUndo") || name == QLatin1String("EditRedo")) {
            // A step carried out stands: where its inverse found no memory
            // and the history behind it had to go, that notice goes back
            // as a message.
            const bool undo = name == QLatin1String("EditUndo");
            TQ5Layout* layout = Layout();
            // With nothing to undo or redo the flag stays false, no box is shown and the call
            // succeeds without an effect. If a step returns false, the error boxes decide.
            if (undo ? layout->GetCanUndo() : layout->GetCanRedo())
                stands_ = undo ? layout->Undo() : layout->Redo();
            return;
        }
        RunAction(member.action);
        return;
    }
    if (name == QLatin1String("ShowLayer")) {
        const bool show = ToBool(a[1]);
        // The kind of value picks the lookup: a text is compared with the long and the short
        // names, a number goes through LayerNumber and LayerIdOf.
        if (IsText(a[0])) {
            const std::string layer = ToStd(a[0]);
            bool found = false;
            for (const TQ5Layer* l = Layout()->Layers; l && !found; l = l->Next)
                found = l->LongName == layer || l->ShortName == layer;
            if (!found)
                Fail(QStringLiteral("Layer \"%1\" does not exist.").arg(QString::fromStdString(layer)));
            form_->SetLayerShown(layer, show);
            return;
        }
        const int number = LayerNumber(a[0]);
        const int id = LayerIdOf(Layout(), number);
        // Refused here, whereas ExportLayer passes the -1 on and leaves the report to the export.
        if (id < 0)
            Fail(kInvalidLayer);
        form_->SetLayerShown(id, show);
    } else if (name == QLatin1String("CreateGraphicsFile")) {
        const std::string file = ToStd(a[0]);
        const bool useBounds = ToBool(a[1]);
        // Called for its refusal alone: it throws when no layout window is active.
        Layout();
        if (!form_->CreateGraphicsFileAs(file, useBounds))
            Fail(QStringLiteral("The graphics file could not be written."));
    } else if (name == QLatin1String("ExportLayer")) {
        const std::string file = ToStd(a[1]);
        // Just the low four bits are used and higher ones are dropped without an error: 18 (binary
        // 10010) becomes 2.
        const int bits = static_cast<int>(ToUInt(a[2]) & 0xF);
        if (IsText(a[0])) {
            const std::string layer = ToStd(a[0]);
            Layout();
            // A false result is not thrown here. Run then goes by the error boxes that the export
            // has shown.
            stands_ = form_->ExportLayerByName(layer, file, bits);
            return;
        }
        const int number = LayerNumber(a[0]);
        stands_ = form_->ExportLayerByIndex(LayerIdOf(Layout(), number), file, bits);
    } else if (name == QLatin1String("SelectAllVisibleObjects")) {
        const bool includeSymbols = ToBool(a[0]);
        Layout();
        form_->SelectAllObjects(includeSymbols);
    } else if (name == QLatin1String("OpenSymbol")) {
        const std::string symbol = ToStd(a[0]);
        // Looked up first so that the error can name the symbol.
        if (!Layout()->FindSymbol(symbol))
            Fail(QStringLiteral("Symbol \"%1\" does not exist.").arg(QString::fromStdString(symbol)));
        form_->OpenSymbolByName(symbol);
    } else if (name == QLatin1String("ViewZoomIn")) {
        const double x1 = ToDouble(a[0]) * 1000, y1 = ToDouble(a[1]) * 1000;
        const double x2 = ToDouble(a[2]) * 1000, y2 = ToDouble(a[3]) * 1000;
        Layout();
        form_->ZoomToArea(x1, y1, x2, y2);
    } else if (name == QLatin1String("ViewNumLevels")) {
        const uint32_t levels = ToUInt(a[0]);
        // Clamped while still unsigned, so the cast cannot overflow: 0 becomes 1 and 4000000000
        // becomes 30.
        form_->VorantEngine()->SetNumLevels(static_cast<int>(std::clamp<uint32_t>(levels, 1, 30)));
    } else if (name == QLatin1String("Open")) {
        const std::string file = ToStd(a[0]);
        // The path that the form makes of the given text. It is compared with the opened layout's
        // file name below, so the raw argument would not do.
        const std::string path = TVorantForm::FileOfName(file);
        // An editor nobody sees cannot wait for a click on the box that
        // says so; the client gets the text.
        if (!form_->isVisible() && !path.empty() && !QFileInfo::exists(QString::fromStdString(path)))
            Fail(QStringLiteral("The file:\n%1\ndoes not exist!").arg(QString::fromStdString(file)));
        // Taken before the load, so that a window which this call opened can be told from one that
        // was there already.
        const std::vector<TLayoutWindow*> before = form_->LayoutWindows();
        // A window made for a load that failed is still listed until its
        // queued close: only the answer says whether one stays.
        const bool kept = form_->OpenFile(file, 0);
        // A load that stopped early shows what it read; a client that sees
        // the failure learns of the window. One that read the whole file
        // opened it, whatever it mended on the way.
        const TLayoutWindow* active = form_->ActiveLayoutWindow();
        const TQ5Layout* opened = active ? active->TheLayout() : nullptr;
        // Three things must hold before the active window counts as this call's result: the load
        // left a window, its layout carries this path, and the window is new. Otherwise neither
        // flag is set and the error boxes alone decide.
        if (kept && opened && opened->FileName == path &&
            std::find(before.begin(), before.end(), active) == before.end()) {
            if (opened->Incomplete)
                leftOpen_ = QStringLiteral("What was read is open in a window marked (not loaded completely).");
            else
                stands_ = true;
        }
        // A load that ended without a word (a person cancelled its box) has
        // not opened the file either.
        if (errors_.isEmpty() && !kept)
            Fail(QStringLiteral("The file:\n%1\nwas not opened.").arg(QString::fromStdString(file)));
    } else if (name == QLatin1String("SaveAs")) {
        const std::string file = ToStd(a[0]);
        const int bits = static_cast<int>(ToUInt(a[1]) & 0xF);
        Layout();
        // Unlike in ExportLayer, a false result is thrown, so the call fails even when no box gave
        // a reason; texts of boxes are added by Run.
        stands_ = form_->SaveLayoutAs(file, bits);
        if (!stands_)
            Fail(QStringLiteral("The layout could not be saved."));
    } else if (name == QLatin1String("ExportLayerAsBitmap")) {
        const bool byName = IsText(a[0]);
        const std::string layer = byName ? ToStd(a[0]) : std::string();
        const std::string file = ToStd(a[1]);
        const double x1 = ToDouble(a[2]) * 1000, y1 = ToDouble(a[3]) * 1000;
        const double x2 = ToDouble(a[4]) * 1000, y2 = ToDouble(a[5]) * 1000;
        const double pixel = ToDouble(a[6]) * 1000;
        const bool invert = ToBool(a[7]);
        // A numeric layer is checked before the layout is asked for, so a number outside the range
        // is reported even with no window open.
        const int number = byName ? 0 : LayerNumber(a[0]);
        TQ5Layout* layout = Layout();
        // The layer goes as a name with the id -1, or as an id with an empty name. The call gives
        // back no result, so a failed export reaches the client through its error box.
        owner_->ExportBitmap(layer, byName ? -1 : LayerIdOf(layout, number), file, x1, y1, x2, y2, pixel, invert);
    } else if (name == QLatin1String("ExportLayerRangeAsBitmaps")) {
        ExportLayerRange(a);
    } else if (name == QLatin1String("Scale")) {
        const double x = ToDouble(a[0]) * 1000, y = ToDouble(a[1]) * 1000;
        const double sx = ToDouble(a[2]), sy = ToDouble(a[3]);
        Layout();
        form_->ScaleSelectionAbout(x, y, sx, sy);
    } else if (name == QLatin1String("Rotate")) {
        const double x = ToDouble(a[0]) * 1000, y = ToDouble(a[1]) * 1000;
        const double angle = ToDouble(a[2]);
        Layout();
        form_->RotateSelectionAbout(x, y, angle);
    } else if (name == QLatin1String("Move")) {
        const double dx = ToDouble(a[0]) * 1000, dy = ToDouble(a[1]) * 1000;
        Layout();
        form_->MoveSelectionBy(dx, dy);
    } else if (name == QLatin1String("GrowShrink")) {
        const double amount = ToDouble(a[0]) * 1000;
        const bool round = ToBool(a[1]);
        Layout();
        form_->GrowShrinkSelection(amount, round);
    } else if (name == QLatin1String("RoundCorners")) {
        const double radius = ToDouble(a[0]) * 1000;
        Layout();
        form_->RoundCornersWithRadius(radius);
    } else if (name == QLatin1String("LoadBackgroundImage")) {
        const std::string file = ToStd(a[0]);
        const double x = ToDouble(a[1]) * 1000, y = ToDouble(a[2]) * 1000;
        const double pixel = ToDouble(a[3]) * 1000;
        Layout();
        // Tested here so that the error can name the file; the loader's own result gives just a
        // general text.
        if (!QFileInfo::exists(QString::fromStdString(file)))
            Fail(QStringLiteral("The file:\n%1\ndoes not exist!").arg(QString::fromStdString(file)));
        if (!form_->LoadBackgroundImageAt(file, x, y, pixel))
            Fail(QStringLiteral("The picture could not be loaded."));
    } else if (name == QLatin1String("ReplaceInstances")) {
        const std::string replaced = ToStd(a[0]), replacement = ToStd(a[1]);
        TQ5Layout* layout = Layout();
        // Both names are checked before the replacement starts, so a wrong second name leaves the
        // layout as it was.
        for (const std::string& symbol : {replaced, replacement})
            if (!layout->FindSymbol(symbol))
                Fail(QStringLiteral("Symbol \"%1\" does not exist.").arg(QString::fromStdString(symbol)));
        layout->ReplaceInstances(replaced, replacement);
    } else if (name == QLatin1String("ApplyWireSettings")) {
        ApplyWireSettings(a);
    } else if (name == QLatin1String("WindowPos")) {
        const int x = ToInt(a[0]), y = ToInt(a[1]), w = ToInt(a[2]), h = ToInt(a[3]);
        // A width or height of zero or less asks for a maximized window, and the position is then
        // ignored. With a real size the maximized and minimized states are cleared first, so that
        // move and resize act on a normal window.
        if (w > 0 && h > 0) {
            form_->setWindowState(form_->windowState() & ~(Qt::WindowMaximized | Qt::WindowMinimized));
            form_->move(x, y);
            form_->resize(w, h);
        } else {
            // A hidden window keeps the state for when it is shown.
            form_->setWindowState((form_->windowState() & ~Qt::WindowMinimized) | Qt::WindowMaximized);
        }
    }
}

void TVorAutomation::TImpl::ApplyWireSettings(const QVariantList& a)
{
    const double width = ToDouble(a[0]) * 1000;
    const int32_t style = ToInt(a[1]);
    const int32_t segments = ToInt(a[2]);
    const uint32_t apply = ToUInt(a[3]);
    const bool selectionOnly = ToBool(a[4]);
    // A width that is not a number, or below zero, is no width: it is
    // refused rather than turned into one.
    if (!std::isfinite(width) || width < 0)
        Fail(QStringLiteral("The width must be a number of 0 or more."));
    if (style < 0 || style > 2)
        Fail(QStringLiteral("The end style must be 0 (round), 1 (flat) or 2 (extended)."));
    if (segments < 8 || segments > 360000)
        Fail(QStringLiteral("The number of segments must lie between 8 and 360000."));
    // The other defaults stay as the dialog would show them.
    TQ5Engine* engine = form_->VorantEngine();
    // The values not taken from the client are copied from the engine, so handing over the whole
    // structure leaves them as they are.
    WireAndRingSettings s{.WireWidth = width,
                          .WireSpacing = engine->WireSpacing,
                          .WireSpacingPercentage = engine->WireSpacingPercentage,
                          .AbsWireSpacing = engine->AbsWireSpacing,
                          .EndStyle = style,
                          .NumSegments = segments};
    // The check boxes of the dialog's apply group, in their order.
    bool* const flags[] = {&s.ApplyWireWidth,       &s.ApplyWireEnd,   &s.ApplyArcWireWidth, &s.ApplyArcWireEnd,
                           &s.ApplyArcWireSegments, &s.ApplyRingWidth, &s.ApplyRingSegments};
    // Bit n of the argument sets the n-th flag of the list above. The value 5 (binary 101) applies
    // the wire width and the arc wire width. Bits beyond the list are ignored, and reordering the
    // list would change what a client's number means.
    for (unsigned bit = 0; bit < std::size(flags); ++bit)
        *flags[bit] = (apply >> bit & 1) != 0;
    s.SelectionOnly = selectionOnly;
    s.ApplyShown = true;
    // The settings go to the engine, and no layout is asked for on the way.
    engine->TakeWireSettings(s);
}

void TVorAutomation::TImpl::ExportLayerRange(const QVariantList& a)
{
    // A range runs over layer numbers, so a text is refused outright, even one such as "5" that
    // could be read as a number. Each end has its own message so the client knows which one to
    // change.
    if (IsText(a[0])) {
        ShowQ6Error("First layer: Invalid layer index!");
        Fail("First layer: Invalid layer index!");
    }
    if (IsText(a[1])) {
        ShowQ6Error("Last layer: Invalid layer index!");
        Fail("Last layer: Invalid layer index!");
    }
    const int first = ToInt(a[0]);
    const int last = ToInt(a[1]);
    const std::string format = ToStd(a[2]);
    const double x1 = ToDouble(a[3]) * 1000, y1 = ToDouble(a[4]) * 1000;
    const double x2 = ToDouble(a[5]) * 1000, y2 = ToDouble(a[6]) * 1000;
    const double pixel = ToDouble(a[7]) * 1000;
    const bool invert = ToBool(a[8]);
    // Both ends are tested before a file is written, and together with ToInt's rounding this keeps
    // the loop to at most 256 layers.
    if (first < 0 || first > 255 || last < 0 || last > 255) {
        ShowQ6Error("Invalid layer index! Index must be between 0 and 255.");
        Fail("Invalid layer index! Index must be between 0 and 255.");
    }
    // A trial run with 0 settles the format for the whole range, because whether it is accepted
    // does not depend on the number. That is why the loop can dereference the result without a
    // test.
    if (!FormatFileName(format, 0))
        Fail(kInvalidFormat);
    // The ends may come in either order: 5 and 3 export the layers 3, 4 and 5, and the format
    // "m%02d.png" names them m03.png, m04.png and m05.png.
    TQ5Layout* layout = Layout();
    // A missing layer shows its box and the others are still written; the
    // client gets the first error once all are done.
    for (int n = std::min(first, last); n <= std::max(first, last); ++n)
        owner_->ExportBitmap({}, LayerIdOf(layout, n), *FormatFileName(format, n), x1, y1, x2, y2, pixel, invert);
}

// ---------------------------------------------------------------- layouts

QString TVorAutomation::TImpl::LayoutsIntrospect(const QString& path) const
{
    const QString application = QStringLiteral("<property name=\"Application\" type=\"o\" access=\"read\"/>\n");
    // The collection lists its own properties and then a child node for each open window, named by
    // its number. Any other path is described as a single layout.
    if (path == QLatin1String(LayoutsPath)) {
        QString xml = QStringLiteral("<interface name=\"%1\">\n").arg(QLatin1String(LayoutsInterface)) +
                      QStringLiteral("<property name=\"Active\" type=\"o\" access=\"read\"/>\n") + application +
                      QStringLiteral("<property name=\"Count\" type=\"i\" access=\"read\"/>\n</interface>\n");
        for (TLayoutWindow* w : form_->LayoutWindows())
            xml += QStringLiteral("<node name=\"%1\"/>\n").arg(w->WindowNumber);
        return xml;
    }
    return QStringLiteral("<interface name=\"%1\">\n").arg(QLatin1String(LayoutInterface)) + application +
           QStringLiteral("</interface>\n");
}

bool TVorAutomation::TImpl::LayoutsMessage(const QDBusMessage& message, const QDBusConnection& connection)
{
    const TMessageHead head = ReadHead(message);
    if (head.interface == QLatin1String(kIntrospectable))
        return false;
    const QString& path = head.path;
    const bool collection = path == QLatin1String(LayoutsPath);
    if (!collection) {
        // "/Layouts/N" answers while a layout window has that number.
        bool ok = false;
        // Skips the collection's path and the slash after it, so "/Layouts/3" leaves "3". A rest
        // that is not a whole number, such as "3/x", clears `ok` and matches no window.
        const int number = path.mid(static_cast<qsizetype>(strlen(LayoutsPath)) + 1).toInt(&ok);
        bool found = false;
        for (TLayoutWindow* w : form_->LayoutWindows())
            found = found || (ok && w->WindowNumber == number);
        // Windows come and go between calls, so the number is checked for each message and a
        // closed window's path is an unknown object.
        if (!found) {
            connection.send(message.createErrorReply(QDBusError::UnknownObject,
                                                     QStringLiteral("No such object path \"%1\"").arg(path)));
            return true;
        }
    }
    // The interface that the first argument of Get and GetAll must name; the collection and a
    // single layout have different ones.
    const QString iface = QLatin1String(collection ? LayoutsInterface : LayoutInterface);
    const QVariantList args = message.arguments();
    // Empty when no layout window is active, which Get and GetAll treat differently below.
    const auto active = [this]() -> std::optional<QDBusObjectPath> {
        if (TLayoutWindow* w = form_->ActiveLayoutWindow())
            return QDBusObjectPath(QStringLiteral("%1/%2").arg(QLatin1String(LayoutsPath)).arg(w->WindowNumber));
        return std::nullopt;
    };
    const auto count = [this] { return static_cast<int>(form_->LayoutWindows().size()); };
    const QDBusObjectPath application{QLatin1String(AppPath)};

    QDBusMessage reply;
    // Neither interface has methods of its own, so apart from introspection just property calls
    // are answered. In the branches that follow, the signature is tested before args is indexed,
    // and that order must be kept.
    if (head.interface != QLatin1String(kProperties)) {
        reply = message.createErrorReply(QDBusError::UnknownMethod, QStringLiteral("No such method"));
    } else if (head.member == QLatin1String("Get") && head.signature == QLatin1String("ss") &&
               args[0].toString() == iface) {
        const QString name = args[1].toString();
        if (name == QLatin1String("Application")) {
            // The standard Get returns a variant, hence the QDBusVariant round the value. In the
            // map that GetAll returns the values are plain, since QtDBus wraps the entries of a
            // QVariantMap itself.
            reply = message.createReply(QVariant::fromValue(QDBusVariant(QVariant::fromValue(application))));
        } else if (collection && name == QLatin1String("Count")) {
            reply = message.createReply(QVariant::fromValue(QDBusVariant(count())));
        } else if (collection && name == QLatin1String("Active")) {
            if (const auto p = active())
                reply = message.createReply(QVariant::fromValue(QDBusVariant(QVariant::fromValue(*p))));
            else
                reply = message.createErrorReply(QLatin1String(ErrorName), QLatin1String(kNoLayout));
        } else {
            reply = message.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.UnknownProperty"),
                                             QStringLiteral("No such property \"%1\"").arg(name));
        }
    } else if (head.member == QLatin1String("GetAll") && head.signature == QLatin1String("s") &&
               args[0].toString() == iface) {
        QVariantMap all;
        all.insert(QStringLiteral("Application"), QVariant::fromValue(application));
        if (collection) {
            all.insert(QStringLiteral("Count"), count());
            // Without an active window the entry is left out and the rest is still returned,
            // whereas a Get of Active alone is answered with an error.
            if (const auto p = active())
                all.insert(QStringLiteral("Active"), QVariant::fromValue(*p));
        }
        reply = message.createReply(QVariant::fromValue(all));
    } else if (head.member == QLatin1String("Set")) {
        reply = message.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.PropertyReadOnly"),
                                         QStringLiteral("The properties are read-only"));
    } else {
        reply = message.createErrorReply(QDBusError::InvalidArgs, QStringLiteral("No such interface or property"));
    }
    connection.send(reply);
    return true;
}

// ---------------------------------------------------------------- the service

TVorAutomation::TVorAutomation(TVorantForm* form, const QDBusConnection& connection)
    : impl_(std::make_unique<TImpl>(this, form)), connection_(connection)
{
    // These need the finished TImpl, so they are made here and not in its own constructor.
    impl_->app = std::make_unique<TImpl::TAppObject>(impl_.get());
    impl_->layouts = std::make_unique<TImpl::TLayoutsObject>(impl_.get());
    // The bitmap exports go through this function member, which is filled with the form's own
    // export. An empty name selects the layer by its id, otherwise the name decides.
    ExportBitmap = [form](const std::string& name, int layerId, const std::string& fileName, double xmin, double ymin,
                          double xmax, double ymax, double pixelSize, bool invert) {
        if (name.empty())
            form->ExportLayerBitmap(layerId, fileName, xmin, ymin, xmax, ymax, pixelSize, invert);
        else
            form->ExportLayerBitmap(name, fileName, xmin, ymin, xmax, ymax, pixelSize, invert);
    };
}

// The connection keeps plain pointers to the two objects, so they are unregistered here, before
// impl_ destroys them. The name goes first, so that clients lose the service before its objects.
TVorAutomation::~TVorAutomation()
{
    if (!connection_.isConnected())
        return;
    // A name that was not obtained is not this service's to give back.
    if (ownsName_)
        connection_.unregisterService(QLatin1String(ServiceName));
    connection_.unregisterObject(QLatin1String(LayoutsPath), QDBusConnection::UnregisterTree);
    connection_.unregisterObject(QLatin1String(AppPath));
}

// False when the connection is down or an object cannot be registered. The objects come before the
// name, so that a client which sees the name appear finds them in place.
bool TVorAutomation::Start()
{
    if (!connection_.isConnected())
        return false;
    if (!connection_.registerVirtualObject(QLatin1String(AppPath), impl_->app.get()) ||
        !connection_.registerVirtualObject(QLatin1String(LayoutsPath), impl_->layouts.get(),
                                           QDBusConnection::SubPath))
        return false;
    // Failing to get the name, because another process holds it for instance, does not fail the
    // start: the objects can still be reached through the connection's unique name. The flag tells
    // the destructor whether there is a name to release.
    ownsName_ = connection_.registerService(QLatin1String(ServiceName));
    return true;
}

// The way in without a bus. It returns the error text, empty on success, just as Run does, and
// takes properties and methods alike.
QString TVorAutomation::Call(const QString& member, const QVariantList& arguments, QStringList* messages)
{
    const TMember* m = FindMember(member);
    if (!m)
        return QStringLiteral("No such member \"%1\"").arg(member);
    // Just the number of arguments is checked here, not their types, so a plain text or number is
    // accepted where the bus demands a variant. Run relies on this count when it fills in the
    // defaults.
    if (static_cast<size_t>(arguments.size()) < (m->kind == TKind::Put ? 1 : RequiredCount(*m)) ||
        static_cast<size_t>(arguments.size()) > m->params.size())
        return QStringLiteral("\"%1\" takes the arguments \"%2\"").arg(member, Signature(*m, m->params.size()));
    return impl_->Run(*m, arguments, messages);
}

// Properties and methods together, in the order of the table.
QStringList TVorAutomation::AppMembers()
{
    QStringList names;
    for (const TMember& m : Members())
        names << QLatin1String(m.name);
    return names;
}

// Empty for an unknown name and for a member that has no action. ViewBackgroundWhite is one of the
// latter, although it runs actions.
std::string TVorAutomation::ActionOf(const QString& member)
{
    const TMember* m = FindMember(member);
    return m && m->action ? m->action : std::string();
}
