// DXF reader: an ASCII drawing into a freshly cleared layout. The LAYER
// table and the layer names of the entities become layers, every block a
// symbol, the ENTITIES section fills the main symbol. Polylines become
// polygons or wires; lines, arcs, ellipses and splines wires along the
// curve, broken into straight segments at the angular resolution asked for
// (closed ones of no width polygons); circles circles, solids, traces, faces
// and hatches polygons, texts text objects, inserts instances or arrays.
// What it cannot read is reported, never dropped without a word.
#pragma once

#include "core/geometry/VorTempMem.h"
#include "core/objects/VorObject.h"

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

class TFormatHost;
class TObjectBudget;
class TQ5Layout;
class TQ5Symbol;
class TVorFile;
class TVorObject;

class TOpenDXF {
public:
    // Points one entity may have (arc points included): far beyond any
    // drawing, a bound against files that would expand without end.
    static constexpr int kMaxPoints = 16000000;

    // Without a host the errors and notices go to the system's boxes.
    TOpenDXF(TQ5Layout* layout, const std::string& fileName, TFormatHost* host = nullptr);
    ~TOpenDXF();
    TOpenDXF(const TOpenDXF&) = delete;
    TOpenDXF& operator=(const TOpenDXF&) = delete;

    // Asks for the options, then reads the file. False when the dialog was
    // cancelled (`Cancelled`) or the file is no DXF drawing with entities.
    bool Read();
    bool Cancelled() const { return cancelled_; }
    // Reading stopped before the end (the file expanded beyond its bound).
    bool Incomplete() const { return incomplete_; }
    int ErrorCount() const { return errors_; }

    // The value at x of the B-spline of degree p with knots t and
    // coefficients c in the span k (t[k] <= x < t[k + 1]).
    static double deBoor(int k, double x, const double* t, const double* c, int p);

private:
    // The next group into code_ and value_; false at the end of the file
    // (or once reading stopped).
    bool ReadGroup();
    bool ReadLine(std::string& line, size_t keep);
    bool Is(const char* keyword) const;
    // The value as a number; a value that is none (or not finite) is
    // reported with its line and spoils the entity read (0 then).
    double Num();
    double Len() { return Num() * unit_; }
    long Int();
    void BadNumber();
    // Names of the file in UTF-8 (the header's code page).
    std::string Text(const std::string& bytes) const;
    // The file's texts are UTF-8 whatever its code page.
    bool Utf8() const;

    void Error(const std::string& text);
    void Notice(const std::string& text);
    void Stop(const std::string& text);
    // A record or a symbol that found no memory ends the read, which says
    // so and is marked incomplete.
    void StopShortOfMemory();

    // The section asked for (bits of kTables, kBlocks, kEntities) from the
    // current group on; 0 at the end of the file.
    int FindSection(int wanted);
    void SkipEntity();
    void ReadTablesSection();
    void ReadBlocksSection();
    void ReadEntitiesSection();
    // Entities until ENDBLK (in a block) or ENDSEC; true when the section
    // (or the file) ended.
    bool Dispatch(bool block);
    void BeginSymbol(TQ5Symbol* symbol);
    void EndSymbol(TQ5Symbol* symbol, double baseX, double baseY);

    int ConvertLayerNameToIndex(const std::string& name);
    void LayerGroup(int& layer);
    int EntityLayer(int layer);
    double LineWidth(double weight) const;

    void ReadPOLYLINE();
    void ReadLWPOLYLINE();
    void ReadCIRCLE();
    void ReadSOLID();
    void ReadINSERT();
    void ReadLINE();
    void ReadARC();
    void ReadELLIPSE();
    void ReadTEXT();
    void ReadSPLINE();
    void ReadFACE();
    void ReadHATCH();
    // The points of a B-spline (or of its fit points) added to the point
    // buffer; the text tells what was made of counts that do not fit, empty
    // when they do. Knots that do not fit are replaced.
    std::string SplinePoints(int degree, std::vector<double>& knots, const std::vector<double>& cx,
                             const std::vector<double>& cy, const std::vector<double>& weights,
                             const std::vector<double>& fx, const std::vector<double>& fy);
    // Points of the arc about (cx, cy) from angle a0 to a1 (radians, the
    // sign of a1 - a0 its sense), the first one left out when `skipFirst`.
    void ArcPoints(double cx, double cy, double r, double a0, double a1, bool skipFirst);
    void Skipped(const std::string& kind);

    // Arc points from the last point of the buffer towards (x, y) for the
    // bulge; false (nothing added) when they would not fit with that point.
    bool AddBulge(double bulge, double x, double y);
    bool Push(double x, double y);
    // The closed outline in the point buffer: a polygon; two points (a
    // closed line) a wire of that width; fewer a notice.
    void Polygon(int layer, const char* kind, double width);
    // An open line of no width that ends where it began is an outline.
    bool ClosesOnItself() const;
    void MirrorPoints(int from);
    void AddPolygon(const double* xy, int n, int layer);
    void AddWire(const double* xy, int n, double width, int style, int layer);
    // A record whose fields cannot take what the entity gives is left out,
    // with a notice at the end.
    void AddRecord(const vorrec::TBuilt& built, uint64_t points);
    // Where the entity read goes: the current symbol, or the paper space's
    // for an entity of the ENTITIES section that says it lies there.
    TQ5Symbol* Target();
    bool Usable(const double* xy, int n) const;

    std::string fileName_;
    TQ5Layout* layout_;
    TFormatHost* host_;
    std::unique_ptr<TVorFile> file_;
    int64_t length_ = 0;
    int64_t bytes_ = 0;
    std::vector<double> points_;
    int count_ = 0;
    TVorTempMem scratch_;
    std::unique_ptr<TObjectBudget> budget_;
    int errors_ = 0;
    double unit_ = 1000.0;
    long line_ = 0;
    int code_ = 0;
    std::string value_;
    bool eof_ = false;
    bool stop_ = false;
    bool fallback_ = false;
    double defWidth_ = 0.0;
    int segments_ = 360;
    bool onlyDefault_ = true;
    int32_t nextIndex_ = 1;
    TQ5Symbol* current_ = nullptr;
    bool cancelled_ = false;
    bool incomplete_ = false;
    int percent_ = -1;
    std::vector<std::string> notices_;
    std::unordered_map<std::string, int> layerIds_;
    // The header's $ACADVER and $DWGCODEPAGE.
    std::string version_;
    std::string codePage_;
    // The first SECTION was met (from then on every code line must be a
    // number), the file's EOF group was met.
    bool started_ = false;
    bool sawEof_ = false;
    // A number of the entity being read could not be read.
    bool entityBad_ = false;
    // The entity read says it lies in the paper space (group 67).
    bool paper_ = false;
    TQ5Symbol* main_ = nullptr;
    // Entities left out for coordinates beyond any layout.
    int farAway_ = 0;
    int fieldsRefused_ = 0;
    // INSERT entities left out: past the coordinate range, or scaled by 0.
    int placedBeyond_ = 0;
    int scaledToNothing_ = 0;
    // Symbols made for an INSERT before (or without) their block, with the
    // number of their inserts; symbols a block filled.
    std::map<TQ5Symbol*, int> placedOnly_;
    std::set<const TQ5Symbol*> defined_;
    // Entity kinds not read, with their count.
    std::map<std::string, int> skipped_;
};
