#include "core/formats/exchange/OpenDXF.h"

#include "components/KtDialogEntries.h"
#include "components/KtDialogs.h"
#include "core/document/Q5Engine.h"
#include "core/document/Q5Layout.h"
#include "core/document/Q5Symbol.h"
#include "core/document/StoreCause.h"
#include "core/formats/exchange/DxfCodePage.h"
#include "core/formats/stream/FormatHost.h"
#include "core/formats/stream/StreamNames.h"
#include "core/formats/stream/VorFile.h"
#include "core/geometry/BooleanFlatten.h"
#include "core/geometry/clipper/RegionBoolean.h"
#include "core/geometry/clipper/VorClipper.h"
#include "core/objects/DpArray.h"
#include "core/objects/DpCircle.h"
#include "core/objects/DpPoly.h"
#include "core/objects/DpSymbol.h"
#include "core/objects/DpWire.h"
#include "core/objects/VorMatrix.h"
#include "foundation/KtIniAccess.h"
#include "foundation/KtLayer.h"
#include "foundation/LogFont.h"

#include <QString>

#include <algorithm>
#include <array>
#include <atomic>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <numbers>

namespace {

constexpr int kTables = 1, kBlocks = 2, kEntities = 4;
constexpr int kBufferSize = 262144;
constexpr const char16_t* kSection = u"Dxf";
// Coordinates beyond a kilometre are no layout: such entities are dropped
// before they reach integer conversions elsewhere.
constexpr double kMaxCoordinate = 1e15;
// De Boor's algorithm costs the square of the degree per point.
constexpr int kMaxDegree = 64;
// Edges a hatch's join may walk: some seconds' work.
constexpr uint64_t kMaxSweepWork = 500000000;
constexpr size_t kMaxLayers = 16384;
constexpr double kPi = std::numbers::pi;

bool StartsWith(const std::string& value, const char* keyword)
{
    const size_t n = std::strlen(keyword);
    if (value.size() < n)
        return false;
    for (size_t i = 0; i < n; ++i)
        if (std::toupper(static_cast<unsigned char>(value[i])) != keyword[i])
            return false;
    return true;
}

// Whole numbers of a layer name that says its GDS-II layer: "7", "L7D0"
// (layer 7, datatype 0) or the names this system gives unnamed layers,
// "Layer 7" and "Layer 7 Datatype 2" (spaces may have become underscores).
bool NumberedLayer(const std::u16string& name, int& number, int& datatype)
{
    size_t at = 0;
    const auto digits = [&](int& value) {
        const size_t from = at;
        long v = 0;
        while (at < name.size() && name[at] >= u'0' && name[at] <= u'9' && at - from < 6)
            v = v * 10 + (name[at++] - u'0');
        value = static_cast<int>(v);
        return at > from && v <= 65535 && (at == name.size() || name[at] < u'0' || name[at] > u'9');
    };
    const auto lower = [](char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c; };
    const auto word = [&](const char16_t* w) {
        for (size_t k = 0; w[k]; ++k, ++at)
            if (at >= name.size() || lower(name[at]) != lower(w[k]))
                return false;
        return true;
    };
    const auto blank = [&] {
        if (at < name.size() && (name[at] == u' ' || name[at] == u'_')) {
            ++at;
            return true;
        }
        return false;
    };
    datatype = 0;
    if (digits(number) && at == name.size())
        return true;
    at = 0;
    if (word(u"L") && digits(number) && word(u"D") && digits(datatype) && at == name.size())
        return true;
    at = 0;
    datatype = 0;
    if (!word(u"Layer") || !blank() || !digits(number))
        return false;
    if (at == name.size())
        return true;
    return blank() && word(u"Datatype") && blank() && digits(datatype) && at == name.size();
}

// A number of a value line: blanks around it, a sign, and nothing else.
bool ParseNumber(const std::string& value, double& v)
{
    const char* p = value.c_str();
    const char* end = p + value.size();
    while (p < end && (*p == ' ' || *p == '\t'))
        ++p;
    while (end > p && (end[-1] == ' ' || end[-1] == '\t'))
        --end;
    if (p < end && *p == '+')
        ++p;
    v = 0;
    const auto r = std::from_chars(p, end, v);
    return p < end && r.ec == std::errc() && r.ptr == end && std::isfinite(v);
}

// An extrusion pointing down mirrors the entity about the y-axis.
bool Mirrored(const double* e)
{
    return (e[0] != 0 || e[1] != 0 || e[2] != 0) && e[2] < 0;
}

} // namespace

TOpenDXF::TOpenDXF(TQ5Layout* layout, const std::string& fileName, TFormatHost* host)
    : fileName_(fileName), layout_(layout), host_(host)
{
    file_ = std::make_unique<TVorFile>(QString::fromStdString(fileName).toStdU16String().c_str(), kBufferSize);
    length_ = file_->Length();
    budget_ = std::make_unique<TObjectBudget>(length_);
}

TOpenDXF::~TOpenDXF() = default;

// ---------------------------------------------------------------- messages

void TOpenDXF::Error(const std::string& text)
{
    // Only the first errors of a read come up; the rest would bury the user.
    if (++errors_ > 9)
        return;
    if (host_)
        host_->Error(text);
    else
        ShowQ6Error(text, 0);
}

void TOpenDXF::Notice(const std::string& text)
{
    notices_.push_back(text);
}

void TOpenDXF::Stop(const std::string& text)
{
    if (stop_)
        return;
    stop_ = true;
    incomplete_ = true;
    Error(text);
}

void TOpenDXF::StopShortOfMemory()
{
    Stop("Not enough memory to read the whole file; reading stopped.");
}

// ---------------------------------------------------------------- groups

bool TOpenDXF::ReadLine(std::string& line, size_t keep)
{
    line.clear();
    int c = file_->GetByte();
    if (c < 0)
        return false;
    while (c >= 0 && c != '\n') {
        ++bytes_;
        if (c != '\r' && line.size() < keep)
            line.push_back(static_cast<char>(c));
        c = file_->GetByte();
    }
    if (c == '\n')
        ++bytes_;
    ++line_;
    return true;
}

bool TOpenDXF::ReadGroup()
{
    if (eof_ || stop_) {
        eof_ = true;
        return false;
    }
    std::string codeLine;
    if (!ReadLine(codeLine, 32) || !ReadLine(value_, 260)) {
        eof_ = true;
        value_.clear();
        return false;
    }
    if (value_.size() > 255)
        value_ = CutUtf8(value_, 255);
    // The code: blanks, a sign and digits, nothing else.
    const char* p = codeLine.c_str();
    const char* end = p + codeLine.size();
    while (p < end && (*p == ' ' || *p == '\t'))
        ++p;
    while (end > p && (end[-1] == ' ' || end[-1] == '\t'))
        --end;
    long code = 0;
    const auto r = std::from_chars(p + (p < end && *p == '+'), end, code);
    if (started_ && (p == end || r.ec != std::errc() || r.ptr != end)) {
        char text[160];
        std::snprintf(text, sizeof text, "Line %ld: '%.40s' is no group code: the file is damaged.", line_ - 1,
                      codeLine.c_str());
        Stop(text);
        eof_ = true;
        return false;
    }
    code_ = static_cast<int>(std::clamp<long>(code, -1000000, 1000000));
    if (code_ == 0) {
        if (Is("SECTION"))
            started_ = true;
        else if (Is("EOF"))
            sawEof_ = true;
    } else if (code_ == 67) {
        double v = 0;
        paper_ = ParseNumber(value_, v) && v == 1;
    }
    if (length_ > 0) {
        const int percent = static_cast<int>(std::min<int64_t>(bytes_ * 100 / length_, 100));
        if (percent != percent_) {
            percent_ = percent;
            if (layout_ && layout_->OnProgress)
                layout_->OnProgress(layout_, percent);
            if (host_)
                host_->Progress(percent, std::string());
        }
    }
    if (host_ && host_->CancelRequested())
        Stop("Reading was cancelled.");
    return true;
}

bool TOpenDXF::Is(const char* keyword) const
{
    return StartsWith(value_, keyword);
}

void TOpenDXF::BadNumber()
{
    entityBad_ = true;
    char text[200];
    std::snprintf(text, sizeof text, "Line %ld: '%.40s' is not a number that can be read; the entity is left out.",
                  line_, value_.c_str());
    Error(text);
}

double TOpenDXF::Num()
{
    double v = 0;
    if (!ParseNumber(value_, v)) {
        BadNumber();
        return 0.0;
    }
    return v;
}

long TOpenDXF::Int()
{
    double v = 0;
    if (!ParseNumber(value_, v) || v != std::trunc(v) || std::fabs(v) > 2e9) {
        BadNumber();
        return 0;
    }
    return static_cast<long>(v);
}

bool TOpenDXF::Utf8() const
{
    // Release 2007 and later are UTF-8 whatever the header says.
    return version_.size() >= 6 && version_.compare(0, 2, "AC") == 0 && version_.compare(2, 4, "1021") >= 0;
}

std::string TOpenDXF::Text(const std::string& bytes) const
{
    return dxftext::ToUtf8(bytes, Utf8() ? std::string("UTF-8") : codePage_);
}

