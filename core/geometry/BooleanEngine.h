// The one entry point of the editor for polygon booleans, grow and shrink,
// clipping to a rectangle and area: `TBoolEngine` works in nanometre doubles
// and hides the two back ends chosen by the setting "BooleanLib" (0 the
// scan-beam engine, 1 the clipping library). Coordinates are converted to
// 64-bit engine units of a chosen accuracy around a chosen centre.
//
// The main thread uses the shared instance `BoolEngine()`; every boolean
// worker (`TBooleanThread`) owns a private one. Engine errors of either back
// end are caught here: the operation returns false, the engine keeps the
// error text, and an engine of the main thread shows it at once while a
// worker's engine leaves it to the main thread.
#pragma once

#include "core/geometry/EngineShapes.h"
#include "core/geometry/VorTempMem.h"
#include "core/geometry/clipper/PieceJoin.h"
#include "core/geometry/clipper/RegionBoolean.h"
#include "core/geometry/clipper/VorClipper.h"
#include "foundation/JoinedThread.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class Bool_Engine;
class TQ5Symbol;
class TVorObject;

// Operation codes; the characters '1' to '5' and '7' mean the same.
enum BoolOperationCode : int {
    boOr = 1,
    boAnd = 2,
    boExor = 3,
    boAMinusB = 4,
    boBMinusA = 5,
    boSmoothen = 7,   // scan-beam engine only
};

// One word of a polygon list: for each polygon its vertex count n followed
// by n x, y pairs of engine units (the first vertex is not repeated); a
// count of 0 ends the list.
using PolygonListBuffer = int64_t;

// The operation code of a number or of its character; 0 for anything else.
int NormalizeBoolCode(int code);

// Shows a narrow text in the error box when kind is 1.
void BooleanMessage(const char* text, int kind);

// Area of n points (pairs of 64-bit integers) in square micrometres when the
// points are nanometres: a last vertex equal to the first is ignored, fewer
// than 3 vertices give 0.
double polygonarea(const int64_t* points, int64_t n);

// The processors this process may run on (at least 1).
int BooleanProcessorCount();

class TBoolEngine {
public:
    static constexpr int64_t kFirstListWords = 32000;
    static constexpr int64_t kListStep = 256000;
    static constexpr int kDefaultNodeLimit = 16000;
    // Two-operand booleans of more vertices than this are computed region
    // by region (regions of this size on the clipping back end), the pieces
    // cut on the regions' borders and joined again.
    static constexpr size_t kRegionVertices = vorclip::kJoinedRegionVertices;
    // The scan beam's regions once its input is split: its sweeps slow down
    // with the width of the beam more than the clipping library does, and
    // regions of this size take less time in all.
    static constexpr size_t kScanBeamRegionVertices = 4000;
    // The scan beam splits its input only above this many vertices.
    static constexpr size_t kScanBeamSplitAbove = 8000;

    // The longest failure kept whole.
    static constexpr size_t kErrorRoom = 240;

    TBoolEngine();
    ~TBoolEngine();
    // The region sizes of this engine's booleans, kRegionVertices and
    // kScanBeamRegionVertices unless set: above `splitAbove` vertices a
    // boolean goes region by region, regions of at most `splitAbove`
    // vertices on the clipping back end and `scanBeamRegion` on the scan
    // beam. Comparisons of the split against one run set them.
    void SetRegionVertices(size_t splitAbove, size_t scanBeamRegion)
    {
        splitAbove_ = splitAbove;
        scanSplitAbove_ = splitAbove;
        scanBeamRegion_ = scanBeamRegion;
    }
    TBoolEngine(const TBoolEngine&) = delete;
    TBoolEngine& operator=(const TBoolEngine&) = delete;

    // ---- job control
    void StartBool(double accuracy);
    void StartBool(double accuracy, double cx, double cy);
    // Clip rectangle of the job (after StartBool, before the input); its
    // middle becomes the centre.
    void SetArea(double x1, double y1, double x2, double y2);
    void Start();
    void End();
    void EndBool() { End(); }
    void Initialize(void (*)(const char*, int)) {}

