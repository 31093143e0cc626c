// Symbol instance record (kind 100): the referenced symbol's index, the
// placement and an instance name of at most 63 characters. Its parameter
// records follow it.
//
// An instance never copies its symbol: each operation looks the symbol up
// by index in the layout that holds the instance (a library, the clipboard
// layout, another window), never in whichever layout happens to be active.
// An instance whose symbol is missing has its four corners at its position
// and draws, cuts and feeds nothing.
#pragma once

#include "core/objects/VorMatrix.h"
#include "core/objects/VorObject.h"

#include <atomic>
#include <cmath>
#include <cstdint>
#include <string>

class TDrawingThread;
class TDpParameter;
class TQ5Layout;
class TQ5Symbol;

// The layout whose records are handled through `TVorObject`'s dispatcher,
// which carries no layout: whoever walks the records of a layout (its
// symbols, the boolean workers, the panels) names it for the time of the
// walk, on its own thread. Without one, instances find no symbol.
class TInstanceLayoutScope {
public:
    explicit TInstanceLayoutScope(TQ5Layout* layout);
    ~TInstanceLayoutScope();
    TInstanceLayoutScope(const TInstanceLayoutScope&) = delete;
    TInstanceLayoutScope& operator=(const TInstanceLayoutScope&) = delete;
    static TQ5Layout* Current();

private:
    TQ5Layout* previous_;
};

// The stop flag of the boolean job that feeds records on this thread: the
// walk through instances and array elements ends at the next element once
// it is set, so that a cancelled job lets go of a large array at once.
class TFeedStopScope {
public:
    explicit TFeedStopScope(const std::atomic<bool>* stop);
    ~TFeedStopScope();
    TFeedStopScope(const TFeedStopScope&) = delete;
    TFeedStopScope& operator=(const TFeedStopScope&) = delete;
    static bool Stopped();

private:
    const std::atomic<bool>* previous_;
};

// A rational approximation of |x| with a denominator of at most 32000 (the
// CIF rotation direction). True when it is at least as close as p / q,
// which it then replaces, keeping the signs of p and q.
bool Real2Rational(double x, int64_t& p, int64_t& q);

// The symbol index written for an instance with these parameters: the
// symbol's own index, or the number of the variant they select. Parameters
// that select no variant are reported and ignored.
int InstanceAltIndex(const TQ5Symbol* symbol, const TDpParameter* params);
// The box of an instance or array record placing `child` (null: none).
void PlacementBounds(const TVorObject* placement, const TQ5Symbol* child, double* box);
// The name under which a variant is written to GDS-II and DXF.
std::string VariantName(int symbolIndex, int altIndex);
// Cuts every object of the symbol on that layer (placed by m) with the line
// y = 0, 0 <= x <= length, and descends into its instances.
void SymbolCrossSection(const TQ5Layout* layout, const TQ5Symbol* symbol, int layer, double length,
                        const TVorMatrix* m, CrossSectionData* data);

class TDpSymbol : public TVorObject {
public:
    static constexpr unsigned kNameUnits = 64;
    static constexpr uint32_t kLength = 24;

    // A whole instance record: identity placement, index 0, empty name.
    TDpSymbol();

    void Assign(int symbolIndex, const TVorMatrix* m);
    int GetIndex() const { return I32(8); }
    void SetIndex(int index) { SetI32(8, index); }
    TVorMatrix GetMatrix() const { return Get<TVorMatrix>(16); }
    void SetMatrix(const TVorMatrix& m)
    {
        // The factors are numbers; the offsets lie in the range.
        if (!(std::isfinite(m.m11) && std::isfinite(m.m12) && std::isfinite(m.m21) && std::isfinite(m.m22)))
            vorrec::NoteFit(TFieldFit::BeyondRange);
        vorrec::Coordinate(m.dx);
        vorrec::Coordinate(m.dy);
        Put<TVorMatrix>(16, m);
    }
    void SetMatrix(const TVorMatrix* m) { SetMatrix(*m); }
    std::u16string Name() const;
    void SetName(const char16_t* name) { vorrec::PutText16(this, 64, name, kNameUnits); }
    unsigned NumParams() const { return NumObjects(); }
    // The first parameter record behind the instance, or null.
    const TDpParameter* GetParameters() const;
    // Copies count parameter records (12 words each) behind the instance;
    // the caller provides the room.
    void SetParameters(const TVorObject* first, unsigned count);

