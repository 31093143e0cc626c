// A symbol's CIF definition on the clipboard, as the CIF writer writes it.
#include "core/document/Q5Layout.h"

#include "core/formats/stream/SaveCIF.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QString>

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
    {
        TSaveCIF writer;
        writer.Layout = this;
        writer.WriteDefinitionText(symbol);
        text = writer.Output();
    }
    ToClipboard(text);
}
