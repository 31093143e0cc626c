// The measuring tools of a layout: the covered area of a layer in a window,
// cross sections along a line through the active symbol, and measurement
// records. The two dialogs stay open while the user works in them and call
// back into the layout; only the cross-section values of the last
// calculation are kept between calls.

#include "core/document/Q5Layout.h"

#include "components/DlgAreaCalculator.h"
#include "components/DlgCrossSection.h"
#include "components/KtDialogEntries.h"
#include "components/KtDialogs.h"
#include "core/document/FlattenWalk.h"
#include "core/document/Q5LayoutViewer.h"
#include "core/document/Q5Symbol.h"
#include "core/document/Q5SymbolBoolean.h"
#include "core/document/Q5UndoList.h"
#include "core/geometry/BooleanEngine.h"
#include "core/objects/CrossSectionData.h"
#include "core/objects/DpMeasurement.h"
#include "core/objects/DpSymbol.h"
#include "core/objects/VorMatrix.h"
#include "core/objects/VorObject.h"
#include "foundation/KtLayer.h"
#include "foundation/KtMisc.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

// The values of the last cross-section calculation, one entry per visible
// layer in list order, and the line's length in micrometres. The dialog is
// modal, so one set serves every layout.
struct TCrossSections {
    std::vector<std::unique_ptr<CrossSectionData>> layers;
    double length = 0.0;
};

TCrossSections& CrossSections()
{
    static TCrossSections data;
    return data;
}

void FreeCrossSections()
{
    CrossSections().layers.clear();
    CrossSections().length = 0.0;
}

std::vector<double> Values(const CrossSectionData& data)
{
    if (!data.values || data.count <= 0)
        return {};
    return std::vector<double>(data.values, data.values + data.count);
}

constexpr int kBandHeight = 8;

// The picture box takes 8 pixels per listed layer and a band's height
// above and below; the dialog grows or shrinks by the change and keeps
// that height.
void FitCrossSectionBox(TDlgCrossSection* dialog, int layers)
{
    QWidget* box = dialog->CSPaintBox;
    const int height = kBandHeight * layers + 2 * kBandHeight;
    const int change = height - box->height();
    box->resize(box->width(), height);
    const int dialogHeight = dialog->height() + change;
    dialog->setFixedHeight(dialogHeight);
    // Narrow enough that the Help button keeps 8 pixels inside the left edge.
    const int helpLeft = dialog->HelpButton->mapTo(dialog, QPoint(0, 0)).x();
    dialog->setMinimumWidth(std::max(1, dialog->width() - helpLeft + 8));
    box->update();
}

std::string Microns(double nm)
{
    std::string text;
    PrintMicrons(nm, &text);
    return text;
}

} // namespace

// ================================================================ area

void TQ5Layout::AreaCalculator()
{
    TQ5Symbol* symbol = GetActiveSymbol();
    if (!symbol)
        return;
    AreaCalcSettings settings;
    settings.LayerId = -1;
    if (symbol->NumSelected != 0) {
        settings.Xmin = symbol->CExtra().SelXmin;
        settings.Ymin = symbol->CExtra().SelYmin;
        settings.Xmax = symbol->CExtra().SelXmax;
        settings.Ymax = symbol->CExtra().SelYmax;
        settings.LayerId = symbol->CExtra().SingleLayer;
    } else if (!symbol->IsEmpty()) {
        const std::array<double, 4> bounds = symbol->Bounds();
        settings.Xmin = bounds[0];
        settings.Ymin = bounds[1];
        settings.Xmax = bounds[2];
        settings.Ymax = bounds[3];
    }
    // An empty symbol keeps the window at the origin rather than showing
    // the inverted placeholder bounds.
    settings.Layers = Layers;
    TDlgAreaCalculator dialog(KtMainForm());
    dialog.DlgInit(&settings);
    dialog.SetCalcCallback([this](TDlgAreaCalculator* sender, double xmin, double ymin, double xmax, double ymax,
                                  int layerId, double* area) {
        return CalcArea(sender, xmin, ymin, xmax, ymax, layerId, area);
    });
    ExecDialog(&dialog);
}