void TOpenDXF::SkipEntity()
{
    while (ReadGroup() && code_ != 0) {
    }
}

// ---------------------------------------------------------------- the file

bool TOpenDXF::Read()
{
    // Placements go in as the file gives them: the load repairs the hierarchy.
    const TQ5Layout::TReadScope reading(layout_);
    cancelled_ = false;
    // Without its buffer the file reads as empty: memory, before any
    // question or check of the file.
    if (file_->ShortOfMemory()) {
        Error("Not enough memory");
        return false;
    }
    const char16_t* ini = Engine ? Engine->IniFileName() : nullptr;
    DXF_Settings s;
    s.Unit = GetIniFileMicrons(ini, kSection, u"Unit", 1000, 1, 1e9);
    s.DefLineWidth = GetIniFileMicrons(ini, kSection, u"DefLineWidth", 0, 0, 1e9);
    s.AngleResolution = GetIniFileDouble(ini, kSection, u"AngleResolution", 0.5, 0.0001, 45);
    s.OnlyDefLine = GetIniFileBool(ini, kSection, u"OnlyDefLine", false);
    s.Import = true;
    s.AutoConnect = GetIniFileBool(ini, kSection, u"AutoConnect", false);
    s.AutoXOR = GetIniFileBool(ini, kSection, u"AutoXOR", false);
    if (!DoDxfOptionsDlg(&s)) {
        cancelled_ = true;
        return false;
    }
    WriteIniFileMicrons(ini, kSection, u"Unit", s.Unit);
    WriteIniFileMicrons(ini, kSection, u"DefLineWidth", s.DefLineWidth);
    WriteIniFileDouble(ini, kSection, u"AngleResolution", s.AngleResolution);
    WriteIniFileBool(ini, kSection, u"OnlyDefLine", s.OnlyDefLine);
    WriteIniFileBool(ini, kSection, u"AutoConnect", s.AutoConnect);
    WriteIniFileBool(ini, kSection, u"AutoXOR", s.AutoXOR);
    unit_ = std::clamp(s.Unit, 1.0, 1e9);
    defWidth_ = std::clamp(s.DefLineWidth, 0.0, 1e9);
    onlyDefault_ = s.OnlyDefLine;
    if (s.AngleResolution > 0)
        segments_ = static_cast<int>(std::min(180.0 / std::max(s.AngleResolution, 0.0001), 1e7));

    const std::string notValid = "The file " + fileName_ + " is not a valid DXF file";
    const std::string noEntities = "The file " + fileName_ + " does not contain an ENTITIES section";
    while (ReadGroup() && code_ == 999) {
    }
    if (eof_ || !Is("SECTION")) {
        Error(notValid);
        return false;
    }
    int section = FindSection(kTables | kBlocks | kEntities);
    if (section == kTables) {
        ReadTablesSection();
        section = FindSection(kBlocks | kEntities);
    }
    if (section == 0) {
        Error(noEntities);
        return false;
    }
    try {
        points_.reserve(2 * 32000);
    } catch (const std::bad_alloc&) {
        Error("Not enough memory");
        return false;
    }
    if (section == kBlocks) {
        ReadBlocksSection();
        section = FindSection(kEntities);
        if (section == 0 && !stop_) {
            Error(noEntities);
            return false;
        }
    }
    if (section == kEntities)
        ReadEntitiesSection();
    // Only the file's EOF group tells that nothing was cut off.
    while (!eof_ && !sawEof_)
        ReadGroup();
    if (!sawEof_ && !stop_) {
        incomplete_ = true;
        Error("The file " + fileName_ + " ends in line " + std::to_string(line_) +
              " before its end: it is cut short. What was read up to there is kept.");
    }

    if (s.AutoConnect && layout_) {
        const double tolerance = Engine ? Engine->ConnectWiresTol : 50;
        for (TQ5Symbol* sym = layout_->Symbols; sym; sym = sym->Next) {
            if (sym->Xmin > sym->Xmax || sym->Ymin > sym->Ymax)
                continue;
            sym->SelectObjectsInRange(sym->Xmin, sym->Ymin, sym->Xmax, sym->Ymax, 0);
            sym->EvaluateSelection();
            sym->ConnectSelectedWires(tolerance);
            if (s.AutoXOR) {
                sym->EvaluateSelection();
                sym->XOR();
            }
            sym->DeSelectAll();
        }
    }
    for (const auto& [symbol, count] : placedOnly_)
        if (!defined_.count(symbol))
            Notice("The block '" + symbol->Name + "' is placed " + std::to_string(count) +
                   (count == 1 ? " time" : " times") + " but not defined in the file: its instances are empty.");
    if (!codePage_.empty() && !Utf8() && dxftext::ConverterName(codePage_).empty())
        Notice("The drawing's code page \"" + CutUtf8(Text(codePage_), 40) +
               "\" is not known: its names and texts were read as UTF-8 where they are, else as ANSI_1252.");
    if (farAway_ > 0)
        Notice(std::to_string(farAway_) + (farAway_ == 1 ? " entity lies" : " entities lie") +
               " beyond a kilometre from the origin and " + (farAway_ == 1 ? "was" : "were") + " left out.");
    if (fieldsRefused_ > 0)
        Notice(std::to_string(fieldsRefused_) + (fieldsRefused_ == 1 ? " entity holds" : " entities hold") +
               " values beyond what " + (fieldsRefused_ == 1 ? "its record" : "their records") + " can keep and " +
               (fieldsRefused_ == 1 ? "was" : "were") + " left out.");
    if (placedBeyond_ > 0)
        Notice(std::to_string(placedBeyond_) +
               (placedBeyond_ == 1 ? " INSERT entity would place its block beyond the coordinate range and was"
                                   : " INSERT entities would place their blocks beyond the coordinate range and were") +
               " left out.");
    if (scaledToNothing_ > 0)
        Notice(std::to_string(scaledToNothing_) +
               (scaledToNothing_ == 1 ? " INSERT entity scales its block by 0 and was"
                                      : " INSERT entities scale their blocks by 0 and were") +
               " left out.");
    if (!skipped_.empty()) {
        std::string kinds;
        for (const auto& [kind, count] : skipped_)
            kinds += (kinds.empty() ? "" : ", ") + std::to_string(count) + " " + kind;
        Notice("Entities that are not read: " + kinds + ".");
    }
    if (!notices_.empty()) {
        std::string text;
        for (const std::string& n : notices_)
            text += (text.empty() ? "" : "\n") + n;
        if (host_)
            host_->Warning(text);
        else
            ShowQ6Message(text, 3, 0);
    }
    if (fallback_) {
        const char* text = "File contains too many layers.\nAdditional layers are placed in layer 1.";
        if (host_)
            host_->Warning(text);
        else
            ShowQ6Message(text, 3, 0);
    }
    return true;
}

int TOpenDXF::FindSection(int wanted)
{
    std::string variable;
    while (!eof_) {
        if (code_ == 0) {
            variable.clear();
        } else if (code_ == 9) {
            variable = value_;
        } else if (code_ == 1 && variable == "$ACADVER") {
            version_ = value_;
        } else if (code_ == 3 && variable == "$DWGCODEPAGE") {
            codePage_ = value_;
        }
        if (code_ == 0 && Is("SECTION")) {
            if (!ReadGroup())
                return 0;
            if (code_ == 2) {
                const int kind = Is("ENTITIES") ? kEntities : Is("BLOCKS") ? kBlocks : Is("TABLES") ? kTables : 0;
                if (kind & wanted)
                    return kind;
            }
            continue;
        }
        ReadGroup();
    }
    return 0;
}

void TOpenDXF::ReadTablesSection()
{
    while (ReadGroup() && code_ != 0) {
    }
    while (!eof_) {
        if (code_ != 0) {
            ReadGroup();
            continue;
        }
        if (Is("ENDSEC"))
            return;
        if (!Is("TABLE")) {
            SkipEntity();
            continue;
        }
        std::string name;
        while (ReadGroup() && code_ != 0)
            if (code_ == 2)
                name = value_;
        QString table = QString::fromStdString(name).trimmed();
        if (table.compare(QStringLiteral("LAYER"), Qt::CaseInsensitive) != 0)
            continue;
        while (!eof_ && code_ == 0 && Is("LAYER"))
            while (ReadGroup() && code_ != 0)
                if (code_ == 2)
                    ConvertLayerNameToIndex(value_);
    }
}

void TOpenDXF::BeginSymbol(TQ5Symbol* symbol)
{
    current_ = symbol;
    symbol->GrowthReserve = TQ5Symbol::kReadingGrowthReserve;
}

void TOpenDXF::EndSymbol(TQ5Symbol* symbol, double baseX, double baseY)
{
    // A base point the block's objects cannot be moved by keeps its origin,
    // with a notice after the read instead of a box during it.
    if ((baseX != 0 || baseY != 0) && symbol->OriginFit(baseX, baseY) != TFieldFit::Holds)
        Notice("The block '" + symbol->Name + "' has a base point its objects cannot be moved to the origin by: " +
               "its origin was kept.");
    else if (baseX != 0 || baseY != 0)
        symbol->ChangeOrigin(baseX, baseY, true);
    symbol->MinimizeMemory();
    symbol->GrowthReserve = TQ5Symbol::kGrowthReserve;
    if (!symbol->UpdateSubsymbolList().Stored())
        StopShortOfMemory();
    current_ = nullptr;
}

