/*
 * Writes a layout as CIF text: layers, symbol definitions, then a call of the top symbol. Save
 * opens the run, has WriteFile produce the text through a buffer, and commits the file afterwards.
 * Each definition first finds a unit that suits its coordinates, then its objects write themselves
 * through the Write methods, which divide by that unit. A flattened save runs the same object
 * calls beforehand as a measuring pass that produces no text. Definitions whose half steps leave
 * 32 bits make Save write the file a second time, and counters filled on the way become the
 * warnings at the end.
 */
#include "core/formats/stream/SaveCIF.h"

#include "components/KtFileDialog.h"
#include "core/document/FlattenWalk.h"
#include "core/document/Q5Engine.h"
#include "core/document/Q5Layout.h"
#include "core/document/Q5Symbol.h"
#include "core/files/SafeFile.h"
#include "core/formats/stream/FormatHost.h"
#include "core/formats/stream/StreamNames.h"
#include "core/formats/stream/VorFile.h"
#include "core/objects/DpArray.h"
#include "core/objects/DpRect.h"
#include "core/objects/VorObject.h"
#include "foundation/KtLayer.h"

#include <QDir>
#include <QString>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <numeric>
#include <unistd.h>
#include <vector>

// WriteCIF of the objects is given no writer, so the current one is global. The constructors set
// it and the destructor clears it if it is still its own. Writers should not overlap: a second one
// takes the place and does not hand it back.
TSaveCIF* CurrentCIFWriter = nullptr;

