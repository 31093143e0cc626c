// What the benchmarks that read and write layout files share: boxes that
// nobody sees, and a save through the layout's own file dialog path.
#pragma once

#include "components/KtDialogs.h"
#include "components/KtFileDialog.h"
#include "core/document/Q5Layout.h"

#include <QString>

#include <cstdio>
#include <string>

// The answer of a box nobody sees: OK, or Yes for a question; its text goes
// to standard error.
struct TStderrBoxes : TKtBoxSink {
    TKtBoxAnswer Show(const TKtBoxRequest& request, const TKtBoxAnswer& current) override
    {
        std::fprintf(stderr, "%s\n", QString::fromStdU16String(request.text).toUtf8().constData());
        TKtBoxAnswer answer = current;
        answer.modalResult = request.type == mtYesNo || request.type == mtYesNoCancel ? mrYes : mrOk;
        return answer;
    }
};

// Saves the layout as the file, of the type its extension names, as the
// editor's Save As does.
inline bool SaveLayoutAs(TQ5Layout& layout, const std::string& file)
{
    TKtFileDialog dialog(nullptr);
    dialog.SaveDialog = true;
    dialog.FileName = file;
    dialog.FilterIndex = TQ5Layout::GetLayoutFileType(file);
    return layout.SaveFile(&dialog);
}
