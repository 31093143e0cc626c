#include "core/formats/exchange/OpenDXF.h"

#include "components/KtDialogEntries.h"
#include "components/KtDialogs.h"
#include "core/document/Q5Engine.h"
#include "core/document/Q5Layout.h"
#include "core/document/Q5Symbol.h"
#include "core/formats/stream/FormatHost.h"
#include "core/formats/stream/StreamNames.h"
#include "core/formats/stream/VorFile.h"
#include "core/objects/DpCircle.h"
#include "core/objects/DpPoly.h"
#include "core/objects/DpSymbol.h"
#include "core/objects/DpWire.h"
#include "core/objects/LogFont.h"
#include "core/objects/VorMatrix.h"
#include "foundation/KtIniAccess.h"
#include "foundation/KtLayer.h"

#include <QString>

#include <algorithm>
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

bool ValidUtf8(const std::string& s)
{
    for (size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        const int n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        if (n == 0 || i + n > s.size())
            return false;
        for (int k = 1; k < n; ++k)
            if ((static_cast<unsigned char>(s[i + k]) >> 6) != 2)
                return false;
        i += n;
    }
    return true;
}

std::u16string Decode(const std::string& s)
{
    return (ValidUtf8(s) ? QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()))
                         : QString::fromLatin1(s.data(), static_cast<qsizetype>(s.size())))
        .toStdU16String();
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
    // The code as atol reads it: blanks, a sign and digits.
    const char* p = codeLine.c_str();
    while (*p == ' ' || *p == '\t')
        ++p;
    long code = 0;
    std::from_chars(p + (*p == '+'), codeLine.c_str() + codeLine.size(), code);
    code_ = static_cast<int>(std::clamp<long>(code, -1000000, 1000000));
    if (layout_ && layout_->OnProgress && length_ > 0) {
        const int percent = static_cast<int>(std::min<int64_t>(bytes_ * 100 / length_, 100));
        if (percent != percent_) {
            percent_ = percent;
            layout_->OnProgress(layout_, percent);
        }
    }
    return true;
}

bool TOpenDXF::Is(const char* keyword) const
{
    return StartsWith(value_, keyword);
}

double TOpenDXF::Num() const
{
    const char* p = value_.c_str();
    const char* end = p + value_.size();
    while (p < end && (*p == ' ' || *p == '\t'))
        ++p;
    if (p < end && *p == '+')
        ++p;
    double v = 0;
    std::from_chars(p, end, v);
    return std::isfinite(v) ? v : 0.0;
}

long TOpenDXF::Int() const
{
    const char* p = value_.c_str();
    const char* end = p + value_.size();
    while (p < end && (*p == ' ' || *p == '\t'))
        ++p;
    if (p < end && *p == '+')
        ++p;
    long v = 0;
    std::from_chars(p, end, v);
    return v;
}

void TOpenDXF::SkipEntity()
{
    while (ReadGroup() && code_ != 0) {
    }
}

// ---------------------------------------------------------------- the file