bool TQ5Layout::CalcArea(TDlgAreaCalculator* sender, double xmin, double ymin, double xmax, double ymax,
                         int layerId, double* area)
{
    if (!area)
        return false;
    *area = 0.0;
    TQ5Symbol* symbol = GetActiveSymbol();
    if (!sender || !symbol)
        return true;
    StopThreads();
    // What the window holds of the layer is merged: beyond what a merge
    // can hold it is refused before anything is fed.
    const uint64_t limit = BooleanShapeBound();
    const TFeedWindow window{xmin, ymin, xmax, ymax};
    if (const uint64_t shapes = BooleanInputShapes(symbol, layerId, window, limit); shapes > limit) {
        if (shapes == kTooDeep) {
            ShowQ6Error("The area could not be calculated: the symbol hierarchy is deeper than " +
                        std::to_string(kMaxHierarchyDepth) + " levels.");
            return false;
        }
        const TQ5Layer* layer = GetLayer(layerId);
        ShowQ6Error("The area could not be calculated: layer " + std::to_string(layer ? layer->LayerNumber : layerId) +
                    " within this window expands to more than " + std::to_string(limit) +
                    " shapes, more than can be held in memory.");
        return false;
    }
    const double smaller = std::min(xmax - xmin, ymax - ymin);
    const double grid = AreaCalcGrid(smaller, sender->AccuracyTB ? sender->AccuracyTB->value() : 0);
    TBoolEngine* engine = BoolEngine();
    engine->StartBool(grid);
    engine->SetArea(xmin, ymin, xmax, ymax);
    LayerToBooleanEngine(symbol, layerId, window, 0);
    sender->InfoLabel->setText(QStringLiteral("Eliminating overlapping area's..."));
    sender->repaint();
    // 49 is the character '1': the front end's OR.
    const bool merged = engine->DoBool(49);
    sender->InfoLabel->setText(QStringLiteral("Calculating surface area..."));
    sender->repaint();
    // A failed merge has shown its error; its partial result is no area.
    const bool done = merged && !engine->Failed();
    if (done)
        *area = engine->CalculateArea();
    engine->End();
    return done;
}

// ================================================================ cross sections

void TQ5Layout::ViewCrossSection()
{
    TQ5Symbol* symbol = GetActiveSymbol();
    if (!symbol)
        return;
    CrossSectionSettings settings;
    if (symbol->MeasurementShown) {
        settings.XStart = symbol->Extra().Measurement[0];
        settings.YStart = symbol->Extra().Measurement[1];
        settings.XStop = symbol->Extra().Measurement[2];
        settings.YStop = symbol->Extra().Measurement[3];
    } else if (symbol->NumSelected == 1 && symbol->CExtra().SingleSelected
               && symbol->CExtra().SingleSelected->Kind() == okMeasurement) {
        double v[4];
        static_cast<const TDpMeasurement*>(symbol->CExtra().SingleSelected)->GetData(v);
        settings.XStart = v[0];
        settings.YStart = v[1];
        settings.XStop = v[2];
        settings.YStop = v[3];
    } else {
        // Without a line there are no end points to cut along.
        return;
    }
    settings.Layers = Layers;
    FreeCrossSections();
    {
        TDlgCrossSection dialog(KtMainForm());
        dialog.SetComputeCallback([this](TDlgCrossSection* sender) { CalcCrossSection(sender); });
        dialog.SetRivuletCallback([this](TDlgCrossSection* sender) { CrossSection2Rivulet(sender); });
        dialog.DlgInit(&settings);
        ExecDialog(&dialog);
    }
    FreeCrossSections();
}

void TQ5Layout::CalcCrossSection(TDlgCrossSection* sender)
{
    if (!sender || !sender->Settings())
        return;
    StopThreads();
    CrossSectionSettings& settings = *sender->Settings();
    QApplication::setOverrideCursor(Qt::WaitCursor);
    sender->ButtonCalc->setEnabled(false);
    FreeCrossSections();
    // What the dialog shows stays only as long as it matches a calculation.
    sender->CrossSectionText.clear();
    sender->Length = 0.0;
    const auto finish = [sender] {
        sender->CSPaintBox->update();
        QApplication::restoreOverrideCursor();
    };

    double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    if (sender->GetCoordinate(sender->EditXstart->text().toStdString(), &x1)
        || sender->GetCoordinate(sender->EditYstart->text().toStdString(), &y1)
        || sender->GetCoordinate(sender->EditXstop->text().toStdString(), &x2)
        || sender->GetCoordinate(sender->EditYstop->text().toStdString(), &y2)) {
        finish();
        return;
    }
    const double dx = (x2 - x1) / 1000.0;
    const double dy = (y2 - y1) / 1000.0;
    const double length = std::sqrt(dx * dx + dy * dy);
    // A line without length has no direction to cut along.
    if (!(length > 0)) {
        ShowQ6Error(u"Start and stop point must differ.", sender->HelpContext());
        finish();
        return;
    }

    // The line is cut at every place the hierarchy puts a shape: what
    // expands past what an exact output may hold is refused before the cut.
    if (TQ5Symbol* active = GetActiveSymbol();
        active && ExceedsBudget(this, active->GetObjectList(), 0, TFlattenWalk::kMaxShapes)) {
        ShowQ6Error("The active symbol expands to more than " + std::to_string(TFlattenWalk::kMaxShapes) +
                        " shapes or " + std::to_string(TFlattenWalk::PlacementBudget(TFlattenWalk::kMaxShapes)) +
                        " symbol placements, more than a cross section can sensibly cut. Nothing was calculated.",
                    sender->HelpContext());
        finish();
        return;
    }
    TCrossSections& data = CrossSections();
    settings.LayersShown = 0;
    for (const TQ5Layer* l = Layers; l; l = l->Next)
        if (l->Visible)
            ++settings.LayersShown;
    for (int32_t i = 0; i < settings.LayersShown; ++i) {
        data.layers.push_back(std::make_unique<CrossSectionData>());
        data.layers.back()->Init(100, 1000.0 * length);
    }
    data.length = length;

    // The line runs along the positive x axis from the origin.
    TVorMatrix m(1, 0, 0, 1, -x1, -y1);
    m.Rotate(0, 0, dx / length, -dy / length);
    TQ5Symbol* symbol = GetActiveSymbol();
    std::string text;
    size_t i = 0;
    for (const TQ5Layer* l = Layers; l; l = l->Next) {
        if (!l->Visible)
            continue;
        CrossSectionData& entry = *data.layers[i++];
        if (symbol)
            symbol->CrossSection(l->Id, 1000.0 * length, &m, &entry);
        text += CrossSectionTextLine(l->Id, l->LongName, Values(entry), l->Polarity);
    }
    sender->CrossSectionText = text;
    sender->Length = length;
    FitCrossSectionBox(sender, settings.LayersShown);
    finish();
}

