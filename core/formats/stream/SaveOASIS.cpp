/*
 * Writes a layout as an OASIS stream, or merely collects the bytes of objects that write
 * themselves. Save picks the file unit and runs WriteFile, which emits the header, the layer
 * names, the cells and the end record; each cell's objects call back through CurrentOASISWriter.
 * Shape records leave out fields equal to the modal values, so those values must follow exactly
 * what was written since the last cell began. Range failures do not stop the writing: they set
 * OutOfRange, which Save reads afterwards to retry in the coarser unit or to refuse before the
 * file is committed.
 */
#include "core/formats/stream/SaveOASIS.h"

#include "components/KtDialogs.h"
#include "components/KtFileDialog.h"
#include "core/document/Q5Layout.h"
#include "core/document/Q5Symbol.h"
#include "core/formats/stream/FormatHost.h"
#include "core/files/SafeFile.h"
#include "core/formats/stream/StreamNames.h"
#include "core/objects/DpSymbol.h"
#include "core/objects/VorObject.h"
#include "foundation/KtLayer.h"

#include <algorithm>
#include <charconv>
#include <cmath>

TSaveOASIS* CurrentOASISWriter = nullptr;

namespace {

// The file sees writes of this many bytes and one final write.
constexpr size_t kFlushSize = 262140;

// Pads with zeros on the left but never cuts: 0x1f at width 4 gives "001f", while a longer number
// keeps all its digits.
std::string Hex(uint64_t v, int width)
{
    char b[24];
    const auto r = std::to_chars(b, b + sizeof b, v, 16);
    std::string s(b, r.ptr);
    if (static_cast<int>(s.size()) < width)
        s.insert(0, static_cast<size_t>(width) - s.size(), '0');
    return s;
}

} // namespace

TSaveOASIS::TSaveOASIS()
{
    CurrentOASISWriter = this;
}

TSaveOASIS::TSaveOASIS(TQ5Layout* layout, TKtFileDialog* dialog, TFormatHost* host)
    : Layout(layout)
    , dialog_(dialog)
    , host_(host)
{
    dialog->Flatten = false;
    RemoveEmptySymbols = dialog->RemoveEmptySymbols;
    RemoveUnusedSymbols = dialog->RemoveUnusedSymbols;
    Layers = layout->Layers;
    CurrentOASISWriter = this;
    // The dialog pointer is kept as well, because Save reads the file name from it again when it
    // has to start a second file; the dialog must therefore outlive the save.
    file_ = std::make_unique<TVorSafeFile>(dialog->FileName);
}

TSaveOASIS::~TSaveOASIS()
{
    // A writer made later may have taken over the global pointer, which must then survive the end
    // of this one.
    if (CurrentOASISWriter == this)
        CurrentOASISWriter = nullptr;
}

const TQ5Layer* TSaveOASIS::FindLayer(int id) const
{
    for (const TQ5Layer* l = Layers; l; l = l->Next)
        if (l->Id == id)
            return l;
    return nullptr;
}

void TSaveOASIS::ResetModal()
{
    // No real layer or datatype is -1, so the first shape of a cell writes both. Positions start
    // at 0, so a first shape at x = 0 leaves its x out.
    ModalLayer = -1;
    ModalDatatype = -1;
    ModalWidth = ModalHeight = 0;
    ModalX = ModalY = 0;
    ModalPlacementX = ModalPlacementY = 0;
    ModalHalfWidth = 0;
    ModalRadius = 0;
    ModalCTrapezoidType = -1;
}

int64_t TSaveOASIS::Fine(double nm)
{
    int64_t fine;
    if (OasisFine(nm, &fine))
        return fine;
    // The function is static, so it reaches the flag through the global writer. With no writer
    // set, a failure shows only as the 0 returned.
    if (CurrentOASISWriter)
        CurrentOASISWriter->OutOfRange = true;
    return 0;
}

// ---------------------------------------------------------------- output

void TSaveOASIS::Flush()
{
    // Without a file the bytes stay in the buffer, where Output finds them.
    if (!file_ || out_.Data().empty())
        return;
    file_->Write(out_.Data().data(), out_.Data().size());
    out_.Clear();
}

void TSaveOASIS::CheckRange(int64_t v)
{
    // Symmetric, as readers check it: -2^31 is taken for damage too.
    if (v > INT32_MAX || v < -INT32_MAX)
        OutOfRange = true;
}

