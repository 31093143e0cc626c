// PostScript and Encapsulated PostScript output of a layout: every object
// becomes a filled path. One layer in black (with an options dialog), or
// the picture of the view: all layers in their fill colours, clipped to the
// visible area. Instances are expanded, or with "keep hierarchy" written
// once as procedures and called under a transformation (an array of many
// elements as a loop of calls).
//
// Expanded, every object is its own path (the view's picture leaves out
// placements outside the visible area). Only past a budget of shapes is the
// rest drawn as the areas of its placements, and the host is told so (see
// FlattenWalk.h). With procedures, only what the main symbol places on the
// layer is defined, calls nest no deeper than an interpreter runs
// (kMaxCallDepth), no procedure holds more than an interpreter reads into
// one (kMaxProcedureTokens), and a layer is refused with a word where its
// file would hold more than an exact output, or its procedures draw more
// than an interpreter finishes in about a minute.
//
// The file goes through a temporary file beside the target: a cancelled or
// failed export leaves an existing file as it was.
#pragma once

#include "core/document/FlattenWalk.h"
#include "core/files/SafeFile.h"

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

class TFormatHost;
class TQ5Layout;
class TQ5Symbol;
class TVorMatrix;
class TVorObject;
class TDpParameter;

class TSavePS {
public:
    static constexpr size_t kBufferSize = 262144;
    static constexpr size_t kBufferLimit = 262140;
    // Points per nanometre.
    static constexpr double kPointsPerNm = 72.0 / 25400000.0;
    // The least a mark of something coarsened is drawn, in points: finer
    // than a 600 dpi printer's dot; on a picture larger than a page, a
    // kMaxDetail-th of its longer side.
    static constexpr double kResolution = 0.1;
    static constexpr double kMaxDetail = 4096;
    // Arrays of more elements are a loop in the file, not a call each.
    static constexpr int64_t kLoopFrom = 4096;
    // Procedure calls nest at most this deep when the file runs. Each holds
    // an entry of the interpreter's execution stack and a gsave level while
    // the levels below it run; printers offer execution stacks of some 250
    // entries and gsave levels of some 31, part of both in use before the
    // file runs (an EPS placed in another document starts some levels
    // down). Layouts are seldom as deep, and their files are as they were;
    // in a deeper one the symbols with more levels of calls below them than
    // this are written out where they are placed.
    static constexpr int kMaxCallDepth = 24;
    // The most tokens a procedure holds. The interpreter keeps every token
    // of a procedure on its operand stack until the closing brace (some 500
    // entries on printers, 300,000 in Ghostscript), part of it in use: a
    // symbol with more is a chain of parts, each its own procedure, called
    // in turn by lists of at most as many names.
    static constexpr int kMaxProcedureTokens = 400;
    // Past this many shapes drawn the file is written with a notice that a
    // printer takes long over it.
    static constexpr uint64_t kSlowShapes = TFlattenWalk::kMaxShapes;
    // The shapes and placements a file may have the interpreter draw: what
    // Ghostscript draws in about a minute at 600 dpi (an array of 16
    // million one-box cells, bench_postscript).
    static constexpr uint64_t kMaxDrawn = uint64_t{1} << 25;
    // The shapes, calls and loops the file may hold: as many as an exact
    // output may.
    static constexpr uint64_t kMaxWritten = TFlattenWalk::kMaxShapes;

    // The host (may be null) hears of a picture drawn coarsely past the budget.
    TSavePS(TQ5Layout* layout, const std::string& fileName, TFormatHost* host = nullptr);
    ~TSavePS();
    TSavePS(const TSavePS&) = delete;
    TSavePS& operator=(const TSavePS&) = delete;

    // One layer (with the options dialog), or the view's picture for a
    // negative layer. False when the layout has no main symbol or the file
    // could not be written; true also when the dialog was cancelled.
    bool Save(int layer, bool encapsulated);

    void WriteHeader();
    void WriteTransform();
    void WriteSymbols();
    void WriteSymbolDef(TQ5Symbol* symbol);
    void WriteObject(const TVorObject* object);
    void WriteObject(const TVorObject* object, const TVorMatrix* matrix);
    // One record on a layer, placed by `matrix` (null: as it stands).
    void WriteShape(const TVorObject* object, const TVorMatrix* matrix);
    // The call of a symbol's procedure (its variant for `parameters`) under
    // `matrix`, for keep hierarchy.
    void WriteSymbolCall(TQ5Symbol* symbol, const TVorMatrix* matrix, const TDpParameter* parameters);
    // A large array under keep hierarchy, placed by `matrix` (null: as it
    // stands): a loop over its columns and rows calling the procedure;
    // false for an array it leaves to the walk.
    bool WriteArrayLoop(const TVorObject* array, const TVorMatrix* matrix);
    // Something too small for the page (on the layer, or in the colour of
    // its first layer for the view's picture).
    void WriteMark(const TQ5Symbol* symbol, const double* points, int n);
    void WritePolygon(const double* points, int n);
    void SetLayerColor(int layer);
    void PsNewPath();
    void PsMoveTo(double x, double y);
    void PsLineTo(double x, double y);
    void PsFillPath();
    void PsDrawPath();
    void WriteInteger(int value);
    // Six decimals, whatever the locale.
    void WriteDouble(double value);
    void WriteText(const char16_t* text);
    void WriteText(const char* text);

