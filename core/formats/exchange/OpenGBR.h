// Gerber RS-274X reader: a photoplot file into a freshly cleared layout.
// Everything the file draws lands on layer 0 "Layer 0" of the main symbol;
// each step-and-repeat block becomes a symbol "SR%d" placed in a grid of
// instances. Flashes and strokes of the standard aperture shapes become
// circles, rings, rectangles, polygons and wires; regions and aperture
// macros become polygons.
//
// Clear polarity, knockout, negative images, image justification and the
// image transforms of the older commands (offset, scale, mirror, rotation,
// axis select) need the geometry as area: from the first of them on, the
// shapes are kept as outlines, cleared in file order with the clipping
// operations, and stored as polygons of the main symbol at the end; the
// step-and-repeat blocks drawn so far are expanded there, and the copies of
// later ones are drawn one shape at a time, so that a clear shape clears
// whatever lies under each copy.
#pragma once

#include "core/geometry/VorTempMem.h"
#include "core/objects/VorObject.h"
#include "core/geometry/clipper/VorClipper.h"

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

// A read that memory ended.
inline constexpr const char* kGbrOutOfMemory = "Not enough memory to read the whole file; reading stopped.";

class TFormatHost;
class TObjectBudget;
class TQ5Layout;
class TQ5Symbol;
class TVorFile;
class TVorObject;

// One entry of the aperture table; sizes in the file unit.
struct GbrAperture {
    int32_t Number = 0;
    char Shape = 0; // C, O, P, R or T; M for a macro
    double P[5] = {};
    // The unit at the definition: sizes keep it when the unit changes later.
    bool Inch = true;
    // A macro aperture: the macro's index and the parameters $1, $2 ...
    int Macro = -1;
    std::vector<double> Params;
};

// An aperture macro: its name and statements (primitives and variable
// assignments) as written, blanks removed.
struct GbrMacro {
    std::string Name;
    std::vector<std::string> Statements;
};

// What a macro expression read in place of what it cannot compute.
struct GbrSubstitutions {
    bool division = false; // a quotient by zero read as 0
    size_t variable = 0;   // the first $n without a value, read as 0; 0 when none
};

// The value of a macro expression (numbers, $n, + - x / and brackets);
// false when it cannot be read. Variables beyond `vars`, and those that are
// not a number there, have no value.
bool EvaluateGbrExpression(const std::string& text, const std::vector<double>& vars, double& value,
                           GbrSubstitutions* substituted = nullptr);

// A coordinate of a block as the format says: `text` points at the first
// character after the axis letter and is left after what belongs to the
// number. With leading zeros omitted the digits are the value; with trailing
// zeros omitted the value is scaled up to integer + decimal digits. A
// decimal point ends the number (`point` set; the caller drops the rest of
// the block). False when the digits pass the 32-bit range.
bool ReadGbrCoordinate(const char*& text, const char* end, int integerDigits, int decimalDigits,
                       bool leadingOmitted, int32_t& value, bool& point);

class TOpenGBR {
public:
    // Polygon apertures of fewer vertices flash nothing; those of more are
    // flashed with this many (a circle to well below a nanometre).
    static constexpr int kMinVertices = 3;
    static constexpr int kMaxVertices = 7200;
    // Notices of one kind beyond this many are counted, not listed.
    static constexpr size_t kListedNotices = 10;
    // Step-and-repeat grids beyond this many instances are placed once.
    static constexpr int64_t kMaxRepeat = 1000000;

    // Without a host the errors and notices go to the system's boxes. An
    // object limit of 0 takes the bound scaled to the file.
    TOpenGBR(TQ5Layout* layout, const std::string& fileName, TFormatHost* host = nullptr, uint64_t objectLimit = 0);
    ~TOpenGBR();
    TOpenGBR(const TOpenGBR&) = delete;
    TOpenGBR& operator=(const TOpenGBR&) = delete;

