// The binding of the partner's Lithoscript engine library: its entry points
// by name, the callbacks through which a script makes objects in the target
// symbol, and one script run. Also the check for the Python library that
// VorPython binds.
#include "core/document/Q5Engine.h"
#include "core/files/PythonLibrary.h"

#include "components/KtDialogs.h"
#include "core/document/Q5Layout.h"
#include "core/document/Q5Symbol.h"
#include "core/document/TessEngineApi.h"
#include "foundation/KtLayer.h"
#include "core/objects/VorMatrix.h"
#include "core/objects/VorObject.h"

#include <QMessageBox>
#include <QString>
#include <QWidget>
#include <dlfcn.h>
#include <string>
#include <utility>

namespace {

// Binds the entry points of a loaded script library to the engine object, gives the library plain
// callbacks, and runs one script against a target symbol. SetTessFlow has to bind the library
// first; ParseScript then resets the run state and starts the script. The callbacks carry no
// context, so they find target, layer and font through the global Engine. Those that make objects
// scale lengths by this factor, ask the target for the object, and pass the answer through Created
// to NewObject, which counts it, or to CreationFailed, which stops the script.
constexpr double kNm = 1000.0;

// The application's message box with its caption; through the box sink
// when one is installed, and not at all while nobody could see it.
void ApplicationBox(const std::u16string& text, const char16_t* caption)
{
    if (TKtBoxSink* sink = CurrentBoxSink()) {
        TKtBoxRequest request;
        request.kind = TKtBoxRequest::Message;
        request.text = text;
        request.caption = caption;
        request.type = mtError;
        sink->Show(request, {});
        return;
    }
    QWidget* owner = KtMainForm();
    if (!owner || !owner->isVisible())
        return;
    QMessageBox box(QMessageBox::Information, QString::fromStdU16String(caption),
                    QString::fromStdU16String(text), QMessageBox::Ok, owner);
    box.exec();
}

std::u16string Wide(const char* utf8)
{
    // Null becomes an empty string, so callbacks can pass on the engine's text untested.
    return QString::fromUtf8(utf8 ? utf8 : "").toStdU16String();
}

TQ5Symbol* Target()
{
    // A null answer makes the object callbacks return without creating anything or reporting a
    // failure.
    return Engine ? Engine->TessTarget : nullptr;
}

int32_t Layer()
{
    // Read anew for each object: a layer change in the script affects only what is made after it.
    return Engine ? Engine->TessCurrentLayer : 0;
}

// A failed creation: the engine is asked to stop, and the first failure of
// a run without an error is told, with the words of its cause when the
// symbol refused the object.
void CreationFailed(const std::string& cause = {})
{
    if (!Engine)
        return;
    // The stop entry is optional; a library without it is not interrupted.
    if (Engine->TessStop)
        reinterpret_cast<TessStopFn>(Engine->TessStop)();
    TQ5Symbol* target = Target();
    if (!Engine->TessErrorFlag && target && target->Layout)
        target->Layout->ShowMemoMessage(cause.empty() ? std::string("Error while generating object")
                                                      : "Error while generating object: " + cause);
}

void Created(const TStored& answer)
{
    if (!Engine)
        return;
    // A stored record still has to be flagged and counted by NewObject; a refusal brings its own
    // cause words.
    if (answer.Stored())
        Engine->NewObject(answer.Record());
    else
        CreationFailed(StoreCauseWords(answer));
}

// A placement from the engine: the translation in micrometres.
TVorMatrix Placement(const double* m)
{
    TVorMatrix matrix;
    // The first four terms are pure factors and stay as they are; only the translation is scaled,
    // so m[4] = 2.5 becomes 2500. Without an array the matrix stays as constructed.
    if (m)
        matrix = TVorMatrix(m[0], m[1], m[2], m[3], m[4] * kNm, m[5] * kNm);
    return matrix;
}

} // namespace

// ---------------------------------------------------------------- callbacks

void scriptMessage(const char* text, int line)
{
    if (Engine)
        Engine->SetError(line, Wide(text).c_str());
}

void scriptLayer(const char* text)
{
    // An empty name leaves the current layer alone; passed on, it would enter the name search,
    // which falls back to the default layer when nothing matches.
    if (Engine && text && *text)
        Engine->SetActiveLayer(text);
}

void scriptRectangle(double x1, double y1, double x2, double y2)
{
    // Corners at 0.5 and 2 reach the symbol as 500 and 2000.
    if (TQ5Symbol* s = Target())
        Created(s->AddRectangle(x1 * kNm, y1 * kNm, x2 * kNm, y2 * kNm, Layer()));
}

