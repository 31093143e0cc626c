// Turning the records that MATLAB commands left in the shared block into
// objects of the symbol that runs the script.
//
// The block comes from another process: every length is checked against
// the block's capacity and the record's own length before a word is read.

#include "core/document/Q5Layout.h"
#include "core/document/Q5Symbol.h"
#include "core/objects/DpScript.h"
#include "core/objects/VorMatrix.h"
#include "core/objects/VorObject.h"
#include "core/scripting/ScriptRun.h"
#include "core/scripting/protocol/ObjectBuffer.h"
#include "core/scripting/protocol/ScriptPipeProtocol.h"

#include <QString>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

using namespace objbuf;

namespace {

std::u16string ToUtf16(const std::string& s)
{
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())).toStdU16String();
}

// The fixed number of words a record of each type needs at least (0: the
// type is not one of ours). Records with a string need one string word more.
uint32_t MinimumWords(uint32_t type)
{
    switch (type) {
    case obRect: return 5;
    case obBox: return 6;
    case obTrapezoid: return 9;
    case obRPoly: return 6;
    case obPoly: return 7;        // three points
    case obWire: return 6;        // two points
    case obCircle: return 4;
    case obArc: return 10;
    case obRing: return 5;
    case obArcWire: return 12;
    case obText:
    case obSymbol: return kTextFixedWords + 1;
    case obArray: return kArrayFixedWords + 1;
    case obParameter: return kParameterFixedWords + 1;
    case obSnapNode: return 4;
    case obDefStart: return kDefStartFixedWords + 1;
    case obDefFinish: return 1;
    case obLeftOut: return 4;   // header, type, cause, name
    default: return 0;
    }
}

TVorMatrix MatrixAt(const uint32_t* w)
{
    return TVorMatrix(GetDouble(w), GetDouble(w + 2), GetDouble(w + 4), GetDouble(w + 6), GetDouble(w + 8),
                      GetDouble(w + 10));
}

// The pipe message that makes the same kind of object, for its name.
int32_t MessageCode(uint32_t type)
{
    using namespace ScriptPipeProtocol;
    switch (type) {
    case obRect: return smRect;
    case obBox: return smBox;
    case obTrapezoid: return smTrapezoid;
    case obRPoly: return smRPoly;
    case obPoly: return smPoly;
    case obWire: return smWire;
    case obCircle: return smCircle;
    case obArc: return smArc;
    case obRing: return smRing;
    case obArcWire: return smArcWire;
    case obText: return smText;
    case obSymbol: return smSymbol;
    case obArray: return smArray;
    case obParameter: return smParameter;
    case obSnapNode: return smSnapNode;
    default: return 0;
    }
}

double Nm(const uint32_t* r, int i) { return static_cast<double>(static_cast<int32_t>(r[i])); }
double Degrees(const uint32_t* r, int i) { return Nm(r, i) / 1000000.0; }

} // namespace

