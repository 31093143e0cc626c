// A stand-in for the partner's engine library: the engine entry points run
// a toy line script through the callbacks, and the netlist entry points
// record their calls. Built with the current entry names, with the older
// ones, and without the execution entry (and without "CreateBB").
//
// A script line is a command and its values, separated by blanks:
//   rect x1 y1 x2 y2 | box xc yc l w angle | poly n x y ... |
//   wire style width n x y ... | circle xc yc r | ring xc yc r w |
//   text TEXT m11 m12 m21 m22 dx dy | symbol NAME m11 ... dy |
//   trap x1 y1 ... y4 | rpoly xc yc xv yv sides |
//   arcwire xc yc xs ys xe ye width style nodes cw fixed |
//   arc xc yc xs ys xe ye nodes cw fixed | node x y angle | param NAME v |
//   layer TEXT | msg LINE TEXT... | timeout | count
// "timeout" and "count" report the last time-out and the number of scripts
// this loaded engine ran as a message with line -1.
#include "core/document/TessEngineApi.h"

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#define EXPORT extern "C" __attribute__((visibility("default")))

#ifdef TESS_OLDER_NAMES
#define TESS_INIT _Initialize
#define TESS_INITEX _InitEx
#define TESS_INITNODE _InitNode
#define TESS_INITPARAMETER _InitParameter
#define TESS_EXECUTE _Execute
#define TESS_SETTIMEOUT _SetTimeout
#define TESS_STOP _Stop
#else
#define TESS_INIT ScriptInit
#define TESS_INITEX ScriptInitEx
#define TESS_INITNODE ScriptInitNode
#define TESS_INITPARAMETER ScriptInitParameter
#define TESS_EXECUTE ScriptExecute
#define TESS_SETTIMEOUT ScriptSetTimeout
#define TESS_STOP ScriptStop
#endif

namespace {

TessMessageFn Message;
TessLayerFn Layer;
TessRectangleFn Rectangle;
TessBoxFn Box;
TessPolyFn Poly;
TessWireFn Wire;
TessCircleFn Circle;
TessRingFn Ring;
TessTextFn Text;
TessSymbolFn Symbol;
TessTrapezoidFn Trapezoid;
TessRPolyFn RPoly;
TessArcWireFn ArcWire;
TessArcFn Arc;
TessSnapNodeFn SnapNode;
TessParameterFn Parameter;

float Timeout = -1;
int Scripts = 0;
int Stops = 0;
std::string Log;
std::vector<int> Blocks(64);

std::vector<double> Numbers(std::istringstream& in, size_t count)
{
    std::vector<double> v(count);
    for (double& d : v)
        in >> d;
    return v;
}

void RunLine(const std::string& line)
{
    std::istringstream in(line);
    std::string cmd;
    in >> cmd;
    if (cmd == "rect" && Rectangle) {
        const auto v = Numbers(in, 4);
        Rectangle(v[0], v[1], v[2], v[3]);
    } else if (cmd == "box" && Box) {
        const auto v = Numbers(in, 5);
        Box(v[0], v[1], v[2], v[3], v[4]);
    } else if (cmd == "poly" && Poly) {
        int n = 0;
        in >> n;
        const auto v = Numbers(in, static_cast<size_t>(2 * (n > 0 ? n : 0)));
        Poly(n, v.data());
    } else if (cmd == "wire" && Wire) {
        int style = 0, n = 0;
        double width = 0;
        in >> style >> width >> n;
        const auto v = Numbers(in, static_cast<size_t>(2 * (n > 0 ? n : 0)));
        Wire(n, style, width, v.data());
    } else if (cmd == "circle" && Circle) {
        const auto v = Numbers(in, 3);
        Circle(v[0], v[1], v[2]);
    } else if (cmd == "ring" && Ring) {
        const auto v = Numbers(in, 4);
        Ring(v[0], v[1], v[2], v[3]);
    } else if ((cmd == "text" && Text) || (cmd == "symbol" && Symbol)) {
        std::string name;
        in >> name;
        const auto m = Numbers(in, 6);
        (cmd == "text" ? Text : Symbol)(name.c_str(), m.data());
    } else if (cmd == "trap" && Trapezoid) {
        const auto v = Numbers(in, 8);
        Trapezoid(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7]);
    } else if (cmd == "rpoly" && RPoly) {
        const auto v = Numbers(in, 5);
        RPoly(v[0], v[1], v[2], v[3], static_cast<int>(v[4]));
    } else if (cmd == "arcwire" && ArcWire) {
        const auto v = Numbers(in, 11);
        ArcWire(v[0], v[1], v[2], v[3], v[4], v[5], v[6], static_cast<int>(v[7]),
                static_cast<int>(v[8]), static_cast<int>(v[9]), static_cast<int>(v[10]));
    } else if (cmd == "arc" && Arc) {
        const auto v = Numbers(in, 9);
        Arc(v[0], v[1], v[2], v[3], v[4], v[5], static_cast<int>(v[6]), static_cast<int>(v[7]),
            static_cast<int>(v[8]));
    } else if (cmd == "node" && SnapNode) {
        const auto v = Numbers(in, 3);
        SnapNode(v[0], v[1], v[2]);
    } else if (cmd == "param" && Parameter) {
        std::string name;
        double value = 0;
        in >> name >> value;
        Parameter(name.c_str(), value);
    } else if (cmd == "layer" && Layer) {
        std::string text;
        in >> text;
        Layer(text.c_str());
    } else if (cmd == "msg" && Message) {
        int lineNo = 0;
        in >> lineNo;
        std::string rest;
        std::getline(in >> std::ws, rest);
        Message(rest.c_str(), lineNo);
    } else if (cmd == "timeout" && Message) {
        char text[64];
        std::snprintf(text, sizeof text, "timeout %g", static_cast<double>(Timeout));
        Message(text, -1);
    } else if (cmd == "count" && Message) {
        Message(("scripts " + std::to_string(Scripts)).c_str(), -1);
    }
}