namespace {

constexpr size_t kBufferSize = 131072;
// Room for the line end that follows a full buffer.
constexpr size_t kUsableSize = kBufferSize - 4;
// Compared with the path's length in UTF-16 units, not bytes.
constexpr size_t kMaxPath = 260;

std::string Utf8(const char16_t* text)
{
    return text ? QString::fromUtf16(text).toStdString() : std::string();
}

std::string Int(int64_t v)
{
    char buf[24];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

// "%lg": six significant digits, C locale.
std::string General6(double v)
{
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, 6);
    return std::string(buf, r.ptr);
}

// The shortest text that reads back as the same value, C locale.
std::string Shortest(double v)
{
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

// Other readers of the format take 32-bit numbers and reject or wrap the
// rest: true when a value in steps rounds to one of them.
bool Fits32(double steps)
{
    // The bounds are strict because llround rounds halves away from zero: 2147483647.5 steps would
    // become 2147483648, one too many. A value that is not a number fails both comparisons as
    // well.
    return steps > INT32_MIN - 0.5 && steps < INT32_MAX + 0.5;
}

std::string Hex(uint64_t v, int digits)
{
    char buf[24];
    const auto r = std::to_chars(buf, buf + sizeof buf, v, 16);
    std::string s(buf, r.ptr);
    if (static_cast<int>(s.size()) < digits)
        s.insert(0, static_cast<size_t>(digits - static_cast<int>(s.size())), '0');
    return s;
}

// The name stands among fields separated by spaces, where a space of its own would end it early.
std::string Tilded(std::string name)
{
    std::replace(name.begin(), name.end(), ' ', '~');
    return name;
}

// The unit as a fraction a / b of 10 nm, in whole half picometres: a box
// centred between two picometres needs half of one.
void UnitFraction(double unit, int64_t& a, int64_t& b)
{
    // The unit is in nanometres, so there are 2000 half picometres in it per nanometre and 20000
    // in 10 nm. A unit of 1 gives 2000 / 20000, reduced to 1 / 10; 0.0005 gives 1 / 20000. The
    // lower bound of 1 keeps a tiny unit from becoming zero.
    a = std::max<int64_t>(1, std::llround(unit * 2000.0));
    b = 20000;
    const int64_t g = std::gcd(a, b);
    a /= g;
    b /= g;
}

} // namespace

// Without a file nothing is flushed, so the text stays in the output buffer for the caller to
// fetch. The caller sets Layout itself.
TSaveCIF::TSaveCIF()
{
    CurrentCIFWriter = this;
}

TSaveCIF::TSaveCIF(TQ5Layout* layout, TKtFileDialog* dialog, TFormatHost* host) : Layout(layout), host_(host)
{
    CurrentCIFWriter = this;
    // Messages in a host of the writer's own are shown by Save. With a host passed in, showing
    // them is left to whoever owns it.
    if (!host_) {
        ownHost_ = std::make_unique<TFormatHost>();
        host_ = ownHost_.get();
    }
    Layers = layout ? layout->Layers : nullptr;
    // No dialog means an automatic backup: the name is derived from the layout, and errors and
    // warnings are kept from the host.
    if (dialog) {
        fileName_ = dialog->FileName;
        Flatten = dialog->Flatten;
        NoVorantExtensions = dialog->NoVorantExtensions;
        RemoveUnusedSymbols = dialog->RemoveUnusedSymbols;
        RemoveEmptySymbols = dialog->RemoveEmptySymbols;
    } else {
        Backup = true;
        fileName_ = BackupFileName(layout);
    }
    if (!fileName_.empty()) {
        file_ = std::make_unique<TVorSafeFile>(fileName_);
        // A file that did not open is dropped, so that later a null file_ is the one sign of "no
        // output" that Save has to test.
        if (!file_->IsOpen())
            file_.reset();
    }
    output_.reserve(kBufferSize);
    Progress(0);
}

TSaveCIF::~TSaveCIF()
{
    if (CurrentCIFWriter == this)
        CurrentCIFWriter = nullptr;
    // Ends the progress begun in the constructor even when writing was left by an exception.
    if (Layout)
        Progress(100);
}

// The name depends on the process, the layout's instance number and its file name, so two programs
// or two layouts do not share a backup, and the same inputs give the same name again when it is to
// be deleted. For "/work/chip.v1.gds", process 1234 and instance 2, it ends in
// "/Vorant_1234_2_chip.v1.cif". Empty when there is no usable folder or the path is too long.
std::string TSaveCIF::BackupFileName(const TQ5Layout* layout)
{
    std::string folder;
    if (Engine)
        folder = Utf8(Engine->GetAutoSavePath());
    std::string shared = QDir::tempPath().toStdString();
    // Closing slashes are removed from both paths, so that "/tmp/" and "/tmp" compare equal below.
    // A lone "/" is kept.
    while (shared.size() > 1 && shared.back() == '/')
        shared.pop_back();
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    // Backups do not go straight into the temporary folder that all users share; a private folder
    // takes its place.
    if (folder.empty() || folder == shared)
        folder = VorPrivateOrStandInFolder();
    if (folder.empty())
        return {};
    std::string base = layout ? layout->FileName : std::string();
    const size_t slash = base.find_last_of('/');
    if (slash != std::string::npos)
        base.erase(0, slash + 1);
    if (base.empty())
        base = "noname.cif";
    else {
        const size_t dot = base.find_last_of('.');
        base = (dot == std::string::npos ? base : base.substr(0, dot)) + ".cif";
    }
    const std::string path = folder + "/Vorant_" + Int(::getpid()) + "_" + Int(layout ? layout->InstanceNumber : 0) +
                             "_" + base;
    if (QString::fromStdString(path).size() > static_cast<int>(kMaxPath))
        return {};
    return path;
}

// ---------------------------------------------------------------- output

bool TSaveCIF::WriteLayer(int layer)
{
    // Tells the object whether its layer is part of this save, and states the layer when it
    // differs from the last one. The layer is remembered even when it is not written, so coming
    // back from a skipped layer states it again.
    const bool written = AllLayers || layer == LayerId;
    if (written && layer != currentLayer_ && !MeasuringPass) {
        for (const TQ5Layer* l = Layers; l; l = l->Next) {
            if (l->Id == layer) {
                WriteLine(("L " + WrittenLayerName(l) + ";").c_str());
                break;
            }
        }
    }
    currentLayer_ = layer;
    return written;
}

void TSaveCIF::WriteText(const char* text)
{
    if (MeasuringPass || !text)
        return;
    // Line ends come out as CR LF whichever way they came in: "a\nb" and "a\r\nb" give the same
    // text.
    for (const char* p = text; *p; ++p) {
        if (*p == '\r')
            continue;
        if (*p == '\n')
            output_ += '\r';
        output_ += *p;
    }
    if (file_ && output_.size() >= kUsableSize)
        FlushBuffer();
}

void TSaveCIF::WriteText(const char16_t* text)
{
    WriteText(Utf8(text).c_str());
}

void TSaveCIF::WriteLine(const char* text)
{
    if (MeasuringPass)
        return;
    if (text)
        output_ += text;
    output_ += "\r\n";
    if (file_ && output_.size() >= kUsableSize)
        FlushBuffer();
}

void TSaveCIF::WriteLine(const char16_t* text)
{
    WriteLine(Utf8(text).c_str());
}

// The leading space separates the number from whatever stands before it, so callers can write
// several in a row.
void TSaveCIF::WriteInteger(int64_t v)
{
    if (MeasuringPass)
        return;
    char buf[24];
    buf[0] = ' ';
    const auto r = std::to_chars(buf + 1, buf + sizeof buf, v);
    output_.append(buf, r.ptr);
    if (file_ && output_.size() >= kUsableSize)
        FlushBuffer();
}

// In the measuring pass a coordinate does nothing but narrow the unit. When writing, 1500 nm at a
// unit of 10 nm becomes 150. A number beyond 32 bits is still written, and the flag lets
// CheckDefinitionRange decide after the definition what to do about it.
void TSaveCIF::WriteCoordinate(double v)
{
    if (MeasuringPass) {
        Narrow(v);
        return;
    }
    const double steps = v / CurrentUnit;
    if (!Fits32(steps))
        beyond32_ = true;
    WriteInteger(std::llround(steps));
}

void TSaveCIF::WriteLabel(double x, double y, const std::u16string& text, bool placed)
{
    if (MeasuringPass) {
        Narrow(x);
        Narrow(y);
        return;
    }
    // A string that is one plain word is written as it is; any other is
    // quoted, a backslash escaping the quote and itself, as other readers
    // of the statement take it. A line feed stays a line feed, which both
    // this reader and other readers keep inside the quotes; a carriage
    // return cannot come back (readers drop it) and is left out.
    const std::string utf8 = Utf8(text.c_str());
    bool plain = !utf8.empty();
    // The cast to unsigned keeps the bytes of UTF-8 characters above 0x7f from passing for control
    // characters, so a word with accented letters can stay unquoted. A text such as it's becomes
    // 'it\'s'.
    for (const char c : utf8)
        if (static_cast<unsigned char>(c) <= ' ' || c == 0x7f || std::strchr(";'\"(),", c))
            plain = false;
    std::string word = "94 ";
    if (plain) {
        word += utf8;
    } else {
        word += "'";
        // Counts the text once, however many carriage returns it holds, because the warning speaks
        // of texts.
        if (utf8.find('\r') != std::string::npos)
            ++TextsWithReturns;
        for (const char c : utf8) {
            if (c == '\r')
                continue;
            if (c == '\'' || c == '\\')
                word += '\\';
            word += c;
        }
        word += "'";
    }
    if (placed)
        ++labelsUnplaced_;
    output_ += word;
    WriteCoordinate(x);
    WriteCoordinate(y);
    WriteLine(";");
}

// Takes the sum of two opposite edges instead of the centre: the sum stays whole in picometres
// where the centre may fall on a half.
void TSaveCIF::WriteCentre(double sum)
{
    if (MeasuringPass)
        NoteCentre(sum);
    else
        WriteCoordinate(sum * 0.5);
}

// True when the caller has to write the box as a polygon of its corners. While measuring it is
// false, so that the box takes its usual way and its centre is noted.
bool TSaveCIF::BoxAsCorners(const double v[4])
{
    if (MeasuringPass)
        return false;
    const auto halfway = [this](double sum) {
        const double steps = sum * 0.5 / CurrentUnit;
        // The tolerance takes up floating-point error. At a unit of 1, a box from 0 to 3 has its
        // centre at 1.5 steps, which is 0.5 away from a whole one.
        return std::fabs(steps - std::round(steps)) > 1e-6;
    };
    // Centres matter in definitions written again in whole steps; elsewhere the unit has been
    // halved for them where that helps. A side too long for 32 bits matters in any definition.
    const bool centre = wholeStepsNow_ && (halfway(v[0] + v[2]) || halfway(v[1] + v[3]));
    const bool fits = Fits32(std::fabs(v[2] - v[0]) / CurrentUnit) && Fits32(std::fabs(v[3] - v[1]) / CurrentUnit);
    if (!centre && fits)
        return false;
    ++cornerBoxes_;
    // A box with both causes counts under the long side, so the two counts add up to the number of
    // boxes.
    ++(fits ? halfCentres_ : longSides_);
    return true;
}

void TSaveCIF::NoteCentre(double sum)
{
    // A sum of edges in picometres is the centre in half picometres. The greatest common divisor
    // is a multiple of a step exactly when all the noted centres are, so one number stands for
    // them all.
    centres_ = std::gcd(centres_, std::llabs(std::llround(sum * 1000.0)));
}

void TSaveCIF::HalveForCentres()
{
    // Compares in half picometres. At a unit of 1 nm a step is 2000; a box from 0 to 3 nm noted
    // 3000, which is no multiple of 2000 but one of 1000, so the unit becomes 0.5 nm and the
    // centre 3 steps. Without boxes centres_ is 0 and the unit stays.
    const int64_t unit = std::llround(CurrentUnit * 2000.0);
    if (unit >= 2 && unit % 2 == 0 && centres_ % unit != 0 && centres_ % (unit / 2) == 0)
        CurrentUnit *= 0.5;
}

// Refines the unit to a power of ten that divides the value; it does not make it coarser. With a
// unit of 1000 nm and a value of 1250 nm, e is 1250000: it divides by 10000 but not by 100000, so
// the unit becomes 10 nm.
void TSaveCIF::Narrow(double v)
{
    const int64_t e = std::llround(v * 1000.0);
    const int64_t unit = std::llround(CurrentUnit * 1000.0);
    if (unit <= 1 || e % unit == 0)
        return;
    // An odd number of picometres divides by no power of ten above 1, so the loop is not needed.
    if (e % 2 != 0) {
        CurrentUnit = 0.001;
        return;
    }
    for (int64_t p = 10; p < 10 * unit; p *= 10) {
        if (e % p != 0) {
            CurrentUnit = static_cast<double>(p) * 0.0001;
            return;
        }
    }
}

void TSaveCIF::FlushBuffer()
{
    if (!file_)
        return;
    file_->Write(output_.data(), output_.size());
    output_.clear();
    if (TVorFile::IdleHook)
        TVorFile::IdleHook();
    // The cap holds the figure at 100 when ObjectCount passes the total, which counts the records
    // of a symbol once however often it is placed.
    if (totalObjects_ > 0)
        Progress(static_cast<int>(std::min(1.0, static_cast<double>(ObjectCount) / static_cast<double>(totalObjects_)) * 100));
}

void TSaveCIF::Progress(int percent)
{
    if (host_)
        host_->Progress(percent, std::string());
    if (Layout && Layout->OnProgress)
        Layout->OnProgress(Layout, percent);
}

void TSaveCIF::Error(const std::string& text)
{
    // Counted for a backup too, although its text is not passed on, so that Save still returns
    // false.
    ++errors_;
    if (!Backup && host_)
        host_->Error(text);
}

void TSaveCIF::Warning(const std::string& text)
{
    if (!Backup && host_)
        host_->Warning(text);
}

// ---------------------------------------------------------------- structure

std::string TSaveCIF::DefinitionHeader(int32_t index, double unit)
{
    // Index 5 at a unit of 1 nm gives "DS5 1 10;".
    int64_t a, b;
    UnitFraction(unit, a, b);
    return "DS" + Int(index) + " " + Int(a) + " " + Int(b) + ";";
}

void TSaveCIF::WriteLayerInfo(const TQ5Layer* l)
{
    // Both colours carry the styles in their top byte, line style in the high half. Fill style 5
    // with colours ff0000 and 0000ff is written as "05ff0000 050000ff". Datatype and polarity
    // follow when one of them differs from 0 and positive.
    const uint32_t styles = (static_cast<uint32_t>(l->FillStyle) & 0xf) << 24 |
                            (static_cast<uint32_t>(l->LineStyle) & 0xf) << 28;
    const uint32_t fill = (static_cast<uint32_t>(l->FillColor) & 0xffffff) | styles;
    const uint32_t line = (static_cast<uint32_t>(l->LineColor) & 0xffffff) | styles;
    std::string s = "L " + WrittenLayerName(l) + "; (Vorant: " + Int(l->LayerNumber) + " " + Tilded(l->LongName) +
                    "/" + Hex(fill, 8) + " " + Hex(line, 8);
    if (l->Datatype != 0 || !l->Polarity)
        s += " " + Hex(static_cast<uint32_t>(l->Datatype), 4) + " " + Hex(l->Polarity ? 1 : 0, 1);
    WriteLine((s + ");").c_str());
}

void TSaveCIF::WriteLayers()
{
    // The names must be settled before the first layer is written, because WriteLayerInfo here and
    // WriteLayer later both look them up in this table.
    AssignLayerNames();
    for (const TQ5Layer* l = Layers; l; l = l->Next)
        if (AllLayers || l->Id == LayerId)
            WriteLayerInfo(l);
}

// Collects the indices of all symbols reachable from the main one. A symbol is queued the first
// time its index is met, so shared symbols are walked once and a cycle of references ends. An
// explicit list replaces recursion, so depth costs no stack.
void TSaveCIF::MarkUsedSymbols()
{
    usedSymbols_.clear();
    std::vector<const TQ5Symbol*> todo;
    if (const TQ5Symbol* main = Layout->FindSymbol(-1))
        todo.push_back(main);
    while (!todo.empty()) {
        const TQ5Symbol* s = todo.back();
        todo.pop_back();
        // All parameter variants are searched, not just the selected one, since WriteSymbols
        // writes the others as definitions too. A symbol without variants still gets one round
        // with its plain object list.
        for (uint32_t set = 0; set < std::max<uint32_t>(1, s->CExtra().NumAltData); ++set) {
            const TVorObject* r = s->CExtra().NumAltData > 1 && s->CExtra().AltData[set].data
                                      ? reinterpret_cast<const TVorObject*>(s->CExtra().AltData[set].data)
                                      : s->GetObjectList();
            // An object of length 0 at the head stands for an empty list.
            if (r && r->Length() == 0)
                r = nullptr;
            for (; r; r = r->NextObject()) {
                const int index = r->SymbolIndex();
                if (index < 0 || !usedSymbols_.insert(index).second)
                    continue;
                if (const TQ5Symbol* child = Layout->FindSymbol(index))
                    todo.push_back(child);
            }
        }
    }
}

void TSaveCIF::AssignNames()
{
    names_.clear();
    renamed_.clear();
    std::vector<const TQ5Symbol*> symbols;
    std::vector<std::string> raw;
    for (const TQ5Symbol* s = Layout->Symbols; s; s = s->Next) {
        symbols.push_back(s);
        raw.push_back(s->Name);
    }
    // All names go in together, since uniqueness can be judged only over the whole set. The result
    // is in the same order, which ties written[i] to symbols[i].
    const std::vector<std::string> written = UniqueStreamNames(raw, snrCIF);
    for (size_t i = 0; i < symbols.size(); ++i) {
        names_[symbols[i]] = {raw[i], written[i]};
        if (written[i] != raw[i])
            renamed_.emplace_back(raw[i], written[i]);
    }
}

// The table's entry holds as long as the symbol still has the name it was made from. Otherwise, or
// where no table was made, as when a single definition is written, the name is converted on its
// own, without the check against the others.
std::string TSaveCIF::WrittenName(const TQ5Symbol* s) const
{
    const auto it = names_.find(s);
    if (it != names_.end() && it->second.first == s->Name)
        return it->second.second;
    return StreamName(s->Name, snrCIF);
}

void TSaveCIF::AssignLayerNames()
{
    layerNames_.clear();
    renamedLayers_.clear();
    std::vector<const TQ5Layer*> layers;
    std::vector<std::string> raw;
    for (const TQ5Layer* l = Layers; l; l = l->Next) {
        layers.push_back(l);
        raw.push_back(l->ShortName);
    }
    const std::vector<std::string> written = UniqueStreamNames(raw, snrCIFLayer);
    for (size_t i = 0; i < layers.size(); ++i) {
        layerNames_[layers[i]] = written[i];
        // A layer left out of a single-layer save is not reported as renamed, for its name does
        // not appear in the file.
        if (written[i] != raw[i] && (AllLayers || layers[i]->Id == LayerId))
            renamedLayers_.emplace_back(raw[i], written[i]);
    }
}

std::string TSaveCIF::WrittenLayerName(const TQ5Layer* l) const
{
    const auto it = layerNames_.find(l);
    return it != layerNames_.end() ? it->second : StreamName(l->ShortName, snrCIFLayer);
}

bool TSaveCIF::Exported(const TQ5Symbol* s) const
{
    // usedSymbols_ is filled by MarkUsedSymbols, which WriteFile runs beforehand under the same
    // option.
    if (RemoveUnusedSymbols && !usedSymbols_.count(s->Index))
        return false;
    return !(RemoveEmptySymbols && s->IsEmpty());
}

void TSaveCIF::UnitGuideLines(const TQ5Symbol* s)
{
    for (uint32_t i = 0; i < s->CExtra().NumHGuides; ++i)
        Narrow(s->CExtra().HGuides[i]);
    for (uint32_t i = 0; i < s->CExtra().NumVGuides; ++i)
        Narrow(s->CExtra().VGuides[i]);
}

void TSaveCIF::WriteGuideLines(const TQ5Symbol* s)
{
    auto write = [this](const char* keyword, const double* v, uint32_t n) {
        // At most eight guides share a comment, which starts with their count: ten guides give one
        // comment with 8 and one with 2, and none give no comment.
        for (uint32_t i = 0; i < n; i += 8) {
            const uint32_t k = std::min<uint32_t>(8, n - i);
            WriteText(keyword);
            WriteInteger(k);
            for (uint32_t j = 0; j < k; ++j)
                WriteCoordinate(v[i + j]);
            WriteLine(");");
        }
    };
    write("(Q5HGuide", s->CExtra().HGuides, s->CExtra().NumHGuides);
    write("(Q5VGuide", s->CExtra().VGuides, s->CExtra().NumVGuides);
}

// The unit has to be settled before the DS line goes out, because that line carries it and the
// text may be flushed at any time. So the objects are gone through once to measure and once to
// write.
void TSaveCIF::WriteSymbolDef(TQ5Symbol* s, int32_t index, const std::string& name)
{
    if (!Flatten) {
        // The grid and row symbols of the arrays, numbered as the arrays'
        // calls in the definition will count them.
        int32_t n = NextSymbolIndex;
        for (const TVorObject* r = s->GetObjectList(); r && r->Length(); r = r->NextObject())
            if (r->Kind() == okArray)
                static_cast<const TDpArray*>(r)->ExpandCIF(&n);
    }
    // Starts at 1 mm, a unit that measuring can only refine. For the centres 0 is the neutral
    // start, since gcd(0, x) is x.
    CurrentUnit = 1000000.0;
    centres_ = 0;
    if (Flatten) {
        // Flattened, the coordinates depend on the placements, which the objects work out while
        // writing. The same calls are therefore made with output switched off.
        MeasuringPass = true;
        currentLayer_ = -1;
        WireStyle = -1;
        for (const TVorObject* r = s->GetObjectList(); r; r = r->NextObject())
            r->WriteCIF();
        MeasuringPass = false;
    } else {
        for (const TVorObject* r = s->GetObjectList(); r; r = r->NextObject()) {
            CurrentUnit = r->Unit(CurrentUnit);
            if (r->Kind() == okRect && r->Length()) {
                double v[4];
                static_cast<const TDpRect*>(r)->GetData(v);
                NoteCentre(v[0] + v[2]);
                NoteCentre(v[1] + v[3]);
            }
        }
    }
    UnitGuideLines(s);
    const double grid = Engine ? Engine->PolygonGrid : 0.0;
    // The polygon grid is the finest unit allowed. From a measured 0.001 nm and a grid of 1 nm the
    // unit becomes 1 nm, coordinates between the grid points are rounded, and the user is told of
    // it.
    if (grid > 0 && CurrentUnit < grid) {
        CurrentUnit = grid;
        Rounded = true;
    }
    // Half steps double every number: where that leaves 32 bits, a second
    // writing keeps the corners' unit and moves the centres between.
    const bool wholeSteps = wholeSteps_.count(index) > 0;
    const double cornerUnit = CurrentUnit;
    if (!wholeSteps)
        HalveForCentres();
    // Remembers whether the half steps were this definition's own choice: only then can writing it
    // again in whole steps bring its numbers back into range.
    const bool halved = CurrentUnit != cornerUnit;
    beyond32_ = false;
    // The unit the reader will compute from the header, so that every
    // coordinate reads back at the scale it was written with.
    int64_t a, b;
    UnitFraction(CurrentUnit, a, b);
    CurrentUnit = 10.0 * static_cast<double>(a) / static_cast<double>(b);

    WriteLine(DefinitionHeader(index, CurrentUnit).c_str());
    WriteLine(("9 " + Tilded(name) + ";").c_str());
    if (!NoVorantExtensions)
        WriteGuideLines(s);
    wholeStepsNow_ = wholeSteps;
    cornerBoxes_ = 0;
    // Forgets the layer and wire style of the definition before, so that this one states its own
    // and does not lean on what happened to precede it.
    currentLayer_ = -1;
    WireStyle = -1;
    for (const TVorObject* r = s->GetObjectList(); r; r = r->NextObject())
        r->WriteCIF();
    wholeStepsNow_ = false;
    WriteLine("DF;");
    CheckDefinitionRange(index, name, halved);
    if (cornerBoxes_ > 0)
        cornerBoxesIn_.emplace_back(name, cornerBoxes_);
}

void TSaveCIF::CheckDefinitionRange(int32_t index, const std::string& name, bool halved)
{
    if (!beyond32_)
        return;
    // A corner at 1500000000 steps fits, but half steps make it 3000000000. The first such case
    // notes the index and asks for a second writing. In that one the unit is not halved, so a
    // number still out of range puts the name into beyond_ and the save is refused.
    if (halved && wholeSteps_.insert(index).second)
        rewrite_ = true;
    else
        beyond_.push_back(name);
}

void TSaveCIF::WriteSymbols()
{
    if (!NoVorantExtensions)
        WriteLine("(Symbol definitions);");
    const TQ5Symbol* main = Layout->FindSymbol(-1);
    for (TQ5Symbol* s = Layout->Symbols; s; s = s->Next) {
        // The main symbol comes last, from WriteMainSymbol, which writes it without asking
        // Exported.
        if (s == main || !Exported(s))
            continue;
        WriteSymbolDef(s, s->Index, WrittenName(s));
        if (s->CExtra().NumAltData < 2 || !s->CExtra().AltBounds)
            continue;
        // Each parameter variant is a definition of its own, under a number
        // and a name of the writer's; the symbol keeps its own.
        const std::string name = s->Name;
        try {
            for (uint32_t k = 1; k < s->CExtra().NumAltData; ++k) {
                // The number given to the variant by EnumerateAltData is used where there is one,
                // so that the definition and the calls of it agree.
                const int32_t variant = s->CExtra().AltBounds[k] ? s->CExtra().AltBounds[k]->altIndex : NextSymbolIndex++;
                s->SelectAltData(static_cast<int32_t>(k));
                // Index 7 and variant 12 give "$Q5PSymbol7_12". Without extensions, or for a
                // single layer, the name is the symbol's own, cut to 52 bytes, with the variant's
                // position and number after it.
                const std::string variantName = !NoVorantExtensions && AllLayers
                                                    ? "$Q5PSymbol" + Int(s->Index) + "_" + Int(variant)
                                                    : name.substr(0, 52) + "_" + Int(k) + "_" + Int(variant);
                WriteSymbolDef(s, variant, StreamName(variantName, snrCIF));
            }
        } catch (...) {
            // SelectAltData switches the layout's own symbol, not a copy. Without this an
            // exception in the middle would leave the user's symbol showing another variant.
            s->SelectAltData(0);
            throw;
        }
        s->SelectAltData(0);
    }
}

void TSaveCIF::WriteMainSymbol()
{
    TQ5Symbol* main = Layout->FindSymbol(-1);
    if (!main)
        return;
    // The main symbol's index (-1) cannot be written: it is defined under
    // the next free number and called once.
    const int32_t index = NextSymbolIndex++;
    if (!NoVorantExtensions)
        WriteLine("(Top level);");
    WriteSymbolDef(main, index, WrittenName(main));
    WriteLine(("C " + Int(index) + ";").c_str());
}

bool TSaveCIF::Save()
{
    return Save(-1);
}

// A negative id saves all layers. The result is true when the file was committed and no error was
// counted.
bool TSaveCIF::Save(int layerId)
{
    errors_ = 0;
    if (!file_ || !Layout) {
        Error("Error creating output file.");
        if (ownHost_)
            ownHost_->ShowMessages();
        return false;
    }
    AllLayers = layerId < 0;
    LayerId = std::max(-1, layerId);
    // Taken afresh, since the list may have been replaced after the constructor ran.
    Layers = Layout->Layers;
    // Flattened, every placement is written out in full, after a pass
    // that finds the unit: what expands past what a file can sensibly
    // hold, or deeper than a loaded hierarchy goes, is refused at once.
    if (const TQ5Symbol* main = Flatten ? Layout->FindSymbol(-1) : nullptr) {
        std::string why;
        if (ExceedsBudget(Layout, main->GetObjectList(), 0, TFlattenWalk::kMaxShapes, false, LayerId, &why,
                          AllLayers ? "layout" : "layer")) {
            refusedFlat_ = true;
            // Released without a Commit, so the refused save does not take the place of a file.
            file_.reset();
            Error(why);
            if (ownHost_)
                ownHost_->ShowMessages();
            return false;
        }
    }
    totalObjects_ = 0;
    for (const TQ5Symbol* s = Layout->Symbols; s; s = s->Next)
        totalObjects_ += static_cast<int64_t>(s->Records().Count());
    // Cleared here and not in WriteFile, because the second writing has to know which definitions
    // the first one found too large for half steps.
    wholeSteps_.clear();
    beyond_.clear();
    rewrite_ = false;
    WriteFile();
    // A backup is read back only by this program, which takes any number.
    if (!Backup && rewrite_ && beyond_.empty() && errors_ == 0) {
        // The first text is given up uncommitted and the whole file is written once more. This is
        // skipped when some symbol is out of range already, for then the save fails either way.
        file_ = std::make_unique<TVorSafeFile>(fileName_);
        if (!file_->IsOpen())
            file_.reset();
        output_.clear();
        rewrite_ = false;
        if (file_)
            WriteFile();
        else
            Error("Error creating output file.");
    }
    if (!Backup && !beyond_.empty()) {
        file_.reset();
        Progress(100);
        Error("The layout contains coordinates or sizes beyond the 32-bit numbers that CIF readers take, in " +
              std::string(beyond_.size() == 1 ? "the symbol " : "the symbols ") +
              QuotedNames(std::vector<std::string>(beyond_.begin(), beyond_.begin() + std::min<size_t>(3, beyond_.size())),
                          static_cast<int64_t>(beyond_.size())) +
              ". A symbol definition holds numbers from -2147483648 to 2147483647 times its unit (1 nm for whole "
              "nanometres).\nThe file was not saved.");
        if (ownHost_)
            ownHost_->ShowMessages();
        return false;
    }
    // An error counted while writing does not hold back the Commit, but it makes the result false.
    const bool written = file_ && file_->Commit();
    file_.reset();
    Progress(100);
    if (!Backup) {
        ShowErrors();
        if (ownHost_)
            ownHost_->ShowMessages();
    }
    return written && errors_ == 0;
}

void TSaveCIF::WriteFile()
{
    // The findings start from nothing here, since a second writing would otherwise report its
    // boxes, texts and labels twice.
    MeasuringPass = false;
    ScaledInstance = ScaledInstanceStrict = NonStandardWires = SingleNodeWires = false;
    Rounded = IncompleteText = IncompleteGroup = false;
    Unwritten.Clear();
    labelsUnplaced_ = TextsWithReturns = 0;
    cornerBoxesIn_.clear();
    longSides_ = 0;
    halfCentres_ = 0;
    ObjectCount = 0;
    Progress(0);

    WriteLine("(CIF written by Vorant 6.1);");
    // The unit of the file the layout was read from (a library in
    // picometres), so that the stream writers write in it again after this
    // file is read; readers that do not know the comment pass over it.
    if (!NoVorantExtensions && Layout->DatabaseUnit != 1e-9)
        WriteLine(("(VorDatabaseUnit " + Shortest(Layout->DatabaseUnit) + ");").c_str());
    if (RemoveUnusedSymbols)
        MarkUsedSymbols();
    if (!NoVorantExtensions)
        WriteLine("(Layer names);");
    WriteLayers();
    AssignNames();
    // Numbering starts over with each writing, so a definition gets the same index both times;
    // wholeSteps_, which is kept by index, relies on that.
    NextSymbolIndex = Layout->GetFreeSymbolIndex();
    // Variants get their numbers ahead of the first definition, so that a call can name one whose
    // definition comes later.
    for (TQ5Symbol* s = Layout->Symbols; s; s = s->Next)
        if (s->CExtra().NumAltData > 1)
            s->EnumerateAltData(NextSymbolIndex);
    // Flattened, the main symbol holds all the shapes itself and no other definition is needed.
    if (!Flatten)
        WriteSymbols();
    WriteMainSymbol();
    output_ += "E";
    FlushBuffer();
}

void TSaveCIF::ShowErrors()
{
    // Goes straight to the host and not through Error, so errors_ stays as it is and Save can
    // still return true: the file is written, though not in the plain format.
    if (ScaledInstanceStrict) {
        host_->Error("The layout contains scaled and/or stretched symbol references, which cannot be stored without "
                     "using special Vorant extensions!\nYou need to uncombine these symbol instances to be able to "
                     "store the design in the standard CIF 2.0 file format.\nThe file still contains Vorant "
                     "extensions!");
    } else {
        if (ScaledInstance)
            Warning("The layout contains scaled and/or stretched symbol references, which are not supported by the "
                    "standard CIF 2.0 file format!\nYou have to flatten the layout or uncombine these symbol "
                    "instances to be compatible with the standard CIF 2.0 file format.");
        if (NonStandardWires)
            Warning("The layout contains wires with flat or extended end style, which are not supported by the "
                    "standard CIF 2.0 file format\nYou need to convert these wires into polygons or enable the "
                    "option \"Do not use Vorant extensions\" to be compatible with the standard\nCIF 2.0 file "
                    "format.");
        if (SingleNodeWires)
            Warning("The layout contains wires with only one node, which may not be supported by mask "
                    "manufacturers.\nYou need to convert these wires into polygons or circles.");
        if (IncompleteText)
            Warning("One or more incomplete script or text objects were detected.\nThese objects have been "
                    "corrected or removed.");
        if (IncompleteGroup)
            Warning("One or more incomplete group objects were detected.\nThese objects have been ungrouped.");
    }
    for (const auto& [before, after] : renamed_)
        Warning("The symbol name '" + before + "' cannot be stored in a CIF file; the symbol is written as '" + after
                + "'.");
    for (const auto& [before, after] : renamedLayers_)
        Warning("The layer short name '" + before + "' cannot be stored in a CIF file; the layer is written as '" +
                after + "'.");
    if (!Unwritten.Empty())
        Warning(Unwritten.Report("CIF"));
    if (labelsUnplaced_ > 0)
        Warning(LabelsUnplacedNotice(labelsUnplaced_, "CIF"));
    if (TextsWithReturns > 0)
        Warning(Int(TextsWithReturns) + (TextsWithReturns == 1 ? " text holds" : " texts hold") +
                " carriage returns, which the CIF file cannot hold: they are left out, and each line ends with its "
                "line feed.");
    if (!cornerBoxesIn_.empty()) {
        // Each symbol with its count of boxes, the first three named.
        int64_t count = 0;
        std::string where;
        // Five symbols give a text like "'A' (2), 'B' (1), 'C' (4) and 2 more", while the count
        // runs over all five.
        for (size_t i = 0; i < cornerBoxesIn_.size(); ++i) {
            count += cornerBoxesIn_[i].second;
            if (i < 3)
                where += (i > 0 ? ", '" : "'") + cornerBoxesIn_[i].first + "' (" + Int(cornerBoxesIn_[i].second) + ")";
        }
        if (cornerBoxesIn_.size() > 3)
            where += " and " + Int(static_cast<int64_t>(cornerBoxesIn_.size() - 3)) + " more";
        // The causes that applied, with their counts where both did.
        const std::string longSide = "a side longer than 2147483647 steps of the symbol's unit";
        const std::string halfCentre = "a centre halfway between two steps, in a symbol that reaches too far from "
                                       "the origin for half steps";
        // With a single cause the total already is its count, so the numbers per cause appear only
        // when both occurred.
        const std::string cause = halfCentres_ == 0 ? longSide
                                  : longSides_ == 0
                                      ? halfCentre
                                      : Int(longSides_) + " with " + longSide + ", " + Int(halfCentres_) + " with " +
                                            halfCentre;
        Warning(Int(count) + (count == 1 ? " box was" : " boxes were") + " written as the polygon of " +
                (count == 1 ? "its" : "their") + " four corners, in " + where +
                ": the box statement cannot hold " + (count == 1 ? "it" : "them") +
                " in the 32-bit numbers that CIF readers take (" + cause + ").");
    }
    if (Rounded)
        Warning("Some coordinate values were rounded to the polygon grid (" +
                General6(Engine ? Engine->PolygonGrid : 0.001) +
                " nm).\nReduce the polygon grid through the 'Layout|Preferences|Polygon operations' command if you "
                "need to preserve the full resolution.");
}

// Makes a name fit inside a CIF comment, which ends at the parenthesis that closes it. Matched
// pairs can stay; a parenthesis without a partner is written as a code, as are line ends and the
// percent sign itself. "a)(b(c)" becomes "a%29%28b(c)".
std::string CIFCommentName(const std::string& name)
{
    std::vector<bool> unmatched(name.size(), false);
    std::vector<size_t> open;
    for (size_t i = 0; i < name.size(); ++i) {
        if (name[i] == '(') {
            open.push_back(i);
        } else if (name[i] == ')') {
            if (open.empty())
                unmatched[i] = true;
            else
                open.pop_back();
        }
    }
    // What is still open at the end of the name found no partner.
    for (size_t i : open)
        unmatched[i] = true;
    std::string out;
    out.reserve(name.size());
    for (size_t i = 0; i < name.size(); ++i) {
        const char c = name[i];
        if (c == '%')
            out += "%25";
        else if (c == '\r')
            out += "%0D";
        else if (c == '\n')
            out += "%0A";
        else if (unmatched[i])
            out += c == '(' ? "%28" : "%29";
        else
            out += c;
    }
    return out;
}

// Turns the codes of CIFCommentName back into characters, with hexadecimal letters in either case.
// Anything else after a percent sign stays as it is, so "50%" and "%41" come back unchanged.
std::string CIFCommentNameText(const std::string& written)
{
    static const struct {
        const char* code;
        char c;
    } kCodes[] = {{"25", '%'}, {"28", '('}, {"29", ')'}, {"0D", '\r'}, {"0A", '\n'}};
    std::string out;
    out.reserve(written.size());
    for (size_t i = 0; i < written.size(); ++i) {
        bool decoded = false;
        if (written[i] == '%' && i + 2 < written.size()) {
            for (const auto& k : kCodes) {
                if (std::toupper(static_cast<unsigned char>(written[i + 1])) == k.code[0] &&
                    std::toupper(static_cast<unsigned char>(written[i + 2])) == k.code[1]) {
                    out += k.c;
                    // Steps over the code's two digits, so that a decoded percent sign is not read
                    // again: "%2528" gives "%28" and not an opening parenthesis.
                    i += 2;
                    decoded = true;
                    break;
                }
            }
        }
        if (!decoded)
            out += written[i];
    }
    return out;
}