void TSaveOASIS::CheckExtent(int64_t x, int64_t y, uint64_t width, uint64_t height)
{
    // Positions stay below 2^62 fine values: a size is added only once it
    // is known to be small.
    const auto far = [this](int64_t at, uint64_t size) {
        // Discarding sizes above 2^33 steps loses nothing writable: even from the lowest position
        // allowed, about -2^31, they end beyond 2^31. With a divisor of 100, a position of 5000000
        // and a size of 300000 are checked as 50000 + 3000 = 53000.
        const uint64_t steps = size / static_cast<uint64_t>(Divisor);
        if (steps > uint64_t {1} << 33)
            OutOfRange = true;
        else
            CheckRange(at / Divisor + static_cast<int64_t>(steps));
    };
    far(x, width);
    far(y, height);
}

void TSaveOASIS::CheckRange(uint64_t v)
{
    if (v > INT32_MAX)
        OutOfRange = true;
}

void TSaveOASIS::WriteByte(int b)
{
    out_.WriteByte(b);
    if (file_ && out_.Data().size() >= kFlushSize)
        Flush();
}

void TSaveOASIS::WriteUInt32(uint32_t v)
{
    WriteUInt64(v);
}

void TSaveOASIS::WriteUInt64(uint64_t v)
{
    out_.WriteUInt64(v);
    if (file_ && out_.Data().size() >= kFlushSize)
        Flush();
}

void TSaveOASIS::WriteInt64(int64_t v)
{
    // A value out of range is still written; the flag alone makes the save fail later, so the
    // callers need no error path.
    CheckRange(v);
    out_.WriteInt64(v);
    if (file_ && out_.Data().size() >= kFlushSize)
        Flush();
}

void TSaveOASIS::WriteDouble(double v)
{
    // No flush test here: the bytes wait in the buffer for the next write that makes one.
    out_.WriteDouble(v);
}

void TSaveOASIS::WriteBinaryString(const std::string& s)
{
    out_.WriteBinaryString(s);
    if (file_ && out_.Data().size() >= kFlushSize)
        Flush();
}

void TSaveOASIS::WriteAsciiString(const std::string& s)
{
    out_.WriteAsciiString(s);
    if (file_ && out_.Data().size() >= kFlushSize)
        Flush();
}

void TSaveOASIS::WriteNameString(const std::string& s)
{
    out_.WriteNameString(s);
    if (file_ && out_.Data().size() >= kFlushSize)
        Flush();
}

void TSaveOASIS::WriteLayer(int layerNumber)
{
    ModalLayer = layerNumber;
    WriteUInt32(static_cast<uint32_t>(layerNumber));
}

void TSaveOASIS::WriteDatatype(int datatype)
{
    ModalDatatype = datatype;
    WriteUInt32(static_cast<uint32_t>(datatype));
}

void TSaveOASIS::WriteGeometryWidth(uint64_t fine)
{
    // The modal value stays in fine units while the file gets the truncated one: 1250 and 1290
    // both go out as 12 with a divisor of 100, yet count as different, which at worst repeats a
    // field.
    ModalWidth = fine;
    const uint64_t v = fine / static_cast<uint64_t>(Divisor);
    CheckRange(v);
    WriteUInt64(v);
}

void TSaveOASIS::WriteGeometryHeight(uint64_t fine)
{
    ModalHeight = fine;
    const uint64_t v = fine / static_cast<uint64_t>(Divisor);
    CheckRange(v);
    WriteUInt64(v);
}

void TSaveOASIS::WriteGeometryX(int64_t fine)
{
    ModalX = fine;
    WriteInt64(fine / Divisor);
}

void TSaveOASIS::WriteGeometryY(int64_t fine)
{
    ModalY = fine;
    WriteInt64(fine / Divisor);
}

void TSaveOASIS::WriteDelta(double dx, double dy)
{
    // Each part is rounded to fine units and then truncated toward zero: 12.345 nm becomes 12345
    // and then 123, and -12.345 nm gives -123.
    const int64_t x = Fine(dx) / Divisor, y = Fine(dy) / Divisor;
    CheckRange(x);
    CheckRange(y);
    out_.WriteDelta(x, y);
    if (file_ && out_.Data().size() >= kFlushSize)
        Flush();
}

void TSaveOASIS::WriteRepetition(const TOasisRepetition& r)
{
    CheckRange(r.XSpace);
    CheckRange(r.YSpace);
    for (int64_t v : {r.N.X, r.N.Y, r.M.X, r.M.Y})
        CheckRange(v);
    out_.WriteRepetition(r);
    if (file_ && out_.Data().size() >= kFlushSize)
        Flush();
}

