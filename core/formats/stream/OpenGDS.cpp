#include "core/formats/stream/OpenGDS.h"

#include "components/KtDialogs.h"
#include "core/document/Q5Layout.h"
#include "core/document/Q5Symbol.h"
#include "core/formats/stream/FormatHost.h"
#include "core/formats/stream/GDSFormat.h"
#include "core/formats/stream/StreamNames.h"
#include "core/formats/stream/VorFile.h"
#include "core/objects/DpBox.h"
#include "core/objects/DpCircle.h"
#include "core/objects/DpPoly.h"
#include "core/objects/DpRect.h"
#include "core/objects/DpSnapNode.h"
#include "core/objects/DpSymbol.h"
#include "core/objects/DpWire.h"
#include "core/objects/VorMatrix.h"
#include "foundation/KtLayer.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace {

constexpr int kBufferSize = 262144;
// The longest record (a 16-bit length) and zeros behind it, so that a field
// of a record cut short reads as 0 instead of another record's bytes.
constexpr size_t kRecordRoom = 65536 + 16;
constexpr int kMaxShownErrors = 9;
// Layer ids are 16 bits in the object records.
constexpr int kMaxLayerId = 0xFFFF;
constexpr unsigned kMaxLabel = 63;

std::u16string ToU16(const std::string& utf8)
{
    return StreamTextToUtf16(utf8);
}

const char* const kWarnings[] = {
    "Some unrecognized records have been ignored.",
    "The file contains layers with an index higher than 255.",
    "The file contains symbol names with more than 32 characters.\nIf you want to comply with the limits of the "
    "GDS-II file format you need to shorten these symbol names.",
    "The file contains polygons or wires with more than 200 vertices.\nIf you want to comply with the limits of "
    "the GDS-II file format you need to split these objects into smaller ones.",
    "Some polygons with only 1 or 2 vertices have been ignored.",
    "Some wires with only 1 node have been converted into circles.",
    "The file contains absolute angles and magnifications which are not supported!\nSome structures may appear "
    "in the wrong position or with the wrong size.",
};

} // namespace

TOpenGDS::TOpenGDS(TQ5Layout* layout, const std::string& fileName, TFormatHost* host)
    : ReadingReserve(TQ5Symbol::kReadingGrowthReserve), layout_(layout), fileName_(fileName), host_(host),
      depths_(TQ5Layout::kMaxHierarchyDepth)
{
    file_ = std::make_unique<TVorFile>(ToU16(fileName).c_str(), kBufferSize);
    length_ = file_->Length();
    rec_.assign(kRecordRoom, 0);
    points_.assign(800, 0.0);
}

TOpenGDS::~TOpenGDS() = default;

void TOpenGDS::Error(const std::string& text)
{
    if (errors_++ >= kMaxShownErrors)
        return;
    if (host_)
        host_->Error(text);
    else
        ShowQ6Error(text, 0);
}

void TOpenGDS::Warning(const std::string& text)
{
    if (host_)
        host_->Warning(text);
    else
        ShowQ6Message(text, 3, 0);
}

void TOpenGDS::Stop(const std::string& text)
{
    Error(text);
    stop_ = true;
    incomplete_ = true;
    if (layout_)
        layout_->Incomplete = true;
}

TOpenGDS::TReadResult TOpenGDS::ReadRecord()
{
    const int hi = file_->GetByte();
    if (hi < 0)
        return rrEnd;
    const int lo = file_->GetByte();
    if (lo < 0) {
        Stop("The file ends in the middle of a record.");
        return rrBad;
    }
    const unsigned length = (static_cast<unsigned>(hi) << 8) | static_cast<unsigned>(lo);
    if (length < 4) {
        Stop("Invalid record length " + std::to_string(length) + " at byte " + std::to_string(consumed_) + ".");
        return rrBad;
    }
    consumed_ += length;
    const int body = static_cast<int>(length) - 2;
    if (file_->ReadBytes(rec_.data(), body) != body) {
        Stop("The file ends in the middle of a record.");
        return rrBad;
    }
    recType_ = rec_[0];
    recDataType_ = rec_[1];
    recSize_ = length - 4;
    std::fill_n(rec_.begin() + body, 16, 0);
    return rrRecord;
}