void scriptBox(double xc, double yc, double length, double width, double angle)
{
    // The angle is no length and is passed unscaled.
    if (TQ5Symbol* s = Target())
        Created(s->AddBox(xc * kNm, yc * kNm, length * kNm, width * kNm, angle, Layer()));
}

void scriptPoly(int count, const double* points)
{
    TQ5Symbol* s = Target();
    // Fewer than three points are skipped quietly, without stopping the script. The test must come
    // before the cast to size_t, where a negative count would turn into a huge one.
    if (!s || count < 3 || !points)
        return;
    // Points are x, y pairs, so a count of 4 reads 8 doubles. The engine's array is const, so the
    // scaling works on a copy.
    std::vector<double> xy(points, points + 2 * static_cast<size_t>(count));
    for (double& v : xy)
        v *= kNm;
    Created(s->AddPoly(xy.data(), static_cast<uint32_t>(count), Layer()));
}

void scriptWire(int count, int style, double width, const double* points)
{
    TQ5Symbol* s = Target();
    // Unlike a polygon, a wire is passed on even with a single point.
    if (!s || count <= 0 || !points)
        return;
    std::vector<double> xy(points, points + 2 * static_cast<size_t>(count));
    for (double& v : xy)
        v *= kNm;
    Created(s->AddWire(xy.data(), static_cast<uint32_t>(count), width * kNm, style, Layer()));
}

void scriptCircle(double xc, double yc, double radius)
{
    if (TQ5Symbol* s = Target())
        Created(s->AddCircle(xc * kNm, yc * kNm, radius * kNm, Layer()));
}

void scriptRing(double xc, double yc, double radius, double width)
{
    if (TQ5Symbol* s = Target())
        Created(s->AddRing(xc * kNm, yc * kNm, radius * kNm, width * kNm, Layer()));
}

void scriptText(const char* text, const double* matrix)
{
    TQ5Symbol* s = Target();
    if (!s)
        return;
    // Engine is used untested below, since Target() gives a symbol only while Engine exists.
    const TVorMatrix m = Placement(matrix);
    // Members 0: the lettering's outline polygons are made.
    Created(s->AddText(Wide(text).c_str(), static_cast<int32_t>(Engine->TessTextHeight),
                       &Engine->TessFont, &m, 0, Layer()));
}

void scriptSymbol(const char* name, const double* matrix)
{
    TQ5Symbol* s = Target();
    if (!s || !s->Layout)
        return;
    // The name is looked up in the target's own layout, so a script can place only symbols already
    // there.
    TQ5Symbol* placed = s->Layout->FindSymbol(std::string(name ? name : ""));
    if (!placed) {
        // After a script error the message is held back, but the engine is still asked to stop.
        if (!Engine->TessErrorFlag)
            s->Layout->ShowMemoMessage("Symbol " + std::string(name ? name : "") + " does not exist");
        CreationFailed();
        return;
    }
    const TVorMatrix m = Placement(matrix);
    // The reference is made by the symbol's index and takes no layer.
    Created(s->AddSymbolRef(placed->Index, &m));
}

void scriptTrapezoid(double x1, double y1, double x2, double y2, double x3, double y3, double x4,
                     double y4)
{
    if (TQ5Symbol* s = Target())
        Created(s->AddTrapezoid(x1 * kNm, y1 * kNm, x2 * kNm, y2 * kNm, x3 * kNm, y3 * kNm,
                                x4 * kNm, y4 * kNm, Layer()));
}

void scriptRPoly(double xc, double yc, double xv, double yv, int sides)
{
    // The number of sides is narrowed to 16 bits and has to fit there.
    if (TQ5Symbol* s = Target())
        Created(s->AddRPoly(xc * kNm, yc * kNm, xv * kNm, yv * kNm, static_cast<int16_t>(sides),
                            Layer()));
}

void scriptArcWire(double xc, double yc, double xs, double ys, double xe, double ye, double width,
                   int style, int nodes, int a, int b)
{
    // Style and node count are passed unscaled; for a and b, every nonzero value counts as true.
    if (TQ5Symbol* s = Target())
        Created(s->AddArcWire(xc * kNm, yc * kNm, xs * kNm, ys * kNm, xe * kNm, ye * kNm,
                              width * kNm, style, static_cast<int16_t>(nodes), a != 0, b != 0,
                              Layer()));
}

void scriptArc(double xc, double yc, double xs, double ys, double xe, double ye, int nodes, int a,
               int b)
{
    if (TQ5Symbol* s = Target())
        Created(s->AddArc(xc * kNm, yc * kNm, xs * kNm, ys * kNm, xe * kNm, ye * kNm,
                          static_cast<int16_t>(nodes), a != 0, b != 0, Layer()));
}

void scriptSnapNode(double x, double y, double angle)
{
    if (TQ5Symbol* s = Target())
        Created(s->AddSnapNode(x * kNm, y * kNm, angle, Layer()));
}