bool TOpenDXF::Read()
{
    cancelled_ = false;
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
        points_.assign(2 * static_cast<size_t>(kMaxPoints), 0.0);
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
    while (!eof_) {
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
    if (baseX != 0 || baseY != 0)
        symbol->ChangeOrigin(baseX, baseY);
    symbol->MinimizeMemory();
    symbol->GrowthReserve = TQ5Symbol::kGrowthReserve;
    symbol->UpdateSubsymbolList();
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
        while (ReadGroup() && code_ != 0) {
            if (code_ == 2)
                name = CutUtf8(value_, 63);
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
    BeginSymbol(main);
    Dispatch(false);
    EndSymbol(main, 0, 0);
}

bool TOpenDXF::Dispatch(bool block)
{
    while (!eof_) {
        if (code_ != 0) {
            ReadGroup();
            continue;
        }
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
        else if (Is("ARC"))
            ReadARC();
        else if (Is("LWPOLYLINE"))
            ReadLWPOLYLINE();
        else if (Is("ELLIPSE"))
            ReadELLIPSE();
        else if (Is("MTEXT"))
            SkipEntity();
        else if (Is("TEXT"))
            ReadTEXT();
        else if (Is("SPLINE"))
            ReadSPLINE();
        else
            SkipEntity();
    }
    return true;
}

// ---------------------------------------------------------------- layers

int TOpenDXF::ConvertLayerNameToIndex(const std::string& utf8)
{
    if (!layout_)
        return -1;
    // Entities name their layer again and again: the text as read finds it.
    const auto known = layerIds_.find(utf8);
    if (known != layerIds_.end())
        return known->second;
    const std::u16string name = Decode(utf8).substr(0, 127);
    const std::string& key = utf8;
    // Every new name walks the layer list; past this many layers the rest
    // share the fallback layer.
    if (layerIds_.size() >= kMaxLayers)
        return -1;
    if (const TQ5Layer* l = layout_->GetLayer(name.c_str()); l && l->Id >= 0) {
        layerIds_[key] = l->Id;
        return l->Id;
    }
    int digits = 0, value = 0;
    for (char16_t c : name)
        if (c >= u'0' && c <= u'9' && digits < 3) {
            value = value * 10 + (c - u'0');
            ++digits;
        }
    int number = 0;
    if (digits > 0 && value <= 255 && !layout_->LayerExists(value, 0)) {
        number = value;
    } else {
        int highest = 0;
        for (const TQ5Layer* l = layout_->Layers; l; l = l->Next)
            highest = std::max(highest, l->LayerNumber);
        number = std::max(highest + 1, 1);
    }
    const TQ5Layer* added = layout_->AddLayer(number, 0, name.c_str());
    if (!added)
        return -1;
    layerIds_[key] = added->Id;
    return added->Id;
}

void TOpenDXF::LayerGroup(int& layer)
{
    if (layer >= 0)
        return;
    const int id = ConvertLayerNameToIndex(value_);
    if (id >= 0)
        layer = id;
}

int TOpenDXF::EntityLayer(int layer)
{
    if (layer >= 0)
        return layer;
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

void TOpenDXF::AddRecord(const TVorObject* record, uint64_t points)
{
    if (!record || !current_)
        return;
    if (!budget_->Take(std::max<uint64_t>(points, 1))) {
        Stop("The file expands to more than " + std::to_string(budget_->Limit()) + " points; reading stopped.");
        return;
    }
    current_->AddObject(record);
}

void TOpenDXF::AddPolygon(const double* xy, int n, int layer)
{
    if (n < 3 || !Usable(xy, n))
        return;
    auto* r = static_cast<TDpPoly*>(scratch_.Pt_obj(TDpPoly::RecordLength(static_cast<unsigned>(n))));
    if (!r)
        return;
    r->Assign(xy, static_cast<unsigned>(n), layer);
    AddRecord(r, static_cast<uint64_t>(n));
}

void TOpenDXF::AddWire(const double* xy, int n, double width, int style, int layer)
{
    if (n < 2 || !Usable(xy, n) || !(std::fabs(width) <= kMaxCoordinate))
        return;
    auto* w = static_cast<TDpWire*>(scratch_.Pt_obj(TDpWire::MaxRecordLength(static_cast<unsigned>(n))));
    if (!w)
        return;
    w->Assign(xy, static_cast<unsigned>(n), std::fabs(width), style, layer);
    AddRecord(w, static_cast<uint64_t>(n));
}

bool TOpenDXF::Push(double x, double y)
{
    if (count_ >= kMaxPoints)
        return false;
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
    if (count_ + m + 1 > kMaxPoints - 1)
        return false;
    const double mx = (px + x) / 2, my = (py + y) / 2;
    const double hx = x - mx, hy = y - my;
    const double t = std::tan(theta / 2);
    const double cx = mx - hy / t, cy = my + hx / t;
    const double r = std::hypot(x - cx, y - cy);
    const double start = std::atan2(py - cy, px - cx);
    for (int k = 1; k <= m + 1; ++k) {
        const double a = start + k * theta / (m + 2);
        Push(cx + r * std::cos(a), cy + r * std::sin(a));
    }
    return true;
}

void TOpenDXF::Polygon(int layer, const char* kind)
{
    const std::string notice = std::string(kind) + " with %d points in line %ld will be ignored";
    const auto tell = [&] {
        char text[200];
        std::snprintf(text, sizeof text, notice.c_str(), count_, line_);
        Notice(text);
    };
    if (count_ < 3) {
        tell();
        return;
    }
    while (count_ > 2 && points_[2 * (count_ - 1)] == points_[0] && points_[2 * (count_ - 1) + 1] == points_[1])
        --count_;
    if (count_ < 3) {
        tell();
        return;
    }
    AddPolygon(points_.data(), count_, layer);
}

// ---------------------------------------------------------------- entities

void TOpenDXF::ReadPOLYLINE()
{
    int layer = -1, flags = 0;
    double width = 0;
    while (ReadGroup() && code_ != 0) {
        if (code_ == 8)
            LayerGroup(layer);
        else if (code_ == 40)
            width = Len();
        else if (code_ == 70)
            flags = static_cast<int>(Int());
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
    // Without its SEQEND the polyline ends before its last vertex.
    const bool sequenceEnd = Is("SEQEND");
    if (sequenceEnd)
        complete();
    const bool closed = flags & 1;
    if (sequenceEnd && closed && lastBulge != 0 && count_ > 1) {
        const double fx = points_[0], fy = points_[1];
        AddBulge(lastBulge, fx, fy);
    }
    if (layer < 0)
        layer = 1;
    if (closed)
        Polygon(layer, "Polygon");
    else
        AddWire(points_.data(), count_, LineWidth(width), 1, layer);
}

void TOpenDXF::ReadLWPOLYLINE()
{
    int layer = -1, flags = 1;
    double start = 0, end = 0, bulge = 0, x = 0;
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
        default: break;
        }
    }
    if (eof_ || count_ == 0)
        return;
    const bool closed = flags & 1;
    if (closed && bulge != 0 && count_ > 1 && (points_[2 * (count_ - 1)] != points_[0] ||
                                               points_[2 * (count_ - 1) + 1] != points_[1])) {
        if (AddBulge(bulge, points_[0], points_[1]))
            Push(points_[0], points_[1]);
    }
    if (layer < 0)
        layer = 1;
    if (start != 0 && end != 0)
        AddWire(points_.data(), count_, start, closed ? 0 : 1, layer);
    else if (closed)
        Polygon(layer, "LWPOLYLINE");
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
    if (!Usable(v, 1) || !(std::fabs(r) <= kMaxCoordinate))
        return;
    auto* c = static_cast<TDpCircle*>(scratch_.Pt_obj(8));
    if (!c)
        return;
    c->Assign(x, y, std::fabs(r), EntityLayer(layer));
    AddRecord(c, 1);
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
    while (ReadGroup() && code_ != 0) {
        switch (code_) {
        case 2: name = CutUtf8(value_, 63); break;
        case 10: x = Len(); break;
        case 20: y = Len(); break;
        case 41: sx = Num(); break;
        case 42: sy = Num(); break;
        case 50: angle = Num(); break;
        case 210: e[0] = Num(); break;
        case 220: e[1] = Num(); break;
        case 230: e[2] = Num(); break;
        default: break;
        }
    }
    if (eof_ || !layout_ || !current_ || name.empty())
        return;
    if (Mirrored(e)) {
        x = -x;
        sx = -sx;
        angle = -angle;
    }
    const double at[2] = {x, y};
    if (!Usable(at, 1))
        return;
    TQ5Symbol* symbol = layout_->FindSymbol(name);
    if (!symbol)
        symbol = layout_->AddSymbol(nextIndex_++, name);
    if (!symbol) {
        Error("Unable to create symbol call");
        return;
    }
    TVorMatrix m;
    m.Scale(0, 0, sx, sy);
    m.Rotate(0, 0, std::fmod(angle, 360.0));
    m.dx = x;
    m.dy = y;
    auto* r = static_cast<TDpSymbol*>(scratch_.Pt_obj(TDpSymbol::kLength));
    if (!r)
        return;
    r->Assign(symbol->Index, &m);
    AddRecord(r, 1);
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
    if (eof_ || text.empty() || !current_ || !Usable(at, 1))
        return;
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
    const auto h = static_cast<int32_t>(std::clamp(std::trunc(height), 1.0, 2e9));
    current_->AddText(Decode(text).c_str(), h, &font, &m, 0, EntityLayer(layer));
}

void TOpenDXF::ReadSPLINE()
{
    int layer = -1, degree = 0;
    double weight = 0;
    std::vector<double> knots, cx, cy;
    while (ReadGroup() && code_ != 0) {
        switch (code_) {
        case 8: LayerGroup(layer); break;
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
        case 10:
            if (cx.size() < static_cast<size_t>(kMaxPoints))
                cx.push_back(Num());
            break;
        case 20:
            if (cy.size() < cx.size())
                cy.push_back(Num());
            break;
        case 370: weight = Num() * unit_; break;
        default: break;
        }
    }
    const int n = static_cast<int>(std::min(cx.size(), cy.size()));
    if (eof_ || degree < 1 || degree > kMaxDegree || n < degree + 1 ||
        knots.size() != static_cast<size_t>(n + degree + 1))
        return;
    const double lo = knots[degree], hi = knots[n];
    const int d = std::min(10 * n, kMaxPoints);
    count_ = 0;
    Push(cx[0] * unit_, cy[0] * unit_);
    int k = degree;
    for (int j = 1; j <= d - 2; ++j) {
        const double t = lo + (hi - lo) * j / (d - 1);
        while (k < n - 1 && knots[k + 1] <= t)
            ++k;
        Push(deBoor(k, t, knots.data(), cx.data(), degree) * unit_, deBoor(k, t, knots.data(), cy.data(), degree) * unit_);
    }
    Push(cx[n - 1] * unit_, cy[n - 1] * unit_);
    AddWire(points_.data(), count_, LineWidth(weight), 1, EntityLayer(layer));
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