bool TOpenGDS::Read()
{
    budget_ = std::make_unique<TObjectBudget>(length_, ObjectLimit);
    uint8_t head[6] = {};
    if (file_->ReadBytes(head, 6) != 6 || head[0] != 0x00 || head[1] != 0x06 || head[2] != 0x00 || head[3] != 0x02) {
        Error("The file " + fileName_ + " is not a valid GDS-II file.");
        return false;
    }
    consumed_ = 6;

    const int hi = file_->GetByte(), lo = file_->GetByte();
    const int bgnlibLength = hi < 0 || lo < 0 ? -1 : (hi << 8 | lo);
    if (bgnlibLength != 28) {
        Error("Illegal size of BGNLIB record: " + std::to_string(bgnlibLength));
        return false;
    }
    consumed_ += 28;
    if (file_->ReadBytes(rec_.data(), 26) != 26 || rec_[0] != grBGNLIB || rec_[1] != gdInt2) {
        Error("Missing BGNLIB record.");
        return false;
    }

    TReadResult r = ReadRecord();
    if (r == rrRecord && recType_ == grLIBNAME && recDataType_ == gdAscii)
        libName_ = std::string(GDSTextOfRecord(rec_.data() + 2, recSize_));
    else if (r == rrRecord)
        Error("Missing LIBNAME record.");
    while (r == rrRecord && !(recType_ == grUNITS && recDataType_ == gdReal8))
        r = ReadRecord();
    if (r != rrRecord) {
        Error("Missing UNITS record.");
        return false;
    }
    if (recSize_ < 16 || !GDSScaleFromUnits(ConvertGDSreal8(rec_.data() + 10), &scale_)) {
        Error("Invalid UNITS record: the database unit must be a positive length.");
        return false;
    }
    // Errors of the head are final; from here on the layout gets what was read.
    stop_ = false;
    if (layout_)
        nextIndex_ = std::max(1, layout_->GetFreeSymbolIndex());

    int lastPercent = -1;
    uint32_t records = 0;
    try {
        for (;;) {
            r = ReadRecord();
            if (r == rrEnd) {
                Stop("The file ended without ENDLIB record.");
                break;
            }
            if (r == rrBad)
                break;
            const int percent = length_ > 0 ? static_cast<int>(consumed_ * 100.0 / static_cast<double>(length_)) : 0;
            if (percent != lastPercent) {
                lastPercent = percent;
                if (layout_ && layout_->OnProgress)
                    layout_->OnProgress(layout_, percent);
                if (host_)
                    host_->Progress(percent, std::string());
            }
            HandleRecord();
            if (outOfMemory_)
                break;
            if (stop_)
                break;
            if (host_ && (++records & 4095) == 0 && host_->CancelRequested()) {
                Stop("Reading was cancelled.");
                break;
            }
        }
    } catch (const std::bad_alloc&) {
        outOfMemory_ = true;
    }
    // A structure left open by an early stop is trimmed like a closed one.
    if (symbol_) {
        FinishStructure();
        symbol_ = nullptr;
    }
    if (outOfMemory_) {
        Stop("Unable to allocate more memory.");
        return true;
    }

    if (layout_)
        layout_->ReadLayerMap(Utf16ToUtf8(LayerMapPath(ToU16(fileName_))));
    for (int f = 0; f < fNumFlags; ++f)
        if (flags_[f])
            Warning(kWarnings[f]);
    if (labelsCut_ > 0)
        Warning(LabelsCutNotice(labelsCut_));
    return true;
}

void TOpenGDS::StartElement(int type)
{
    element_ = type;
    layer_ = -1;
    datatype_ = -1;
    width_ = 1;
    xyGiven_ = false;
    if (type == grPATH)
        pathType_ = 0;
    if (type == grSREF || type == grAREF || type == grTEXT) {
        reflect_ = absMag_ = absAngle_ = false;
        mag_ = 1;
        angle_ = 0;
        refGiven_ = false;
    }
    if (type == grAREF)
        columns_ = rows_ = -1;
}

