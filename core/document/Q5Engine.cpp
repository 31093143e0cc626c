/*
 * Runs the state that belongs to the editor as a whole: settings, edit mode, shared pens and the
 * script interpreter processes. The constructor publishes the object through the global pointers
 * and sets starting values; LoadDefaults then finds the settings file and fills the members from
 * it. One table of keys drives both reading and writing, so the two directions stay in step.
 * Dialog methods copy members into a plain struct, show the dialog, and copy back only when it is
 * accepted. Mode and layer changes reach the main window as posted messages. The destructor writes
 * the settings and then ends the interpreters, which can take seconds.
 */
#include "core/document/Q5Engine.h"

#include "components/DlgPreferences.h"
#include "components/DlgScriptEditor.h"
#include "components/KtDialogEntries.h"
#include "components/KtDialogs.h"
#include "components/KtUnattendedBoxes.h"
#include "core/document/Q5Layout.h"
#include "core/document/Q5LayoutViewer.h"
#include "core/document/SelectionRange.h"
#include "core/objects/DpRing.h"
#include "core/objects/DpWire.h"
#include "foundation/KtIniFile.h"
#include "foundation/MainThreadSignal.h"
#include "foundation/KtMisc.h"
#include "foundation/KtNumberText.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QString>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <filesystem>
#include <iterator>
#include <sys/wait.h>
#include <thread>

TQ5Engine* Engine = nullptr;

