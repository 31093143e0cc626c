// What the side panels show of the layout: the object list of the active
// symbol, the comments of all symbols and the layer list, and the layer
// choice boxes of the dialogs.
#include "core/document/Q5Layout.h"

#include "components/KtDlgBase.h"
#include "components/KtLayerSwatch.h"
#include "core/document/Q5Engine.h"
#include "core/document/Q5Symbol.h"
#include "core/objects/VorObject.h"
#include "core/objects/DpComment.h"
#include "core/view/Q6CommentsPanel.h"
#include "core/view/Q6ObjectPanel.h"
#include "core/view/Q6PaintBox.h"
#include "core/view/Q6SymbolPanel.h"
#include "foundation/KtLayer.h"

#include <QComboBox>
#include <QListWidget>

#include <algorithm>
#include <cmath>
#include <deque>
#include <set>

namespace {

// Together these bound one fill of the object list: up to 30 listed rows ahead of the first
// visible one for scrolling back, and 100 rows in total, those 30 included.
constexpr int kRowsAbove = 30;
constexpr int kMaxRows = 100;

// A record's place in the kind filters: its kind modulo 32, plain texts
// (script records holding a text) at 28.
int FilterIndex(const TVorObject* p)
{
    // Tested ahead of the modulo so that a text script lands in slot 28 instead of the slot of its
    // own kind. Kinds that differ by a multiple of 32 share a slot.
    if (p->Kind() == okScript && p->IsText())
        return 28;
    return p->Kind() % 32;
}

} // namespace

// ---------------------------------------------------------------- object list

void TQ5Layout::ShowObjects(const bool* kinds, bool listMembers, bool visibleLayersOnly, bool filterAppliesToView)
{
    // Compared before the members are overwritten below; afterwards the old settings are gone.
    // `kinds` must point to 32 entries.
    bool listChanged = listMembers != ListMembers || visibleLayersOnly != VisibleLayersOnly;
    bool drawnChanged = false;
    ListMembers = listMembers;
    VisibleLayersOnly = visibleLayersOnly;
    FilterAppliesToView = filterAppliesToView;
    for (int i = 0; i < 32; ++i) {
        if (KindsListed[i] != kinds[i]) {
            KindsListed[i] = kinds[i];
            listChanged = true;
        }
        // With the filter confined to the list, each kind counts as drawn. Switching
        // `filterAppliesToView` therefore costs a repaint only if some kind is really filtered
        // out.
        const bool drawn = filterAppliesToView ? kinds[i] : true;
        if (KindsDrawn[i] != drawn) {
            KindsDrawn[i] = drawn;
            drawnChanged = true;
        }
    }
    // -1 names no object, so the list refills around its present top row index.
    if (listChanged)
        FillObjectView(-1);
    if (drawnChanged && View)
        View->SetFullRepaint(true);
}