    // Reads the whole file; false only when it cannot be opened.
    bool Read();
    // Reading stopped before the end (memory, the object bound or a
    // cancel), or the file ends without its end command.
    bool Incomplete() const { return incomplete_; }
    // A change of polarity cuts the clear shapes from every shape kept so
    // far, not only from those the index finds near them: the plain walk
    // the index must agree with, for tests.
    bool settleEveryShape = false;
    // The kept shapes the changes of polarity looked at, for tests: near
    // them only, not every shape so far at every change.
    uint64_t SettleVisits() const { return settleVisits_; }
    // Include files nest at most this deep.
    static constexpr int kMaxIncludeDepth = 8;

    // The entry's index; an existing number is overwritten.
    int GbrAddAperture(int32_t number, char shape, double p1, double p2, double p3, double p4, double p5);
    void GbrClearApertures();
    // The new count of the region's node list.
    int GbrAddPolyNode(int32_t x, int32_t y);
    void GbrClearPolyNodes();

private:
    struct TState;
    // One shape as area: its outlines (holes clockwise) and their box.
    struct TShape {
        vorclip::Paths64 paths;
        int64_t box[4] = {INT64_MAX, INT64_MAX, INT64_MIN, INT64_MIN};
    };
    // The shapes of `done` by box: each is filed in the grid of square cells
    // 2^level wide where it lies in at most two cells a side, so that a
    // clear shape meets only the shapes near it however many were kept.
    // A shape's entries stay when it shrinks or goes: they are a superset.
    class TShapeIndex {
    public:
        void Add(uint32_t id, const int64_t* box);
        // The ids of the shapes whose present box meets `box`, each once
        // (`seen` marks them with `round`), appended to `found`.
        void Find(const int64_t* box, const std::vector<TShape>& shapes, std::vector<uint32_t>& seen,
                  uint32_t round, std::vector<uint32_t>& found) const;
        void Clear();

    private:
        struct TCellHash {
            size_t operator()(const std::pair<int64_t, int64_t>& cell) const;
        };
        static constexpr int kLevels = 63;
        // Per level: its cells, and every id filed in it (scanned in place
        // of the cells when a box spans more cells than that).
        std::vector<std::unordered_map<std::pair<int64_t, int64_t>, std::vector<uint32_t>, TCellHash>> cells_ =
            std::vector<std::unordered_map<std::pair<int64_t, int64_t>, std::vector<uint32_t>, TCellHash>>(kLevels);
        std::vector<std::vector<uint32_t>> ids_ = std::vector<std::vector<uint32_t>>(kLevels);
    };
    // The shapes of one symbol kept as area: `done` holds what is final so
    // far (in file order; a shape cleared away stays as an empty one until
    // they are many), `dark` and `clear` what came since the last change of
    // polarity.
    struct TCanvas {
        std::vector<TShape> done, dark, clear;
        TShapeIndex index;
        size_t emptied = 0;
        std::vector<uint32_t> seen;
        uint32_t round = 0;
        int64_t box[4] = {INT64_MAX, INT64_MAX, INT64_MIN, INT64_MIN};
        // A knockout with a border: its box is known only once the shapes
        // after it are; until then they wait here in file order (polarity,
        // shape) with their box.
        bool deferring = false;
        bool deferredClear = false;
        int64_t border = 0;
        std::vector<std::pair<bool, TShape>> deferred;
        int64_t deferredBox[4] = {INT64_MAX, INT64_MAX, INT64_MIN, INT64_MIN};
    };
    void Keep(TCanvas& c, vorclip::Paths64 paths);
    // Appends a final shape to `done` and files it.
    static void AddDone(TCanvas& c, TShape shape);

    int NextByte();
    bool NextBlock(std::string& block);
    void ParseBlock(const std::string& block);
    void ReadFormat(const char* p, const char* end);
    void ReadApertureDefinition(const char* p, const char* end);
    void ReadStepAndRepeat(const char* p, const char* end);
    void ExecuteBlock(int64_t newX, int64_t newY, int64_t offsetI, int64_t offsetJ);
    // A position in file units in nanometres; false beyond the 32-bit range.
    bool ToNm(double x, double y, int64_t& nx, int64_t& ny) const;
    // The points of an arc from old to new (file units) in nanometres;
    // false when it is skipped.
    bool ArcPoints(int64_t oldX, int64_t oldY, int64_t newX, int64_t newY, int64_t i, int64_t j,
                   std::vector<int64_t>& xy);
    void CloseContour();
    void Spoil();
    void Unsupported(const char* what);

