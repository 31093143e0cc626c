/*
 * Turns a layout into a GDS-II stream. Save counts the records, picks the database unit and runs
 * WriteFile, which names the structures and has each record write itself through CurrentGDSWriter.
 * The element methods break shapes and instances down into records, whose bytes pass from the
 * stage to the output buffer and on to the file. Values that do not fit only set flags on the way,
 * and Save judges these at the end. If the unit of the file read proves too coarse or too narrow,
 * Restart clears the state and everything is written a second time in 1 nm. Only Commit puts the
 * result in place of the target.
 */
#include "core/formats/stream/SaveGDS.h"

#include "components/KtDialogs.h"
#include "components/KtFileDialog.h"
#include "core/document/Q5Layout.h"
#include "core/document/Q5Symbol.h"
#include "core/formats/stream/FormatHost.h"
#include "core/formats/stream/GDSFormat.h"
#include "core/files/SafeFile.h"
#include "core/formats/stream/StreamNames.h"
#include "core/objects/VorMatrix.h"
#include "core/objects/VorObject.h"
#include "foundation/KtDateTime.h"
#include "foundation/KtGeometry.h"
#include "foundation/KtLayer.h"

#include <QWidget>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <fstream>
#include <sys/stat.h>
#include <vector>

TSaveGDS* CurrentGDSWriter = nullptr;