void TQ5Layout::CrossSection2Rivulet(TDlgCrossSection* sender)
{
    TCrossSections& data = CrossSections();
    if (!sender || !sender->Settings() || data.layers.empty())
        return;
    StopThreads();
    std::vector<std::string>& lines = sender->RivuletLines;
    lines.push_back("string MaskSet=\"Internal mask definition\";");
    lines.push_back("if(1) {");
    lines.push_back("sys::varAttrSet(&MaskSet,\"Xleft\",0.000);");
    lines.push_back("sys::varAttrSet(&MaskSet,\"Xright\"," + Microns(1000.0 * data.length) + ");");
    size_t i = 0;
    for (const TQ5Layer* l = sender->Settings()->Layers; l && i < data.layers.size(); l = l->Next) {
        if (!l->Visible)
            continue;
        const std::string list = CrossSectionMaskValues(Values(*data.layers[i++]), l->Polarity);
        lines.push_back("sys::varAttrSet(&MaskSet,\"l" + std::to_string(l->Id) + "\",{" + list + "});");
        lines.push_back("sys::varAttrSet(&MaskSet,\"" + l->LongName + "\",{" + list + "});");
    }
    lines.push_back("}");
}

// ================================================================ measurements

void TQ5Layout::AddMeasurement()
{
    TQ5Symbol* symbol = GetActiveSymbol();
    if (!symbol || !symbol->MeasurementShown)
        return;
    StopThreads();
    HideMeasurement();
    const double* m = symbol->Extra().Measurement;
    uint64_t words[8] = {};
    auto* record = reinterpret_cast<TDpMeasurement*>(words);
    // A step of its own: undoing it takes back only the new record.
    symbol->UndoList->NewOperation();
    const vorrec::TBuilt built = vorrec::Build([&] {
        record->Assign(m[0], m[1], m[2], m[3]);
        return record;
    });
    if (!ShowStoreCause(symbol->AddObject(built)))
        symbol->UndoList->DropEmptyOperation();
    if (View)
        Viewer()->SetFullRepaint(true);
}

namespace {

// Selects exactly the top-level measurements of the symbol and deletes
// them as one undo step; true when there were any.
bool DeleteMeasurements(TQ5Symbol* symbol)
{
    symbol->DeSelectAll();
    bool any = false;
    for (TVorObject* r = symbol->GetObjectList(); r; r = r->NextObject())
        if (r->Kind() == okMeasurement && !r->HasFlag(ofMember)) {
            r->Select();
            any = true;
        }
    if (!any)
        return false;
    symbol->EvaluateSelection();
    symbol->UndoList->NewOperation();
    symbol->DeleteSelection(false);
    return true;
}

} // namespace

void TQ5Layout::RemoveMeasurements()
{
    TQ5Symbol* symbol = GetActiveSymbol();
    if (!symbol)
        return;
    StopThreads();
    if (DeleteMeasurements(symbol) && View)
        Viewer()->SetFullRepaint(true);
}

void TQ5Layout::RemoveAllMeasurements()
{
    StopThreads();
    for (TQ5Symbol* symbol = Symbols; symbol; symbol = symbol->Next)
        DeleteMeasurements(symbol);
    if (View)
        Viewer()->SetFullRepaint(true);
}