    // Parameter blocks of the older commands and the newer polarity.
    void ReadImageParameter(const char* p, const char* end);
    void ReadInclude(const char* p, const char* end);
    // A parameter delimiter: opens or closes a parameter.
    void CloseParameter();
    void ReadKnockout(const char* p, const char* end);
    void ReadMacroStatement(const std::string& block);
    // The polygons of a macro flash at (cx, cy), outer outlines
    // counter-clockwise and holes clockwise; false when nothing was drawn.
    bool MacroShape(const GbrAperture& a, int64_t cx, int64_t cy, vorclip::Paths64& out);
    // The shape at the origin at `nm` nanometres per unit, in pieces that
    // lie apart; `bad` set when a statement could not be read.
    std::vector<vorclip::Paths64> MakeMacroShape(const GbrAperture& a, double nm, bool& bad);
    // The union (or, with Xor, the exclusive combination) of the shapes,
    // each a set of outlines, in pieces whose boxes lie apart; empty when
    // the read was cancelled.
    std::vector<vorclip::Paths64> Combine(std::vector<vorclip::Paths64> shapes, vorclip::ClipType op);
    // Sets the shape's box from its outlines.
    static void BoxOf(TShape& shape);
    // Polled in long work: lets the wait dialog show the progress, and true
    // (reading stopped) once the user cancelled.
    bool Cancelled();
    // The outline of a rectangle or obround aperture at the origin, at the
    // interpolation mode's aperture scale.
    vorclip::Path64 ApertureOutline(const GbrAperture& a) const;
    void SweptStroke(const vorclip::Paths64& outline, const std::vector<int64_t>& xy);
    // The aperture mirrored, rotated and scaled as the load parameters
    // say, about (cx, cy).
    bool LoadTransformed() const;
    void LoadTransform(vorclip::Paths64& paths, int64_t cx, int64_t cy) const;
    void ReadLoadParameter(const char* p, const char* end);

    // Canvas: from the first clear shape, knockout, negative image or image
    // transform on, the current symbol's shapes are kept as area.
    bool Transformed() const;
    bool NeedsArea() const;
    TCanvas& Activate();
    void Settle(TCanvas& c);
    void EndKnockout();
    void AddShape(vorclip::Path64 path, bool normalise);
    void AddPaths(const vorclip::Paths64& paths);
    void Finish();
    void ReadJustify(const char* p, const char* end);
    void TransformPoint(int64_t& x, int64_t& y) const;

    const GbrAperture* FindAperture(int32_t number);
    double StrokeScale() const;
    double UnitFactor() const;
    int64_t Half(double p) const;
    double UnitOf(const GbrAperture& a) const;
    void Flash(int64_t cx, int64_t cy);
    void Stroke(int64_t x0, int64_t y0, int64_t x1, int64_t y1, bool sameX, bool sameY);
    void ArcStroke(const std::vector<int64_t>& xy);

    // A record whose fields cannot hold what the file gives spoils the read
    // like a coordinate out of range.
    void AddObjectTo(TQ5Symbol* symbol, const vorrec::TBuilt& built, uint64_t points);
    void AddRectangle(int64_t x1, int64_t y1, int64_t x2, int64_t y2);
    void AddPolygon(const std::vector<int64_t>& xy);
    void AddWire(const std::vector<int64_t>& xy, int64_t width);
    void AddCircle(int64_t cx, int64_t cy, int64_t r);
    void AddRing(int64_t cx, int64_t cy, int64_t midRadius, int64_t width);