void scriptParameter(const char* name, double value)
{
    // The value is passed as the script gave it, because it need not be a length.
    if (TQ5Symbol* s = Target())
        Created(s->AddParameter(Wide(name).c_str(), value, 0, 0));
}

// ---------------------------------------------------------------- engine

bool TQ5Engine::CheckPython()
{
    // Loading the interpreter library takes a while and its answer does not
    // change while the program runs: it is asked once.
    static const bool loads = [] {
        // The same search as the Python host's: the newest library that loads.
        const TPythonSearch search = LoadNewestPython(LibraryFolders(), [](const std::string& name, std::string& error) {
            void* library = ::dlopen(name.c_str(), RTLD_LAZY | RTLD_LOCAL);
            // A file that loads but lacks this symbol is no usable interpreter; it is closed and
            // reported like one that failed to load.
            if (library && !::dlsym(library, "Py_Initialize")) {
                ::dlclose(library);
                // The closed handle must not reach the search as a success.
                library = nullptr;
                error = "no Py_Initialize";
            } else if (!library) {
                // dlerror may return null, which must not be assigned to a std::string.
                const char* why = ::dlerror();
                error = why ? why : "";
            }
            return library;
        });
        if (!search.library)
            return false;
        ::dlclose(search.library);
        // Only the answer is kept; the probe's handle is already closed.
        return true;
    }();
    return loads;
}

void TQ5Engine::SetTessFlow(void* library)
{
    TessLibrary = library;
    // Cleared first, so that a call with a null library leaves no pointer into the previous one.
    TessInit = TessInitEx = TessExecute = TessStop = TessSetTimeout = TessEvaluate = TessInitNode =
        TessInitParameter = nullptr;
    if (library) {
        // One probe for the init name decides the whole table; names of the two sets are never
        // mixed.
        const TTessEntryNames& names =
            ::dlsym(library, kTessCurrentNames.init) ? kTessCurrentNames : kTessOlderNames;
        const auto bind = [library](const char* name) {
            // A table may hold null for an entry its set does not have; that entry then stays
            // unbound.
            return name ? ::dlsym(library, name) : nullptr;
        };
        TessInit = bind(names.init);
        TessInitEx = bind(names.initEx);
        TessExecute = bind(names.execute);
        TessStop = bind(names.stop);
        TessSetTimeout = bind(names.setTimeout);
        TessInitNode = bind(names.initNode);
        TessInitParameter = bind(names.initParameter);
        TessEvaluate = bind(names.evaluate);
        // These two are the minimum. The other entries are optional and tested before each use.
        if (TessInit && TessExecute) {
            // The callbacks are matched by position, so their order has to agree with TessInitFn.
            reinterpret_cast<TessInitFn>(TessInit)(scriptMessage, scriptLayer, scriptRectangle,
                                                   scriptBox, scriptPoly, scriptWire, scriptCircle,
                                                   scriptRing, scriptText, scriptSymbol);
            if (TessInitEx)
                reinterpret_cast<TessInitExFn>(TessInitEx)(scriptTrapezoid, scriptRPoly,
                                                           scriptArcWire, scriptArc);
            if (TessInitNode)
                reinterpret_cast<TessInitNodeFn>(TessInitNode)(scriptSnapNode);
            if (TessInitParameter)
                reinterpret_cast<TessInitParameterFn>(TessInitParameter)(scriptParameter);
            return;
        }
    }
    // Reached with a null library as well as with one that lacks init or execute.
    ApplicationBox(u"Unable to initialize tessflow script engine", u"Error");
    TessLibrary = nullptr;
    // Nothing of a refused library may be called later.
    TessInit = TessInitEx = TessExecute = TessStop = TessSetTimeout = TessEvaluate = TessInitNode =
        TessInitParameter = nullptr;
}