void TOpenGDS::HandleRecord()
{
    const uint8_t* d = rec_.data() + 2;
    switch (recType_) {
    case grHEADER:
        Stop("Unexpected HEADER record.");
        break;
    case grBGNLIB:
        Stop("Unexpected BGNLIB record.");
        break;
    case grLIBNAME:
        Stop("Unexpected LIBNAME record.");
        break;
    case grUNITS:
        Stop("Unexpected UNITS record.");
        break;
    case grENDLIB:
        stop_ = true;
        break;
    case grBGNSTR:
        if (inside_) {
            Stop("Missing ENDSTR record.");
            break;
        }
        inside_ = true;
        break;
    case grSTRNAME:
        if (recDataType_ != gdAscii) {
            Stop("STRNAME record without data.");
            break;
        }
        OpenStructure(Utf16ToUtf8(GDSReadName(GDSTextOfRecord(d, recSize_))));
        break;
    case grENDSTR:
        if (!inside_) {
            Stop("ENDSTR record without BGNSTR.");
            break;
        }
        CloseStructure();
        break;
    case grBOUNDARY:
    case grPATH:
    case grNODE:
    case grBOX:
    case grSREF:
    case grTEXT:
    case grAREF:
        StartElement(recType_);
        break;
    case grLAYER:
        if (layer_ != -1) {
            Stop("Duplicate LAYER record.");
            break;
        }
        layer_ = static_cast<int>(ConvertGDSuint2(d));
        if (layer_ > 255)
            flags_[fLayerAbove255] = true;
        break;
    case grDATATYPE:
    case grTEXTTYPE:
    case grNODETYPE:
    case grBOXTYPE:
        if (datatype_ != -1) {
            const char* name = recType_ == grDATATYPE ? "DATATYPE" : recType_ == grTEXTTYPE ? "TEXTTYPE"
                : recType_ == grNODETYPE                ? "NODETYPE"
                                                        : "BOXTYPE";
            Stop(std::string("Duplicate ") + name + " record.");
            break;
        }
        datatype_ = static_cast<int>(ConvertGDSuint2(d));
        break;
    case grWIDTH: {
        // A negative width is absolute (not magnified); the outline is the same.
        const double w = std::fabs(ConvertGDSint4(d) * scale_);
        width_ = static_cast<int>(std::min(std::llround(w), static_cast<long long>(INT32_MAX)));
        break;
    }
    case grPATHTYPE:
        pathType_ = static_cast<int>(ConvertGDSuint2(d));
        break;
    case grCOLROW:
        columns_ = static_cast<int>(ConvertGDSuint2(d));
        rows_ = static_cast<int>(ConvertGDSuint2(d + 2));
        break;
    case grSTRANS:
        reflect_ = (d[0] & 0x80) != 0;
        absMag_ = (d[1] & 0x04) != 0;
        absAngle_ = (d[1] & 0x02) != 0;
        break;
    case grMAG:
        mag_ = ConvertGDSreal8(d);
        break;
    case grANGLE:
        angle_ = ConvertGDSreal8(d);
        break;
    case grSNAME:
        if (recDataType_ != gdAscii) {
            Stop("SNAME record without data.");
            break;
        }
        refIndex_ = ReferencedSymbol(Utf16ToUtf8(GDSReadName(GDSTextOfRecord(d, recSize_))));
        break;
    case grXY:
        HandleXY();
        break;
    case grENDEL:
        element_ = 0;
        break;
    case grSTRING:
        if (!symbol_)
            break;
        if (element_ == grTEXT && !xyGiven_) {
            Stop("TEXT record with too few XY points.");
            break;
        }
        if (!AddLabel(std::string(GDSTextOfRecord(d, recSize_))))
            outOfMemory_ = true;
        break;
    case grPROPVALUE:
        if (nodeLast_ && recDataType_ == gdAscii)
            LabelSnapNode(std::string(GDSTextOfRecord(d, recSize_)));
        break;
    default:
        if (recType_ >= grFirstUnknown)
            flags_[fUnrecognized] = true;
        break;
    }
}

TQ5Symbol* TOpenGDS::SymbolNamed(const std::string& name, bool* created)
{
    *created = false;
    TQ5Symbol* s = layout_ ? layout_->FindSymbol(name) : nullptr;
    if (!s && layout_) {
        s = layout_->AddSymbol(nextIndex_, name);
        if (s) {
            ++nextIndex_;
            *created = true;
        }
    }
    return s;
}

void TOpenGDS::OpenStructure(const std::string& name)
{
    if (name.size() > 32)
        flags_[fLongName] = true;
    bool created;
    TQ5Symbol* s = SymbolNamed(name, &created);
    if (!s) {
        Stop("Unable to create symbol " + name);
        return;
    }
    if (symbol_ && symbol_ != s)
        FinishStructure();
    if (symbol_ != s)
        hadRecords_ = s->Objects.data && s->Objects.used > 0;
    symbol_ = s;
    symbol_->GrowthReserve = ReadingReserve;
}

void TOpenGDS::FinishStructure()
{
    symbol_->MinimizeMemory();
    symbol_->GrowthReserve = TQ5Symbol::kGrowthReserve;
    // A walk over every record of a big structure costs as much as a good
    // part of its read: done only where the list may not be whole.
    if (hadRecords_)
        symbol_->UpdateSubsymbolList();
}

void TOpenGDS::CloseStructure()
{
    if (symbol_)
        FinishStructure();
    inside_ = false;
    symbol_ = nullptr;
    nodeLast_ = false;
}