std::string TQ5Symbol::LoadObjectsfromBuffer(const uint32_t* block, uint32_t capacity, int32_t& objects,
                                             int32_t& members, int32_t textHeight, const LOGFONTW* font)
{
    static const std::string kUnknown = "Unknown error while inserting object";
    TQ5Symbol* target = this;
    uint32_t pos = 0;
    // An object which a command could not carry to the block, or which the
    // symbol refused to store, is named in the run's output with its cause
    // and left out, and decoding goes on: the first ScriptRun::kNamedLeftOut
    // by name, then a line with their count.
    int64_t leftOut = 0;
    const auto leaveOut = [&](const std::string& line) {
        if (++leftOut <= ScriptRun::kNamedLeftOut && Layout)
            Layout->ShowMemoMessage(line);
    };
    // Every end of decoding reports the count first.
    const auto ended = [&](const std::string& error) {
        if (leftOut > ScriptRun::kNamedLeftOut && Layout)
            Layout->ShowMemoMessage(ScriptRun::LeftOutTotalLine(leftOut));
        return error;
    };
    while (pos < capacity) {
        const uint32_t header = block[pos];
        if (EndsRecords(header))
            break;
        const uint32_t length = RecordLength(header);
        // A record of length 0 would not advance, one reaching past the
        // block cannot be read whole.
        if (length == 0 || length > capacity - pos)
            break;
        const uint32_t type = RecordType(header);
        const uint32_t need = MinimumWords(type);
        if (need == 0)
            return ended("Invalid object type");
        if (length < need)
            return ended(kUnknown);
        const uint32_t* r = block + pos;
        const int32_t layer = RecordLayer(header);
        TStored added = TStored::Done();
        std::string name;   // of the symbol of an instance or array
        switch (type) {
        case obRect:
            added = target->AddRectangle(Nm(r, 1), Nm(r, 2), Nm(r, 3), Nm(r, 4), layer);
            break;
        case obBox:
            added = target->AddBox(Nm(r, 1), Nm(r, 2), Nm(r, 3), Nm(r, 4), Degrees(r, 5), layer);
            break;
        case obTrapezoid:
            added = target->AddTrapezoid(Nm(r, 1), Nm(r, 2), Nm(r, 3), Nm(r, 4), Nm(r, 5), Nm(r, 6), Nm(r, 7),
                                         Nm(r, 8), layer);
            break;
        case obRPoly:
            added = target->AddRPoly(Nm(r, 1), Nm(r, 2), Nm(r, 3), Nm(r, 4), static_cast<int16_t>(r[5] & 0xFFFF),
                                     layer);
            break;
        case obCircle: added = target->AddCircle(Nm(r, 1), Nm(r, 2), Nm(r, 3), layer); break;
        case obRing: added = target->AddRing(Nm(r, 1), Nm(r, 2), Nm(r, 3), Nm(r, 4), layer); break;
        case obArc:
            added = target->AddArc(Nm(r, 1), Nm(r, 2), Nm(r, 3), Nm(r, 4), Nm(r, 5), Nm(r, 6),
                                   static_cast<int16_t>(r[7] & 0xFFFF), r[8] != 0, r[9] != 0, layer);
            break;
        case obArcWire:
            added = target->AddArcWire(Nm(r, 1), Nm(r, 2), Nm(r, 3), Nm(r, 4), Nm(r, 5), Nm(r, 6), Nm(r, 7),
                                       static_cast<int32_t>(r[8]), static_cast<int16_t>(r[9] & 0xFFFF), r[10] != 0,
                                       r[11] != 0, layer);
            break;
        case obPoly: {
            const uint32_t n = (length - 1) / 2;
            std::vector<double> xy(2 * n);
            for (uint32_t i = 0; i < 2 * n; ++i)
                xy[i] = Nm(r, static_cast<int>(1 + i));
            added = target->AddPoly(xy.data(), n, layer);
            break;
        }
        case obWire: {
            const int32_t style = static_cast<int32_t>(r[1]) >> 28;
            const double width = static_cast<double>(r[1] & kWireWidthMask);
            // Only the three end styles exist; anything else is a damaged
            // record and is refused like an object that could not be added.
            if (style < 0 || style > 2)
                return ended(kUnknown);
            const uint32_t n = (length - 2) / 2;
            std::vector<double> xy(2 * n);
            for (uint32_t i = 0; i < 2 * n; ++i)
                xy[i] = Nm(r, static_cast<int>(2 + i));
            added = target->AddWire(xy.data(), n, width, style, layer);
            break;
        }
        case obSnapNode: added = target->AddSnapNode(Nm(r, 1), Nm(r, 2), Degrees(r, 3), layer); break;
        case obText: {
            const std::string text = GetString(r + 1, length - kTextFixedWords);
            const TVorMatrix m = MatrixAt(r + length - kMatrixWords);
            added = target->AddText(ToUtf16(text).c_str(), textHeight, font, &m, 0, layer);
            break;
        }
        case obSymbol: {
            name = GetString(r + 1, length - kTextFixedWords);
            TQ5Symbol* symbol = Layout ? Layout->FindSymbol(name) : nullptr;
            if (!symbol)
                return ended("Symbol " + name + " does not exist");
            const TVorMatrix m = MatrixAt(r + length - kMatrixWords);
            if (ScriptRun::ScalesToNothing(m)) {
                leaveOut(ScriptRun::LeftOutLine(MessageCode(type), name, ScriptRun::TLeftOut::ScalesToNothing));
                pos += length;
                continue;
            }
            added = target->AddSymbolRef(symbol->Index, &m);
            break;
        }
        case obArray: {
            name = GetString(r + 11, length - kArrayFixedWords);
            TQ5Symbol* symbol = Layout ? Layout->FindSymbol(name) : nullptr;
            if (!symbol)
                return ended("Symbol " + name + " does not exist");
            const double x = Nm(r, 1), y = Nm(r, 2);
            const int32_t rows = static_cast<int32_t>(r[3]);
            const int32_t columns = static_cast<int32_t>(r[4]);
            double angle = std::fmod(Degrees(r, 9), 360.0);
            if (angle > 180.0)
                angle -= 360.0;
            else if (angle < -180.0)
                angle += 360.0;
            const ScriptRun::TArrayCorners a = ScriptRun::ArrayCorners(
                x, y, columns, rows, Nm(r, 6), Nm(r, 5), GetDouble(r + 7), angle, r[10] != 0);
            if (a.magnification == 0) {
                leaveOut(ScriptRun::LeftOutLine(MessageCode(type), name, ScriptRun::TLeftOut::ScalesToNothing));
                pos += length;
                continue;
            }
            added = target->AddArray(symbol->Index, a.x, a.y, a.cx, a.cy, a.rx, a.ry, columns, rows, a.magnification,
                                     angle);
            break;
        }
        case obParameter: {
            const std::string parameter = GetString(r + 1, length - kParameterFixedWords);
            const double value = GetDouble(r + length - 2);
            added = target->AddParameter(ToUtf16(parameter).c_str(), value, value, value);
            break;
        }
        case obDefStart: {
            // The running symbol may not be redefined: clearing it would
            // remove the script object being filled.
            if (target != this)
                return ended("Error due to nested definition start command");
            const std::string defined = GetString(r + 1, length - kDefStartFixedWords);
            if (!Layout)
                return ended(kUnknown);
            TQ5Symbol* symbol = Layout->FindSymbol(defined);
            if (symbol == this)
                return ended("Error due to nested definition start command");
            if (symbol)
                symbol->Clear();
            else
                symbol = Layout->AddSymbol(Layout->GetFreeSymbolIndex(), defined);
            if (symbol)
                target = symbol;
            pos += length;
            continue;
        }
        case obDefFinish:
            if (target == this)
                return ended("Definition finish outside a symbol definition");
            target = this;
            pos += length;
            continue;
        case obLeftOut: {
            const uint32_t kind = r[1];
            const bool named = kind == obSymbol || kind == obArray;
            leaveOut(ScriptRun::LeftOutLine(MessageCode(kind), named ? GetString(r + 3, length - 3) : std::string(),
                                            r[2] == kBeyondWord ? ScriptRun::TLeftOut::BeyondInterface
                                                                : ScriptRun::TLeftOut::NotANumber));
            pos += length;
            continue;
        }
        }
        // A symbol without room for a record ends the run short.
        if (added.Cause() == TStoreCause::NoMemory)
            throw std::bad_alloc();
        if (!added.Stored()) {
            leaveOut(ScriptRun::LeftOutLine(MessageCode(type), name, added));
            pos += length;
            continue;
        }
        if (!added.Record())
            return ended(kUnknown);
        if (target == this) {
            added.Record()->SetFlag(ofMember, true);
            ++objects;
            ++members;
            if (type == obText)
                members += static_cast<const TDpScript*>(added.Record())->NumMembers();
        }
        pos += length;
    }
    return ended(std::string());
}