    // The referenced symbol in that layout, or null.
    const TQ5Symbol* Symbol(const TQ5Layout* layout) const;

    // ---- geometry (the corners of the referenced symbol's bounds, placed)
    void GetSelectNode(double* xy) const;
    // (xmin, ymin), (xmax, ymin), (xmax, ymax), (xmin, ymax) of the symbol's
    // bounds (of the variant the parameters select), each placed.
    void CalculateNodes(const TQ5Layout* layout, double* xy) const;
    void GetMinMax(const TQ5Layout* layout, double* box) const;
    // The same for the placed symbol as given (null: none), for a walk that
    // holds it already.
    void PlacedCorners(const TQ5Symbol* symbol, double* xy) const;
    void Bounds(const TQ5Symbol* symbol, double* box) const;
    bool InteriorAt(const TQ5Layout* layout, double x, double y) const;
    // Only while the engine shows instance borders.
    bool OutlineAt(const TQ5Layout* layout, double x, double y, double tol) const;
    bool InRange(const TQ5Layout* layout, double x1, double y1, double x2, double y2, bool whole) const;

    // Copies in `TempMem` without the parameter records.
    TVorObject* Move(double dx, double dy) const;
    TVorObject* Size(double x0, double y0, double fx, double fy) const;
    TVorObject* Rotate(double x0, double y0, double angle) const;
    TVorObject* Transform(const TVorMatrix* m) const;

    // The outline of the placed symbol and, without a matrix, the label at
    // its first corner. `symbol` is the referenced symbol as the thread
    // found it (null: nothing is drawn).
    void Draw(TDrawingThread* thread, const TQ5Symbol* symbol) const;
    void Draw(TDrawingThread* thread, const TQ5Symbol* symbol, const TVorMatrix* m) const;

    void CrossSection(const TQ5Layout* layout, int layer, double length, const TVorMatrix* m,
                      CrossSectionData* data) const;
    void SendToBooleanEngine(const TQ5Layout* layout, const TVorMatrix* m, int group) const;
    void SendToBooleanEngine(const TQ5Layout* layout, const TVorMatrix* m, TBoolEngine* engine, int group) const;
    void SendToBooleanEngine(const TQ5Layout* layout, int layer, const TVorMatrix* m, int group) const;

    // ---- output through the running writers, whose layout holds the symbol
    void WriteCIFShape() const;
    // The symbol's objects under the placement followed by m.
    void WriteCIFShape(const TVorMatrix* m) const;
    void WriteGDSShape() const;
    void WriteDXFShape() const;
    // An array passes true and writes its repetition after the placement.
    void WriteOASISShape(bool repetition) const;
    // The symbol's objects under the placement followed by m.
    void WriteOASISShape(const TVorMatrix* m) const;
    // The coarsest unit, at most u, that holds the position.
    double Unit(double u) const;

    // ---- texts
    void C_script(const TQ5Layout* layout, std::string* s) const;
    void Matlab_script(const TQ5Layout* layout, std::string* s) const;
    void Lua_script(const TQ5Layout* layout, std::string* s) const;
    void PrintInfo(const TQ5Layout* layout, std::string* s) const;
    void ObjectInfo(const TQ5Layout* layout, std::string* s) const;

    // The properties command for this record as the single selected one of
    // the layout's active symbol: the instance dialog, whose symbol, placement,
    // name and parameter values replace the instance (nothing otherwise).
    void PropertiesDialog(TQ5Layout* layout);
};