void TOpenDXF::ReadBlocksSection()
{
    while (ReadGroup() && code_ != 0) {
    }
    while (!eof_) {
        if (code_ != 0) {
            ReadGroup();
            continue;
        }
        if (Is("ENDSEC"))
            return;
        if (!Is("BLOCK")) {
            SkipEntity();
            continue;
        }
        std::string name;
        double x = 0, y = 0;
        entityBad_ = false;
        while (ReadGroup() && code_ != 0) {
            if (code_ == 2)
                name = CutUtf8(Text(value_), 63);
            else if (code_ == 10)
                x = Len();
            else if (code_ == 20)
                y = Len();
        }
        if (eof_)
            return;
        TQ5Symbol* symbol = nullptr;
        if (!name.empty() && layout_) {
            symbol = layout_->FindSymbol(name);
            if (!symbol)
                symbol = layout_->AddSymbol(nextIndex_++, name);
        }
        if (!symbol) {
            // A block without a name is skipped with its entities.
            while (!eof_ && !(code_ == 0 && (Is("ENDBLK") || Is("ENDSEC"))))
                ReadGroup();
            if (code_ == 0 && Is("ENDBLK"))
                SkipEntity();
            continue;
        }
        defined_.insert(symbol);
        BeginSymbol(symbol);
        const bool sectionEnded = Dispatch(true);
        EndSymbol(symbol, x, y);
        if (sectionEnded)
            return;
        SkipEntity();
    }
}

void TOpenDXF::ReadEntitiesSection()
{
    TQ5Symbol* main = layout_ ? layout_->FindSymbol(-1) : nullptr;
    if (!main)
        return;
    while (ReadGroup() && code_ != 0) {
    }
    main_ = main;
    BeginSymbol(main);
    Dispatch(false);
    EndSymbol(main, 0, 0);
    main_ = nullptr;
}

bool TOpenDXF::Dispatch(bool block)
{
    while (!eof_) {
        if (code_ != 0) {
            ReadGroup();
            continue;
        }
        entityBad_ = false;
        paper_ = false;
        if (Is("POLYLINE"))
            ReadPOLYLINE();
        else if (Is("CIRCLE"))
            ReadCIRCLE();
        else if (Is("SOLID"))
            ReadSOLID();
        else if (Is("INSERT"))
            ReadINSERT();
        else if (Is("LINE"))
            ReadLINE();
        else if (block && Is("ENDBLK"))
            return false;
        else if (Is("ENDSEC"))
            return true;
        else if (Is("SEQEND"))
            SkipEntity();
        else if (Is("ARC"))
            ReadARC();
        else if (Is("LWPOLYLINE"))
            ReadLWPOLYLINE();
        else if (Is("ELLIPSE"))
            ReadELLIPSE();
        else if (Is("TEXT"))
            ReadTEXT();
        else if (Is("SPLINE"))
            ReadSPLINE();
        else if (Is("TRACE"))
            ReadSOLID();
        else if (Is("3DFACE"))
            ReadFACE();
        else if (Is("HATCH"))
            ReadHATCH();
        else
            Skipped(value_);
    }
    return true;
}

void TOpenDXF::Skipped(const std::string& kind)
{
    // Viewports, points, attribute templates and construction lines of
    // infinite length hold no shape of a mask: left out without a word.
    std::string name;
    for (char c : kind.substr(0, 32))
        if (c != ' ' && c != '\t')
            name.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
    static const char* const kSilent[] = {"VIEWPORT", "POINT", "ATTDEF", "RAY", "XLINE"};
    bool silent = false;
    for (const char* k : kSilent)
        silent = silent || name == k;
    if (!silent && !name.empty() && skipped_.size() < 64)
        ++skipped_[name];
    SkipEntity();
}

// ---------------------------------------------------------------- layers

int TOpenDXF::ConvertLayerNameToIndex(const std::string& bytes)
{
    if (!layout_)
        return -1;
    // Entities name their layer again and again: the text as read finds it.
    const auto known = layerIds_.find(bytes);
    if (known != layerIds_.end())
        return known->second;
    const std::string utf8 = Text(bytes);
    const std::u16string name = QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()))
                                    .toStdU16String()
                                    .substr(0, 127);
    // Every new name walks the layer list; past this many layers the rest
    // share the fallback layer.
    if (layerIds_.size() >= kMaxLayers)
        return -1;
    if (const TQ5Layer* l = layout_->GetLayer(name.c_str()); l && l->Id >= 0) {
        layerIds_[bytes] = l->Id;
        return l->Id;
    }
    int number = 0, datatype = 0;
    if (!NumberedLayer(name, number, datatype) || layout_->LayerExists(number, datatype)) {
        datatype = 0;
        int digits = 0, value = 0;
        for (char16_t c : name)
            if (c >= u'0' && c <= u'9' && digits < 3) {
                value = value * 10 + (c - u'0');
                ++digits;
            }
        if (digits > 0 && value <= 255 && !layout_->LayerExists(value, 0)) {
            number = value;
        } else {
            int highest = 0;
            for (const TQ5Layer* l = layout_->Layers; l; l = l->Next)
                highest = std::max(highest, l->LayerNumber);
            number = std::max(highest + 1, 1);
        }
    }
    const TQ5Layer* added = layout_->AddLayer(number, datatype, name.c_str());
    if (!added)
        return -1;
    layerIds_[bytes] = added->Id;
    return added->Id;
}

void TOpenDXF::LayerGroup(int& layer)
{
    if (layer >= 0)
        return;
    // A layer without a name is the drawing's default layer.
    const bool blank = value_.find_first_not_of(" \t") == std::string::npos;
    const int id = ConvertLayerNameToIndex(blank ? std::string("0") : value_);
    if (id >= 0)
        layer = id;
    else
        fallback_ = true;
}

int TOpenDXF::EntityLayer(int layer)
{
    if (layer >= 0)
        return layer;
    // An entity that names no layer lies on layer "0", as the format says.
    const int id = ConvertLayerNameToIndex("0");
    if (id >= 0)
        return id;
    fallback_ = true;
    return 0;
}

double TOpenDXF::LineWidth(double weight) const
{
    return weight > 0 && !onlyDefault_ ? weight : defWidth_;
}

// ---------------------------------------------------------------- objects

bool TOpenDXF::Usable(const double* xy, int n) const
{
    for (int i = 0; i < 2 * n; ++i)
        if (!(std::fabs(xy[i]) <= kMaxCoordinate))
            return false;
    return current_ != nullptr;
}

void TOpenDXF::AddRecord(const vorrec::TBuilt& built, uint64_t points)
{
    if (!built.Record() || !current_ || entityBad_)
        return;
    if (!built.Holds()) {
        ++fieldsRefused_;
        return;
    }
    if (!budget_->Take(std::max<uint64_t>(points, 1))) {
        Stop("The file expands to more than " + std::to_string(budget_->Limit()) + " points; reading stopped.");
        return;
    }
    // An insert whose block would reach beyond the coordinate range is
    // refused (the gate asks nothing else while a file is read); it is left
    // out with its notice and the file read on.
    const TStored stored = Target()->AddObject(built);
    if (stored.Stored())
        return;
    if (stored.Cause() != TStoreCause::NoMemory) {
        budget_->Give(std::max<uint64_t>(points, 1));
        switch (stored.Cause()) {
        case TStoreCause::BeyondRange: ++placedBeyond_; break;
        case TStoreCause::BeyondField: ++fieldsRefused_; break;
        default: Notice(StoreCauseWords(stored)); break;
        }
        return;
    }
    StopShortOfMemory();
}

TQ5Symbol* TOpenDXF::Target()
{
    // Entities of the ENTITIES section that belong to the paper space go
    // to its block's symbol: they are no part of the drawing's model.
    if (!paper_ || current_ != main_ || !layout_)
        return current_;
    TQ5Symbol* paper = layout_->FindSymbol("*Paper_Space");
    if (!paper)
        paper = layout_->FindSymbol("*PAPER_SPACE");
    if (!paper) {
        paper = layout_->AddSymbol(nextIndex_++, "*Paper_Space");
        if (paper)
            defined_.insert(paper);
    }
    return paper ? paper : current_;
}

void TOpenDXF::AddPolygon(const double* xy, int n, int layer)
{
    if (n < 3 || entityBad_)
        return;
    if (!Usable(xy, n)) {
        farAway_ += current_ != nullptr;
        return;
    }
    auto* r = static_cast<TDpPoly*>(scratch_.Pt_obj(TDpPoly::RecordLength(static_cast<unsigned>(n))));
    if (!r) {
        StopShortOfMemory();
        return;
    }
    AddRecord(vorrec::Build([&] {
        r->Assign(xy, static_cast<unsigned>(n), layer);
        return r;
    }), static_cast<uint64_t>(n));
}