    void Report();
    // A notice of its own kind, or one of a kind of which only the first
    // few different texts are listed and the rest counted.
    void Notice(const std::string& text) { Notice(text, text); }
    void Notice(const std::string& kind, const std::string& text);

    std::string fileName_;
    TQ5Layout* layout_;
    TFormatHost* host_;
    std::unique_ptr<TVorFile> file_;
    int64_t length_ = 0;
    int64_t bytes_ = 0;

    bool repeating_ = false;
    uint32_t repeats_ = 0;
    TQ5Symbol* repeatSymbol_ = nullptr;

    std::vector<GbrAperture> apertures_;
    std::vector<int32_t> nodes_;

    TQ5Symbol* current_ = nullptr;
    TQ5Symbol* main_ = nullptr;
    std::vector<TQ5Symbol*> made_;
    int layer_ = 0;
    bool error_ = false;
    bool incomplete_ = false;
    int32_t countdown_ = -1;
    TVorTempMem scratch_;
    std::unique_ptr<TObjectBudget> budget_;
    std::unique_ptr<TState> state_;

    std::set<int32_t> missing_;
    // Constructs not read, with how often they occur.
    std::vector<std::pair<std::string, int64_t>> unsupported_;
    // Notices by kind, in the order first met.
    struct TNotices {
        std::string kind;
        std::vector<std::string> listed;
        std::unordered_set<std::string> seen;
    };
    std::vector<TNotices> notices_;
    std::set<int32_t> badApertures_;

    // Files included with IF, innermost last; the outermost is file_.
    std::vector<std::unique_ptr<TVorFile>> includes_;
    // Named by an IF whose parameter is not closed yet.
    std::vector<std::unique_ptr<TVorFile>> pendingIncludes_;
    std::string folder_;
    bool inParameter_ = false;
    bool pendingClose_ = false;
    // The unit factor (25.4 or 1) of the aperture being drawn.
    double unit_ = 25.4;
    int macro_ = -1;
    std::vector<GbrMacro> macros_;
    // The shape of each macro aperture by number, at the scale it was made.
    struct TMacroShape {
        double scale = 0;
        bool bad = false;
        // Pieces that lie apart.
        std::vector<vorclip::Paths64> pieces;
        // Its polygons with their holes, once a flash needed them.
        bool flatMade = false;
        vorclip::Paths64 flat;
    };
    std::unordered_map<int32_t, TMacroShape> macroShapes_;
    int percent_ = 0;
    bool cancelled_ = false;
    std::chrono::steady_clock::time_point polled_;

    TCanvas canvas_;
    uint64_t settleVisits_ = 0;
    bool active_ = false;
    // The copies of the open step-and-repeat block once shapes are kept as
    // area (translations in nanometres before the image transform).
    std::vector<std::pair<int64_t, int64_t>> copies_;
    // While a flash is drawn under a load transform, its records are
    // gathered here as outlines.
    vorclip::Paths64* capture_ = nullptr;
    // Load mirroring (x, y), rotation in degrees and scaling.
    bool loadMirrorX_ = false, loadMirrorY_ = false;
    double loadRotation_ = 0, loadScale_ = 1;
    // Image justification per axis: 0 none, 1 lower left, 2 centre; and the
    // offsets in nanometres.
    int justifyA_ = 0, justifyB_ = 0;
    double justifyOffsetA_ = 0, justifyOffsetB_ = 0;
    bool emitting_ = false;
    bool clear_ = false;
    bool negative_ = false;
    bool regionWithoutMode_ = false;
    // Image transform of the older parameters, applied to nanometres:
    // axes swapped, scaled, offset, mirrored, then rotated.
    bool swapAxes_ = false;
    double scaleA_ = 1, scaleB_ = 1;
    double offsetA_ = 0, offsetB_ = 0, imageOffsetA_ = 0, imageOffsetB_ = 0;
    bool mirrorA_ = false, mirrorB_ = false;
    double rotation_ = 0, layerRotation_ = 0;
    bool spoiled_ = false;
    bool blockSpoiled_ = false;
    int64_t largeRepeat_ = 0;
    std::string stopText_;
};
