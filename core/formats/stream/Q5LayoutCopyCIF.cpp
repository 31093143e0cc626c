// A symbol's CIF definition on the clipboard, as the CIF writer writes it.
#include "core/document/Q5Layout.h"

#include "components/KtDialogs.h"
#include "core/formats/stream/SaveCIF.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QString>

#include <new>
#include <string>

namespace {

// Only a GUI application has a clipboard; without one the text goes nowhere.
void ToClipboard(const std::string& text)
{
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        QGuiApplication::clipboard()->setText(QString::fromStdString(text));
}

} // namespace

void TQ5Layout::CopyAsCIF(TQ5Symbol* symbol)
{
    if (!symbol)
        symbol = GetActiveSymbol();
    if (!symbol)
        return;
    StopThreads();
    std::string text;
    try {
        TSaveCIF writer;
        writer.Layout = this;
        writer.WriteDefinitionText(symbol);
        text = writer.Output();
        ToClipboard(text);
    } catch (const std::bad_alloc&) {
        // Part of a definition is no definition: the clipboard keeps what
        // it held.
        try {
            ShowQ6Error("Out of memory! The symbol was not copied.");
        } catch (const std::bad_alloc&) {
        }
    }
}