    // ---- input in nanometres (group 0 is A, any other value B)
    void AddPolygon(const double* xy, int64_t n, int group);
    void AddRectangle(double x1, double y1, double x2, double y2, int group);
    // ---- input in engine units
    void AddPoly(const int64_t* xy, int64_t n, int group);
    void AddRect(int64_t x1, int64_t y1, int64_t x2, int64_t y2, int group);
    // Whether the points' box lies wholly outside the clip rectangle.
    bool IsOutside(const double* xy, int64_t n) const;
    // Clips the points in place to the clip rectangle; returns the count
    // left (0: nothing). The array must have room for the clipped polygon.
    int64_t ClipPolygon(double* xy, int64_t n);
    // The points in engine units, in the private scratch buffer.
    int64_t* DivideByGrid(const double* xy, int64_t n);

    // ---- operations; false after an engine error
    // The pieces of the result are joined where they meet (cut on region
    // borders, and the parts of an exclusive or) unless `join` is false,
    // for a result that only feeds the next operation.
    [[nodiscard]] bool BooleanOperation(int code, bool join = true);
    [[nodiscard]] bool DoBool(int code) { return BooleanOperation(code); }
    [[nodiscard]] bool GrowShrink(int64_t distance, bool roundCorners);
    [[nodiscard]] bool DoGrowShrink(double distance, bool roundCorners);
    // A running exclusive or in one sweep. EndOperand closes the polygons
    // fed into group B since the last call (or since the job started) as
    // one operand, an object's pieces; RunningExclusiveOr then gives what
    // group A taken against each operand in turn (each result the next
    // step's group A, as GetPolygonsAndSendBack feeds it) ends with: the
    // exclusive or of group A and the region where an odd number of the
    // operands lie, in the polygons of such a last step.
    void EndOperand() { operandEnds_.push_back(groupB_.size()); }
    [[nodiscard]] bool RunningExclusiveOr(bool join = true);
    // Tests plant a failure: while set, every boolean and grow of every
    // engine fails as an error of its back end would.
    static void PlantFailure(bool on);
    void MergeSubject();
    void MergeClip();

    // ---- output: every reader takes the result
    PolygonListBuffer* GetPolys();
    // Adds the result to the symbol as marked polygons on its selection
    // layer, cutting polygons over the node limit; returns how many. A
    // piece that cannot be stored fails the engine (Failed()).
    int64_t GetPolygons(TQ5Symbol* symbol);
    // Takes the result and cuts it into the pieces that the next
    // GetPolygons stores, so that a worker does the cutting on its own
    // thread and the main thread only converts and stores. A set `stop`
    // ends the cutting early (the pieces are then not to be stored).
    void PreparePolygons(const std::atomic<bool>* stop = nullptr);
    // The first polygon of the result: its vertex count, and min(count, n)
    // vertices in nanometres when `xy` is given. A result computed region by
    // region is joined again first, so that a polygon cut on a region border
    // comes back whole.
    int64_t GetSinglePolygon(double* xy, int64_t n);
    // Polygon records of the result in `TempMem` (main thread), ended by a
    // zero word, with the header of the template; nothing when the result
    // is empty, the failure when the operation or the records failed.
    TShapes GetPolygonObject(const TVorObject* templ);
    // Engine units back to nanometres snapped to "PolygonGrid", in the
    // private scratch buffer.
    double* MultiplyByGrid(const int64_t* xy, int64_t n);
    double CalculateArea();
    int64_t NumPolygons();
    void GetPolygonsAndSendBack();

    // ---- errors
    // Worker engines keep errors for the main thread instead of showing them.
    void SetShowErrors(bool show) { showErrors_ = show; }
    bool ShowsErrors() const { return showErrors_; }
    bool Failed() const { return !error_.empty(); }
    const std::string& ErrorText() const { return error_; }
    void ClearError() { error_.clear(); }
    // A shortage met outside the engine's own calls ends the job in
    // memory's words.
    void FailShortOfMemory();

