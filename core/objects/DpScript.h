// Text and script record (kind 27): placement, font, text height, kind and
// member count, then the UTF-16 text (a text) or the 8-bit script without
// carriage returns (a script). The generated objects follow as members.
#pragma once

#include "core/objects/VorMatrix.h"
#include "core/objects/VorObject.h"
#include "foundation/LogFont.h"

#include <functional>
#include <string>

class TBoolEngine;
class TDrawingThread;
class TQ5Layout;
class TQ5Symbol;
class TDpScript;

// Runs a script record of a symbol again without its dialog and replaces
// its generated records. The one road every silent re-run takes; whoever
// runs scripts installs it (tests a recording double). Returns the
// previous one; an empty one leaves scripts as they are.
using TScriptRerunDispatcher = std::function<void(TDpScript* script, TQ5Symbol* symbol)>;
TScriptRerunDispatcher SetScriptRerunDispatcher(TScriptRerunDispatcher dispatcher);
// The silent re-run that runs the script in its interpreter; the
// dispatcher's default.
void RerunScriptSilently(TDpScript* script, TQ5Symbol* symbol);
// Runs a MATLAB script record's text (script, placement, layer, text
// height, font, buffer size in kB) and returns the new record; Octave's run
// by default, a test's double when one is installed.
using TMatlabScriptRunner = std::function<TDpScript*(TQ5Symbol* symbol, const char* script, const TVorMatrix* matrix,
                                                      int32_t layer, int32_t textHeight, const LOGFONTW* font,
                                                      int32_t bufferKB)>;
TMatlabScriptRunner SetMatlabScriptRunner(TMatlabScriptRunner runner);

enum ScriptKind : int {
    skText = 0,
    skC = 1,
    skMatlab = 2,
    skLithoscript = 3,
    skLua = 4,
    skPython = 5,
};

class TDpScript : public TVorObject {
public:
    // Members are counted in 24 bits.
    static constexpr int kMaxMembers = 0x7FFFFF;

    TDpScript() : TDpScript(0) {}
    explicit TDpScript(int layer) : TVorObject(okScript, 21, static_cast<unsigned short>(layer)) {}

    // Words of a text of `len` characters and of a script of `len` bytes
    // (carriage returns removed).
    static uint32_t TextRecordLength(unsigned len) { return 21 + len / 4; }
    static uint32_t ScriptRecordLength(unsigned len) { return 22 + len / 8; }
    static unsigned ScriptLengthWithoutCR(const char* script);

    // A null matrix stores the identity, a null font the default font.
    void AssignText(const TVorMatrix* m, const LOGFONTW* font, int height, const char16_t* text, int members,
                    int layer);
    void AssignScript(int scriptKind, const TVorMatrix* m, const LOGFONTW* font, int height, const char* script,
                      int members, int generated, int bufferKB, int layer);

    TVorMatrix GetMatrix() const { return Get<TVorMatrix>(8); }
    LOGFONTW GetFont() const { return Get<LOGFONTW>(56); }
    int TextHeight() const { return I32(148); }
    int GetScriptKind() const { return Bytes()[152]; }
    int NumMembers() const { return I32(152) >> 8; }
    void SetNumMembers(int members);
    int TextLength() const { return I32(156); }
    std::u16string Text() const;
    std::string Script() const;
    int NumGenerated() const { return GetScriptKind() == skText ? 0 : I32(160); }
    int BufferKB() const { return GetScriptKind() == skText ? 0 : I32(164); }

    // ---- geometry: the placement's translation is the reference point; the
    // bounds cover the members unless the record is a member itself
    void GetSelectNode(double* xy) const;
    void GetMinMax(double* box) const;
    void GetMinMaxSmart(double* box) const;
    void GetOutline(double* xy) const;
    bool InteriorAt(double x, double y) const;
    bool OutlineAt(double x, double y, double tol) const;
    bool InRange(double x1, double y1, double x2, double y2, bool inside) const;

    // ---- copies in `TempMem`: only the placement changes
    TVorObject* Move(double dx, double dy) const;
    TVorObject* Size(double x0, double y0, double fx, double fy) const;
    TVorObject* Rotate(double x0, double y0, double angle) const;
    TVorObject* Transform(const TVorMatrix* m) const;
    // Texts: the glyph polygons grown or shrunk together; null for scripts.
    TShapes GrowShrink(double d, bool roundCorners) const;

    // The frame of the bounds and, for a script, its name label.
    void Draw(TDrawingThread* thread) const;
    void WriteCIFShape() const;

    void C_script(std::string* s) const;
    void Matlab_script(std::string* s) const;
    void Lua_script(std::string* s) const;
    void PrintInfo(std::string* s) const;
    void ObjectInfo(std::string* s) const;
    void SendToBooleanEngine(const TVorMatrix* m, TBoolEngine* engine, int operand, bool shared) const;

    // Texts: the text dialog, then the text made again in one undo step.
    void PropertiesDialog(TQ5Layout* layout);
    // Runs this script again when it is the symbol's one selected record,
    // unless an earlier run of the same batch failed (the engine's script
    // error line is set). Texts are left alone.
    void RerunSilent(TQ5Symbol* symbol);
    // Scripts: the script editor on the selected script of the layout's
    // active symbol; each OK runs the edited script in one undo step until
    // it succeeds or the editor is cancelled (which restores the object).
    void ScriptPropertiesDialog(TQ5Layout* layout);
    // Runs the selected script of the layout's active symbol again without
    // limits; a failed run opens the script editor on the new object.
    void Rerun(TQ5Layout* layout);

    // The name a script gives itself on its first line ("// name: ..."),
    // UTF-8; false when its first line has none.
    bool ScriptName(std::string* name) const;
    // Members present behind the record: the run of records marked as
    // members (for a text, of polygons), at most the member count.
    int PresentMembers() const;

private:
    TVorObject* CopyWith(const TVorMatrix& m) const;
    void AssignCommon(const TVorMatrix* m, const LOGFONTW* font, int height, int scriptKind, int members, int len,
                      uint32_t words, int layer);
};