void TOpenDXF::AddWire(const double* xy, int n, double width, int style, int layer)
{
    if (n < 2 || entityBad_)
        return;
    if (!Usable(xy, n) || !(std::fabs(width) <= kMaxCoordinate)) {
        farAway_ += current_ != nullptr;
        return;
    }
    auto* w = static_cast<TDpWire*>(scratch_.Pt_obj(TDpWire::MaxRecordLength(static_cast<unsigned>(n))));
    if (!w) {
        StopShortOfMemory();
        return;
    }
    AddRecord(vorrec::Build([&] {
        w->Assign(xy, static_cast<unsigned>(n), std::fabs(width), style, layer);
        return w;
    }), static_cast<uint64_t>(n));
}

bool TOpenDXF::Push(double x, double y)
{
    if (count_ >= kMaxPoints) {
        Stop("Line " + std::to_string(line_) + ": an entity has more than " + std::to_string(kMaxPoints) +
             " points; reading stopped.");
        return false;
    }
    if (points_.size() < 2 * static_cast<size_t>(count_) + 2)
        points_.resize(std::max<size_t>(2 * static_cast<size_t>(count_) + 2, points_.size() * 2));
    points_[2 * count_] = x;
    points_[2 * count_ + 1] = y;
    ++count_;
    return true;
}

bool TOpenDXF::AddBulge(double bulge, double x, double y)
{
    const double px = points_[2 * (count_ - 1)], py = points_[2 * (count_ - 1) + 1];
    const double theta = 4 * std::atan(bulge);
    // A tiny epsilon keeps a half turn at exactly N segments.
    const double steps = std::fabs(theta) * segments_ / kPi + 1e-9;
    if (!(steps < kMaxPoints))
        return false;
    const int m = static_cast<int>(steps);
    const double mx = (px + x) / 2, my = (py + y) / 2;
    const double hx = x - mx, hy = y - my;
    const double t = std::tan(theta / 2);
    const double cx = mx - hy / t, cy = my + hx / t;
    const double r = std::hypot(x - cx, y - cy);
    const double start = std::atan2(py - cy, px - cx);
    for (int k = 1; k <= m + 1; ++k) {
        const double a = start + k * theta / (m + 2);
        if (!Push(cx + r * std::cos(a), cy + r * std::sin(a)))
            return false;
    }
    return true;
}

void TOpenDXF::Polygon(int layer, const char* kind, double width)
{
    while (count_ > 2 && points_[2 * (count_ - 1)] == points_[0] && points_[2 * (count_ - 1) + 1] == points_[1])
        --count_;
    if (count_ >= 3) {
        AddPolygon(points_.data(), count_, layer);
        return;
    }
    if (count_ == 2 && (points_[0] != points_[2] || points_[1] != points_[3])) {
        // A closed outline of two points is the line between them.
        AddWire(points_.data(), 2, width, 1, layer);
        return;
    }
    char text[200];
    std::snprintf(text, sizeof text, "%s with %d points in line %ld will be ignored", kind, count_, line_);
    Notice(text);
}

bool TOpenDXF::ClosesOnItself() const
{
    if (count_ < 4 || points_[0] != points_[2 * (count_ - 1)] || points_[1] != points_[2 * (count_ - 1) + 1])
        return false;
    // At least three distinct points: a line there and back encloses nothing.
    int distinct = 1;
    for (int i = 1; i < count_ && distinct < 3; ++i) {
        bool seen = false;
        for (int k = 0; k < i && !seen; ++k)
            seen = points_[2 * i] == points_[2 * k] && points_[2 * i + 1] == points_[2 * k + 1];
        distinct += !seen;
    }
    return distinct >= 3;
}

void TOpenDXF::MirrorPoints(int from)
{
    for (int i = from; i < count_; ++i)
        points_[2 * i] = -points_[2 * i];
}

// ---------------------------------------------------------------- entities

void TOpenDXF::ReadPOLYLINE()
{
    int layer = -1, flags = 0;
    double width = 0, e[3] = {};
    while (ReadGroup() && code_ != 0) {
        if (code_ == 8)
            LayerGroup(layer);
        else if (code_ == 40)
            width = Len();
        else if (code_ == 70)
            flags = static_cast<int>(Int());
        else if (code_ >= 210 && code_ <= 230 && code_ % 10 == 0)
            e[(code_ - 210) / 10] = Num();
    }
    count_ = 0;
    bool any = false;
    double prevBulge = 0, lastBulge = 0;
    double x = 0, y = 0, bulge = 0;
    int vertexFlags = 0;
    // Takes the vertex read last into the outline, after the arc of the
    // bulge of the vertex before it.
    const auto complete = [&] {
        if (vertexFlags & 16)
            return;
        if (count_ > 0 && prevBulge != 0) {
            if (!AddBulge(prevBulge, x, y))
                return;
        }
        if (!Push(x, y))
            return;
        prevBulge = bulge;
        lastBulge = bulge;
    };
    while (!eof_ && code_ == 0 && Is("VERTEX")) {
        if (any)
            complete();
        any = true;
        x = y = bulge = 0;
        vertexFlags = 0;
        while (ReadGroup() && code_ != 0) {
            if (code_ == 8)
                LayerGroup(layer);
            else if (code_ == 10)
                x = Len();
            else if (code_ == 20)
                y = Len();
            else if (code_ == 42)
                bulge = Num();
            else if (code_ == 70)
                vertexFlags = static_cast<int>(Int());
        }
    }
    if (eof_ || !any)
        return;
    // Meshes and polyface meshes are surfaces in space, no outline.
    if (flags & (16 | 64)) {
        ++skipped_["POLYLINE (mesh)"];
        return;
    }
    // A missing SEQEND loses nothing: the next entity ends the vertices.
    complete();
    const bool closed = flags & 1;
    if (closed && lastBulge != 0 && count_ > 1) {
        const double fx = points_[0], fy = points_[1];
        AddBulge(lastBulge, fx, fy);
    }
    if (Mirrored(e))
        MirrorPoints(0);
    layer = EntityLayer(layer);
    const double w = LineWidth(width);
    if (closed || (w == 0 && ClosesOnItself()))
        Polygon(layer, "Polygon", w);
    else
        AddWire(points_.data(), count_, w, 1, layer);
}

void TOpenDXF::ReadLWPOLYLINE()
{
    // Without group 70 the flags are 0, an open line, as the format says.
    int layer = -1, flags = 0;
    double start = 0, end = 0, bulge = 0, x = 0, e[3] = {};
    bool pendingX = false;
    count_ = 0;
    while (ReadGroup() && code_ != 0) {
        switch (code_) {
        case 8: LayerGroup(layer); break;
        case 10:
            x = Len();
            pendingX = true;
            break;
        case 20: {
            if (!pendingX)
                break;
            pendingX = false;
            const double y = Len();
            if (bulge != 0 && count_ > 0 &&
                (points_[2 * (count_ - 1)] != x || points_[2 * (count_ - 1) + 1] != y) && !AddBulge(bulge, x, y)) {
                bulge = 0;
                break;
            }
            Push(x, y);
            bulge = 0;
            break;
        }
        case 40: start = end = Len(); break;
        case 41: end = Len(); break;
        case 42: bulge = Num(); break;
        case 43: start = end = Len(); break;
        case 70: flags = static_cast<int>(Int()); break;
        case 210: e[0] = Num(); break;
        case 220: e[1] = Num(); break;
        case 230: e[2] = Num(); break;
        default: break;
        }
    }
    if (eof_ || count_ == 0)
        return;
    const bool closed = flags & 1;
    const bool wide = start != 0 && end != 0;
    const bool returns = count_ > 1 && (points_[2 * (count_ - 1)] != points_[0] ||
                                        points_[2 * (count_ - 1) + 1] != points_[1]);
    if (closed && bulge != 0 && returns) {
        if (AddBulge(bulge, points_[0], points_[1]))
            Push(points_[0], points_[1]);
    } else if (closed && wide && returns) {
        // A closed wide line runs back to its first vertex.
        Push(points_[0], points_[1]);
    }
    if (Mirrored(e))
        MirrorPoints(0);
    layer = EntityLayer(layer);
    if (wide)
        AddWire(points_.data(), count_, start, closed ? 0 : 1, layer);
    else if (closed || (defWidth_ == 0 && ClosesOnItself()))
        Polygon(layer, "LWPOLYLINE", defWidth_);
    else
        AddWire(points_.data(), count_, defWidth_, 1, layer);
}

void TOpenDXF::ReadCIRCLE()
{
    int layer = -1;
    double x = 0, y = 0, r = 0, e[3] = {};
    while (ReadGroup() && code_ != 0) {
        switch (code_) {
        case 8: LayerGroup(layer); break;
        case 10: x = Len(); break;
        case 20: y = Len(); break;
        case 40: r = Len(); break;
        case 210: e[0] = Num(); break;
        case 220: e[1] = Num(); break;
        case 230: e[2] = Num(); break;
        default: break;
        }
    }
    if (eof_)
        return;
    if (Mirrored(e))
        x = -x;
    const double v[3] = {x, y, r};
    if (entityBad_)
        return;
    if (!Usable(v, 1) || !(std::fabs(r) <= kMaxCoordinate)) {
        farAway_ += current_ != nullptr;
        return;
    }
    auto* c = static_cast<TDpCircle*>(scratch_.Pt_obj(8));
    if (!c) {
        StopShortOfMemory();
        return;
    }
    AddRecord(vorrec::Build([&] {
        c->Assign(x, y, std::fabs(r), EntityLayer(layer));
        return c;
    }), 1);
}