// Rebuilds a window of rows around a target instead of the whole list. With n >= 0 the target is
// the object of that number; a negative n keeps the current top row index. Numbers count every
// object of the symbol, indices only those that pass the filters, so the two drift apart as soon
// as something is hidden.
void TQ5Layout::FillObjectView(int64_t n)
{
    TQ6ObjectPanel* panel = ObjectView;
    TQ5Symbol* symbol = GetActiveSymbol();
    if (!panel || !symbol || Loading)
        return;
    panel->BeginUpdate();

    const bool byNumber = n >= 0;
    // An object outside the shown rows becomes the first one.
    int64_t topNumber = -1;
    if (byNumber)
        topNumber = n < panel->TopObject() || n > panel->BottomObject() ? n : panel->TopObject();
    const int64_t topIndex = panel->TopObjectIndex();

    struct Row {
        int64_t number;
        int64_t index;
        TVorObject* object;
    };
    std::deque<Row> before;
    std::vector<Row> rows;
    bool reached = false;
    int64_t foundIndex = -1, foundNumber = -1;
    int64_t count = 0;
    int64_t number = 0;
    // Both flags describe the last object that is not a member, and members leave them alone. A
    // run of parameters behind one reference thus stays attached to it, while a parameter behind
    // any other object is treated as an object of its own.
    bool ownerListed = false;
    bool afterReference = false;
    auto layerOk = [this](const TVorObject* p) { return !VisibleLayersOnly || !p->NeedsLayer() || IsValidLayer(p->GetLayer()); };
    for (TVorObject* p = symbol->GetObjectList(); p; p = p->NextObject(), ++number) {
        // Parameter records behind an instance or array belong to it.
        const bool parameterOfReference = afterReference && p->Kind() == okParameter;
        const bool member = p->HasFlag(ofMember) || parameterOfReference;
        bool listed;
        if (!member) {
            listed = KindsListed[FilterIndex(p)] && layerOk(p);
            ownerListed = listed;
            afterReference = p->Kind() == okSymbol || p->Kind() == okArray;
        } else {
            // A group not listed takes its members with it.
            listed = ownerListed && ListMembers && KindsListed[FilterIndex(p)] && layerOk(p);
        }
        if (!listed)
            continue;
        const Row row{number, count, p};
        if (!reached) {
            // The comparison is >= because the wanted object may itself be filtered out: with
            // topNumber 7 and only objects 5 and 9 listed, 9 becomes the first row.
            const bool isTarget = byNumber ? number >= topNumber : count >= topIndex;
            if (isTarget) {
                reached = true;
                foundIndex = count;
                foundNumber = number;
                // The rows kept so far go in front, and the target itself follows through the push
                // below. With topIndex 50, `before` holds indices 20 to 49 and the finished window
                // runs from 20 to 119.
                rows.assign(before.begin(), before.end());
            } else {
                before.push_back(row);
                if (before.size() > static_cast<size_t>(kRowsAbove))
                    before.pop_front();
            }
        }
        if (reached && rows.size() < static_cast<size_t>(kMaxRows))
            rows.push_back(row);
        // Counting goes on after the window is full, since the panel needs the total of listed
        // objects and not just the rows handed over.
        ++count;
    }
    if (!reached) {
        // The first row lies past the end (a shorter list): the last rows.
        rows.assign(before.begin(), before.end());
        // Example: topIndex 50 with 40 listed objects leaves indices 10 to 39 in `before`, and 39
        // becomes the top row. With nothing listed, both positions fall back to 0.
        if (!rows.empty()) {
            foundIndex = rows.back().index;
            foundNumber = rows.back().number;
        } else {
            foundIndex = 0;
            foundNumber = 0;
        }
    }

    panel->Clear();
    // The layers' swatches, in layer-list order, for the rows' layer icons.
    panel->LayerImages.clear();
    for (const TQ5Layer* l = Layers; l; l = l->Next)
        panel->LayerImages.push_back(
            KtLayerSwatch(*l, panel->devicePixelRatioF(), TKtDlgBase::kSwatchWidth, TKtDlgBase::kSwatchHeight));
    for (const Row& r : rows)
        panel->AddObject(r.number, r.index, r.object);
    panel->ObjectCount = count;
    panel->SetTopObjectIndex(foundIndex);
    panel->SetTopObject(foundNumber);
    // Records which symbol state the rows were built from; ReleasePanels sets it back to 0.
    panel->FilledStamp = TQ6ObjectPanel::StampOf(symbol);
    panel->EndUpdate();
}

// ---------------------------------------------------------------- comments

namespace {

// Every comment record of the symbol's shown records, keyed by symbol and
// record; comments of equal dates are distinct entries and keep their dates.
void CollectComments(TQ5Symbol* symbol, std::set<CommentsListItem>& into)
{
    // The offset of a record within this view is the last part of the key, which keeps two
    // comments of one symbol with the same date apart.
    const TRecordsView list = symbol->Records();
    for (TVorObject* r = symbol->GetObjectList(); r; r = r->NextObject())
        if (r->Kind() == okComment)
            into.insert({static_cast<const TDpComment*>(r)->DateTime(), symbol, list.Offset(r)});
}

} // namespace

// Rebuilds the comments of all symbols, whereas UpdateCommentsList replaces only those of the
// active one. `Filling` stays set for as long as the set is being changed.
void TQ5Layout::FillCommentsList()
{
    TQ6CommentsPanel* panel = CommentsView;
    if (!panel || !GetActiveSymbol() || Loading)
        return;
    panel->Filling = true;
    panel->Items.clear();
    for (TQ5Symbol* s = Symbols; s; s = s->Next)
        CollectComments(s, panel->Items);
    panel->Filling = false;
    panel->update();
}

void TQ5Layout::UpdateCommentsList()
{
    TQ6CommentsPanel* panel = CommentsView;
    TQ5Symbol* symbol = GetActiveSymbol();
    if (!panel || !symbol)
        return;
    panel->Filling = true;
    std::set<CommentsListItem> current;
    CollectComments(symbol, current);
    // Drops the active symbol's entries that no longer match a record; entries of other symbols
    // stay. If the panel holds A and B and the symbol now has B and C, A goes here and the insert
    // below adds C, ignoring the B already present.
    for (auto it = panel->Items.begin(); it != panel->Items.end();) {
        if (it->symbol == symbol && !current.count(*it))
            it = panel->Items.erase(it);
        else
            ++it;
    }
    panel->Items.insert(current.begin(), current.end());
    panel->Filling = false;
    panel->update();
}

// ---------------------------------------------------------------- layer list

std::string TQ5Layout::LayerCaption(const TQ5Layer* layer, bool withNumbers, bool withDatatypes) const
{
    // `withDatatypes` has no effect without numbers. Layer 5 with datatype 2 named Metal gives
    // "Metal", "5 - Metal" or "5/2 - Metal".
    if (!withNumbers)
        return layer->LongName;
    if (withDatatypes)
        return std::to_string(layer->LayerNumber) + "/" + std::to_string(layer->Datatype) + " - " + layer->LongName;
    return std::to_string(layer->LayerNumber) + " - " + layer->LongName;
}