namespace {

// Reading and writing both run over this many MRU slots.
constexpr int kMaxRecentFiles = 20;
// Counts units without the terminator, so a buffer for such a path needs 261.
constexpr int kPathLength = 260;
// Spent up to twice for one process: waiting for it to end after SIGTERM, then waiting to reap it.
constexpr int kCloseWaitMs = 3000;
const char16_t* const kSettings = u"Settings";

std::string Utf8(const std::u16string& s) { return QString::fromStdU16String(s).toStdString(); }
std::u16string Utf16(const std::string& s) { return QString::fromStdString(s).toStdU16String(); }

// Copies at most `limit` units of a terminated text and terminates it.
void CopyText(char16_t* to, const char16_t* from, int limit)
{
    // A null source counts as empty text, since the loop condition tests the pointer before
    // reading through it.
    int i = 0;
    for (; from && i < limit && from[i]; ++i)
        to[i] = from[i];
    // Clears the whole rest, so `to` must have room for limit + 1 units. With limit 31 and a text
    // of 5 units, units 5 to 31 become zero.
    std::fill(to + i, to + limit + 1, u'\0');
}

// The keys of section "Settings" in file order, with the default and range
// they are read with (lengths in nanometres).
struct SettingsKey {
    // The first four kinds are handled generically through a member pointer; the last three need
    // code of their own in both ReadSettings and SaveDefaults.
    enum Kind { Bool, Integer, Length, Number, ShowGrid, LockAspect, AutoSavePath } kind;
    const char16_t* name;
    // At most one of the three member pointers is set, and `kind` tells which; following another
    // would dereference null.
    bool TQ5Engine::* flag = nullptr;
    int TQ5Engine::* integer = nullptr;
    double TQ5Engine::* value = nullptr;
    // All defaults and limits are held as double whatever the kind. A bool is 0 or 1, and an int
    // fits exactly.
    double def = 0, minimum = 0, maximum = 0;
};

// The default becomes 1.0 or 0.0, which ReadSettings turns back with a test against 0; the range
// stays unused.
SettingsKey B(const char16_t* name, bool TQ5Engine::* flag, bool def)
{
    return {SettingsKey::Bool, name, flag, nullptr, nullptr, def ? 1.0 : 0.0};
}
SettingsKey I(const char16_t* name, int TQ5Engine::* integer, int def, int minimum, int maximum)
{
    return {SettingsKey::Integer, name, nullptr, integer, nullptr, double(def), double(minimum), double(maximum)};
}
// Takes default and limits in nanometres, although the file holds micrometres.
SettingsKey L(const char16_t* name, double TQ5Engine::* value, double def, double minimum, double maximum)
{
    return {SettingsKey::Length, name, nullptr, nullptr, value, def, minimum, maximum};
}
// Unlike a Length, the value goes to the file without unit scaling.
SettingsKey N(const char16_t* name, double TQ5Engine::* value, double def, double minimum, double maximum)
{
    return {SettingsKey::Number, name, nullptr, nullptr, value, def, minimum, maximum};
}

// Built on the first call and shared afterwards. Adding a row is enough to have a plain setting
// both loaded and saved, while a special kind also needs a case in each switch.
const std::vector<SettingsKey>& SettingsKeys()
{
    using E = TQ5Engine;
    // Rows that give only a kind and a name have no member pointer, so they must not use one of
    // the four generic kinds.
    static const std::vector<SettingsKey> keys = {
        B(u"ShowLayerIndices", &E::ShowLayerIndices, false),
        {SettingsKey::ShowGrid, u"ShowGrid"},
        B(u"Fill", &E::Fill, true),
        B(u"ShowMeasurements", &E::ShowMeasurements, true),
        B(u"ShowRulers", &E::ShowRulers, true),
        B(u"ShowCoordinates", &E::ShowCoordinates, true),
        B(u"ShowInteriors", &E::ShowInteriors, true),
        B(u"ShowBorders", &E::ShowBorders, true),
        B(u"ShowNestedBorders", &E::ShowNestedBorders, true),
        B(u"ShowGroups", &E::ShowGroups, false),
        B(u"ShowScripts", &E::ShowScripts, false),
        B(u"ShowBitmaps", &E::ShowBitmaps, true),
        B(u"BitmapsCurrentSymbolOnly", &E::BitmapsCurrentSymbolOnly, true),
        B(u"InvertBitmaps", &E::InvertBitmaps, false),
        B(u"InterpolateBitmaps", &E::InterpolateBitmaps, false),
        I(u"BitmapsContrast", &E::BitmapsContrast, 0, 0, 2),
        I(u"BitmapsFading", &E::BitmapsFading, 1, 0, 2),
        B(u"ShowSnapNodes", &E::ShowSnapNodes, true),
        B(u"BlackSnapNodes", &E::BlackSnapNodes, false),
        B(u"BackgroundBlack", &E::Black, false),
        {SettingsKey::LockAspect, u"LockAspect"},
        B(u"AutoCheckForUpdates", &E::AutoCheckForUpdates, false),
        I(u"Levels", &E::NumLevels, 30, 1, 30),
        B(u"SnapGuidelines", &E::SnapGuideLines, false),
        B(u"SnapObjects", &E::SnapObjects, false),
        B(u"SnapOrtho", &E::SnapOrtho, false),
        B(u"SingleLayer", &E::SingleLayer, false),
        B(u"AllNodes", &E::AllNodes, true),
        B(u"AllNodesAuto", &E::AllNodesAuto, true),
        I(u"RingNumSegments", &E::RingNumSegments, 72, 16, 512),
        I(u"CircleNumSegments", &E::CircleNumSegments, 72, 16, 512),
        I(u"ArcNumSegments", &E::ArcNumSegments, 72, 16, 512),
        I(u"WireEndNumSegments", &E::WireEndNumSegments, 12, 2, 512),
        L(u"RoundingRadius", &E::RoundingRadius, 500000, 100, 0),
        B(u"Chamfer", &E::Chamfer, false),
        I(u"SelectMode", &E::SelectMode, 1, 0, 2),
        B(u"SplitLargePolygons", &E::SplitLargePolygons, true),
        I(u"MaxPolyNodes", &E::MaxPolyNodes, 200, 16, 32000),
        L(u"PolygonGrid", &E::PolygonGrid, 1, 0, 10000),
        I(u"ConnectWiresTol", &E::ConnectWiresTol, 50, 0, 0),
        I(u"AutoSaveInterval", &E::AutoSaveInterval, 10, 0, 0),
        {SettingsKey::AutoSavePath, u"AutoSavePath"},
        B(u"LockSymbols", &E::LockSymbols, false),
        L(u"WireThickness", &E::WireThickness, 100000, 100, 0),
        L(u"WireSpacing", &E::WireSpacing, 100000, 100, 0),
        N(u"WireSpacingPercentage", &E::WireSpacingPercentage, 100, 0, 10000),
        B(u"AbsWireSpacing", &E::AbsWireSpacing, true),
        L(u"TextHeight", &E::TextHeight, 2000000, 1000, 0),
        N(u"TextAngle", &E::TextAngle, 0, -360000, 360000),
        I(u"WireStyle", &E::WireStyle, 0, 0, 2),
        N(u"WireInsideRadius", &E::WireInsideRadius, 50, 0, 500),
        I(u"WireCorners", &E::WireCorners, 1, 0, 3),
        I(u"BooleanLib", &E::BooleanLib, 0, 0, 1),
    };
    return keys;
}

// The text font as the 23 little-endian 32-bit words it is stored as.
constexpr int kFontWords = 23;

// Packs the fields byte by byte, so the stored words don't depend on the machine's byte order. 5
// integers, 8 single bytes and 32 face name units make 20 + 8 + 64 = 92 bytes, or 23 words.
// WordToFont is the inverse and must change together with this.
void FontToWords(const LOGFONTW& font, int32_t words[kFontWords])
{
    unsigned char bytes[sizeof(LOGFONTW)];
    const int32_t head[5] = {font.lfHeight, font.lfWidth, font.lfEscapement, font.lfOrientation, font.lfWeight};
    // The cast to unsigned keeps the shift well defined for negative values: a height of -2048 is
    // 0xFFFFF800 and gives the bytes 00 F8 FF FF.
    for (int i = 0; i < 5; ++i)
        for (int b = 0; b < 4; ++b)
            bytes[4 * i + b] = static_cast<unsigned char>(static_cast<uint32_t>(head[i]) >> (8 * b));
    // These eight bytes form words 5 and 6, in the order in which WordToFont takes them apart.
    bytes[20] = font.lfItalic;
    bytes[21] = font.lfUnderline;
    bytes[22] = font.lfStrikeOut;
    bytes[23] = font.lfCharSet;
    bytes[24] = font.lfOutPrecision;
    bytes[25] = font.lfClipPrecision;
    bytes[26] = font.lfQuality;
    bytes[27] = font.lfPitchAndFamily;
    // Low byte first, so 'A' (0x0041) is stored as 41 00.
    for (int i = 0; i < 32; ++i) {
        bytes[28 + 2 * i] = static_cast<unsigned char>(font.lfFaceName[i] & 0xFF);
        bytes[29 + 2 * i] = static_cast<unsigned char>(font.lfFaceName[i] >> 8);
    }
    for (int i = 0; i < kFontWords; ++i)
        words[i] = static_cast<int32_t>(uint32_t(bytes[4 * i]) | uint32_t(bytes[4 * i + 1]) << 8 |
                                        uint32_t(bytes[4 * i + 2]) << 16 | uint32_t(bytes[4 * i + 3]) << 24);
}

// Sets only the fields held in one word, so a word absent from the file leaves its fields as they
// were. The index must be 0 to 22, because the default branch does not check it.
void WordToFont(LOGFONTW& font, int index, uint32_t word)
{
    const auto byte = [word](int b) { return static_cast<uint8_t>(word >> (8 * b)); };
    switch (index) {
    case 0: font.lfHeight = static_cast<int32_t>(word); break;
    case 1: font.lfWidth = static_cast<int32_t>(word); break;
    case 2: font.lfEscapement = static_cast<int32_t>(word); break;
    case 3: font.lfOrientation = static_cast<int32_t>(word); break;
    case 4: font.lfWeight = static_cast<int32_t>(word); break;
    case 5:
        font.lfItalic = byte(0);
        font.lfUnderline = byte(1);
        font.lfStrikeOut = byte(2);
        font.lfCharSet = byte(3);
        break;
    case 6:
        font.lfOutPrecision = byte(0);
        font.lfClipPrecision = byte(1);
        font.lfQuality = byte(2);
        font.lfPitchAndFamily = byte(3);
        break;
    default:
        // Words 7 to 22 hold two name units each: index 7 fills units 0 and 1, index 22 fills
        // units 30 and 31.
        font.lfFaceName[2 * (index - 7)] = static_cast<char16_t>(word & 0xFFFF);
        font.lfFaceName[2 * (index - 7) + 1] = static_cast<char16_t>(word >> 16);
        break;
    }
}

// Builds a key such as Font7 from the prefix Font and 7.
std::u16string Numbered(const char16_t* prefix, int i)
{
    return std::u16string(prefix) + Utf16(ktnum::FormatInteger(i));
}

// The folder of the running program.
std::string ProgramFolder()
{
    std::error_code ec;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    // An empty result means the folder is unknown; ProbeInterpreters then reports the programs it
    // looks for there as absent.
    return ec ? std::string() : exe.parent_path().string();
}

// Waits up to `ms` for a process to end and reaps it when it is our child.
bool WaitForExit(pid_t pid, int ms)
{
    // The steady clock keeps the wait correct when the system time is changed meanwhile.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        // WNOHANG returns 0 while the child still runs, which falls through to the deadline test.
        const pid_t r = ::waitpid(pid, nullptr, WNOHANG);
        if (r == pid)
            return true;
        // Not our child: it has ended when it can no longer be signalled.
        if (r < 0 && errno == ECHILD && ::kill(pid, 0) != 0 && errno == ESRCH)
            return true;
        // Tested after the probe, so even a wait of 0 ms looks at the process once.
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

} // namespace

TQ5Engine::TQ5Engine()
{
    // A later engine takes over the pointer from an earlier one.
    Engine = this;
    // The engine is itself a TObjectSettings, so geometry and object code read their settings from
    // it through these pointers.
    GeometrySettings = ObjectSettings = this;
    TextFont = DefaultLogFont();
    // Gives the path a usable value even when LoadDefaults is never called or finds no settings
    // file.
    SetAutoSavePath(KtUserTempFolder().c_str());

    BorderPen = QPen(QColor(255, 0, 0), 1, Qt::DashDotDotLine);
    FramePen = QPen(QColor(255, 0, 0), 1, Qt::SolidLine);
    GroupPen = QPen(QColor(0, 0, 255), 1, Qt::DashDotDotLine);
    ScriptPen = QPen(QColor(0, 255, 0), 1, Qt::DashDotDotLine);
    LabelFont = QFont(QStringLiteral("Arial"));
    LabelFont.setPixelSize(16);
    LabelFont.setWeight(QFont::Normal);
    LabelFont.setStyleHint(QFont::SansSerif);

    ProbeInterpreters(ProgramFolder());
}

TQ5Engine::~TQ5Engine()
{
    // Only clears the pointer when it still names this object, so destroying an older engine
    // doesn't cut off a newer one.
    if (Engine == this)
        Engine = nullptr;
    // The records read their settings from the engine in `Engine`, which a
    // caller may have set by hand.
    GeometrySettings = ObjectSettings = Engine;
    // Grid must be null or still alive at this point, because saving asks it for its show flag.
    SaveDefaults();
    CloseInterpreters();
}

// ---------------------------------------------------------------- settings file

bool TQ5Engine::LocateIniFile()
{
    // Cleared first so that a failed search leaves no path from an earlier call; with an empty
    // path SaveDefaults writes nothing.
    iniFile_.clear();
    layerMap_.clear();
    QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
    // The XDG base directory rules ignore a relative path, so it is treated like an unset one and
    // HOME/.config takes its place.
    if (base.isEmpty() || QDir::isRelativePath(base)) {
        const QString home = qEnvironmentVariable("HOME");
        if (home.isEmpty() || QDir::isRelativePath(home)) {
            ShowQ6Error(u"Unable to open or create configuration file.");
            return false;
        }
        base = home + QStringLiteral("/.config");
    }
    const QString folder = base + QStringLiteral("/Tarnex/Vorant6");
    const QString file = folder + QStringLiteral("/vorant.ini");
    layerMap_ = (folder + QStringLiteral("/layers.map")).toStdU16String();

    // An existing file that can be read is accepted without trying to write to it, so a read-only
    // file still supplies settings.
    QFile reader(file);
    if (!reader.open(QIODevice::ReadOnly)) {
        // The result is not tested because opening the file just below fails when the folder could
        // not be made.
        QDir().mkpath(folder);
        QFile writer(file);
        // Append creates a missing file but does not truncate one that exists and merely could not
        // be read.
        if (!writer.open(QIODevice::WriteOnly | QIODevice::Append)) {
            ShowQ6Error(u"Unable to open or create configuration file.");
            return false;
        }
    }
    // Set only once the file is known to be usable, as the other methods take a non-empty path for
    // exactly that.
    iniFile_ = file.toStdU16String();
    return true;
}

// When no file can be used, the members keep the values they had before the call.
void TQ5Engine::LoadDefaults()
{
    if (LocateIniFile())
        ReadSettings();
}

// Needs iniFile_ to be set, so it runs only after LocateIniFile succeeded.
void TQ5Engine::ReadSettings()
{
    DlgScriptEditLoadIni(iniFile_.c_str());
    const std::string file = Utf8(iniFile_);
    // Without this, loading a second time would list the files twice.
    RecentFiles.clear();
    // Empty slots are skipped and the list closes up: with MRU0 and MRU2 filled and MRU1 empty it
    // gets two entries, and the next save writes them as MRU0 and MRU1.
    for (int i = 0; i < kMaxRecentFiles; ++i) {
        const auto v = ReadProfileString(file, "MRUList", "MRU" + ktnum::FormatInteger(i));
        if (v && !v->empty())
            RecentFiles.push_back(*v);
    }

    for (const SettingsKey& k : SettingsKeys()) {
        switch (k.kind) {
        case SettingsKey::Bool:
            this->*k.flag = GetIniFileBool(kSettings, k.name, k.def != 0);
            break;
        case SettingsKey::Integer:
            this->*k.integer = static_cast<int>(
                GetIniFileInteger(kSettings, k.name, long(k.def), long(k.minimum), long(k.maximum)));
            break;
        case SettingsKey::Length:
            this->*k.value = GetIniFileMicrons(kSettings, k.name, k.def, k.minimum, k.maximum);
            break;
        case SettingsKey::Number:
            this->*k.value = GetIniFileDouble(kSettings, k.name, k.def, k.minimum, k.maximum);
            break;
        case SettingsKey::ShowGrid:
            // Without a grid the key is skipped here and in SaveDefaults, so the stored choice
            // stays in the file.
            if (Grid)
                SetGridShown(GetIniFileBool(kSettings, k.name, true));
            break;
        case SettingsKey::LockAspect:
            // Written for other readers of the file; the editor always starts with it on.
            LockAspect = true;
            break;
        case SettingsKey::AutoSavePath: {
            // The temporary folder stands in when the key is missing or empty.
            const std::u16string temp = KtUserTempFolder();
            std::string path;
            GetIniFileString(kSettings, k.name, temp.c_str(), &path);
            SetAutoSavePath(Utf16(path).c_str());
            break;
        }
        }
    }

    // The words are applied over the current font, so missing ones keep the constructor's
    // defaults.
    for (int i = 0; i < kFontWords; ++i) {
        std::string word;
        // The null default makes a missing key come back empty, which the next test takes as
        // nothing to apply.
        GetIniFileString(kSettings, Numbered(u"Font", i).c_str(), nullptr, &word);
        if (!word.empty())
            WordToFont(TextFont, i, static_cast<uint32_t>(ktnum::ReadLeadingInteger(word.substr(0, 30))));
    }
    // A font without a name or with another height gets the default face and metrics. Weight,
    // italic and the other style fields are not touched, so bold and italic survive the fallback.
    if (TextFont.lfFaceName[0] == 0 || TextFont.lfHeight != -2048) {
        const LOGFONTW arial = DefaultLogFont();
        TextFont.lfHeight = arial.lfHeight;
        TextFont.lfWidth = 0;
        TextFont.lfOrientation = 0;
        TextFont.lfCharSet = arial.lfCharSet;
        TextFont.lfOutPrecision = arial.lfOutPrecision;
        TextFont.lfPitchAndFamily = arial.lfPitchAndFamily;
        std::copy(arial.lfFaceName, arial.lfFaceName + 32, TextFont.lfFaceName);
    }
    // The layers of the last session: File > New copies them from here.
    if (ClipboardLayout && !layerMap_.empty())
        ClipboardLayout->ReadLayerMap(Utf8(layerMap_));
}

void TQ5Engine::SaveDefaults() const
{
    if (iniFile_.empty())
        return;
    // One rewrite of the file for all keys; a file that exists but cannot be
    // read is left alone.
    const std::string path = Utf8(iniFile_);
    // The file is loaded before keys are set, because a fresh object saved over it would hold only
    // the keys set below.
    TKtIniFile ini;
    if (!ini.Load(path) && !ini.MissingFile())
        return;
    const std::string settings = "Settings";
    const auto set = [&](const char16_t* key, const std::string& value) {
        ini.Set(settings, Utf8(key), value);
    };
    const auto flag = [](bool b) { return std::string(b ? "1" : "0"); };

    // All 20 slots are written. With three recent files MRU3 to MRU19 become empty, so entries of
    // a formerly longer list don't return at the next start.
    for (int i = 0; i < kMaxRecentFiles; ++i)
        ini.Set("MRUList", "MRU" + ktnum::FormatInteger(i),
                i < static_cast<int>(RecentFiles.size()) ? RecentFiles[i] : std::string());

    for (const SettingsKey& k : SettingsKeys()) {
        switch (k.kind) {
        case SettingsKey::Bool: set(k.name, flag(this->*k.flag)); break;
        case SettingsKey::Integer: set(k.name, ktnum::FormatInteger(this->*k.integer)); break;
        // Nanometres to micrometres, the reverse of GetIniFileMicrons: a wire thickness of 100000
        // goes into the file as 100.
        case SettingsKey::Length: set(k.name, ktnum::FormatTrimmed(this->*k.value / 1000.0)); break;
        case SettingsKey::Number: set(k.name, ktnum::FormatTrimmed(this->*k.value)); break;
        case SettingsKey::ShowGrid:
            if (Grid)
                set(k.name, flag(GridShown()));
            break;
        case SettingsKey::LockAspect: set(k.name, flag(LockAspect)); break;
        case SettingsKey::AutoSavePath: set(k.name, Utf8(autoSavePath_)); break;
        }
    }

    // Each word is stored as a signed decimal number, so a negative height reads naturally; the
    // cast to unsigned on reading restores the same bits.
    int32_t words[kFontWords];
    FontToWords(TextFont, words);
    for (int i = 0; i < kFontWords; ++i)
        set(Numbered(u"Font", i).c_str(), ktnum::FormatInteger(words[i]));
    ini.Save(path);
    // Comes after Save because `ini` holds the file as it was loaded above; saving it later would
    // undo whatever the script editor wrote in between.
    DlgScriptEditSaveIni(iniFile_.c_str());
}

bool TQ5Engine::GetIniFileBool(const char16_t* section, const char16_t* key, bool def) const
{
    // The leading :: selects the free function; without it the lookup would stop at the members of
    // the same name. The file name is null when there is no settings file, and the other wrappers
    // pass it on the same way.
    return ::GetIniFileBool(IniFileName(), section, key, def);
}

long TQ5Engine::GetIniFileInteger(const char16_t* section, const char16_t* key, long def) const
{
    return ::GetIniFileInteger(IniFileName(), section, key, def);
}

long TQ5Engine::GetIniFileInteger(const char16_t* section, const char16_t* key, long def, long minimum,
                                  long maximum) const
{
    return ::GetIniFileInteger(IniFileName(), section, key, def, minimum, maximum);
}

// Default, limits and result are all in nanometres.
double TQ5Engine::GetIniFileMicrons(const char16_t* section, const char16_t* key, double def, double minimum,
                                    double maximum) const
{
    return ::GetIniFileMicrons(IniFileName(), section, key, def, minimum, maximum);
}

double TQ5Engine::GetIniFileDouble(const char16_t* section, const char16_t* key, double def, double minimum,
                                   double maximum) const
{
    return ::GetIniFileDouble(IniFileName(), section, key, def, minimum, maximum);
}

void TQ5Engine::GetIniFileString(const char16_t* section, const char16_t* key, const char16_t* def,
                                 std::string* text) const
{
    ::GetIniFileString(IniFileName(), section, key, def, text);
}

// Goes to the file and leaves the engine's members alone. A key from the settings table written
// this way is replaced by the member's value at the next SaveDefaults.
void TQ5Engine::WriteIniFileString(const char16_t* section, const char16_t* key, const char16_t* text) const
{
    ::WriteIniFileString(IniFileName(), section, key, text);
}

void TQ5Engine::WriteIniFileBool(const char16_t* section, const char16_t* key, bool value) const
{
    ::WriteIniFileBool(IniFileName(), section, key, value);
}

void TQ5Engine::WriteIniFileChar(const char16_t* section, const char16_t* key, char16_t value) const
{
    ::WriteIniFileChar(IniFileName(), section, key, value);
}

void TQ5Engine::WriteIniFileInteger(const char16_t* section, const char16_t* key, long value) const
{
    ::WriteIniFileInteger(IniFileName(), section, key, value);
}

void TQ5Engine::WriteIniFileMicrons(const char16_t* section, const char16_t* key, double value) const
{
    ::WriteIniFileMicrons(IniFileName(), section, key, value);
}

void TQ5Engine::WriteIniFileDouble(const char16_t* section, const char16_t* key, double value) const
{
    ::WriteIniFileDouble(IniFileName(), section, key, value);
}

// ---------------------------------------------------------------- shared objects

void TQ5Engine::SetGrid(TQ5Grid* grid)
{
    // Stores only the pointer: the previous grid is not deleted, and no one is notified.
    if (Grid != grid)
        Grid = grid;
}

void TQ5Engine::SetAutoSavePath(const char16_t* path)
{
    // A path longer than 260 units is cut off, and null gives an empty path.
    CopyText(autoSavePath_, path, kPathLength);
}

bool TQ5Engine::ActiveLayoutLayerValid(int32_t id) const
{
    // With no active layout every id is invalid.
    return activeLayout_ && activeLayout_->IsValidLayer(id);
}

void TQ5Engine::PostToMainForm(unsigned message) const
{
    if (!OnPostMessage)
        return;
    // The lambda takes its own copy of the receiver, so it doesn't depend on the engine or on
    // OnPostMessage still being the same when it runs later.
    auto receiver = OnPostMessage;
    // Without an application object there is no main thread queue to post to, so the receiver is
    // called at once.
    if (QCoreApplication* app = QCoreApplication::instance())
        SignalMainThread(app, [receiver, message] { receiver(message); });
    else
        receiver(message);
}

// ---------------------------------------------------------------- edit mode and view

void TQ5Engine::SetEditMode(int mode)
{
    // The view is only disturbed by a real change; setting the same mode again keeps a drawing
    // operation in progress.
    if (mode != editMode_ && activeView_) {
        // Arrow is never remembered: going from emRect to emArrow to emWire leaves emRect as the
        // previous mode.
        if (editMode_ != emArrow)
            previousEditMode_ = editMode_;
        TQ5LayoutViewer* view = ViewerOf(activeView_);
        // Must come before editMode_ changes, so that the view abandons its operation while the
        // engine still reports the mode it was started in.
        view->EscapeMode();
        editMode_ = mode;
        view->Invalidate();
    } else {
        // Without an active view there is nothing to abandon, and the previous mode is not updated
        // either.
        editMode_ = mode;
    }
    // Done even when the mode is unchanged, as is the message below.
    singleZoomIn_ = false;
    PostToMainForm(WM_EDITMODECHANGED);
}

void TQ5Engine::UpdateLayerPanel()
{
    PostToMainForm(WM_LAYERSREFRESH);
}

// ---------------------------------------------------------------- dialogs

namespace {

// What the records a default width goes to can hold of it: a wire's, an
// arc-shaped wire's and a ring's, each built as the modes build them.
TFieldFit DefaultWidthFit(double width)
{
    // Storage for a two-point wire, in 64-bit words so that the record placed in it is suitably
    // aligned.
    std::vector<uint64_t> words(TDpWire::MaxRecordLength(2) + 1, 0);
    uint64_t ring[24] = {};
    const double xy[] = {0, 0, 1000, 0};
    // The radius grows with the width, so a wide wire is not bent tighter than its own width:
    // width 100 gives radius 1000, width 5000 gives 5000.
    const double radius = std::max(width, 1000.0);
    const vorrec::TBuilt built[] = {
        vorrec::Build([&] {
            reinterpret_cast<TDpWire*>(words.data())->Assign(xy, 2, width, 0, 1);
            return reinterpret_cast<const TVorObject*>(words.data());
        }),
        vorrec::Build([&] {
            // Both ring builds share this buffer; clearing it keeps words of one record out of the
            // next.
            std::fill(std::begin(ring), std::end(ring), 0);
            return reinterpret_cast<TDpRing*>(ring)->Assign(0, 0, radius, 0, 0, radius, width, 0, 0, 36, 1)
                       ? reinterpret_cast<const TVorObject*>(ring)
                       : nullptr;
        }),
        vorrec::Build([&] {
            std::fill(std::begin(ring), std::end(ring), 0);
            return reinterpret_cast<TDpRing*>(ring)->Assign(0, 0, 0, radius, width, 36, 1)
                       ? reinterpret_cast<const TVorObject*>(ring)
                       : nullptr;
        }),
    };
    // The worst of the three results wins, which relies on the TFieldFit values being ordered with
    // Holds lowest.
    TFieldFit fit = TFieldFit::Holds;
    for (const vorrec::TBuilt& b : built)
        fit = std::max(fit, b.Fit());
    return fit;
}

} // namespace

bool TQ5Engine::DoWireSettings()
{
    WireAndRingSettings s;
    s.WireWidth = WireThickness;
    s.WireSpacing = WireSpacing;
    s.WireSpacingPercentage = WireSpacingPercentage;
    s.AbsWireSpacing = AbsWireSpacing;
    s.EndStyle = WireStyle;
    s.NumSegments = RingNumSegments;
    // A default width a new object could not hold is refused on OK like any
    // field; so is one the objects it is applied to cannot hold. Either way
    // the dialog comes back as the user left it, and the defaults stay.
    s.Accept = [](const WireAndRingSettings& r) { return AcceptFit(DefaultWidthFit(r.WireWidth), TFitSubject::Value); };
    // Dialog and `take` share `s` by reference, so each round takes what the user last entered,
    // and a refused round reopens with it.
    const auto take = [&] { return TakeWireSettings(s); };
    return AskUntilTaken([&] { return DoWireSettingsDlg(&s); }, take);
}

bool TQ5Engine::TakeWireSettings(const WireAndRingSettings& s)
{
    // Repeats the dialog's own test because this method can also be called without the dialog.
    if (!AcceptFit(DefaultWidthFit(s.WireWidth), TFitSubject::Value))
        return false;
    // A snapshot for the rollback. It needs just the six members that `hold` writes; a default
    // added to one must be added to the other.
    const WireAndRingSettings kept{.WireWidth = WireThickness,
                                   .WireSpacing = WireSpacing,
                                   .WireSpacingPercentage = WireSpacingPercentage,
                                   .AbsWireSpacing = AbsWireSpacing,
                                   .EndStyle = WireStyle,
                                   .NumSegments = RingNumSegments};
    const auto hold = [this](const WireAndRingSettings& from) {
        WireThickness = from.WireWidth;
        WireSpacing = from.WireSpacing;
        WireSpacingPercentage = from.WireSpacingPercentage;
        AbsWireSpacing = from.AbsWireSpacing;
        WireStyle = from.EndStyle;
        RingNumSegments = from.NumSegments;
    };
    // The layout applies the engine's defaults: they change first and come
    // back on a refusal.
    hold(s);
    // Without an active view or a layout in it, only the defaults change and the call succeeds.
    TQ5Layout* layout = activeView_ ? ViewerOf(activeView_)->ShownLayout() : nullptr;
    if (!layout || layout->ApplyWireSettings(s))
        return true;
    // Puts back all six values, so after a refusal of 200000 a thickness of 100000 is in force
    // again.
    hold(kept);
    return false;
}

void TQ5Engine::DoWireIncreaseThickness()
{
    // Stops at 1e8 nm, which is 100 mm. The limit is tested before the step, so 5e7 can still go
    // to 1e8.
    if (WireThickness >= 1e8)
        return;
    WireThickness = IncreaseValue(WireThickness);
}

void TQ5Engine::DoWireDecreaseThickness()
{
    // The sequence ends below at its smallest step; the value then stays.
    const double v = DecreaseValue(WireThickness);
    if (v < WireThickness)
        WireThickness = v;
}

bool TQ5Engine::DoTextSettings()
{
    TextSettings s;
    std::copy(TextFont.lfFaceName, TextFont.lfFaceName + 32, s.FaceName);
    s.Height = TextHeight;
    s.Angle = TextAngle;
    // The dialog knows only bold or not: a weight of 600 is shown as bold and is stored as 700
    // when the dialog is accepted.
    s.Bold = TextFont.lfWeight > 400;
    s.Italic = TextFont.lfItalic == 1;
    // Cancelling returns before any member is touched.
    if (!DoTextSettingsDlg(&s))
        return false;
    TextHeight = s.Height;
    TextAngle = s.Angle;
    // The face name keeps its terminator even when the dialog filled all 32 units.
    char16_t face[32];
    std::copy(s.FaceName, s.FaceName + 32, face);
    face[31] = 0;
    // A limit of 31 writes all 32 units, so remains of a longer earlier name are cleared.
    CopyText(TextFont.lfFaceName, face, 31);
    TextFont.lfWeight = s.Bold ? 700 : 400;
    TextFont.lfItalic = s.Italic ? 1 : 0;
    return true;
}

// Works on a copy in `s`, so cancelling changes nothing. RingNumSegments is also set by the wire
// settings dialog, and the last one accepted wins.
void TQ5Engine::DoPreferences()
{
    PreferencesSettings s;
    s.DependsOnDirection = AllNodesAuto;
    s.AllNodes = AllNodes;
    s.ClickMode = SelectMode;
    s.SplitLargePolygons = SplitLargePolygons;
    s.MaxNodes = MaxPolyNodes;
    s.PolygonGrid = PolygonGrid;
    s.CircleSegments = CircleNumSegments;
    s.ArcSegments = ArcNumSegments;
    s.RingSegments = RingNumSegments;
    s.WireEndSegments = WireEndNumSegments;
    s.WireTolerance = ConnectWiresTol;
    s.WireCorners = WireCorners;
    s.InsideRadius = WireInsideRadius;
    s.BackupInterval = AutoSaveInterval;
    // Writes 261 units including the terminator, so BackupFolder must be at least that long.
    CopyText(s.BackupFolder, autoSavePath_, kPathLength);
    s.BooleanLibrary = BooleanLib;

    if (!DoPreferencesDlg(&s))
        return;

    AllNodesAuto = s.DependsOnDirection;
    AllNodes = s.AllNodes;
    SelectMode = s.ClickMode;
    SplitLargePolygons = s.SplitLargePolygons;
    MaxPolyNodes = s.MaxNodes;
    PolygonGrid = s.PolygonGrid;
    CircleNumSegments = s.CircleSegments;
    ArcNumSegments = s.ArcSegments;
    RingNumSegments = s.RingSegments;
    WireEndNumSegments = s.WireEndSegments;
    // The dialog's value is floating point and the member a whole number. Rounding turns 49.6 into
    // 50, where a plain cast would give 49.
    ConnectWiresTol = static_cast<int>(std::llround(s.WireTolerance));
    WireCorners = s.WireCorners;
    WireInsideRadius = s.InsideRadius;
    AutoSaveInterval = s.BackupInterval;
    BooleanLib = s.BooleanLibrary;
    // Guarantees an end for the copy below, even if the dialog filled the whole buffer.
    s.BackupFolder[kPathLength] = 0;
    SetAutoSavePath(s.BackupFolder);
}

// ---------------------------------------------------------------- interpreters

void TQ5Engine::ProbeInterpreters(const std::string& programFolder)
{
    InterpreterFolder = programFolder;
    const auto present = [&programFolder](const char* name) {
        // An empty folder joined with a name would give a relative path and search the current
        // directory instead.
        if (programFolder.empty())
            return false;
        // With an error code, an unreadable folder counts as absent instead of throwing out of the
        // constructor.
        std::error_code ec;
        return std::filesystem::exists(std::filesystem::path(programFolder) / name, ec);
    };
    CAvailable = present("VorVuR");
    // Searched on the PATH, so this result doesn't depend on the program folder.
    MatlabAvailable = !QStandardPaths::findExecutable(QStringLiteral("octave-cli")).isEmpty();
    LithoscriptAvailable = present("VorLS");
    LuaAvailable = present("VorLua");
    // The library check loads a library, so it runs only when the VorPython program is present.
    PythonAvailable = present("VorPython") && CheckPython();
}

void TQ5Engine::CloseInterpreters()
{
    // The process type is incomplete here, so deletion has to go through the function that the
    // script runs supplied.
    if (MatlabProcess && DeleteMatlabProcess)
        DeleteMatlabProcess(MatlabProcess);
    MatlabProcess = nullptr;
    for (pid_t& slot : InterpreterProcess) {
        const pid_t pid = slot;
        // Emptied before any waiting, so a second call finds nothing left to signal.
        slot = 0;
        // Never 0 or negative: those would signal whole process groups.
        if (pid <= 0)
            continue;
        // ESRCH means no process has this number any more, so nothing is left to wait for or kill.
        if (::kill(pid, SIGTERM) != 0 && errno == ESRCH) {
            ::waitpid(pid, nullptr, WNOHANG);
            continue;
        }
        // Ended but not reaped, its number still names its process group:
        // the programs its scripts started go with it.
        // 1 running, 0 ended, -1 not a child of ours (any more).
        const auto state = [pid] {
            // Zeroed because waitid with WNOHANG also succeeds when nothing has ended; si_pid then
            // stays 0 and the process counts as running. WNOWAIT leaves an ended child unreaped,
            // so its number cannot be reused before the group is killed.
            siginfo_t info{};
            if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0)
                return -1;
            return info.si_pid == pid ? 0 : 1;
        };
        // Polls every 10 ms and stops early once the process has ended or is no child. Slots are
        // handled one after another, so the waits of several stubborn processes add up.
        for (const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kCloseWaitMs);
             state() == 1 && std::chrono::steady_clock::now() < until;)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        // With state -1 the number may already belong to an unrelated process, so no kill is sent.
        // Otherwise the first signal reaches the process group, and the second covers a process
        // that does not lead a group of its own.
        if (state() >= 0) {
            ::kill(-pid, SIGKILL);
            ::kill(pid, SIGKILL);
        }
        // Reaps the child, which the state checks above deliberately left unreaped; otherwise it
        // would remain as a zombie.
        WaitForExit(pid, kCloseWaitMs);
    }
}