void TOpenDXF::ReadSOLID()
{
    int layer = -1;
    double c[8] = {}, e[3] = {};
    bool fourth = false;
    while (ReadGroup() && code_ != 0) {
        if (code_ == 8)
            LayerGroup(layer);
        else if (code_ >= 10 && code_ <= 13)
            c[2 * (code_ - 10)] = Len();
        else if (code_ >= 20 && code_ <= 23)
            c[2 * (code_ - 20) + 1] = Len();
        else if (code_ >= 210 && code_ <= 230 && code_ % 10 == 0)
            e[(code_ - 210) / 10] = Num();
        if (code_ == 13 || code_ == 23)
            fourth = true;
    }
    if (eof_)
        return;
    if (Mirrored(e))
        for (int i = 0; i < 4; ++i)
            c[2 * i] = -c[2 * i];
    const double quad[8] = {c[0], c[1], c[2], c[3], c[6], c[7], c[4], c[5]};
    AddPolygon(fourth ? quad : c, fourth ? 4 : 3, EntityLayer(layer));
}

void TOpenDXF::ReadINSERT()
{
    std::string name;
    double x = 0, y = 0, sx = 1, sy = 1, angle = 0, e[3] = {};
    long columns = 1, rows = 1;
    double columnStep = 0, rowStep = 0;
    while (ReadGroup() && code_ != 0) {
        switch (code_) {
        case 2: name = CutUtf8(Text(value_), 63); break;
        case 10: x = Len(); break;
        case 20: y = Len(); break;
        case 41: sx = Num(); break;
        case 42: sy = Num(); break;
        case 44: columnStep = Len(); break;
        case 45: rowStep = Len(); break;
        case 50: angle = Num(); break;
        case 70: columns = Int(); break;
        case 71: rows = Int(); break;
        case 210: e[0] = Num(); break;
        case 220: e[1] = Num(); break;
        case 230: e[2] = Num(); break;
        default: break;
        }
    }
    if (eof_ || !layout_ || !current_ || name.empty() || entityBad_)
        return;
    // A scale of 0 places nothing a layout can keep; a negative one mirrors.
    if (sx == 0 || sy == 0) {
        ++scaledToNothing_;
        return;
    }
    // A grid without a step in one direction places its elements on top of
    // each other there: one of them is enough.
    columns = columnStep == 0 ? 1 : std::max(columns, 1L);
    rows = rowStep == 0 ? 1 : std::max(rows, 1L);
    if (Mirrored(e)) {
        x = -x;
        sx = -sx;
        angle = -angle;
        columnStep = -columnStep;
    }
    const double at[2] = {x, y};
    const double far[2] = {x + (columns - 1) * std::fabs(columnStep), y + (rows - 1) * std::fabs(rowStep)};
    if (!Usable(at, 1) || !Usable(far, 1)) {
        ++farAway_;
        return;
    }
    TQ5Symbol* symbol = layout_->FindSymbol(name);
    if (!symbol) {
        symbol = layout_->AddSymbol(nextIndex_++, name);
        if (symbol)
            placedOnly_[symbol] = 0;
    }
    if (!symbol) {
        Error("Unable to create symbol call");
        return;
    }
    if (const auto placed = placedOnly_.find(symbol); placed != placedOnly_.end())
        placed->second = static_cast<int>(std::min<long>(placed->second + columns * rows, 1000000000L));
    angle = std::fmod(angle, 360.0);
    // The grid turns with the insert; its steps are not scaled.
    const double c = std::cos(angle * kPi / 180), s = std::sin(angle * kPi / 180);
    const auto position = [&](long i, long j, double& px, double& py) {
        px = x + i * columnStep * c - j * rowStep * s;
        py = y + i * columnStep * s + j * rowStep * c;
    };
    if (columns * rows > 1 && std::fabs(std::fabs(sx) - std::fabs(sy)) <= 1e-12 * std::fabs(sx) && sx != 0) {
        // The array record scales by (|m|, m) and turns: a mirror in x is a
        // mirror in y turned half a turn.
        const double m = sx * sy > 0 ? std::fabs(sx) : -std::fabs(sx);
        const double turn = sx < 0 ? angle + 180 : angle;
        double x1, y1, x2, y2;
        position(columns, 0, x1, y1);
        position(0, rows, x2, y2);
        auto* r = static_cast<TDpArray*>(scratch_.Pt_obj(TDpArray::kLength));
        if (!r) {
            StopShortOfMemory();
            return;
        }
        AddRecord(vorrec::Build([&] {
            r->Assign(symbol->Index, static_cast<int>(columns), static_cast<int>(rows), x, y, x1, y1, x2, y2, m,
                      std::fmod(turn, 360.0));
            return r;
        }), static_cast<uint64_t>(columns) * static_cast<uint64_t>(rows));
        return;
    }
    // Element by element: a grid beyond what the file may expand to stops
    // the reading before its first element.
    const auto elements = static_cast<uint64_t>(columns) * static_cast<uint64_t>(rows);
    if (!budget_->Take(elements)) {
        Stop("The file expands to more than " + std::to_string(budget_->Limit()) + " points; reading stopped.");
        return;
    }
    budget_->Give(elements);
    TVorMatrix matrix;
    matrix.Scale(0, 0, sx, sy);
    matrix.Rotate(0, 0, angle);
    for (long i = 0; i < columns && !stop_; ++i)
        for (long j = 0; j < rows && !stop_; ++j) {
            position(i, j, matrix.dx, matrix.dy);
            auto* r = static_cast<TDpSymbol*>(scratch_.Pt_obj(TDpSymbol::kLength));
            if (!r) {
                StopShortOfMemory();
                return;
            }
            AddRecord(vorrec::Build([&] {
                r->Assign(symbol->Index, &matrix);
                return r;
            }), 1);
        }
}

void TOpenDXF::ReadLINE()
{
    int layer = -1;
    double c[4] = {}, weight = 0;
    while (ReadGroup() && code_ != 0) {
        switch (code_) {
        case 8: LayerGroup(layer); break;
        case 10: c[0] = Len(); break;
        case 20: c[1] = Len(); break;
        case 11: c[2] = Len(); break;
        case 21: c[3] = Len(); break;
        case 370: weight = Num() * 1000; break;
        default: break;
        }
    }
    if (eof_)
        return;
    AddWire(c, 2, LineWidth(weight), 1, EntityLayer(layer));
}

void TOpenDXF::ReadARC()
{
    int layer = -1;
    double cx = 0, cy = 0, r = 0, start = 0, end = 0, weight = 0, e[3] = {};
    while (ReadGroup() && code_ != 0) {
        switch (code_) {
        case 8: LayerGroup(layer); break;
        case 10: cx = Len(); break;
        case 20: cy = Len(); break;
        case 40: r = Len(); break;
        case 50: start = Num(); break;
        case 51: end = Num(); break;
        case 370: weight = Num() * 1000; break;
        case 210: e[0] = Num(); break;
        case 220: e[1] = Num(); break;
        case 230: e[2] = Num(); break;
        default: break;
        }
    }
    if (eof_)
        return;
    // Angles far beyond a turn say nothing more than their remainder.
    start = std::fmod(start, 360.0 * 1e6);
    end = std::fmod(end, 360.0 * 1e6);
    const bool mirrored = Mirrored(e);
    if (mirrored) {
        cx = -cx;
        start = 180 - start;
        end = 180 - end;
    }
    start *= kPi / 180;
    end *= kPi / 180;
    const double turn = 2 * kPi;
    if (!mirrored && end < start)
        end += std::ceil((start - end) / turn) * turn;
    else if (mirrored && end > start)
        end -= std::ceil((end - start) / turn) * turn;
    const double f = std::fabs(end - start) * segments_ / kPi + 1e-9;
    const int n = f < 1 ? 2 : static_cast<int>(std::min({f + 1, 2.0 * segments_, double(kMaxPoints)}));
    count_ = 0;
    for (int i = 0; i < n; ++i) {
        const double a = start + i * (end - start) / (n - 1);
        Push(cx + r * std::cos(a), cy + r * std::sin(a));
    }
    AddWire(points_.data(), count_, LineWidth(weight), 1, EntityLayer(layer));
}