void TSaveOASIS::WritePoints(const double* xy, int n)
{
    // The list stores steps from point to point, so the absolute coordinates are checked here
    // first; small steps could otherwise add up to a position beyond the range unnoticed.
    for (int i = 0; i < 2 * n; ++i)
        CheckRange(Fine(xy[i]) / Divisor);
    if (!out_.WritePointList(xy, n, Divisor))
        OutOfRange = true;
    if (file_ && out_.Data().size() >= kFlushSize)
        Flush();
}

// ---------------------------------------------------------------- records of shapes

int TSaveOASIS::BeginGeometry(int record, int info, int64_t x, int64_t y, int layerNumber, int datatype)
{
    // A shape on the same layer, datatype and x as the one before, but at a new y, adds only 0x08.
    // The order of fields is fixed: layer and datatype here, then the caller's own fields, then
    // WriteGeometryXY with the info byte returned.
    if (x != ModalX)
        info |= 0x10;
    if (y != ModalY)
        info |= 0x08;
    if (datatype != ModalDatatype)
        info |= 0x02;
    if (layerNumber != ModalLayer)
        info |= 0x01;
    WriteByte(record);
    WriteByte(info);
    if (info & 0x01)
        WriteLayer(layerNumber);
    if (info & 0x02)
        WriteDatatype(datatype);
    return info;
}

void TSaveOASIS::WriteGeometryXY(int info, int64_t x, int64_t y)
{
    if (info & 0x10)
        WriteGeometryX(x);
    if (info & 0x08)
        WriteGeometryY(y);
}

void TSaveOASIS::WriteBoundary(const double* xy, int n, int layerNumber, int datatype)
{
    if (n < 3)
        return;
    const int64_t x = Fine(xy[0]), y = Fine(xy[1]);
    // Record 21 is POLYGON and 0x20 announces its point list. The first point serves as the
    // position, and the others follow relative to it.
    const int info = BeginGeometry(21, 0x20, x, y, layerNumber, datatype);
    WritePoints(xy, n);
    WriteGeometryXY(info, x, y);
}

void TSaveOASIS::WriteCircle(double x, double y, double radius, int layerNumber, int datatype)
{
    const int64_t r = Fine(radius), fx = Fine(x), fy = Fine(y);
    // The first call covers the right and top edges; the second, with size zero, covers the left
    // and bottom ones. A centre within range can still have an edge outside it.
    CheckExtent(fx, fy, static_cast<uint64_t>(r), static_cast<uint64_t>(r));
    CheckExtent(fx - r, fy - r, 0, 0);
    const int info = BeginGeometry(27, r != ModalRadius ? 0x20 : 0, fx, fy, layerNumber, datatype);
    if (info & 0x20) {
        ModalRadius = r;
        const auto v = static_cast<uint64_t>(r / Divisor);
        CheckRange(v);
        WriteUInt64(v);
    }
    WriteGeometryXY(info, fx, fy);
}

void TSaveOASIS::WriteLabel(double x, double y, const std::u16string& text, int layerNumber, int datatype,
                            bool placed)
{
    // Both counters count labels, not characters: a label with five unprintable characters adds
    // one.
    if (placed)
        ++labelsUnplaced_;
    if (std::any_of(text.begin(), text.end(), [](char16_t c) { return c < 0x20 || c >= 0x7f; }))
        ++labelsStarred_;
    // The text modal variables are not tracked: every field is written.
    WriteByte(19);
    // 0x40 says a string is present, and the clear 0x20 that it is spelled out instead of
    // referenced by number. The other bits announce x, y, text type and text layer, yet the fields
    // follow as string, layer, type, x, y.
    WriteByte(0x40 | 0x10 | 0x08 | 0x02 | 0x01);
    WriteAsciiString(Utf16ToUtf8(text));
    WriteUInt64(static_cast<uint64_t>(std::max(0, layerNumber)));
    WriteUInt64(static_cast<uint64_t>(std::max(0, datatype)));
    WriteInt64(Fine(x) / Divisor);
    WriteInt64(Fine(y) / Divisor);
}

