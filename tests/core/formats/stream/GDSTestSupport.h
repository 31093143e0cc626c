// GDS-II files assembled record by record, and a box sink that keeps the
// texts of every error and message box.
#pragma once

#include "components/KtDialogs.h"
#include "core/formats/stream/GDSFormat.h"

#include <initializer_list>
#include <string>
#include <vector>

namespace gdstest {

// Builds GDS-II streams as byte strings: the number encoders return bare payloads, Record puts a
// four-byte header in front, and File nests element records between the structure and library
// records. These helpers keep no state, so a test can splice, repeat or leave out single records.
// TRecordingSink does keep state: it replaces the current box sink for its lifetime, so it must
// exist before the code under test shows a box.
inline std::string Record(int type, int dataType, const std::string& data = std::string())
{
    uint8_t h[4];
    // The size passed is the payload's alone, without the four header bytes.
    GDSRecordHeader(type, dataType, data.size(), h);
    return std::string(reinterpret_cast<char*>(h), 4) + data;
}

inline std::string Int2(std::initializer_list<int> values)
{
    std::string s;
    for (int v : values) {
        uint8_t b[2];
        EncodeGDSint2(v, b);
        s.append(reinterpret_cast<char*>(b), 2);
    }
    return s;
}

inline std::string Int4(const std::vector<double>& values)
{
    std::string s;
    for (double v : values) {
        uint8_t b[4] = {};
        EncodeGDSint4(v, b);
        s.append(reinterpret_cast<char*>(b), 4);
    }
    return s;
}

inline std::string Real8(double v)
{
    uint8_t b[8] = {};
    EncodeGDSreal8(v, b);
    return std::string(reinterpret_cast<char*>(b), 8);
}

inline std::string Text(int type, const std::string& text)
{
    return Record(type, gdAscii, GDSTextData(text));
}

inline std::string XY(const std::vector<double>& xy)
{
    return Record(grXY, gdInt4, Int4(xy));
}

// Two stamps of six values, year to second, fixed so that equal input gives equal bytes.
inline std::string Date()
{
    return Int2({2025, 1, 2, 3, 4, 5, 2025, 1, 2, 3, 4, 5});
}

// HEADER, BGNLIB, LIBNAME and UNITS (metres per database unit as given).
inline std::string Head(double metresPerDbu = 1e-9)
{
    // The first real stays 0.001, so the user unit scales with the argument: 1e-9 m / 0.001 gives
    // 1e-6 m, a micrometre.
    return Record(grHEADER, gdInt2, Int2({600})) + Record(grBGNLIB, gdInt2, Date()) + Text(grLIBNAME, "lib")
        + Record(grUNITS, gdReal8, Real8(0.001) + Real8(metresPerDbu));
}

inline std::string BeginStructure(const std::string& name)
{
    return Record(grBGNSTR, gdInt2, Date()) + Text(grSTRNAME, name);
}

inline std::string EndStructure()
{
    return Record(grENDSTR, gdNone);
}

inline std::string EndLib()
{
    return Record(grENDLIB, gdNone);
}

// A whole file with one structure "TOP" holding the elements.
inline std::string File(const std::string& elements, double metresPerDbu = 1e-9)
{
    return Head(metresPerDbu) + BeginStructure("TOP") + elements + EndStructure() + EndLib();
}

// The points go out as given; a closed outline needs its first point repeated by the caller.
inline std::string Boundary(int layer, const std::vector<double>& xy)
{
    return Record(grBOUNDARY, gdNone) + Record(grLAYER, gdInt2, Int2({layer})) + XY(xy) + Record(grENDEL, gdNone);
}

struct TBox {
    bool error;
    std::u16string text;
};

// Records every error and message box and answers with the defaults.
class TRecordingSink : public TKtBoxSink {
public:
    // Sinks nest like a stack and must be destroyed in reverse order of creation.
    TRecordingSink() { previous_ = SetBoxSink(this); }
    ~TRecordingSink() override { SetBoxSink(previous_); }
    TKtBoxAnswer Show(const TKtBoxRequest& request, const TKtBoxAnswer& current) override
    {
        boxes.push_back({request.type == mtError, request.text});
        TKtBoxAnswer a = current;
        a.modalResult = mrOk;
        return a;
    }
    bool Has(const std::u16string& text) const
    {
        for (const TBox& b : boxes)
            if (b.text == text)
                return true;
        return false;
    }
    std::vector<TBox> boxes;

private:
    TKtBoxSink* previous_ = nullptr;
};

} // namespace gdstest