    // ---- state, for callers and tests
    int State() const { return state_; }
    double Accuracy() const { return accuracy_; }
    double CentreX() const { return cx_; }
    double CentreY() const { return cy_; }
    bool ClipAreaOn() const { return clipOn_; }
    // Whether a box lies wholly outside the clip rectangle.
    bool BoxOutside(double xmin, double ymin, double xmax, double ymax) const
    {
        return xmin > clipXmax_ || ymin > clipYmax_ || clipXmin_ > xmax || clipYmin_ > ymax;
    }
    bool UsesClipper() const { return !scan_; }
    Bool_Engine* ScanBeamEngine() const { return scan_.get(); }

private:
    void Fail(const char* text);
    // The group united with itself (MergeSubject, MergeClip).
    void MergeGroup(vorclip::Paths64& group);
    // Drops the input kept for the operation.
    void ClearInput();
    void ClearClipper();
    void ConvertPoint(double x, double y, int64_t* out) const;
    // Clips n points of `work` in place (growing it) and returns the count.
    int64_t ClipInto(std::vector<double>& work, int64_t n) const;
    bool EnsureList(int64_t more);
    void ListPaths();
    // The scan-beam engine's input kept so far goes into it.
    bool FlushScanBeam();
    // A boolean of the kept input, region by region, each with an engine
    // of its own; the polygons go to the result list.
    bool ScanBeamByRegions(int code, bool join);
    // Joins the scan beam's result polygons that meet along edges (on the
    // `seams` where given: JoinAbuttingRings), the joined ones spliced with
    // their holes, and
    // with `atCorners` those that meet at corners too (JoinRingsAtCorners).
    void JoinScanBeamPolygons(const vorclip::Seams* seams, bool atCorners);
    // Appends the result to `out` as a polygon list without its end word,
    // pieces over the node limit cut in halves in storing order.
    void CutPolygons(int depth, std::vector<PolygonListBuffer>& out, const std::atomic<bool>* stop);

    double accuracy_ = 1.0;
    double cx_ = 0.0;
    double cy_ = 0.0;
    bool clipOn_ = false;
    double clipXmin_ = 0, clipYmin_ = 0, clipXmax_ = 0, clipYmax_ = 0;
    std::unique_ptr<Bool_Engine> scan_;
    bool clipper_ = false;
    TVorTempMem scratch_;
    std::vector<double> clipWork_;
    std::vector<int64_t> cleanWork_;
    // The input of either back end; for the scan-beam engine with the
    // group of each polygon in the order of the calls.
    vorclip::Paths64 groupA_;
    vorclip::Paths64 groupB_;
    std::vector<uint8_t> scanOrder_;
    // Where each operand of a running exclusive or ends in group B.
    std::vector<size_t> operandEnds_;
    size_t splitAbove_ = kRegionVertices;
    size_t scanBeamRegion_ = kScanBeamRegionVertices;
    size_t scanSplitAbove_ = kScanBeamSplitAbove;
    // The scan-beam result went region by region into result_.
    bool scanSplit_ = false;
    // The last operation was computed region by region.
    bool split_ = false;
    vorclip::PolyTree64 tree_;
    vorclip::Paths64 result_;
    std::vector<PolygonListBuffer> list_;
    std::vector<PolygonListBuffer> pieces_;
    bool piecesReady_ = false;
    int state_ = -1;
    bool showErrors_ = true;
    std::string error_;
};

// The shared engine of the main thread, created on first use.
TBoolEngine* BoolEngine();
// Deletes the shared engine; the next BoolEngine() makes a new one.
void FreeBoolEngine();

class TBooleanPool;

// One boolean job over a region of a symbol's selection, with its own
// engine. It runs on its own thread, or as a job of a pool of workers when
// one is given; either way it starts work only once its end handler is set.
class TBooleanThread {
public:
    using TNotifyEvent = std::function<void(TBooleanThread* sender)>;
    static constexpr int kStartWaits = 100;