void TSaveOASIS::WritePath(const double* xy, int n, double width, int style, int layerNumber, int datatype)
{
    if (n < 2)
        return;
    const auto half = static_cast<uint64_t>(Fine(width * 0.5));
    const int64_t x = Fine(xy[0]), y = Fine(xy[1]);
    // 0x80 announces the end extensions and 0x20 the point list; 0x40 joins them only when the
    // half width changes.
    const int info = BeginGeometry(22, 0x80 | 0x20 | (half != ModalHalfWidth ? 0x40 : 0), x, y, layerNumber, datatype);
    if (info & 0x40) {
        ModalHalfWidth = half;
        const uint64_t v = half / static_cast<uint64_t>(Divisor);
        CheckRange(v);
        WriteUInt64(v);
    }
    // Two bits describe each end: 0x0a is binary 10 10, a half-width extension at both, and 0x05
    // is 01 01, flush at both.
    WriteUInt32(style == 2 ? 0x0a : 0x05);
    WritePoints(xy, n);
    WriteGeometryXY(info, x, y);
    // The circles are records of their own, so they can start only after the path's position is
    // written. They also move the modal position, to the path's last point.
    if (style == 0) {
        WriteCircle(xy[0], xy[1], width * 0.5, layerNumber, datatype);
        WriteCircle(xy[2 * n - 2], xy[2 * n - 1], width * 0.5, layerNumber, datatype);
    }
}

// ---------------------------------------------------------------- file frame

void TSaveOASIS::StartRecord()
{
    // With a divisor of 100 the unit comes to 1e6 / 100 = 10000 per micrometre. The thirteen zeros
    // are one flag and six pairs, each pair a table's strict flag and its offset.
    WriteByte(1);
    WriteBinaryString("1.0");
    // Database units per micrometre.
    WriteDouble(1e6 / static_cast<double>(Divisor));
    // No name tables: the offset flag and six empty table offsets.
    for (int i = 0; i < 13; ++i)
        WriteUInt64(0);
}

void TSaveOASIS::EndRecord()
{
    // The id takes 1 byte, the length 252 takes 2 in the seven-bits-per-byte form, the padding 252
    // and the scheme 1: 256 together.
    WriteByte(2);
    // The padding that makes END 256 bytes long, then validation scheme 0.
    WriteBinaryString(std::string(252, '\0'));
    WriteUInt64(0);
}

void TSaveOASIS::WriteLayerInfo(const TQ5Layer* layer)
{
    const std::string& name = layer->LongName;
    WriteByte(11);
    WriteNameString(name);
    // Interval type 3 stands for one single number, first for the layer and then for the datatype.
    WriteUInt64(3);
    WriteUInt64(static_cast<uint32_t>(layer->LayerNumber));
    WriteUInt64(3);
    WriteUInt64(static_cast<uint32_t>(layer->Datatype));

    // The styles fill the top byte above a 24-bit colour: fill style 2, line style 1 and colour
    // 0x00ff00 give "1200ff00".
    const uint32_t styles = (static_cast<uint32_t>(layer->FillStyle & 15) << 24) |
                            (static_cast<uint32_t>(layer->LineStyle & 15) << 28);
    std::string line = "L " + layer->ShortName + "; (Vorant: " + std::to_string(layer->Id) + " " + name + "/" +
                       Hex((static_cast<uint32_t>(layer->FillColor) & 0xffffff) | styles, 8) + " " +
                       Hex((static_cast<uint32_t>(layer->LineColor) & 0xffffff) | styles, 8) + " " +
                       Hex(static_cast<uint32_t>(layer->Datatype), 4) + " " + Hex(layer->Polarity ? 1 : 0, 1) +
                       ");";
    if (line.size() > 300)
        line = CutUtf8(line, 300);
    // A property belongs to the record before it, so this must directly follow the LAYERNAME. 0x14
    // announces one value and a name spelled out; value type 10 is a printable string.
    WriteByte(28);
    WriteByte(0x14);
    WriteNameString(name);
    WriteUInt64(10);
    WriteAsciiString(line);
}

// ---------------------------------------------------------------- cells

bool TSaveOASIS::Written(TQ5Symbol* symbol) const
{
    // InMainHierarchy is current only after Save has cleared and rebuilt the marks, which it does
    // before WriteFile.
    if (RemoveUnusedSymbols && !symbol->InMainHierarchy)
        return false;
    return !(RemoveEmptySymbols && symbol->IsEmpty());
}

