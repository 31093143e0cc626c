// The symbol tree of a layout: the hierarchy below the main symbol with the
// unplaced symbols after it, or a flat list of all symbols sorted by name.
#include "core/document/Q5Layout.h"

#include "core/document/Q5Symbol.h"

#include <QString>
#include <QTreeWidget>
#include <QTreeWidgetItem>

#include <algorithm>
#include <unordered_set>
#include <vector>

namespace {

// The item at a position of the tree's depth-first order; null past the end.
QTreeWidgetItem* ItemInTreeOrder(QTreeWidget* tree, int index)
{
    if (index < 0)
        return nullptr;
    for (QTreeWidgetItemIterator it(tree); *it; ++it)
        if (index-- == 0)
            return *it;
    return nullptr;
}

QTreeWidgetItem* FirstItemNamed(QTreeWidget* tree, const QString& name)
{
    for (QTreeWidgetItemIterator it(tree); *it; ++it)
        if ((*it)->text(0) == name)
            return *it;
    return nullptr;
}

} // namespace

void TQ5Layout::FillTreeView(bool asTree, int index)
{
    QTreeWidget* tree = SymbolTreeView;
    if (!tree || Loading)
        return;
    TreeMode = asTree;
    tree->setUpdatesEnabled(false);
    tree->setSortingEnabled(false);
    tree->clear();

    if (asTree) {
        tree->setRootIsDecorated(true);
        for (TQ5Symbol* s = Symbols; s; s = s->Next)
            s->Listed = 0;
        // A symbol is a top symbol when no symbol places it; collecting the
        // direct children once keeps this linear in the number of entries.
        std::unordered_set<int32_t> placed;
        for (TQ5Symbol* s = Symbols; s; s = s->Next)
            for (uint32_t i = 0; i < s->NumSubsymbols; ++i)
                if (s->Subsymbols[i].index != s->Index)
                    placed.insert(s->Subsymbols[i].index);
        TQ5Symbol* main = Symbols;
        if (main) {
            auto* item = new QTreeWidgetItem(tree, QStringList{QString::fromStdString(main->Name)});
            main->Listed = 1;
            uint32_t rows = 0;
            main->AddSubSymbolCalls(tree, item, rows);
            TreeRows = static_cast<int32_t>(rows);
            item->setExpanded(true);
            for (TQ5Symbol* s = main->Next; s; s = s->Next) {
                if (s->Listed || placed.contains(s->Index))
                    continue;
                auto* top = new QTreeWidgetItem(tree, QStringList{QString::fromStdString(s->Name)});
                uint32_t others = 0;
                s->AddSubSymbolCalls(tree, top, others);
            }
        } else {
            TreeRows = 0;
        }
    } else {
        tree->setRootIsDecorated(false);
        std::vector<QString> names;
        for (TQ5Symbol* s = Symbols; s; s = s->Next)
            names.push_back(QString::fromStdString(s->Name));
        // Case only decides between names that are otherwise equal, so the
        // order does not depend on the user's locale.
        std::stable_sort(names.begin(), names.end(), [](const QString& a, const QString& b) {
            const int c = QString::compare(a, b, Qt::CaseInsensitive);
            return c != 0 ? c < 0 : QString::compare(a, b, Qt::CaseSensitive) < 0;
        });
        for (const QString& name : names)
            new QTreeWidgetItem(tree, QStringList{name});
    }

    QTreeWidgetItem* chosen = nullptr;
    if (TQ5Symbol* active = GetActiveSymbol()) {
        const QString name = QString::fromStdString(active->Name);
        if (asTree)
            if (QTreeWidgetItem* at = ItemInTreeOrder(tree, index); at && at->text(0) == name)
                chosen = at;
        if (!chosen)
            chosen = FirstItemNamed(tree, name);
    }
    if (!chosen)
        chosen = tree->topLevelItem(0);
    if (chosen)
        tree->setCurrentItem(chosen);
    tree->setUpdatesEnabled(true);
}
