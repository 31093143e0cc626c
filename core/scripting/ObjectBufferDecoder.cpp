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
    default: return 0;
    }
}

TVorMatrix MatrixAt(const uint32_t* w)
{
    return TVorMatrix(GetDouble(w), GetDouble(w + 2), GetDouble(w + 4), GetDouble(w + 6), GetDouble(w + 8),
                      GetDouble(w + 10));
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
            return "Invalid object type";
        if (length < need)
            return kUnknown;
        const uint32_t* r = block + pos;
        const int32_t layer = RecordLayer(header);
        TStored added = TStored::Done();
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
                return kUnknown;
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
            // A text that could not be stored has said why.
            if (!added.Stored())
                return "Unable to insert text object: " + text;
            break;
        }
        case obSymbol: {
            const std::string name = GetString(r + 1, length - kTextFixedWords);
            TQ5Symbol* symbol = Layout ? Layout->FindSymbol(name) : nullptr;
            if (!symbol)
                return "Symbol " + name + " does not exist";
            const TVorMatrix m = MatrixAt(r + length - kMatrixWords);
            added = target->AddSymbolRef(symbol->Index, &m);
            if (!added.Stored())
                return "Unable to insert reference to symbol: " + name + ". " + StoreCauseWords(added);
            break;
        }
        case obArray: {
            const std::string name = GetString(r + 11, length - kArrayFixedWords);
            TQ5Symbol* symbol = Layout ? Layout->FindSymbol(name) : nullptr;
            if (!symbol)
                return "Symbol " + name + " does not exist";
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
            added = target->AddArray(symbol->Index, a.x, a.y, a.cx, a.cy, a.rx, a.ry, columns, rows, a.magnification,
                                     angle);
            if (!added.Stored())
                return "Unable to insert array of symbol: " + name + ". " + StoreCauseWords(added);
            break;
        }
        case obParameter: {
            const std::string name = GetString(r + 1, length - kParameterFixedWords);
            const double value = GetDouble(r + length - 2);
            added = target->AddParameter(ToUtf16(name).c_str(), value, value, value);
            break;
        }
        case obDefStart: {
            // The running symbol may not be redefined: clearing it would
            // remove the script object being filled.
            if (target != this)
                return "Error due to nested definition start command";
            const std::string name = GetString(r + 1, length - kDefStartFixedWords);
            if (!Layout)
                return kUnknown;
            TQ5Symbol* symbol = Layout->FindSymbol(name);
            if (symbol == this)
                return "Error due to nested definition start command";
            if (symbol)
                symbol->Clear();
            else
                symbol = Layout->AddSymbol(Layout->GetFreeSymbolIndex(), name);
            if (symbol)
                target = symbol;
            pos += length;
            continue;
        }
        case obDefFinish:
            if (target == this)
                return "Definition finish outside a symbol definition";
            target = this;
            pos += length;
            continue;
        }
        if (!added.Stored())
            return StoreCauseWords(added);
        if (!added.Record())
            return kUnknown;
        if (target == this) {
            added.Record()->SetFlag(ofMember, true);
            ++objects;
            ++members;
            if (type == obText)
                members += static_cast<const TDpScript*>(added.Record())->NumMembers();
        }
        pos += length;
    }
    return std::string();
}