int TOpenGDS::ReferencedSymbol(const std::string& name)
{
    bool created;
    TQ5Symbol* s = SymbolNamed(name, &created);
    if (!s) {
        Stop("Unable to create symbol call");
        return 0;
    }
    refGiven_ = true;
    return s->Index;
}

void TOpenGDS::HandleXY()
{
    const int n = static_cast<int>(recSize_ / 8);
    if (n > 200)
        flags_[fOver200] = true;
    if (points_.size() < 2 * static_cast<size_t>(n) + 2)
        points_.resize(2 * static_cast<size_t>(n) + 2);
    const uint8_t* d = rec_.data() + 2;
    for (int i = 0; i < 2 * n; ++i)
        points_[i] = ConvertGDSint4(d + 4 * i) * scale_;
    if (!symbol_) {
        Stop("XY record outside symbol definition");
        return;
    }
    const double* p = points_.data();
    bool ok = true;
    switch (element_) {
    case grBOUNDARY: {
        const int count = GDSBoundaryCount(p, n);
        double x0, y0, x2, y2;
        if (count < 3)
            flags_[fShortPolygon] = true;
        else if (count == 4 && GDSIsRectangle(p, x0, y0, x2, y2))
            ok = AddRectangle(x0, y0, x2, y2);
        else
            ok = AddPolygon(p, count);
        break;
    }
    case grPATH:
        if (n > 0)
            ok = AddWire(p, n);
        break;
    case grSREF: {
        if (n < 1) {
            Stop("SREF record with too few XY points.");
            return;
        }
        if (!refGiven_) {
            Stop("SREF record without SNAME record.");
            return;
        }
        if (absMag_ || absAngle_)
            flags_[fAbsolute] = true;
        if (!Nest())
            return;
        TVorMatrix m;
        m.Scale(0, 0, mag_, reflect_ ? -mag_ : mag_);
        m.Rotate(0, 0, angle_);
        m.dx = p[0];
        m.dy = p[1];
        ok = AddInstance(m);
        break;
    }
    case grAREF:
        if (n < 3) {
            Stop("AREF record with too few XY points.");
            return;
        }
        if (!refGiven_) {
            Stop("AREF record without SNAME record.");
            return;
        }
        if (columns_ < 0 || rows_ < 0) {
            Stop("AREF record without COLROW record.");
            return;
        }
        if (absMag_ || absAngle_)
            flags_[fAbsolute] = true;
        if (!Nest())
            return;
        nodeLast_ = false;
        ok = symbol_->AddArray(refIndex_, p[0], p[1], p[2], p[3], p[4], p[5], columns_, rows_,
                               reflect_ ? -mag_ : mag_, angle_)
            != nullptr;
        break;
    case grNODE:
        ok = AddSnapNodes(p, n);
        break;
    case grBOX: {
        if (n < 4) {
            Stop("BOX record with too few XY points.");
            return;
        }
        const TGDSBoxShape b = GDSBoxShape(p);
        ok = b.Rectangle ? AddRectangle(b.X1, b.Y1, b.X2, b.Y2) : AddBox(b.Cx, b.Cy, b.Length, b.Width, b.Angle);
        break;
    }
    case grTEXT:
        if (n < 1) {
            Stop("TEXT record with too few XY points.");
            return;
        }
        xyGiven_ = true;
        break;
    default:
        break;
    }
    if (!ok)
        outOfMemory_ = true;
}

int TOpenGDS::LayerId()
{
    if (datatype_ == -1)
        datatype_ = 0;
    // An element without LAYER goes to layer 0 of its datatype.
    const int number = layer_ < 0 ? 0 : layer_;
    const auto key = std::make_pair(number, datatype_);
    if (const auto it = layers_.find(key); it != layers_.end())
        return it->second;
    TQ5Layer* l = layout_->LayerExists(number, datatype_);
    if (!l)
        l = layout_->AddLayer(number, datatype_, u"");
    if (!l || l->Id > kMaxLayerId || l->Id < 0) {
        Stop("The file contains more layers than a layout can hold.");
        return -1;
    }
    layers_.emplace(key, l->Id);
    return l->Id;
}

bool TOpenGDS::Add(const TVorObject* record)
{
    nodeLast_ = false;
    if (!record)
        return false;
    // Past the bound the read stops with its own text, not as out of memory.
    if (!budget_->Take(1)) {
        if (!stop_)
            Stop(budget_->Text());
        return true;
    }
    if (!symbol_->AddObject(record))
        return false;
    prefault_.Step(symbol_->Objects);
    return true;
}