namespace {

std::string ReplaceFirst(const char* format, const std::string& value)
{
    // The value is inserted as it is and not used as a format, so a percent sign in a path does no
    // harm. A text without the mark comes back unchanged.
    std::string text = format;
    const size_t at = text.find("%s");
    return at == std::string::npos ? text : text.replace(at, 2, value);
}

// A threshold and not a limit: WriteBulk compares after appending, so the buffer may grow past it
// by a full stage plus the bytes just given.
constexpr size_t kFlushAt = 262140;
// COLROW holds signed 16-bit counts.
constexpr int kMaxColRow = 32767;
// Layer numbers and datatypes use their two bytes unsigned, unlike the counts of COLROW.
constexpr int kMaxInt2 = 65535;

std::string BaseName(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The records of one data set, members included.
const TVorObject* FirstRecord(const TQ5Symbol* s)
{
    const TVorObject* r = s->GetObjectList();
    // A list that starts with a record of length 0 is empty, the same as no list at all.
    return r && r->Length() ? r : nullptr;
}

const TVorObject* Following(const TVorObject* r)
{
    // Records lie packed one behind the other, so the next one starts where the words of this one
    // end. A record of length 0 closes the list; without it the walk would run on into foreign
    // memory.
    const auto* next = reinterpret_cast<const TVorObject*>(r->Words() + r->Length());
    return next->Length() ? next : nullptr;
}

// The data set currently shown by a symbol with variants.
int ShownSet(const TQ5Symbol* s)
{
    // The sets are told apart by the address of their data, not by content, so two sets with equal
    // records are not confused.
    for (uint32_t k = 0; k < s->CExtra().NumAltData; ++k)
        if (s->CExtra().AltData[k].data == s->Records().Data())
            return static_cast<int>(k);
    return 0;
}

int VariantIndex(const TQ5Symbol* s, uint32_t k)
{
    // Both the array of bounds and its single entries may be null; -1 then stands for "no index".
    return s->CExtra().AltBounds && s->CExtra().AltBounds[k] ? s->CExtra().AltBounds[k]->altIndex : -1;
}

std::string VariantStructure(int symbolIndex, int altIndex)
{
    // Symbol 12 with variant index 3 gives "PSymbol12_3". This raw name is the key of
    // variantNames_, so the spelling must be the same wherever a variant is named or looked up.
    return "PSymbol" + std::to_string(symbolIndex) + "_" + std::to_string(altIndex);
}

} // namespace

TSaveGDS::TSaveGDS()
{
    // No file is made here, so Flush stops after emptying the stage and all bytes stay in memory
    // for Output.
    CurrentGDSWriter = this;
}

TSaveGDS::TSaveGDS(TQ5Layout* layout, TKtFileDialog* dialog, TFormatHost* host)
    : Layout(layout), dialog_(dialog), host_(host)
{
    CurrentGDSWriter = this;
    Layers = layout ? layout->Layers : nullptr;
    file_ = std::make_unique<TVorSafeFile>(dialog ? dialog->FileName : std::string());
    output_.reserve(kFlushAt + 4);
}

TSaveGDS::~TSaveGDS()
{
    // A writer made later may have taken the pointer over; it must not lose it when this one goes.
    if (CurrentGDSWriter == this)
        CurrentGDSWriter = nullptr;
}

void TSaveGDS::Error(const std::string& text)
{
    if (host_)
        host_->Error(text);
    else
        ShowQ6Error(text, 0);
}

void TSaveGDS::Notice(const std::string& text)
{
    if (host_)
        host_->Warning(text);
    else
        ShowQ6Message(text, 3, 0);
}

void TSaveGDS::Spill() const
{
    // Works on mutable members so that Output, which is const, can hand out complete data.
    // Whatever appends to the output directly has to call this first, or the staged bytes would
    // end up behind newer ones.
    output_.append(reinterpret_cast<const char*>(stage_), staged_);
    staged_ = 0;
}

void TSaveGDS::WriteLayerMap()
{
    // Needs a dialog, which Save checks before it calls this.
    const std::string path = Utf16ToUtf8(LayerMapPath(StreamTextToUtf16(dialog_->FileName)));
    const std::string text = Layout->LayerMapText();
    struct stat st;
    if (::stat(path.c_str(), &st) == 0) {
        std::string old;
        std::ifstream in(path, std::ios::binary);
        // Different sizes already prove a difference, so the old map is read only when the sizes
        // match. A map that cannot be opened or read counts as different and is not replaced
        // without asking.
        if (in && static_cast<uint64_t>(st.st_size) == text.size()) {
            old.resize(text.size());
            in.read(old.data(), static_cast<std::streamsize>(old.size()));
            if (in && old == text)
                return;
        }
        // A map beside the file may hold the user's own layer names and
        // colours: it is replaced only when a person says so.
        const QWidget* form = KtMainForm();
        // With no visible main window there is nobody to answer the question, so the old map
        // stays.
        if (dialog_->Unattended || !form || !form->isVisible()) {
            Notice(ReplaceFirst(kGDSLayerMapKept, path));
            return;
        }
        if (ShowQ6Message(ReplaceFirst(kGDSLayerMapReplace, path), mtOkCancel) != mrOk)
            return;
    }
    // Reached only when there was no map yet or the user agreed to replace it.
    Layout->WriteLayerMap(path);
}

void TSaveGDS::Flush()
{
    Spill();
    if (!file_)
        return;
    // The buffer itself goes to the file, not a copy of it.
    written_ += output_.size();
    file_->Give(output_);
    output_.reserve(kFlushAt + sizeof stage_);
}

void TSaveGDS::WriteBulk(const void* bytes, size_t n)
{
    // Called when the bytes do not fit the rest of the stage. With 8190 bytes staged, a header of
    // 4 finds room for only 2, so the 8190 move to the output first and the 4 follow them, which
    // keeps the order.
    Spill();
    output_.append(static_cast<const char*>(bytes), n);
    if (file_ && output_.size() >= kFlushAt)
        Flush();
}

void TSaveGDS::Record(int type, int datatype, unsigned dataBytes)
{
    uint8_t h[4];
    // dataBytes is the payload without the four header bytes. When no header can be made the
    // stream is broken from here on, which is acceptable only because OutOfRange makes Save refuse
    // the file.
    if (!GDSRecordHeader(type, datatype, dataBytes, h)) {
        OutOfRange = true;
        return;
    }
    WriteData(h, 4);
}

void TSaveGDS::Int2(int v)
{
    uint8_t b[2];
    // No range check takes place here: callers with values that may not fit test them first and
    // set OutOfRange.
    EncodeGDSint2(v, b);
    WriteData(b, 2);
}

void TSaveGDS::WriteInt4Checked(double v)
{
    // Gets values of 2e9 and more in magnitude, and NaN, which fails both comparisons in
    // WriteInt4. Four bytes go out even on failure, so the data keeps the length its header
    // announced.
    uint8_t b[4] = {};
    if (!EncodeGDSint4(v, b))
        OutOfRange = true;
    WriteData(b, 4);
}

void TSaveGDS::WriteReal8(double v)
{
    uint8_t b[8] = {};
    if (!EncodeGDSreal8(v, b))
        OutOfRange = true;
    WriteData(b, 8);
}

void TSaveGDS::Name(int type, const std::string& name)
{
    // The length is taken from the converted text, not from the name, since the two may differ in
    // size.
    const std::string data = GDSTextData(name);
    Record(type, gdAscii, static_cast<unsigned>(data.size()));
    WriteData(data.data(), data.size());
}

void TSaveGDS::WriteLayerAndDataType(int layer)
{
    WriteLayerAndType(layer, grDATATYPE);
}

void TSaveGDS::WriteLayerAndType(int layer, int typeRecord)
{
    // The list head is part of the key, because the same id may mean another number in another
    // list. An id that is not in the list is written as layer 0, datatype 0.
    if (layer != lastLayer_ || Layers != lastList_) {
        int number = 0, datatype = 0;
        for (const TQ5Layer* l = Layers; l; l = l->Next) {
            if (l->Id == layer) {
                number = l->LayerNumber;
                datatype = l->Datatype;
                break;
            }
        }
        lastLayer_ = layer;
        lastList_ = Layers;
        lastNumber_ = number;
        lastDatatype_ = datatype;
    }
    const int number = lastNumber_, datatype = lastDatatype_;
    // Tested on each call and not just after a lookup: Restart clears OutOfRange but keeps the
    // remembered layer, so the second pass must be able to raise the flag again.
    if (number < 0 || number > kMaxInt2 || datatype < 0 || datatype > kMaxInt2)
        OutOfRange = true;
    Record(grLAYER, gdInt2, 2);
    Int2(number);
    Record(typeRecord, gdInt2, 2);
    Int2(datatype);
}

void TSaveGDS::WriteLabel(double x, double y, double angle, double magnification, const std::u16string& text,
                          int layer)
{
    Record(grTEXT, gdNone, 0);
    WriteLayerAndType(layer, grTEXTTYPE);
    // A magnification beyond the eight-byte real's range would refuse the
    // whole file for one label: the nearest one it holds is written.
    uint8_t probe[8];
    if (!EncodeGDSreal8(magnification, probe)) {
        LabelMagnified = true;
        const double largest = std::nextafter(std::ldexp(1.0, 252), 0.0), smallest = std::ldexp(1.0, -260);
        // NaN becomes 1, and infinity the largest value. 1e80 is written as just under 2^252,
        // about 7.2e75, and -1e80 as the negative of that, since the sign carries the mirroring.
        const double size = std::isnan(magnification) ? 1.0 : std::clamp(std::fabs(magnification), smallest, largest);
        magnification = std::signbit(magnification) ? -size : size;
    }
    const TGDSStrans t = GDSStransForArray(magnification, angle);
    Strans(t.Reflect, t.WriteStrans, t.WriteMag, t.Mag, t.WriteAngle, t.Angle);
    Record(grXY, gdInt4, 8);
    WriteInt4(x);
    WriteInt4(y);
    Name(grSTRING, Utf16ToUtf8(text));
    Record(grENDEL, gdNone, 0);
}

namespace {

// True when fewer than three points of the outline are left on the file's
// nanometre grid once the copies of the first point at its end are left out:
// a boundary that readers drop with a warning (a circle of radius 0, a
// polygon smaller than half a nanometre).
bool EnclosesNothing(const double* xy, int n)
{
    const double x0 = std::round(xy[0]), y0 = std::round(xy[1]);
    int last = n - 1;
    while (last > 0 && std::round(xy[2 * last]) == x0 && std::round(xy[2 * last + 1]) == y0)
        --last;
    // last is the index of the last point kept. For (0,0), (10,0), (0.3,0.2) the third point
    // rounds onto the first, last drops to 1 and the outline is left out. Points in a line or
    // repeated in the middle are not looked for.
    return last < 2;
}

} // namespace

void TSaveGDS::WriteBoundary(const double* xy, int n, int layer)
{
    // Also ends the halving below when a cut leaves nothing on one side; such pieces are not
    // counted as unwritten.
    if (n < 3)
        return;
    // The limit applies to the points as given, because closing an open outline adds one: 8190
    // open points become 8191, or 65528 bytes of data, which a record still holds.
    if (n >= kGDSMaxXYPoints) {
        PolygonSplit = true;
        double xmin, ymin, xmax, ymax;
        GetMinMax(xy, n, xmin, ymin, xmax, ymax);
        // Points crowded below the file's resolution cover no area to keep.
        if (xmax - xmin < 1e-3 && ymax - ymin < 1e-3)
            return;
        // Clipping works in place and can add points where edges cross the cut, so each buffer
        // gets room for 2n points, which is 4n coordinates.
        const size_t room = 4 * static_cast<size_t>(n);
        std::vector<double> a(xy, xy + 2 * static_cast<size_t>(n)), b = a;
        a.resize(room);
        b.resize(room);
        unsigned na, nb;
        // The cut goes across the longer side. A box from (0,0) to (100,40) is wider than high and
        // is divided at x = 50.
        if (ymax - ymin > xmax - xmin) {
            const double cut = (ymin + ymax) * 0.5;
            na = PolyClipTop(a.data(), static_cast<unsigned>(n), cut);
            nb = PolyClipBottom(b.data(), static_cast<unsigned>(n), cut);
        } else {
            const double cut = (xmin + xmax) * 0.5;
            na = PolyClipRight(a.data(), static_cast<unsigned>(n), cut);
            nb = PolyClipLeft(b.data(), static_cast<unsigned>(n), cut);
        }
        // Each half spans half the extent, so the cutting ends.
        WriteBoundary(a.data(), static_cast<int>(na), layer);
        WriteBoundary(b.data(), static_cast<int>(nb), layer);
        return;
    }
    if (EnclosesNothing(xy, n)) {
        // Not an error: the count goes into the notice that Save gives at the end.
        Unwritten.Count({"shape without area", "shapes without area"});
        return;
    }
    Record(grBOUNDARY, gdNone, 0);
    WriteLayerAndDataType(layer);
    const bool closed = xy[0] == xy[2 * n - 2] && xy[1] == xy[2 * n - 1];
    // count includes the closing point. A square given as 4 open points or as 5 closed ones gives
    // 5 either way, so 40 bytes of data.
    const int count = closed ? n : n + 1;
    if (count > 200)
        PolygonOver200 = true;
    Record(grXY, gdInt4, 8u * static_cast<unsigned>(count));
    // Stops before the closing point, which is then written from the first one. Open and closed
    // input thus give the same bytes, and both ends round alike.
    for (int i = 0; i < count - 1; ++i) {
        WriteInt4(xy[2 * i]);
        WriteInt4(xy[2 * i + 1]);
    }
    WriteInt4(xy[0]);
    WriteInt4(xy[1]);
    Record(grENDEL, gdNone, 0);
}

void TSaveGDS::WritePath(const double* xy, int n, double width, int style, int layer)
{
    const int type = GDSPathType(style);
    while (n > 0) {
        int d = n;
        if (n > 200)
            WireOver200 = true;
        // A path needs no closing point, so exactly 8191 points still fit one record.
        if (n >= kGDSMaxXYPoints + 1) {
            WireSplit = true;
            d = kGDSMaxXYPoints;
        }
        Record(grPATH, gdNone, 0);
        WriteLayerAndDataType(layer);
        Record(grPATHTYPE, gdInt2, 2);
        Int2(type);
        Record(grWIDTH, gdInt4, 4);
        // The width takes the same way as a coordinate, so it is rounded and checked in the same
        // unit.
        WriteInt4(width);
        Record(grXY, gdInt4, 8u * static_cast<unsigned>(d));
        for (int i = 0; i < d; ++i) {
            WriteInt4(xy[2 * i]);
            WriteInt4(xy[2 * i + 1]);
        }
        Record(grENDEL, gdNone, 0);
        if (n == d)
            break;
        // Steps back one point so that the pieces join. Of 10000 points the first piece takes 8191
        // and leaves 1810, beginning with point 8191 again. A cut happens only from 8192 points
        // on, so at least 2 remain and no piece is a single point.
        xy += 2 * (d - 1);
        n -= d - 1;
    }
}

std::string TSaveGDS::StructureName(const std::string& name)
{
    return StreamName(name, snrGDS);
}

std::string TSaveGDS::NameOf(int index) const
{
    // Once AssignNames has run, the unique name is found here. Before that, as in a writer for
    // memory, the name is derived from the symbol alone, without regard to clashes.
    if (const auto it = indexNames_.find(index); it != indexNames_.end())
        return it->second;
    const TQ5Symbol* s = Layout ? Layout->FindSymbol(index) : nullptr;
    return s ? StructureName(s->Name) : std::string();
}

void TSaveGDS::Strans(bool reflect, bool writeStrans, bool writeMag, double mag, bool writeAngle, double angle)
{
    // GDS-II fixes the order STRANS, MAG, ANGLE, and expects them between the structure name or
    // text type and XY.
    if (writeStrans) {
        uint8_t flags[2];
        GDSStransBytes(reflect, flags);
        Record(grSTRANS, gdBitArray, 2);
        WriteData(flags, 2);
    }
    if (writeMag) {
        Record(grMAG, gdReal8, 8);
        WriteReal8(mag);
    }
    if (writeAngle) {
        Record(grANGLE, gdReal8, 8);
        WriteReal8(angle);
    }
}

void TSaveGDS::WriteSymbol(int index, const TVorMatrix* m)
{
    if (Layout && Layout->FindSymbol(index))
        WriteSymbol(NameOf(index), m);
}

void TSaveGDS::WriteSymbol(const std::string& name, const TVorMatrix* m)
{
    Record(grSREF, gdNone, 0);
    // Looked up by the raw name, before any conversion, since AssignNames stores the variants
    // under it.
    const auto variant = variantNames_.find(name);
    Name(grSNAME, variant != variantNames_.end() ? variant->second : StructureName(name));
    double sx, sy, angle, dx, dy;
    m->Decompose(sx, sy, angle, dx, dy);
    const TGDSStrans t = GDSStransForInstance(sx, sy, angle);
    // The instance is still written, with a single magnification; Save reports it after the file
    // is in place.
    if (t.Stretched)
        Stretched = true;
    Strans(t.Reflect, t.WriteStrans, t.WriteMag, t.Mag, t.WriteAngle, t.Angle);
    Record(grXY, gdInt4, 8);
    WriteInt4(dx);
    WriteInt4(dy);
    Record(grENDEL, gdNone, 0);
}

void TSaveGDS::WriteArray(int index, int columns, int rows, double x0, double y0, double x1, double y1, double x2,
                          double y2, double magnification, double angle)
{
    if (Layout && Layout->FindSymbol(index))
        WriteArray(NameOf(index), columns, rows, x0, y0, x1, y1, x2, y2, magnification, angle);
}

void TSaveGDS::WriteArray(const std::string& name, int columns, int rows, double x0, double y0, double x1,
                          double y1, double x2, double y2, double magnification, double angle)
{
    Record(grAREF, gdNone, 0);
    const auto variant = variantNames_.find(name);
    Name(grSNAME, variant != variantNames_.end() ? variant->second : StructureName(name));
    const TGDSStrans t = GDSStransForArray(magnification, angle);
    Strans(t.Reflect, t.WriteStrans, t.WriteMag, t.Mag, t.WriteAngle, t.Angle);
    // Int2 does not check, so counts beyond the signed field have to be caught here.
    if (columns < 0 || columns > kMaxColRow || rows < 0 || rows > kMaxColRow)
        OutOfRange = true;
    Record(grCOLROW, gdInt2, 4);
    Int2(columns);
    Int2(rows);
    Record(grXY, gdInt4, 24);
    for (double v : {x0, y0, x1, y1, x2, y2})
        WriteInt4(v);
    Record(grENDEL, gdNone, 0);
}

void TSaveGDS::AssignNames()
{
    // The three lists run in parallel: entry i of each belongs to the same structure. Symbols and
    // variants go into one call of UniqueStreamNames, so that a variant cannot get the name of a
    // symbol either.
    std::vector<std::string> raw;
    std::vector<int> indices;
    std::vector<bool> variant;
    for (const TQ5Symbol* s = Layout->Symbols; s; s = s->Next) {
        raw.push_back(s->Name);
        indices.push_back(s->Index);
        variant.push_back(false);
        // Starts at 1 because set 0 is written under the symbol's own name.
        for (uint32_t k = 1; k < s->CExtra().NumAltData; ++k) {
            raw.push_back(VariantStructure(s->Index, VariantIndex(s, k)));
            indices.push_back(VariantIndex(s, k));
            variant.push_back(true);
        }
    }
    const std::vector<std::string> written = UniqueStreamNames(raw, snrGDS);
    for (size_t i = 0; i < raw.size(); ++i) {
        // Symbols are kept by index, so two with the same raw name stay apart; variants are kept
        // by the raw name their instances use.
        if (variant[i])
            variantNames_[raw[i]] = written[i];
        else
            indexNames_[indices[i]] = written[i];
    }
}

void TSaveGDS::WriteSymbolDef(TQ5Symbol* symbol, const std::string& name)
{
    // Two time stamps of six two-byte numbers make 24 bytes; both are given the same time.
    Record(grBGNSTR, gdInt2, 24);
    for (int twice = 0; twice < 2; ++twice)
        for (int v : date_)
            Int2(v);
    Name(grSTRNAME, name);
    // Stops as soon as the unit fails, since the bytes written so far will be dropped anyway.
    for (const TVorObject* r = FirstRecord(symbol); r && !unitLoses_; r = Following(r)) {
        // A percentage lasts total / 100 records or more: looked at every
        // total / 200 records (and at the last), none is missed.
        if (++count_ < nextPercentAt_ && count_ != total_) {
            r->WriteGDS();
            continue;
        }
        // With 10000 records the next look comes 50 records later, half a percent. Below 400
        // records the step is 1, so it never becomes 0.
        nextPercentAt_ = count_ + std::max<int64_t>(1, total_ / 200);
        const int percent = total_ > 0 ? static_cast<int>(static_cast<double>(count_) / static_cast<double>(total_) * 100.0) : 0;
        if (percent != percent_) {
            percent_ = percent;
            if (Layout->OnProgress)
                Layout->OnProgress(Layout, percent);
            if (host_)
                host_->Progress(percent, std::string());
        }
        r->WriteGDS();
    }
    Record(grENDSTR, gdNone, 0);
}

bool TSaveGDS::WriteFile()
{
    const uint8_t header[] = {0x00, 0x06, 0x00, 0x02, 0x02, 0x58};
    WriteData(header, sizeof header);
    const std::tm local = FileStampTime();
    // std::tm counts years from 1900 and months from 0. The stamp is kept in date_, so the library
    // and all its structures carry the same time.
    const int date[6] = {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                         local.tm_sec};
    std::copy(std::begin(date), std::end(date), date_);
    Record(grBGNLIB, gdInt2, 24);
    for (int twice = 0; twice < 2; ++twice)
        for (int v : date_)
            Int2(v);
    Name(grLIBNAME, CutUtf8(BaseName(dialog_ ? dialog_->FileName : std::string()), 16));
    // First the database unit in user units, then in metres. For a unit of 0.1 nm these are 1e-4
    // and 1e-10.
    Record(grUNITS, gdReal8, 16);
    if (unitNm_ == 1.0) {
        WriteReal8(kGDSUserUnitsPerDbu);
        WriteReal8(kGDSMetresPerDbu);
    } else {
        // User units stay micrometres.
        WriteReal8(metresPerDbu_ * 1e6);
        WriteReal8(metresPerDbu_);
    }

    // Has to come before AssignNames, which builds the variants' names from the indexes given
    // here.
    int counter = Layout->GetFreeSymbolIndex();
    for (TQ5Symbol* s = Layout->Symbols; s; s = s->Next)
        s->EnumerateAltData(counter);
    AssignNames();

    if (!namesTold_) {
        namesTold_ = true;
        for (const TQ5Symbol* s = Layout->Symbols; s; s = s->Next) {
            const std::string& name = indexNames_[s->Index];
            if (s->Name.size() > kGDSNameBytes)
                Error("The symbol name:\n'" + CutUtf8(s->Name, 100) + "'\nwas truncated to the maximum of " +
                      std::to_string(kGDSNameBytes) + " characters");
            // A difference from the plain conversion can only come from making the names unique. A
            // long name that also clashes gets both messages.
            if (name != StructureName(s->Name))
                Error("The symbol name:\n'" + CutUtf8(s->Name, 100) + "'\nis written as '" + name
                      + "' since the name it would get is already in use by another symbol.");
        }
    }

    for (TQ5Symbol* s = Layout->Symbols; s && !unitLoses_; s = s->Next) {
        // A main symbol the load made, the file having none, is no cell of
        // the file while it holds nothing.
        if (s == Layout->Symbols && Layout->MainStandIn && s->IsEmpty())
            continue;
        const std::string name = indexNames_[s->Index];
        if (s->CExtra().NumAltData <= 1) {
            WriteSymbolDef(s, name);
            continue;
        }
        // Writing the variants switches the symbol's records in the layout itself, so the set on
        // show is remembered and selected again afterwards, also when the loop ends early.
        const int shown = ShownSet(s);
        s->SelectAltData(0);
        WriteSymbolDef(s, name);
        for (uint32_t k = 1; k < s->CExtra().NumAltData && !unitLoses_; ++k) {
            // The set must be selected first, because WriteSymbolDef walks the records the symbol
            // holds at that moment.
            s->SelectAltData(static_cast<int32_t>(k));
            WriteSymbolDef(s, variantNames_[VariantStructure(s->Index, VariantIndex(s, k))]);
        }
        s->SelectAltData(shown);
    }
    if (unitLoses_)
        return false;

    Record(grENDLIB, gdNone, 0);
    // The padding depends on the length of the whole stream, so staged bytes have to be in the
    // output before its size is taken.
    Spill();
    const std::string padding(GDSPadding(written_ + output_.size()), '\0');
    WriteData(padding.data(), padding.size());
    Flush();
    return true;
}

bool TSaveGDS::Save()
{
    return Save(-1);
}

void TSaveGDS::WriteInt4InUnit(double v)
{
    const double w = v / unitNm_;
    double r = std::round(w);
    // The loss in nanometres, compared below with what rounding to 1 nm would lose. In a unit of 5
    // nm, 12 becomes 2 units or 10 nm: 2 nm lost against none, so the unit fails. In 0.1 nm, 0.25
    // loses 0.05 against 0.25 and is merely rounded. The 1e-6 absorbs floating-point noise.
    const double lost = std::fabs(w - r) * unitNm_;
    if (lost > 1e-6) {
        unitRounded_ = true;
        if (lost > std::fabs(v - std::round(v)) + 1e-6)
            unitLoses_ = true;
    }
    // Written as a negation so that NaN fails too. Setting r to 0 keeps the cast below defined.
    // OutOfRange is not raised, because the value may still fit in 1 nm.
    if (!(std::fabs(r) <= INT32_MAX)) {
        unitLoses_ = true;
        r = 0;
    }
    const auto u = static_cast<uint32_t>(static_cast<int32_t>(r));
    const uint8_t b[4] = {static_cast<uint8_t>(u >> 24), static_cast<uint8_t>(u >> 16), static_cast<uint8_t>(u >> 8),
                          static_cast<uint8_t>(u)};
    WriteData(b, 4);
}

void TSaveGDS::Restart()
{
    // The old file object is gone before a new one is made for the same name.
    file_.reset();
    file_ = std::make_unique<TVorSafeFile>(dialog_ ? dialog_->FileName : std::string());
    output_.clear();
    staged_ = 0;
    written_ = 0;
    count_ = 0;
    percent_ = -1;
    nextPercentAt_ = 0;
    // The second pass sets these afresh; a flag left from the first could refuse or report
    // something that does not hold in 1 nm. total_ stays, as the layout is the same.
    Rounded = PolygonOver200 = PolygonSplit = Stretched = WireOver200 = WireSplit = OutOfRange = false;
    LabelMagnified = false;
    Unwritten.Clear();
    indexNames_.clear();
    variantNames_.clear();
    unitLoses_ = unitRounded_ = false;
}

bool TSaveGDS::Save(int layer)
{
    if (!Layout)
        return false;
    AllLayers = layer < 0;
    LayerId = layer < -1 ? -1 : layer;
    // Read again because the list may have changed since the writer was made.
    Layers = Layout->Layers;
    Unwritten.Clear();
    if (Layout->OnProgress)
        Layout->OnProgress(Layout, 0);
    total_ = 0;
    for (const TQ5Symbol* s = Layout->Symbols; s; s = s->Next)
        for (const TVorObject* r = FirstRecord(s); r; r = Following(r))
            ++total_;

    // The unit of the file read is kept, so that a file comes back as it
    // was; a layout that holds a value it cannot keep as well as 1 nm does
    // (a finer coordinate, or one beyond 32 bits in it) is written in 1 nm.
    double nm = 1.0;
    if (GDSScaleFromUnits(Layout->DatabaseUnit, &nm) && nm != 1.0) {
        unitNm_ = nm;
        metresPerDbu_ = Layout->DatabaseUnit;
    }
    if (!WriteFile()) {
        Restart();
        // In 1 nm, WriteInt4 no longer reaches the code that sets unitLoses_, so the second pass
        // runs to its end and its result needs no test.
        unitNm_ = 1.0;
        metresPerDbu_ = kGDSMetresPerDbu;
        WriteFile();
    }
    if (Layout->OnProgress)
        Layout->OnProgress(Layout, 100);
    // In a finer unit only values off its grid were rounded.
    if (unitNm_ != 1.0 && !unitRounded_)
        Rounded = false;

    // Must stand before Commit, so that a stream with wrong values does not replace the target.
    if (OutOfRange) {
        Error("The layout contains values which the GDS-II file format cannot hold (coordinates and widths "
              "beyond 32-bit numbers, layer numbers beyond 65535 or array sizes beyond 32767).\nThe file was "
              "not saved.");
        return false;
    }
    // Refused stays false here, which lets the caller tell a failed write from a layout the format
    // cannot hold. A writer without a file has nothing to commit.
    if (file_ && !file_->Commit())
        return false;
    if (dialog_ && dialog_->CreateLayermap)
        WriteLayerMap();

    // The file is in place from here on: the messages below tell what was changed or left out, and
    // the result stays true.
    if (Rounded)
        Error("The layout contains object with sub-nanometer resolution The GDS-II file format only supports "
              "32-bit numbers and some coordinate values were rounded to a multiple of 1nm.\nUse the CIF format if "
              "you need sub-nanometer precision.");
    if (Stretched)
        Error("The layout contains symbols which are stretched in one direction while the GDS-II file format only "
              "supports a magnification factor!\nYou need to flatten these symbol instances before saving into "
              "GDS-II format.");
    if (PolygonSplit || WireSplit)
        Error("The layout contains polygons or wires with more than 8191 nodes, which cannot be stored in the "
              "standard GDS-II file format. These polygons were split automatically into smaller ones.\nPlease "
              "reload the file from disk and check the design carefully.");
    else if (PolygonOver200 || WireOver200)
        Notice("The layout contains polygons or wires with more than 200 nodes, which are not supported by the "
               "standard GDS-II file format.\nHowever, Vorant and most other layout software will not have a "
               "problem with this.");
    if (LabelMagnified)
        Notice("The layout contains labels with a magnification beyond what the GDS-II file format can hold. "
               "They were written with the nearest magnification it holds.");
    if (!Unwritten.Empty())
        Notice(Unwritten.Report("GDS-II"));
    return true;
}