int32_t TQ5Engine::ParseScript(const char* script, TQ5Symbol* target, int32_t layer,
                               double textHeight, const LOGFONTW* font)
{
    TessTarget = target;
    // The default is kept apart from the current layer, as the fallback for layer names the layout
    // does not know.
    TessCurrentLayer = TessDefaultLayer = layer;
    TessTextHeight = textHeight;
    // Without a font, the one from the previous run stays in use.
    if (font)
        TessFont = *font;
    // Reset before the script starts, because the callbacks add to these counters while it runs.
    TessGeneratedRecords = TessGeneratedObjects = 0;
    TessErrorFlag = 0;
    TessErrorLine = 0;
    if (!target)
        return 0;

    if (std::as_const(*target).Extra().BuildingBlock != 0) {
        // ShowMemoMessage drops its text while this is off. It is not switched back after the run.
        if (target->Layout)
            target->Layout->MessagesOn = true;
        // Looked up on each run, not bound in SetTessFlow. If it is missing, nothing runs and the
        // call ends with the message about no objects.
        const auto getLayout =
            TessLibrary ? reinterpret_cast<TessGetBBlayoutFn>(::dlsym(TessLibrary, "GetBBlayout"))
                        : nullptr;
        if (getLayout) {
            // The name in a field of 128 bytes; a longer one is cut.
            const std::string name = target->Name.substr(0, 127);
            getLayout(name.c_str(), script ? script : "");
        }
    } else if (TessExecute) {
        reinterpret_cast<TessExecuteFn>(TessExecute)(script ? script : "");
    } else {
        ApplicationBox(u"Missing execute method in tess2c.dll", u"Error");
    }

    // A run that failed with an error has already been reported, so this message would only add
    // noise.
    if (!TessErrorFlag && TessGeneratedObjects == 0 && target->Layout)
        target->Layout->ShowMemoMessage(std::u16string(u"No objects generated").c_str());
    return TessGeneratedRecords;
}

void TQ5Engine::NewObject(TVorObject* record)
{
    // A missing record counts as a failed creation, not as an empty success.
    if (!record) {
        CreationFailed();
        return;
    }
    // A generated member of the script object the caller placed before it.
    record->SetFlag(ofMember, true);
    // Records include group members, objects do not: a group of 5 adds 6 records but 1 object.
    TessGeneratedRecords += 1;
    if (record->IsGroupObject())
        TessGeneratedRecords += static_cast<int32_t>(record->NumObjects());
    TessGeneratedObjects += 1;
}

void TQ5Engine::SetError(int32_t line, const char16_t* text)
{
    // The first error wins. Once it is set, later texts are dropped, including those that are only
    // messages.
    if (TessErrorFlag)
        return;
    const std::u16string message = text ? text : u"";
    // A negative line marks a plain message: it goes to the memo and the run does not count as
    // failed.
    if (line < 0) {
        if (TessTarget && TessTarget->Layout)
            TessTarget->Layout->ShowMemoMessage(message.c_str());
        return;
    }
    ApplicationBox(message, u"Script error...");
    // From here on, CreationFailed and the closing message of ParseScript stay silent.
    TessErrorFlag = 1;
    TessErrorLine = line;
}

void TQ5Engine::SetActiveLayer(const char* text)
{
    TQ5Layout* layout = TessTarget ? TessTarget->Layout : nullptr;
    if (!text || !layout)
        return;
    const std::string s = text;
    // Without "#" the text is a name, compared exactly with both names of each layer; the first
    // match in list order is taken.
    if (s.empty() || s[0] != '#') {
        TQ5Layer* found = nullptr;
        for (TQ5Layer* l = layout->Layers; l && !found; l = l->Next)
            if (l->LongName == s || l->ShortName == s)
                found = l;
        // An unknown name returns to the default layer instead of keeping the one used last.
        TessCurrentLayer = found ? found->Id : TessDefaultLayer;
        return;
    }
    // "#n" or "#n/d": the digit run after "#" is the number, the one after
    // "/" the datatype.
    const auto digits = [&s](size_t& at) {
        int64_t v = 0;
        // Other characters before the digits are skipped, but not a slash: "#/5" gives number 0
        // and datatype 5, not number 5.
        while (at < s.size() && !(s[at] >= '0' && s[at] <= '9') && s[at] != '/')
            ++at;
        while (at < s.size() && s[at] >= '0' && s[at] <= '9') {
            // Growth ends at ten digits, which keeps v within its type; the rest of a long run is
            // still consumed.
            if (v < 1000000000)
                v = v * 10 + (s[at] - '0');
            ++at;
        }
        return v;
    };
    // For "#12/3" reading starts behind "#" and gives 12; the slash at position 3 then leads to
    // datatype 3. Without a slash the datatype is 0.
    size_t at = 1;
    int64_t number = digits(at);
    int64_t datatype = 0;
    const size_t slash = s.find('/', 1);
    if (slash != std::string::npos) {
        at = slash + 1;
        datatype = digits(at);
    }
    // Subtracted once: 20005 becomes 5, 19999 stays.
    if (number >= 20000)
        number -= 20000;
    TQ5Layer* layer = layout->LayerExists(static_cast<int32_t>(number), static_cast<int32_t>(datatype));
    if (!layer) {
        // A new layer is named after the whole text, "#" included, cut to 256 UTF-16 units.
        const std::u16string name = Wide(text).substr(0, 256);
        layer = layout->AddLayer(static_cast<int32_t>(number), static_cast<int32_t>(datatype),
                                 name.c_str());
    }
    // If no layer could be added, the current one stays, unlike in the name branch.
    if (layer)
        TessCurrentLayer = layer->Id;
}