void TOpenDXF::ReadELLIPSE()
{
    int layer = -1;
    double cx = 0, cy = 0, ax = 0, ay = 0, ratio = 1, start = 0, end = 2 * kPi, e[3] = {};
    while (ReadGroup() && code_ != 0) {
        switch (code_) {
        case 8: LayerGroup(layer); break;
        case 10: cx = Len(); break;
        case 20: cy = Len(); break;
        case 11: ax = Len(); break;
        case 21: ay = Len(); break;
        case 40: ratio = Num(); break;
        case 41: start = Num(); break;
        case 42: end = Num(); break;
        case 210: e[0] = Num(); break;
        case 220: e[1] = Num(); break;
        case 230: e[2] = Num(); break;
        default: break;
        }
    }
    if (eof_)
        return;
    if (Mirrored(e)) {
        cx = -cx;
        ax = -ax;
    }
    if (ax == 0 && ay == 0)
        return;
    const double a = std::hypot(ax, ay), b = ratio * a;
    // More than a turn draws nothing more.
    if (std::fabs(end - start) > 2 * kPi)
        end = start + std::copysign(2 * kPi, end - start);
    const double steps = segments_ * std::fabs(start - end) / kPi + 1;
    const int n = static_cast<int>(std::min(steps, double(kMaxPoints - 1)));
    const double rotation = std::atan2(ay, ax), c = std::cos(rotation), s = std::sin(rotation);
    count_ = 0;
    const auto point = [&](double t) {
        const double x = a * std::cos(t), y = b * std::sin(t);
        Push(cx + x * c - y * s, cy + x * s + y * c);
    };
    for (int k = 0; k < n; ++k)
        point(start + k * (end - start) / n);
    point(end);
    // A whole ellipse of no width would not show: its outline is the shape,
    // as a circle's is.
    if (defWidth_ == 0 && std::fabs(end - start) >= 2 * kPi - 1e-9)
        Polygon(EntityLayer(layer), "ELLIPSE", 0);
    else
        AddWire(points_.data(), count_, defWidth_, 1, EntityLayer(layer));
}

void TOpenDXF::ReadTEXT()
{
    int layer = -1;
    std::string text;
    double x = 0, y = 0, height = 0, angle = 0;
    while (ReadGroup() && code_ != 0) {
        switch (code_) {
        case 1: text = value_; break;
        case 8: LayerGroup(layer); break;
        case 10: x = Len(); break;
        case 20: y = Len(); break;
        case 40: height = Len(); break;
        case 50: angle = Num(); break;
        default: break;
        }
    }
    const double at[2] = {x, y};
    if (eof_ || text.empty() || !current_ || entityBad_)
        return;
    if (!Usable(at, 1)) {
        ++farAway_;
        return;
    }
    // The record keeps whole nanometres up to 2^31 - 1; a text without a
    // height is 1 nm high. Any other height it cannot keep leaves the text
    // out, with the notice of the others.
    const double whole = std::trunc(height);
    if (height != 0 && !(whole >= 1 && whole <= 2147483647.0)) {
        ++fieldsRefused_;
        return;
    }
    LOGFONTW font;
    font.lfHeight = -2048;
    font.lfWeight = 0;
    font.lfCharSet = 1;
    font.lfOutPrecision = 7;
    font.lfPitchAndFamily = 0x20;
    std::copy_n(u"Arial", 6, font.lfFaceName);
    TVorMatrix m;
    m.Rotate(0, 0, std::fmod(angle, 360.0));
    m.dx = x;
    m.dy = y;
    if (!budget_->Take(text.size())) {
        Stop("The file expands to more than " + std::to_string(budget_->Limit()) + " points; reading stopped.");
        return;
    }
    const auto h = static_cast<int32_t>(height == 0 ? 1.0 : whole);
    const std::string utf8 = Text(text);
    (void)Target()->AddText(QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())).toStdU16String().c_str(), h,
                      &font, &m, 0, EntityLayer(layer));
}

void TOpenDXF::ReadFACE()
{
    int layer = -1;
    double c[8] = {};
    while (ReadGroup() && code_ != 0) {
        if (code_ == 8)
            LayerGroup(layer);
        else if (code_ >= 10 && code_ <= 13)
            c[2 * (code_ - 10)] = Len();
        else if (code_ >= 20 && code_ <= 23)
            c[2 * (code_ - 20) + 1] = Len();
    }
    if (eof_)
        return;
    // Corners in their order; a fourth equal to the third makes a triangle.
    const bool triangle = c[6] == c[4] && c[7] == c[5];
    count_ = 0;
    for (int i = 0; i < (triangle ? 3 : 4); ++i)
        Push(c[2 * i], c[2 * i + 1]);
    Polygon(EntityLayer(layer), "3DFACE", 0);
}

void TOpenDXF::ArcPoints(double cx, double cy, double r, double a0, double a1, bool skipFirst)
{
    const double f = std::fabs(a1 - a0) * segments_ / kPi + 1e-9;
    const int n = f < 1 ? 2 : static_cast<int>(std::min({f + 1, 2.0 * segments_ + 1, double(kMaxPoints)}));
    for (int i = skipFirst ? 1 : 0; i < n && !stop_; ++i) {
        const double a = a0 + i * (a1 - a0) / (n - 1);
        Push(cx + r * std::cos(a), cy + r * std::sin(a));
    }
}

namespace {

// A hatch of many boundaries is joined in strips side by side, each with
// the boundaries that reach into it, whole, cut to the strip afterwards:
// an outline then takes in only the islands of its strip. Boundaries cut to
// the strip first would stack their cut edges on its border, which the
// clipping library resolves in time growing with their square.
struct TStrip {
    int64_t x0, x1;
    std::vector<uint32_t> loops;
};

// Strips of about `limit` corners by the middles of the boundaries' boxes
// (boundaries of one middle stay together); one strip holding all when the
// boundaries are few, or so long that strips would take each of them in
// again and again.
std::vector<TStrip> Strips(const vorclip::Paths64& loops, size_t limit)
{
    std::vector<std::pair<int64_t, int64_t>> span(loops.size());
    std::vector<uint32_t> order(loops.size());
    size_t corners = 0;
    for (uint32_t k = 0; k < loops.size(); ++k) {
        const auto [lo, hi] = std::minmax_element(loops[k].begin(), loops[k].end(), [](const auto& a, const auto& b) {
            return a.x < b.x;
        });
        span[k] = {lo->x, hi->x};
        order[k] = k;
        corners += loops[k].size();
    }
    std::vector<TStrip> strips;
    const auto whole = [&] {
        strips.assign(1, {0, 0, {}});
        strips[0].loops = order;
        return strips;
    };
    if (corners <= limit)
        return whole();
    const auto middle = [&](uint32_t k) { return span[k].first / 2 + span[k].second / 2; };
    std::vector<uint32_t> sorted = order;
    std::stable_sort(sorted.begin(), sorted.end(), [&](uint32_t a, uint32_t b) { return middle(a) < middle(b); });
    std::vector<int64_t> cuts;
    size_t run = 0;
    for (size_t i = 0; i < sorted.size(); ++i) {
        if (run >= limit && middle(sorted[i]) != middle(sorted[i - 1])) {
            cuts.push_back(middle(sorted[i]));
            run = 0;
        }
        run += loops[sorted[i]].size();
    }
    if (cuts.empty())
        return whole();
    int64_t left = span[0].first, right = span[0].second;
    for (const auto& [lo, hi] : span) {
        left = std::min(left, lo);
        right = std::max(right, hi);
    }
    strips.resize(cuts.size() + 1);
    for (size_t i = 0; i < strips.size(); ++i) {
        strips[i].x0 = i == 0 ? left : cuts[i - 1];
        strips[i].x1 = i == cuts.size() ? right : cuts[i];
    }
    size_t taken = 0;
    for (uint32_t k = 0; k < loops.size(); ++k) {
        // The strips whose inside the boundary's box reaches; one of no
        // width on a cut encloses nothing.
        const size_t first = static_cast<size_t>(std::upper_bound(cuts.begin(), cuts.end(), span[k].first) - cuts.begin());
        const size_t last = static_cast<size_t>(std::lower_bound(cuts.begin(), cuts.end(), span[k].second) - cuts.begin());
        if (first > last)
            continue;
        for (size_t i = first; i <= last; ++i)
            strips[i].loops.push_back(k);
        taken += (last - first + 1) * loops[k].size();
        if (taken > 4 * corners)
            return whole();
    }
    return strips;
}

// Edges the sweep of an even-odd union of the loops walks, about: each loop
// crosses every height between its lowest and its highest corner twice.
uint64_t SweepWork(const vorclip::Paths64& loops)
{
    std::vector<int64_t> heights;
    for (const vorclip::Path64& loop : loops)
        for (const vorclip::Point64& p : loop)
            heights.push_back(p.y);
    std::sort(heights.begin(), heights.end());
    heights.erase(std::unique(heights.begin(), heights.end()), heights.end());
    uint64_t work = 0;
    for (const vorclip::Path64& loop : loops) {
        const auto [low, high] = std::minmax_element(loop.begin(), loop.end(), [](const auto& a, const auto& b) {
            return a.y < b.y;
        });
        const auto from = std::lower_bound(heights.begin(), heights.end(), low->y);
        const auto to = std::upper_bound(from, heights.end(), high->y);
        work += 2 * static_cast<uint64_t>(to - from);
    }
    return work;
}

} // namespace