    std::string fileName;
    TQ5Layout* layout;
    bool allLayers = false;
    int32_t layer = -1;
    std::unique_ptr<TVorSafeFile> file;
    std::string buffer;
    int32_t objectsWritten = 0;
    int32_t objectsExpected = 0;
    double s = kPointsPerNm;
    double tx = 18.0, ty = 18.0;
    bool keepHierarchy = true;
    bool encapsulated = false;
    double xmin = 0, ymin = 0, xmax = 0, ymax = 0;
    double scalingFactor = 1.0;
    bool useMaskDimensions = true;
    bool invertOutput = false;
    int32_t nextFreeIndex = 0;
    // The layer of the last colour line; -1 none yet.
    int32_t colorLayer = -1;
    // Shapes and marks of an expanded picture (some 150 bytes each) before
    // the rest of it is drawn as the boxes of its placements.
    uint64_t maxShapes = uint64_t{1} << 20;
    // Whether past the budget a placement or an array was drawn as one
    // area. A budget that runs out within a placement already entered
    // leaves its shapes whole: then nothing was drawn coarsely.
    bool Coarse() const { return coarseMarks_ != 0; }
    // The layout could not be drawn whole (a hierarchy deeper than the walk
    // goes): said so, nothing written.
    bool Refused() const { return refused_; }
    // The options dialog was cancelled: nothing written.
    bool Cancelled() const { return cancelled_; }

    // Whether placements of the symbol are calls of its procedure (keep
    // hierarchy, placed by the main symbol, no more than kMaxCallDepth - 1
    // levels of calls below it).
    bool Called(const TQ5Symbol* symbol) const;
    // The records looked at to plan the procedures and count what they
    // write: each data set once, however often it is placed.
    uint64_t PlanSteps() const { return planSteps_; }

private:
    // The walk of the file, made once its options are known.
    TFlattenWalk& Walk();
    // The decomposed placement of a procedure call, after "translate".
    void WriteCallTransform(const TVorMatrix* matrix);
    void WriteFixed(double value, int decimals);
    // Which symbols the main symbol places on the layer, and which of them
    // are called (PlanCalls); the shapes, calls and loops the procedures
    // and the main symbol write, saturated just above `limit`.
    void PlanCalls();
    // Calls visit(record, placed symbol) for each placement in the symbol's
    // data sets, counting each record looked at into planSteps_.
    template <typename F>
    void ForEachPlacement(const TQ5Symbol* symbol, F&& visit);
    void CountPlacements(const TQ5Symbol* symbol);
    int CallHeight(const TQ5Symbol* symbol);
    uint64_t Written(uint64_t limit);
    uint64_t WrittenBy(const TVorObject* first, uint64_t cap);
    // The procedure of a data set under its index, and the statements of
    // `tokens` tokens in it (Room, before each): past kMaxProcedureTokens
    // the procedure goes on in a further part.
    void BeginProcedure(int32_t index);
    void Room(int tokens);
    void EndProcedure();
    void WritePartName(int32_t part);
    // One more part (or list of parts) at `level` of the lists.
    void AddPart(size_t level, int32_t part);
    // Defines the names as one more part, its number.
    int32_t DefineList(const std::vector<int32_t>& parts);
    void Flush();
    void Progress(int percent);
    std::vector<double> outline_;
    // One walk for the whole file, so that what it learns of the symbols
    // is learnt once; limited to the picture unless procedures are written.
    std::unique_ptr<TFlattenVisitor> shapes_;
    std::unique_ptr<TFlattenWalk> walk_;
    TFormatHost* host_;
    double markResolution_ = 0;
    double walkExtent_[4] = {};
    bool refused_ = false;
    bool cancelled_ = false;
    // Marks drawn for whole placements and arrays past the budget.
    uint64_t coarseMarks_ = 0;
    // Per symbol the main symbol places: the levels of calls its run
    // holds below it, and whether its placements are calls.
    struct TCallPlan {
        int height;
        bool called;
    };
    std::unordered_map<const TQ5Symbol*, TCallPlan> heights_;
    // Per symbol the main symbol places: its placements (an array counts
    // two), and whether those placed once are written out where they are.
    std::unordered_map<const TQ5Symbol*, int> placements_;
    bool singlesInline_ = false;
    std::unordered_map<const TVorObject*, uint64_t> written_;
    uint64_t planSteps_ = 0;
    // The procedure being written: its index, the tokens and number of its
    // part, the next part's number (0: not split), the parts' lists by
    // level.
    bool inProcedure_ = false;
    int32_t procedure_ = 0;
    int partTokens_ = 0;
    int32_t part_ = 0;
    int32_t nextPart_ = 0;
    std::vector<std::vector<int32_t>> lists_;
};