void TSaveOASIS::WriteSymbols()
{
    // The same counter runs through the variants of each symbol first and may then number the main
    // symbol, so the two cannot be swapped.
    int32_t counter = Layout->GetFreeSymbolIndex();
    for (TQ5Symbol* s = Layout->Symbols; s; s = s->Next)
        s->EnumerateAltData(counter);

    struct TCell {
        TQ5Symbol* symbol;
        int32_t set;
        int32_t reference;
    };
    std::vector<TCell> cells;
    std::vector<std::string> names;
    bool zeroTaken = false;
    for (TQ5Symbol* s = Layout->Symbols; s; s = s->Next)
        zeroTaken = zeroTaken || (s != Layout->Symbols && s->Index == 0);
    for (TQ5Symbol* s = Layout->Symbols; s; s = s->Next) {
        if (!Written(s))
            continue;
        // A main symbol the load made, the file having none, is no cell of
        // the file while it holds nothing; an empty cell the file had stays.
        if (s == Layout->Symbols && Layout->MainStandIn && s->IsEmpty())
            continue;
        // The main symbol takes reference 0 unless a symbol is numbered so.
        const int32_t reference = s->Index >= 0 ? s->Index : zeroTaken ? counter++ : 0;
        // cells and names grow in step, since the written names are matched to their cells by
        // position.
        cells.push_back({s, 0, reference});
        names.push_back(s->Name);
        if (CutUtf8(s->Name, 64).size() < s->Name.size() && !namesTold_)
            Error("The symbol name:\n'" + Utf16ToUtf8(StreamTextToUtf16(s->Name).substr(0, 100)) +
                  "'\nwas truncated to the maximum of 64 characters");
        for (uint32_t k = 1; k < s->CExtra().NumAltData; ++k) {
            if (!s->CExtra().AltBounds || !s->CExtra().AltBounds[k])
                continue;
            const int32_t alt = s->CExtra().AltBounds[k]->altIndex;
            cells.push_back({s, static_cast<int32_t>(k), alt});
            names.push_back(VariantName(s->Index, alt));
        }
    }
    // Read before it is set, so that a second pass in the coarser unit neither repeats the
    // messages nor fills renamed_ twice.
    const bool tell = !namesTold_;
    namesTold_ = true;
    for (const TCell& c : cells)
        totalObjects_ += c.symbol->Records().Count();
    const std::vector<std::string> written = UniqueStreamNames(names, snrOASIS);
    // A name the format cannot hold (blanks, bytes outside printable ASCII)
    // or one already taken is written changed; a cut name was told above.
    for (size_t i = 0; tell && i < cells.size(); ++i)
        if (cells[i].set == 0 && written[i] != names[i] && CutUtf8(names[i], 64).size() == names[i].size())
            renamed_.emplace_back(names[i], written[i]);
    for (size_t i = 0; i < cells.size(); ++i) {
        TQ5Symbol* s = cells[i].symbol;
        // A variant is selected only while its cell is written; set 0 must be back before anything
        // else reads the symbol.
        if (cells[i].set != 0)
            s->SelectAltData(cells[i].set);
        WriteSymbolDef(s, cells[i].reference, written[i]);
        if (cells[i].set != 0)
            s->SelectAltData(0);
    }
}

void TSaveOASIS::WriteSymbolDef(TQ5Symbol* symbol, int32_t reference, const std::string& name)
{
    ResetModal();
    // The name record ties the name to the number, and the CELL record (13) then opens the cell by
    // that number alone.
    WriteByte(4);
    WriteNameString(name);
    WriteUInt64(static_cast<uint32_t>(reference));
    WriteByte(13);
    WriteUInt64(static_cast<uint32_t>(reference));
    for (const TVorObject* r = symbol->GetFirstObject(nullptr); r; r = r->NextObject()) {
        ++objectCount_;
        // Guards the division when no records were counted; the cap at 100 covers walks that meet
        // more objects than were counted.
        if (totalObjects_ > 0)
            Progress(static_cast<int>(std::min<uint64_t>(objectCount_ * 100 / totalObjects_, 100)));
        r->WriteOASIS();
    }
}

// ---------------------------------------------------------------- save

void TSaveOASIS::Error(const std::string& text)
{
    if (host_)
        host_->Error(text);
    else
        ShowQ6Error(text);
}

void TSaveOASIS::Warning(const std::string& text)
{
    if (host_)
        host_->Warning(text);
    else
        ShowQ6Message(text, 3);
}

void TSaveOASIS::Progress(int percent)
{
    if (percent == lastPercent_ || !Layout || !Layout->OnProgress)
        return;
    lastPercent_ = percent;
    Layout->OnProgress(Layout, percent);
}