void TOpenDXF::ReadHATCH()
{
    // Only the boundary path being read keeps its groups (a hatch may have
    // millions): each its number, and its text where that is no number.
    struct TGroup {
        int code;
        int32_t text;
        long line;
        double number;   // NaN when the value is no number
    };
    const long startLine = line_;
    std::vector<TGroup> g;
    std::vector<std::string> texts;
    const auto num = [&](size_t i) {
        if (!std::isnan(g[i].number))
            return g[i].number;
        const long line = line_;
        const std::string value = value_;
        line_ = g[i].line;
        value_ = texts[static_cast<size_t>(g[i].text)];
        BadNumber();
        line_ = line;
        value_ = value;
        return 0.0;
    };
    // The first group of the code at or after `from`, else `to`.
    const auto seek = [&](size_t from, size_t to, int code) {
        while (from < to && g[from].code != code)
            ++from;
        return from;
    };
    int layer = -1, style = 0;
    double e[3] = {};
    // The boundaries in order with their kinds (0 external, 1 outermost, 2
    // any other), which the style, read after them, keeps or leaves out.
    vorclip::Paths64 loops;
    std::vector<int8_t> kinds;
    int farAway[3] = {};
    int64_t corners = 0;
    // The path in g, from its group 92 on; the handles of the objects it
    // came from (97 and 330 at its end) say nothing of its shape.
    const auto path = [&] {
        if (g.empty())
            return;
        const size_t p = 0, q = g.size();
        const int flags = static_cast<int>(num(p));
        size_t last = q;
        size_t handles = q;
        while (handles > p + 1 && g[handles - 1].code == 330)
            --handles;
        if (handles > p + 1 && g[handles - 1].code == 97)
            last = handles - 1;
        count_ = 0;
        const auto join = [&](double x, double y) {
            if (count_ > 0 && points_[2 * (count_ - 1)] == x && points_[2 * (count_ - 1) + 1] == y)
                return;
            Push(x, y);
        };
        if (flags & 2) {
            // Polyline path: vertices with their bulges, always closed.
            std::vector<std::array<double, 3>> v;
            for (size_t k = p + 1; k < last; ++k) {
                if (g[k].code == 10)
                    v.push_back({num(k) * unit_, 0, 0});
                else if (g[k].code == 20 && !v.empty())
                    v.back()[1] = num(k) * unit_;
                else if (g[k].code == 42 && !v.empty())
                    v.back()[2] = num(k);
            }
            for (size_t k = 0; k < v.size(); ++k) {
                if (k > 0 && v[k - 1][2] != 0 && count_ > 0)
                    AddBulge(v[k - 1][2], v[k][0], v[k][1]);
                join(v[k][0], v[k][1]);
            }
            if (v.size() > 1 && v.back()[2] != 0)
                AddBulge(v.back()[2], v[0][0], v[0][1]);
        } else {
            // Edge path: lines, arcs, elliptic arcs and splines in turn.
            size_t k = seek(p + 1, last, 72);
            while (k < last) {
                const size_t next = seek(k + 1, last, 72);
                const int type = static_cast<int>(num(k));
                std::map<int, double> one;
                std::vector<double> knots, cx, cy, weights, fx, fy;
                int degree = 3;
                for (size_t m = k + 1; m < next; ++m) {
                    const int c = g[m].code;
                    if (type == 4) {
                        if (c == 94)
                            degree = static_cast<int>(num(m));
                        else if (c == 40)
                            knots.push_back(num(m));
                        else if (c == 10)
                            cx.push_back(num(m));
                        else if (c == 20)
                            cy.push_back(num(m));
                        else if (c == 42)
                            weights.push_back(num(m));
                        else if (c == 11)
                            fx.push_back(num(m));
                        else if (c == 21)
                            fy.push_back(num(m));
                    } else {
                        one[c] = num(m);
                    }
                }
                const double ccw = one.count(73) ? one[73] : 1;
                if (type == 1) {
                    join(one[10] * unit_, one[20] * unit_);
                    join(one[11] * unit_, one[21] * unit_);
                } else if (type == 2) {
                    double a0 = one[50] * kPi / 180, a1 = one[51] * kPi / 180;
                    // A clockwise arc keeps the angles' complements.
                    if (ccw == 0) {
                        a0 = -a0;
                        a1 = -a1;
                        while (a1 > a0)
                            a1 -= 2 * kPi;
                    } else {
                        while (a1 < a0)
                            a1 += 2 * kPi;
                    }
                    ArcPoints(one[10] * unit_, one[20] * unit_, std::fabs(one[40]) * unit_, a0, a1, false);
                } else if (type == 3) {
                    const double mx = one[11] * unit_, my = one[21] * unit_, ratio = one.count(40) ? one[40] : 1;
                    const auto param = [&](double degrees) {
                        const double a = degrees * kPi / 180;
                        return std::atan2(std::sin(a) / (ratio != 0 ? ratio : 1), std::cos(a));
                    };
                    const bool whole = std::fabs(one[51] - one[50]) >= 360 - 1e-9;
                    double t0 = ccw == 0 ? param(-one[50]) : param(one[50]);
                    double t1 = whole ? t0 + (ccw == 0 ? -2 * kPi : 2 * kPi) : ccw == 0 ? param(-one[51]) : param(one[51]);
                    if (ccw == 0)
                        while (t1 > t0)
                            t1 -= 2 * kPi;
                    else
                        while (t1 < t0)
                            t1 += 2 * kPi;
                    const double f = std::fabs(t1 - t0) * segments_ / kPi + 1e-9;
                    const int n = f < 1 ? 2 : static_cast<int>(std::min(f + 1, 2.0 * segments_ + 1));
                    for (int s = 0; s < n; ++s) {
                        const double t = t0 + s * (t1 - t0) / (n - 1);
                        join(one[10] * unit_ + mx * std::cos(t) - ratio * my * std::sin(t),
                             one[20] * unit_ + my * std::cos(t) + ratio * mx * std::sin(t));
                    }
                } else if (type == 4) {
                    const int from = count_;
                    SplinePoints(degree, knots, cx, cy, weights, fx, fy);
                    // The spline's first point may repeat the path's last.
                    if (from > 0 && count_ > from && points_[2 * from] == points_[2 * (from - 1)] &&
                        points_[2 * from + 1] == points_[2 * (from - 1) + 1]) {
                        std::copy(points_.begin() + 2 * (from + 1), points_.begin() + 2 * count_,
                                  points_.begin() + 2 * from);
                        --count_;
                    }
                }
                k = next;
            }
        }
        g.clear();
        texts.clear();
        const int kind = (flags & 1) ? 0 : (flags & 16) ? 1 : 2;
        if (count_ < 3 || stop_)
            return;
        if (Mirrored(e))
            MirrorPoints(0);
        vorclip::Path64 loop;
        loop.reserve(static_cast<size_t>(count_));
        bool usable = true;
        for (int v = 0; v < count_; ++v) {
            usable = usable && std::fabs(points_[2 * v]) <= kMaxCoordinate &&
                     std::fabs(points_[2 * v + 1]) <= kMaxCoordinate;
            loop.push_back({std::llround(points_[2 * v]), std::llround(points_[2 * v + 1])});
        }
        if (!usable) {
            ++farAway[kind];
            return;
        }
        corners += count_;
        if (corners > kMaxPoints) {
            Stop("Line " + std::to_string(line_) + ": an entity has more than " + std::to_string(kMaxPoints) +
                 " points; reading stopped.");
            return;
        }
        loops.push_back(std::move(loop));
        kinds.push_back(static_cast<int8_t>(kind));
    };
    bool boundaries = false, ended = false;
    while (ReadGroup() && code_ != 0) {
        if (!boundaries) {
            if (code_ == 8)
                LayerGroup(layer);
            else if (code_ >= 210 && code_ <= 230 && code_ % 10 == 0)
                e[(code_ - 210) / 10] = Num();
            boundaries = code_ == 91;
            continue;
        }
        // After the style come the pattern and the seed points.
        if (ended)
            continue;
        if (code_ == 75 || code_ == 92)
            path();
        if (code_ == 75) {
            style = static_cast<int>(Num());
            ended = true;
            continue;
        }
        if (g.empty() && code_ != 92)
            continue;
        if (g.size() >= static_cast<size_t>(kMaxPoints)) {
            Stop("Line " + std::to_string(line_) + ": a HATCH boundary has more than " + std::to_string(kMaxPoints) +
                 " groups; reading stopped.");
            break;
        }
        double v = 0;
        const bool number = ParseNumber(value_, v);
        int32_t text = -1;
        if (!number) {
            text = static_cast<int32_t>(texts.size());
            texts.push_back(value_);
        }
        g.push_back({code_, text, line_, number ? v : std::nan("")});
    }
    if (!ended)
        path();
    if (eof_ || stop_ || entityBad_ || !current_)
        return;
    const int keep = style == 0 ? 3 : style == 1 ? 2 : 1;
    size_t kept = 0;
    for (size_t k = 0; k < loops.size(); ++k)
        if (kinds[k] < keep && kept++ != k)
            loops[kept - 1] = std::move(loops[k]);
    loops.resize(kept);
    for (int kind = 0; kind < keep; ++kind)
        farAway_ += farAway[kind];
    if (loops.empty()) {
        Notice("HATCH in line " + std::to_string(startLine) + ": no boundary that encloses an area, it is ignored.");
        return;
    }
    // The clipper's sweep walks, at each height where a corner lies, the
    // edges of every boundary across it: boundaries nested thousands deep
    // would take hours.
    if (SweepWork(loops) > kMaxSweepWork) {
        Notice("HATCH in line " + std::to_string(startLine) + ": its " + std::to_string(loops.size()) +
               " boundaries lie too many inside one another to be joined; it is ignored.");
        return;
    }
    // The hatch's own rule: a point is filled when it lies inside an odd
    // number of the boundaries its style keeps.
    const std::vector<TStrip> strips = Strips(loops, vorclip::kRegionVertices);
    int64_t bottom = loops[0][0].y, top = bottom;
    for (const vorclip::Path64& loop : loops)
        for (const vorclip::Point64& v : loop) {
            bottom = std::min(bottom, v.y);
            top = std::max(top, v.y);
        }
    std::vector<vorclip::Paths64> pieces(strips.size());
    std::atomic<bool> cancelled{false};
    const bool joined = vorclip::RegionSplit::Run(pieces.size(), 0, [&](size_t i) {
        if (host_ && host_->CancelRequested()) {
            cancelled = true;
            return false;
        }
        const TStrip& strip = strips[i];
        vorclip::Paths64 part, box;
        part.reserve(strip.loops.size());
        for (const uint32_t k : strip.loops)
            part.push_back(loops[k]);
        if (strips.size() > 1)
            box.push_back({{strip.x0, bottom}, {strip.x1, bottom}, {strip.x1, top}, {strip.x0, top}});
        vorclip::PolyTree64 tree;
        if (!vorclip::BooleanOp(box.empty() ? vorclip::ClipType::Union : vorclip::ClipType::Intersection,
                                vorclip::FillRule::EvenOdd, part, box, tree))
            return false;
        PolyTreeToVorantPaths(tree, pieces[i]);
        return true;
    });
    if (cancelled)
        Stop("Reading was cancelled.");
    if (!joined)
        return;
    layer = EntityLayer(layer);
    std::vector<double> xy;
    for (const vorclip::Paths64& polygons : pieces)
        for (const vorclip::Path64& polygon : polygons) {
            xy.clear();
            for (const vorclip::Point64& v : polygon) {
                xy.push_back(static_cast<double>(v.x));
                xy.push_back(static_cast<double>(v.y));
            }
            AddPolygon(xy.data(), static_cast<int>(polygon.size()), layer);
        }
}