bool TOpenGDS::AddRectangle(double x1, double y1, double x2, double y2)
{
    const int layer = LayerId();
    if (layer < 0)
        return true;
    auto* r = static_cast<TDpRect*>(scratch_.Pt_obj(8));
    if (!r)
        return false;
    r->Assign(std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2), layer);
    return Add(r);
}

bool TOpenGDS::AddPolygon(const double* xy, int n)
{
    const int layer = LayerId();
    if (layer < 0)
        return true;
    auto* r = static_cast<TDpPoly*>(scratch_.Pt_obj(TDpPoly::RecordLength(static_cast<unsigned>(n))));
    if (!r)
        return false;
    r->Assign(xy, static_cast<unsigned>(n), layer);
    return Add(r);
}

bool TOpenGDS::AddWire(const double* xy, int n)
{
    const int layer = LayerId();
    if (layer < 0)
        return true;
    if (n == 1) {
        flags_[fOnePointWire] = true;
        auto* c = static_cast<TDpCircle*>(scratch_.Pt_obj(8));
        if (!c)
            return false;
        c->Assign(xy[0], xy[1], width_ * 0.5, layer);
        return Add(c);
    }
    auto* w = static_cast<TDpWire*>(scratch_.Pt_obj(TDpWire::MaxRecordLength(static_cast<unsigned>(n))));
    if (!w)
        return false;
    w->Assign(xy, static_cast<unsigned>(n), width_, WireEndStyle(pathType_), layer);
    return Add(w);
}

bool TOpenGDS::Nest()
{
    if (depths_.Place(symbol_->Index, refIndex_))
        return true;
    tooDeep_ = true;
    Stop(depths_.Text());
    return false;
}

bool TOpenGDS::AddInstance(const TVorMatrix& m)
{
    auto* r = static_cast<TDpSymbol*>(scratch_.Pt_obj(TDpSymbol::kLength));
    if (!r)
        return false;
    r->Assign(refIndex_, &m);
    return Add(r);
}

bool TOpenGDS::AddSnapNodes(const double* xy, int n)
{
    const int layer = LayerId();
    if (layer < 0)
        return true;
    for (int i = 0; i < n; ++i) {
        auto* r = static_cast<TDpSnapNode*>(scratch_.Pt_obj(24));
        if (!r)
            return false;
        r->Assign(xy[2 * i], xy[2 * i + 1], 0, 0, nullptr, layer);
        if (!budget_->Take(1)) {
            if (!stop_)
                Stop(budget_->Text());
            return true;
        }
        TVorObject* added = symbol_->AddObject(r);
        if (!added)
            return false;
        nodeSymbol_ = symbol_;
        nodeOffset_ = symbol_->Objects.Offset(added);
        nodeLast_ = true;
    }
    return true;
}

bool TOpenGDS::AddBox(double cx, double cy, double length, double width, double angle)
{
    const int layer = LayerId();
    if (layer < 0)
        return true;
    auto* r = static_cast<TDpBox*>(scratch_.Pt_obj(8));
    if (!r)
        return false;
    r->Assign(cx, cy, length, width, angle, layer);
    return Add(r);
}

bool TOpenGDS::AddLabel(const std::string& text)
{
    const int layer = LayerId();
    if (layer < 0)
        return true;
    std::u16string t = StreamTextToUtf16(text);
    if (t.size() > TDpSnapNode::kMaxName) {
        t.resize(TDpSnapNode::kMaxName);
        ++labelsCut_;
    }
    auto* r = static_cast<TDpSnapNode*>(scratch_.Pt_obj(24));
    if (!r)
        return false;
    r->AssignLabel(points_[0], points_[1], angle_, t.c_str(), reflect_ ? -std::fabs(mag_) : std::fabs(mag_), layer);
    // A property behind a label belongs to the label, not to a node before it.
    return Add(r);
}

void TOpenGDS::LabelSnapNode(const std::string& value)
{
    if (!nodeSymbol_ || nodeOffset_ >= nodeSymbol_->Objects.used)
        return;
    auto* node = static_cast<TDpSnapNode*>(nodeSymbol_->Objects.Object(nodeOffset_));
    if (node->Kind() != okSnapNode || !node->IsLong())
        return;
    std::u16string label = node->Name();
    if (!label.empty())
        label += u", ";
    label += StreamTextToUtf16(value);
    if (label.size() > kMaxLabel)
        label.resize(kMaxLabel);
    node->Assign(node->X(), node->Y(), node->Angle(), node->Tag(), label.c_str(), node->GetLayer());
}