int TQ5Layout::LayerStateIndex(const TQ5Layer* layer) const
{
    // Three independent bits, giving 0 to 7: 4 for current, 2 for hidden, 1 for locked. A current,
    // hidden, unlocked layer gives 6.
    return (layer == CurrentLayer ? 4 : 0) + (layer->Visible ? 0 : 2) + (layer->Locked ? 1 : 0);
}

void TQ5Layout::InitializeLayerListView(bool withNumbers)
{
    QListWidget* list = LayerListView;
    if (!list)
        return;
    // The lower bound of 1 keeps the swatch from having no size when the list has no icon height.
    // A height of 16 gives a width of 21 (20.8 rounded).
    const int h = std::max(1, list->iconSize().height());
    const int w = static_cast<int>(1.3 * h + 0.5);
    bool datatypes = false;
    // One layer with a nonzero datatype is enough to show datatypes in all captions, so they keep
    // one format.
    for (const TQ5Layer* l = Layers; l; l = l->Next)
        datatypes = datatypes || l->Datatype != 0;
    list->setUpdatesEnabled(false);
    const int n = GetNumLayers();
    // Existing items are reused when the count matches. GetNumLayers must agree with the length of
    // the `Layers` chain, because the loop below uses item(i) without a null check.
    if (list->count() != n) {
        list->clear();
        for (int i = 0; i < n; ++i)
            list->addItem(new QListWidgetItem);
    }
    const qreal scale = list->devicePixelRatioF();
    int i = 0;
    for (const TQ5Layer* l = Layers; l; l = l->Next, ++i) {
        QListWidgetItem* item = list->item(i);
        item->setText(QString::fromStdString(LayerCaption(l, withNumbers, datatypes)));
        item->setData(Qt::UserRole, LayerStateIndex(l));
        item->setData(Qt::DecorationRole, KtLayerSwatch(*l, scale, w, h));
        if (l == CurrentLayer)
            list->setCurrentItem(item);
    }
    list->setUpdatesEnabled(true);
    list->viewport()->update();
}

// Refreshes only the state numbers and the current item. Captions and swatches stay as they were,
// so a renamed, recoloured, added or removed layer needs InitializeLayerListView.
void TQ5Layout::UpdateLayerListView()
{
    QListWidget* list = LayerListView;
    if (!list)
        return;
    int i = 0;
    for (const TQ5Layer* l = Layers; l && i < list->count(); l = l->Next, ++i) {
        QListWidgetItem* item = list->item(i);
        item->setData(Qt::UserRole, LayerStateIndex(l));
        if (l == CurrentLayer)
            list->setCurrentItem(item);
    }
    list->viewport()->update();
}

// Entries follow the order of `Layers`, so a box index is a position in that chain and not a layer
// id. Returns the number of layers.
int TQ5Layout::FillComboBoxWithLayers(QComboBox* box, int32_t layerId)
{
    box->setUpdatesEnabled(false);
    box->clear();
    int selected = 0, n = 0;
    for (const TQ5Layer* l = Layers; l; l = l->Next, ++n) {
        box->addItem(l->LongName.empty() ? QStringLiteral("Layer %1").arg(l->Id) : QString::fromStdString(l->LongName));
        if (l->Id == layerId)
            selected = n;
    }
    // An id that matches no layer selects the first entry; without layers nothing is selected.
    box->setCurrentIndex(n > 0 ? selected : -1);
    box->setUpdatesEnabled(true);
    return n;
}

int TQ5Layout::FillComboBoxWithLayers(QComboBox* box, int32_t layerId, bool withSwatches)
{
    if (!withSwatches)
        return FillComboBoxWithLayers(box, layerId);
    const int n = FillComboBoxWithLayers(box, layerId);
    box->setIconSize(QSize(TKtDlgBase::kSwatchWidth, TKtDlgBase::kSwatchHeight));
    const qreal scale = box->devicePixelRatioF();
    int i = 0;
    // Icons are matched to entries by position, which relies on the call above having filled the
    // box in the same chain order.
    for (const TQ5Layer* l = Layers; l && i < box->count(); l = l->Next, ++i)
        box->setItemIcon(i, QIcon(KtLayerSwatch(*l, scale, TKtDlgBase::kSwatchWidth, TKtDlgBase::kSwatchHeight)));
    return n;
}

// ---------------------------------------------------------------- release

void TQ5Layout::ReleasePanels()
{
    // The panel is emptied while the pointer is still at hand. Once it is null, FillObjectView
    // returns early.
    if (ObjectView) {
        ObjectView->Clear();
        ObjectView->FilledStamp = 0;
        ObjectView->update();
        ObjectView = nullptr;
    }
    if (CurrentSymbolPanel)
        CurrentSymbolPanel->ForgetLayout(this);
    if (CommentsView) {
        // The entries hold symbol pointers of this layout, so they must go before the panel is let
        // go.
        CommentsView->Items.clear();
        CommentsView->update();
        CommentsView = nullptr;
    }
    // The list items hold just text, a state number and a swatch, with no pointer to a layer, so
    // dropping the reference is enough.
    LayerListView = nullptr;
}