std::string TOpenDXF::SplinePoints(int degree, std::vector<double>& knots, const std::vector<double>& cx,
                                   const std::vector<double>& cy, const std::vector<double>& weights,
                                   const std::vector<double>& fx, const std::vector<double>& fy)
{
    const int n = static_cast<int>(std::min(cx.size(), cy.size()));
    const auto through = [&](const std::vector<double>& xs, const std::vector<double>& ys, int m) {
        for (int i = 0; i < m; ++i)
            Push(xs[i] * unit_, ys[i] * unit_);
    };
    if (n < 2) {
        // Only fit points: the curve passes through them.
        const int f = static_cast<int>(std::min(fx.size(), fy.size()));
        if (f < 2)
            return "no control points, it is ignored.";
        through(fx, fy, f);
        return std::to_string(f) + " fit points and no control points: read as lines through the fit points.";
    }
    if (degree < 1 || degree > kMaxDegree || n < degree + 1) {
        through(cx, cy, n);
        return "degree " + std::to_string(degree) + " for " + std::to_string(n) +
               " control points: read as lines through the control points.";
    }
    std::string problem;
    if (knots.size() != static_cast<size_t>(n + degree + 1)) {
        problem = std::to_string(knots.size()) + " knots for " + std::to_string(n) + " control points of degree " +
                  std::to_string(degree) + ": uniform knots are used.";
        knots.assign(static_cast<size_t>(n + degree + 1), 0.0);
        for (int i = 0; i < n + degree + 1; ++i)
            knots[i] = std::clamp(i - degree, 0, n - degree);
    }
    if (!std::is_sorted(knots.begin(), knots.end()) || knots[n] <= knots[degree]) {
        through(cx, cy, n);
        return "knots that do not increase: read as lines through the control points.";
    }
    // Weights make the curve a rational one: its points are the quotients of
    // the weighted coordinates and the weights.
    const bool rational = weights.size() == static_cast<size_t>(n) &&
                          std::any_of(weights.begin(), weights.end(), [](double w) { return w != 1; });
    std::vector<double> wx(cx.begin(), cx.begin() + n), wy(cy.begin(), cy.begin() + n), w(n, 1.0);
    if (rational)
        for (int i = 0; i < n; ++i) {
            w[i] = weights[i];
            wx[i] *= w[i];
            wy[i] *= w[i];
        }
    const auto at = [&](int span, double t) {
        double px = deBoor(span, t, knots.data(), wx.data(), degree);
        double py = deBoor(span, t, knots.data(), wy.data(), degree);
        if (rational) {
            const double h = deBoor(span, t, knots.data(), w.data(), degree);
            if (h != 0) {
                px /= h;
                py /= h;
            }
        }
        Push(px * unit_, py * unit_);
    };
    const double lo = knots[degree], hi = knots[n];
    const int d = static_cast<int>(std::min<int64_t>(10 * int64_t{n}, kMaxPoints));
    // A clamped curve begins and ends on its end control points; one that is
    // not, where its knots begin and end.
    if (knots[0] == knots[degree])
        Push(cx[0] * unit_, cy[0] * unit_);
    else
        at(degree, lo);
    int k = degree;
    for (int j = 1; j <= d - 2 && !stop_; ++j) {
        const double t = lo + (hi - lo) * j / (d - 1);
        while (k < n - 1 && knots[k + 1] <= t)
            ++k;
        at(k, t);
    }
    if (knots[n] == knots[n + degree])
        Push(cx[n - 1] * unit_, cy[n - 1] * unit_);
    else
        at(n - 1, hi);
    return problem;
}

void TOpenDXF::ReadSPLINE()
{
    int layer = -1, degree = 0, flags = 0;
    double weight = 0;
    const long startLine = line_;
    std::vector<double> knots, cx, cy, weights, fx, fy;
    while (ReadGroup() && code_ != 0) {
        switch (code_) {
        case 8: LayerGroup(layer); break;
        case 70: flags = static_cast<int>(Int()); break;
        case 71: degree = static_cast<int>(std::clamp<long>(Int(), -1, 1000000)); break;
        case 72: knots.clear(); break;
        case 73:
            cx.clear();
            cy.clear();
            break;
        case 40:
            if (knots.size() < 2 * static_cast<size_t>(kMaxPoints))
                knots.push_back(Num());
            break;
        case 41:
            if (weights.size() < static_cast<size_t>(kMaxPoints))
                weights.push_back(Num());
            break;
        case 10:
            if (cx.size() < static_cast<size_t>(kMaxPoints))
                cx.push_back(Num());
            break;
        case 20:
            if (cy.size() < cx.size())
                cy.push_back(Num());
            break;
        case 11:
            if (fx.size() < static_cast<size_t>(kMaxPoints))
                fx.push_back(Num());
            break;
        case 21:
            if (fy.size() < fx.size())
                fy.push_back(Num());
            break;
        case 370: weight = Num() * unit_; break;
        default: break;
        }
    }
    if (eof_ || entityBad_)
        return;
    count_ = 0;
    const std::string problem = SplinePoints(degree, knots, cx, cy, weights, fx, fy);
    if (!problem.empty())
        Notice("SPLINE in line " + std::to_string(startLine) + ": " + problem);
    if (count_ < 2)
        return;
    // A curve is drawn by its pen; a closed one of no width would not show,
    // so its outline is the shape, as a closed polyline's is.
    const double width = LineWidth(weight);
    const bool closed = (flags & 1) != 0;
    if (width == 0 && (closed || ClosesOnItself())) {
        Polygon(EntityLayer(layer), "SPLINE", 0);
        return;
    }
    if (closed && (points_[0] != points_[2 * (count_ - 1)] || points_[1] != points_[2 * (count_ - 1) + 1]))
        Push(points_[0], points_[1]);
    AddWire(points_.data(), count_, width, 1, EntityLayer(layer));
}

double TOpenDXF::deBoor(int k, double x, const double* t, const double* c, int p)
{
    std::vector<double> d(static_cast<size_t>(p) + 1);
    for (int j = 0; j <= p; ++j)
        d[j] = c[j + k - p];
    for (int r = 1; r <= p; ++r)
        for (int j = p; j >= r; --j) {
            const double span = t[j + 1 + k - r] - t[j + k - p];
            // Repeated knots that the span search could not avoid add nothing.
            const double alpha = span != 0 ? (x - t[j + k - p]) / span : 0.0;
            d[j] = (1 - alpha) * d[j - 1] + alpha * d[j];
        }
    return d[p];
}