    // Accuracy "PolygonGrid" / 10 (at least 0.001), clip area x1..y2.
    TBooleanThread(TQ5Symbol* symbol, int code, double x1, double y1, double x2, double y2, int level,
                   TBooleanPool* pool = nullptr);
    ~TBooleanThread();
    TBooleanThread(const TBooleanThread&) = delete;
    TBooleanThread& operator=(const TBooleanThread&) = delete;

    // Main thread, before SetOnTerminate: an exclusive or of the reference
    // object and one other object goes through the shared feed in one step,
    // as the other operations do, instead of walking the selection.
    void SetOneStep(bool oneStep) { oneStep_ = oneStep; }
    // Main thread, before SetOnTerminate: the entries of the shared feed that
    // reach into the job's region; the job feeds only those.
    void SetFeedList(std::vector<uint32_t> entries)
    {
        feedList_ = std::move(entries);
        listed_ = true;
    }
    // Main thread. The handler runs on the main thread when the work ends
    // (not after Terminate).
    void SetOnTerminate(TNotifyEvent handler);
    // Asks the job to stop at its next test; any thread.
    void Terminate();
    bool Terminated() const { return terminated_.load(); }
    bool Finished() const { return finished_.load(); }
    // The work has ended and only the end handler and the finish remain.
    bool WorkEnded() const { return workEnded_.load(); }
    // Main thread: waits for the end while serving the job's calls into the
    // main thread.
    void WaitFor();
    // After Terminate: waits until the job no longer reads the symbol.
    void ReleaseSymbol();
    // Any thread: waits for the end without serving calls (for terminated
    // jobs, which make none).
    void WaitFinished();

    TBoolEngine* GetEngine() { return &engine_; }
    double ProgressStep() const { return progressStep_; }
    int Code() const { return code_; }
    int StartWaits() const { return startWaits_.load(); }
    // Whether the work ran (false when it ended without its handler or was
    // stopped before it began).
    bool Worked() const { return worked_.load(); }
    bool Failed() const { return engine_.Failed(); }
    const std::string& ErrorText() const { return engine_.ErrorText(); }

    // Runs a call on the main thread and waits for it; skipped once the job
    // is terminated.
    void Synchronize(const std::function<void()>& call);

private:
    friend class TBooleanPool;
    void Run();
    void Execute();
    bool BeginReading();
    void EndReading();
    void DoProgress();

    TBoolEngine engine_;
    TQ5Symbol* symbol_;
    int code_;
    bool oneStep_ = false;
    bool listed_ = false;
    std::vector<uint32_t> feedList_;
    std::atomic<int> startWaits_{0};
    double progressStep_;
    TBooleanPool* pool_;
    TNotifyEvent onTerminate_;
    std::atomic<bool> hasHandler_{false};
    std::atomic<bool> terminated_{false};
    std::atomic<bool> finished_{false};
    std::atomic<bool> workEnded_{false};
    std::atomic<bool> worked_{false};
    bool reading_ = false;   // guarded by the shared lock of the jobs
    // No thread could be started for it: it runs when its handler is set.
    bool runHere_ = false;
    TJoinedThread thread_;
};

// A pool of at most `limit` worker threads that run queued jobs in order.
class TBooleanPool {
public:
    explicit TBooleanPool(int limit);
    ~TBooleanPool();
    TBooleanPool(const TBooleanPool&) = delete;
    TBooleanPool& operator=(const TBooleanPool&) = delete;

    void Add(TBooleanThread* job);
    // Waits for the queued jobs and ends the workers.
    void Join();
    int Limit() const { return limit_; }
    int WorkersStarted() const;

private:
    void Work();

    mutable std::mutex mutex_;
    std::vector<TBooleanThread*> queue_;
    size_t next_ = 0;
    std::vector<TJoinedThread> workers_;
    int active_ = 0;
    int limit_;
};