int64_t TSaveOASIS::FileDivisor(double metres)
{
    // Fine values are picometres: a finer unit is one of a whole number of
    // them.
    const double pm = metres * 1e12;
    // The tolerance absorbs floating-point error. 1e-11 m is 10 pm and gives 10; 2.5e-12 m lies
    // half a picometre from a whole number and gives the default, as does 1e-10 m, which is not
    // below 100.
    const double whole = std::round(pm);
    if (whole >= 1 && whole < kDefaultDivisor && std::fabs(pm - whole) <= 1e-6 * whole)
        return static_cast<int64_t>(whole);
    return kDefaultDivisor;
}

void TSaveOASIS::WriteFile()
{
    // Save may run this twice, so the state of a first pass is cleared here; otherwise its
    // OutOfRange would condemn the second.
    ResetModal();
    Unwritten.Clear();
    MissingReferences.clear();
    labelsUnplaced_ = labelsStarred_ = 0;
    Stretched = OutOfRange = false;
    objectCount_ = totalObjects_ = 0;
    for (const char* p = "%SEMI-OASIS\r\n"; *p; ++p)
        WriteByte(*p);
    StartRecord();
    for (const TQ5Layer* l = Layout->Layers; l; l = l->Next)
        if (AllLayers || l->Id == LayerId)
            WriteLayerInfo(l);
    WriteSymbols();
    // Must follow WriteSymbols, since the set fills while placements are written. Reference 7
    // becomes "unnamedinstance7", with underscores added until no symbol of the layout has that
    // name.
    for (const int reference : MissingReferences) {
        std::string name = "unnamedinstance" + std::to_string(reference);
        while (Layout->FindSymbol(name))
            name += "_";
        WriteByte(4);
        WriteNameString(name);
        WriteUInt64(static_cast<uint64_t>(std::max(0, reference)));
    }
    EndRecord();
    Flush();
}

bool TSaveOASIS::Save()
{
    return Save(-1);
}

bool TSaveOASIS::Save(int layer)
{
    if (!Layout || !file_ || !file_->IsOpen())
        return false;
    TInstanceLayoutScope scope(Layout);
    AllLayers = layer < 0;
    LayerId = layer < -1 ? -1 : layer;
    Layers = Layout->Layers;
    Progress(0);
    if (RemoveUnusedSymbols) {
        // Marks left from an earlier walk would keep symbols that are no longer reached, so all
        // are cleared first.
        for (TQ5Symbol* s = Layout->Symbols; s; s = s->Next)
            s->InMainHierarchy = 0;
        if (Layout->Symbols)
            Layout->Symbols->MainHierarchy();
    }
    // A layout read in a unit finer than this format's usual 0.1 nm is
    // written in it, so that it comes back as it was; one that holds a value
    // beyond 32 bits in that unit is written again in 0.1 nm.
    Divisor = FileDivisor(Layout->DatabaseUnit);
    WriteFile();
    if (OutOfRange && Divisor != kDefaultDivisor) {
        // A fresh file drops what the first pass wrote. In a unit of 1 pm the 32-bit limit lies
        // near 2.1 mm, in 0.1 nm near 214 mm, so the second pass can succeed where the first
        // failed.
        file_ = std::make_unique<TVorSafeFile>(dialog_ ? dialog_->FileName : std::string());
        out_.Clear();
        Divisor = kDefaultDivisor;
        WriteFile();
    }
    Progress(100);
    // A stretched instance is reported but does not stop the save, unlike a value out of range,
    // which returns before Commit.
    if (Stretched)
        Error(kOasisStretched);
    if (OutOfRange) {
        Error(kOasisOutOfRange);
        return false;
    }
    if (!file_->Commit())
        return false;
    // The warnings wait for the commit, so they speak only of a file that was really written.
    for (const auto& [before, after] : renamed_)
        Warning("The symbol name '" + before + "' cannot be stored in an OASIS file; the symbol is written as '" +
                after + "'.");
    if (!Unwritten.Empty())
        Warning(Unwritten.Report("OASIS"));
    if (labelsUnplaced_ > 0)
        Warning(LabelsUnplacedNotice(labelsUnplaced_, "OASIS"));
    if (labelsStarred_ > 0)
        Warning(std::to_string(labelsStarred_) + (labelsStarred_ == 1 ? " label holds" : " labels hold") +
                " line feeds or other characters that an OASIS text cannot hold (only printable ASCII): each of "
                "their bytes is written as '*'.");
    return true;
}