void RunScript(const char* script)
{
    ++Scripts;
    std::istringstream in(script ? script : "");
    for (std::string line; std::getline(in, line);)
        RunLine(line);
}

} // namespace

EXPORT int TESS_INIT(TessMessageFn message, TessLayerFn layer, TessRectangleFn rectangle,
                     TessBoxFn box, TessPolyFn poly, TessWireFn wire, TessCircleFn circle,
                     TessRingFn ring, TessTextFn text, TessSymbolFn symbol)
{
    Message = message;
    Layer = layer;
    Rectangle = rectangle;
    Box = box;
    Poly = poly;
    Wire = wire;
    Circle = circle;
    Ring = ring;
    Text = text;
    Symbol = symbol;
    return 1;
}

EXPORT int TESS_INITEX(TessTrapezoidFn trapezoid, TessRPolyFn rpoly, TessArcWireFn arcWire,
                       TessArcFn arc)
{
    Trapezoid = trapezoid;
    RPoly = rpoly;
    ArcWire = arcWire;
    Arc = arc;
    return 1;
}

EXPORT int TESS_INITNODE(TessSnapNodeFn snapNode)
{
    SnapNode = snapNode;
    return 1;
}

EXPORT int TESS_INITPARAMETER(TessParameterFn parameter)
{
    Parameter = parameter;
    return 1;
}

#ifndef TESS_WITHOUT_EXECUTE
EXPORT int TESS_EXECUTE(const char* script)
{
    RunScript(script);
    return 1;
}
#endif

EXPORT int TESS_SETTIMEOUT(float seconds)
{
    Timeout = seconds;
    return 1;
}

EXPORT int TESS_STOP()
{
    ++Stops;
    return 1;
}

#ifdef TESS_OLDER_NAMES
EXPORT int _Evaluate()
{
    return 1;
}
#endif

EXPORT int GetBBlayout(const char* name, const char* script)
{
    Log += std::string("GetBBlayout ") + name + "\n";
    RunScript(script);
    return 1;
}

// ---------------------------------------------------------------- netlist

EXPORT int CreateNetList()
{
    Log += "CreateNetList\n";
    return 1;
}

#ifndef TESS_WITHOUT_EXECUTE
EXPORT void* CreateBB(const char* symbolName)
{
    Log += std::string("CreateBB ") + symbolName + "\n";
    return &Blocks[0];
}
#endif

EXPORT int SetParameter(void*, const char* name, const char* value)
{
    Log += std::string("SetParameter ") + name + " " + value + "\n";
    return 1;
}

EXPORT int AddBB2NetList(void*, const char* elementName, int terminals, int n1, int n2, int n3,
                         int n4, int n5, int n6, int n7, int n8, int n9, int n10)
{
    const int nodes[10] = {n1, n2, n3, n4, n5, n6, n7, n8, n9, n10};
    Log += std::string("AddBB2NetList ") + elementName;
    for (int i = 0; i < terminals && i < 10; ++i)
        Log += " " + std::to_string(nodes[i]);
    Log += "\n";
    return 1;
}

EXPORT int SetNetListInputNodes(int count, int node)
{
    Log += "Input " + std::to_string(count) + " " + std::to_string(node) + "\n";
    return 1;
}

EXPORT int SetNetListOutputNodes(int count, int node)
{
    Log += "Output " + std::to_string(count) + " " + std::to_string(node) + "\n";
    return 1;
}

EXPORT int NetList2Spice(const char* fileName, bool option, char*)
{
    Log += std::string("Spice ") + fileName + (option ? " 1" : " 0") + "\n";
    return 1;
}

EXPORT int NetList2SPT(const char* fileName)
{
    Log += std::string("SPT ") + fileName + "\n";
    return 1;
}

EXPORT const char* NetList2Layoutview()
{
    Log += "Layoutview\n";
    return "* netlist\n";
}

// For the tests: what the netlist entry points and the engine were asked.
EXPORT const char* StandInLog()
{
    return Log.c_str();
}

EXPORT void StandInClear()
{
    Log.clear();
}

EXPORT int StandInStops()
{
    return Stops;
}
