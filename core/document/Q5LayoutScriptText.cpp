// A symbol as program text: script statements on the clipboard, and the
// debug listing of its records in the message pane.

#include "core/document/Q5Layout.h"

#include "core/document/Q5Symbol.h"
#include "core/objects/DpSymbol.h"
#include "core/objects/ObjectText.h"
#include "core/objects/VorObject.h"
#include "foundation/KtLayer.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QString>

#include <string>

namespace {

// Only a GUI application has a clipboard; without one the text goes nowhere.
void ToClipboard(const std::string& text)
{
    // The cast gives null both for a plain QCoreApplication and when no application object exists.
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        QGuiApplication::clipboard()->setText(QString::fromStdString(text));
}

enum class TLanguage { C, Matlab, Lua };

// Builds the whole text in memory: the opening statement, one statement for each record with layer
// statements in between, and the closing statement. The language decides the frame, the quoting of
// the symbol name and the record method called; the walk is the same for the three. Lines end in
// CR LF.
std::string ScriptText(TQ5Layout* layout, const TQ5Symbol* symbol, TLanguage language)
{
    std::string first, layerLine, last;
    switch (language) {
    case TLanguage::C:
        first = "startsymboldef(\"" + objtext::Quoted(symbol->Name) + "\");";
        // The percent sign marks the place of the layer number and is cut out below, while the #
        // stays: layer 5 becomes layer("#5"); in C. Each of the three templates must contain one.
        layerLine = "layer(\"#%\");";
        last = "endsymboldef();";
        break;
    case TLanguage::Matlab:
        first = "defstart('" + objtext::MatlabQuoted(symbol->Name) + "');";
        layerLine = "setlayer('#%');";
        last = "deffinish();";
        break;
    case TLanguage::Lua:
        first = "startsymboldef(\"" + objtext::Quoted(symbol->Name) + "\")";
        layerLine = "setlayer(\"#%\")";
        last = "endsymboldef()";
        break;
    }
    // Instances name the symbols they place, found in this layout.
    TInstanceLayoutScope scope(layout);
    std::string text = first + "\r\n";
    // No record that passes the test below has layer -1, so the first one with a layer gets its
    // layer statement.
    int written = -1;
    for (const TVorObject* r = symbol->GetObjectList(); r && r->Length(); r = r->NextObject()) {
        const int layer = r->GetLayer();
        // A layer statement is written only on a change: layers 3, 3, 5 give two statements. A
        // record with a negative layer writes none and leaves the current one in force, so 3, -1,
        // 3 gives one.
        if (layer >= 0 && layer != written) {
            // Scripts address layers by their number; records keep the id.
            const TQ5Layer* l = layout->GetLayer(layer);
            const size_t mark = layerLine.find('%');
            // An id that finds no layer in the layout is written itself in place of the number.
            text += layerLine.substr(0, mark) + objtext::Number(l ? l->LayerNumber : layer) +
                    layerLine.substr(mark + 1) + "\r\n";
            written = layer;
        }
        std::string line;
        switch (language) {
        case TLanguage::C: r->C_script(&line); break;
        case TLanguage::Matlab: r->Matlab_script(&line); break;
        case TLanguage::Lua: r->Lua_script(&line); break;
        }
        text += line + "\r\n";
    }
    return text + last + "\r\n";
}

} // namespace

// A null symbol stands for the active one, here and in the two commands below. When there is no
// active symbol either, the clipboard keeps its content.
void TQ5Layout::CopyAsC(TQ5Symbol* symbol)
{
    if (!symbol)
        symbol = GetActiveSymbol();
    if (symbol)
        ToClipboard(ScriptText(this, symbol, TLanguage::C));
}

void TQ5Layout::CopyAsMatlab(TQ5Symbol* symbol)
{
    if (!symbol)
        symbol = GetActiveSymbol();
    if (symbol)
        ToClipboard(ScriptText(this, symbol, TLanguage::Matlab));
}

void TQ5Layout::CopyAsLua(TQ5Symbol* symbol)
{
    if (!symbol)
        symbol = GetActiveSymbol();
    if (symbol)
        ToClipboard(ScriptText(this, symbol, TLanguage::Lua));
}

void TQ5Layout::DebugList(TQ5Symbol* symbol)
{
    if (!symbol)
        symbol = GetActiveSymbol();
    if (!symbol)
        return;
    ShowMemoMessage("Symbol name: " + symbol->Name + ", Symbol index: " + objtext::Number(symbol->Index));
    // Must live through the whole loop, as the records are printed while it is in force.
    TInstanceLayoutScope scope(this);
    for (const TVorObject* r = symbol->GetObjectList(); r && r->Length(); r = r->NextObject()) {
        std::string line;
        r->PrintInfo(&line);
        ShowMemoMessage(line);
    }
}
