/*
 * Runs a dialog with two pages: figures, name and grid offset of a symbol, and a table of its
 * parameters. DlgInit fills the first page and SetParameterRows the second. The table's visibility
 * is shared state: a hidden grid means no parameters, and the row commands, ParameterRows and the
 * OK check all ask for it through ParametersShown. Selection changes go through
 * ParameterGridCommands to the tool buttons, whose enabled state the context menu copies when it
 * opens. OK checks name, offsets and rows, then writes the offsets into the record; the parameters
 * are read back with ParameterRows.
 */
#include "components/DlgSymbolDefinition.h"

#include "components/KtDialogEntries.h"
#include "components/KtDialogs.h"
#include "components/DlgNewSymbol.h"
#include "foundation/KtMisc.h"

#include <QAction>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QToolButton>

#include <algorithm>

namespace {

constexpr int kClientWidth = 440;
constexpr int kClientHeight = 360;
constexpr int kColumns = 4;
constexpr int kLastColumn = kColumns - 1;

std::string Text(const QLineEdit* edit) { return edit->text().toStdString(); }

// The picture of a row command: its sign drawn in the dialog's text colour,
// so that a dark style gets light pictures.
QIcon CommandPicture(const QString& sign, const QColor& color)
{
    QPixmap pixmap(20, 20);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    QFont font = p.font();
    font.setPixelSize(14);
    font.setBold(true);
    p.setFont(font);
    p.setPen(color);
    p.drawText(pixmap.rect(), Qt::AlignCenter, sign);
    return QIcon(pixmap);
}

QString CellText(const QTableWidget* grid, int row, int column)
{
    const QTableWidgetItem* item = grid->item(row, column);
    return item ? item->text() : QString();
}

// An existing item keeps its other properties and gets a new text; an empty cell gets a new item,
// which the table then owns.
void SetCell(QTableWidget* grid, int row, int column, const QString& text)
{
    QTableWidgetItem* item = grid->item(row, column);
    if (item)
        item->setText(text);
    else
        grid->setItem(row, column, new QTableWidgetItem(text));
}

QString PlainNumber(double value)
{
    char16_t buffer[64];
    PrintDouble(value, buffer, 64);
    return QString::fromUtf16(buffer);
}

} // namespace

// Decides from the selected rectangle which commands apply. Rows count as whole from column 0 or 1
// to the last column, so Value to Max without the name is enough. With 5 rows, selecting rows 1 to
// 2 allows delete, up and down but not rename, which needs a single row; row 0 alone cannot move
// up, and row 4 cannot move down. With no selection the -1 of the row finders fails the test for
// top.
TParameterGridCommands ParameterGridCommands(int left, int right, int top, int bottom, int rowCount)
{
    TParameterGridCommands c;
    const bool wholeRows = right == kLastColumn && (left == 0 || left == 1) && top >= 0 && bottom >= top
                           && bottom < rowCount;
    if (!wholeRows)
        return c;
    c.Rename = top == bottom;
    c.Delete = true;
    c.MoveUp = top >= 1;
    c.MoveDown = bottom < rowCount - 1;
    return c;
}

TDlgSymbolDefinition::TDlgSymbolDefinition(QWidget* owner)
    : TKtDlgBase(owner)
{
    setWindowTitle(QStringLiteral("Symbol definition..."));
    SetHelpContext(kHelpContext);
    SetClientSize(kClientWidth, kClientHeight);

    PageControl = new QTabWidget(this);
    PageControl->setObjectName(QStringLiteral("PageControl1"));
    PageControl->setGeometry(8, 8, kClientWidth - 16, kClientHeight - kBottomPanelHeight - 8);

    auto* properties = new QWidget;
    PageControl->addTab(properties, QStringLiteral("Properties"));
    KtFormLabel(properties, "Label1", QStringLiteral("Name:"), QRect(12, 14, 80, 22));
    EditName = KtFormEdit(this, properties, "EditName", QRect(100, 14, 300, 22), false);
    // The table holds the addresses of the label members, so the loop can assign them. Six rows of
    // 26 from 50 leave y at 206, and the grid offset below is placed from there; another row
    // pushes it down.
    const struct {
        const char* labelName;
        const char* label;
        QLabel** value;
        const char* valueName;
    } rows[] = {
        {"Label2", "Total number of objects:", &StaticNumObjects, "StaticNumObjects"},
        {"Label3", "Size in memory (kB):", &StaticSize, "StaticSize"},
        {"Label4", "Allocated memory (kB):", &StaticAllocated, "StaticAllocated"},
        {"Label5", "Number of parameters:", &StaticNumParam, "StaticNumParam"},
        {"LabelNumUnique", "Number of unique instances:", &StaticNumUnique, "StaticNumUnique"},
        {"Label7", "Number of instances:", &StaticNumInstances, "StaticNumInstances"},
    };
    int y = 50;
    for (const auto& r : rows) {
        QLabel* label = KtFormLabel(properties, r.labelName, QString::fromLatin1(r.label), QRect(12, y, 200, 20));
        // This caption is kept because DlgInit hides it together with its value when the symbol
        // has no parameters.
        if (r.value == &StaticNumUnique)
            LabelNumUnique = label;
        *r.value = KtFormLabel(properties, r.valueName, QString(), QRect(220, y, 180, 20));
        y += 26;
    }
    KtFormLabel(properties, "Label8", QStringLiteral("Grid offset:"), QRect(12, y + 6, 100, 22));
    EditXoff = KtFormEdit(this, properties, "EditXoff", QRect(160, y + 6, 100, 22));
    KtFormLabel(properties, "Label9", QStringLiteral(","), QRect(264, y + 6, 8, 22));
    EditYoff = KtFormEdit(this, properties, "EditYoff", QRect(274, y + 6, 100, 22));

    auto* parameters = new QWidget;
    PageControl->addTab(parameters, QStringLiteral("Parameters"));
    const QColor ink = TextColor();
    const struct {
        QToolButton** button;
        const char* name;
        const char* hint;
        const char* sign;
    } buttons[] = {
        {&SB1, "SB1", "Insert below", "+\u2193"}, {&SB2, "SB2", "Insert above", "+\u2191"},
        {&SB3, "SB3", "Rename", "ab"},           {&SB4, "SB4", "Delete", "\u2715"},
        {&SB5, "SB5", "Move up", "\u2191"},       {&SB6, "SB6", "Move down", "\u2193"},
    };
    int x = 8;
    for (const auto& b : buttons) {
        auto* button = new QToolButton(parameters);
        button->setObjectName(QString::fromLatin1(b.name));
        button->setToolTip(QString::fromLatin1(b.hint));
        button->setAutoRaise(true);
        // The signs contain arrows that Latin-1 lacks, so they are read as UTF-8, unlike the names
        // and hints.
        button->setIcon(CommandPicture(QString::fromUtf8(b.sign), ink));
        button->setGeometry(x, 6, 26, 26);
        *b.button = button;
        x += 30;
    }
    // These four need selected rows and wait for AdvGridSelectionChanged; the two insert buttons
    // stay enabled, as inserting works without a selection or a grid.
    SB3->setEnabled(false);
    SB4->setEnabled(false);
    SB5->setEnabled(false);
    SB6->setEnabled(false);

    AdvGrid = new QTableWidget(0, kColumns, parameters);
    AdvGrid->setObjectName(QStringLiteral("AdvGrid"));
    AdvGrid->setGeometry(8, 38, PageControl->width() - 24, PageControl->height() - 80);
    AdvGrid->setHorizontalHeaderLabels({QStringLiteral("Name"), QStringLiteral("Value"), QStringLiteral("Min"),
                                        QStringLiteral("Max")});
    AdvGrid->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    AdvGrid->setSelectionMode(QAbstractItemView::ContiguousSelection);
    AdvGrid->setContextMenuPolicy(Qt::CustomContextMenu);
    AdvGrid->hide();

    SDPopupMenu = new QMenu(this);
    SDPopupMenu->setObjectName(QStringLiteral("SDPopupMenu"));
    InsertBefore = SDPopupMenu->addAction(SB2->icon(), QStringLiteral("Insert before..."));
    InsertAfter = SDPopupMenu->addAction(SB1->icon(), QStringLiteral("Insert after..."));
    RenameItem = SDPopupMenu->addAction(SB3->icon(), QStringLiteral("Rename..."));
    DeleteItem = SDPopupMenu->addAction(SB4->icon(), QStringLiteral("Delete"));
    MoveUpItem = SDPopupMenu->addAction(SB5->icon(), QStringLiteral("Move up"));
    MoveDownItem = SDPopupMenu->addAction(SB6->icon(), QStringLiteral("Move down"));

    connect(SB1, &QToolButton::clicked, this, &TDlgSymbolDefinition::ButtonAddClick);
    connect(SB2, &QToolButton::clicked, this, &TDlgSymbolDefinition::ButtonInsertClick);
    connect(SB3, &QToolButton::clicked, this, &TDlgSymbolDefinition::ButtonRenameClick);
    connect(SB4, &QToolButton::clicked, this, &TDlgSymbolDefinition::ButtonDeleteClick);
    connect(SB5, &QToolButton::clicked, this, &TDlgSymbolDefinition::ButtonUpClick);
    connect(SB6, &QToolButton::clicked, this, &TDlgSymbolDefinition::ButtonDownClick);
    connect(InsertAfter, &QAction::triggered, this, &TDlgSymbolDefinition::ButtonAddClick);
    connect(InsertBefore, &QAction::triggered, this, &TDlgSymbolDefinition::ButtonInsertClick);
    connect(RenameItem, &QAction::triggered, this, &TDlgSymbolDefinition::ButtonRenameClick);
    connect(DeleteItem, &QAction::triggered, this, &TDlgSymbolDefinition::ButtonDeleteClick);
    connect(MoveUpItem, &QAction::triggered, this, &TDlgSymbolDefinition::ButtonUpClick);
    connect(MoveDownItem, &QAction::triggered, this, &TDlgSymbolDefinition::ButtonDownClick);
    connect(SDPopupMenu, &QMenu::aboutToShow, this, &TDlgSymbolDefinition::SDPopupMenuPopup);
    connect(AdvGrid, &QTableWidget::itemSelectionChanged, this, &TDlgSymbolDefinition::AdvGridSelectionChanged);
    // For a scroll area such as the table the signal gives the position in viewport coordinates,
    // so the viewport does the mapping; the grid's own would be off by the headers.
    connect(AdvGrid, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& pos) { SDPopupMenu->popup(AdvGrid->viewport()->mapToGlobal(pos)); });
    connect(OkButton, &QPushButton::clicked, this, &TDlgSymbolDefinition::OkButtonClick);
}

// Without a record the controls stay as they are, and OkButtonClick then just closes the dialog.
void TDlgSymbolDefinition::DlgInit(SymbolDefinitionSettings* settings)
{
    settings_ = settings;
    if (!settings)
        return;
    const QString name = QString::fromStdString(settings->Name);
    setWindowTitle(QStringLiteral("Properties of ") + name);
    EditName->setText(name);
    StaticNumObjects->setText(QString::number(static_cast<qlonglong>(settings->Objects)));
    // Words of 8 bytes to kilobytes, rounded up as a count of started blocks.
    StaticSize->setText(QString::number(static_cast<qlonglong>(settings->Used / 128 + 1)));
    StaticAllocated->setText(QString::number(static_cast<qlonglong>(settings->Allocated / 128 + 1)));
    StaticNumInstances->setText(QString::number(settings->Instances));
    StaticNumParam->setText(QString::number(settings->Parameters));
    StaticNumUnique->setText(QString::number(settings->UniqueInstances));
    const bool hasParameters = settings->Parameters != 0;
    StaticNumUnique->setVisible(hasParameters);
    LabelNumUnique->setVisible(hasParameters);
    PrintMicrons(settings->GridOffsetX, EditXoff);
    PrintMicrons(settings->GridOffsetY, EditYoff);
}

void TDlgSymbolDefinition::SetParameterRows(const std::vector<TParameterRow>& rows)
{
    // The old items go first, so SetCell makes new ones. The row count must be set before the
    // cells, since a table takes no item outside its rows.
    AdvGrid->clearContents();
    AdvGrid->setRowCount(static_cast<int>(rows.size()));
    for (int r = 0; r < static_cast<int>(rows.size()); ++r) {
        SetCell(AdvGrid, r, 0, QString::fromStdString(rows[r].Name));
        SetCell(AdvGrid, r, 1, PlainNumber(rows[r].Value));
        SetCell(AdvGrid, r, 2, PlainNumber(rows[r].Min));
        SetCell(AdvGrid, r, 3, PlainNumber(rows[r].Max));
    }
    // Hiding the grid is what marks a symbol without parameters, and it has to be settled before
    // the buttons are updated, because that step asks ParametersShown.
    AdvGrid->setVisible(!rows.empty());
    AdvGridSelectionChanged();
}

// isHidden() tells whether the grid itself was hidden. isVisible() would also be false while the
// other page is in front or the dialog is not yet shown, and the rows would then seem to be gone.
bool TDlgSymbolDefinition::ParametersShown() const
{
    return !AdvGrid->isHidden();
}

std::vector<TParameterRow> TDlgSymbolDefinition::ParameterRows() const
{
    std::vector<TParameterRow> rows;
    if (!ParametersShown())
        return rows;
    for (int r = 0; r < AdvGrid->rowCount(); ++r) {
        TParameterRow row;
        row.Name = CellText(AdvGrid, r, 0).toStdString();
        GetDoubleNoMessage(CellText(AdvGrid, r, 1).toStdString(), &row.Value);
        GetDoubleNoMessage(CellText(AdvGrid, r, 2).toStdString(), &row.Min);
        GetDoubleNoMessage(CellText(AdvGrid, r, 3).toStdString(), &row.Max);
        rows.push_back(std::move(row));
    }
    return rows;
}

// Takes the smallest top row over the selected ranges, or -1 with nothing selected; callers test
// for that or clamp it.
int TDlgSymbolDefinition::FirstSelectedRow() const
{
    int first = -1;
    for (const QTableWidgetSelectionRange& r : AdvGrid->selectedRanges())
        first = first < 0 ? r.topRow() : std::min(first, r.topRow());
    return first;
}

int TDlgSymbolDefinition::LastSelectedRow() const
{
    int last = -1;
    for (const QTableWidgetSelectionRange& r : AdvGrid->selectedRanges())
        last = std::max(last, r.bottomRow());
    return last;
}

// An invalid range just clears the selection. The selected cells span all four columns, so
// ParameterGridCommands sees whole rows afterwards.
void TDlgSymbolDefinition::SelectRows(int first, int last)
{
    AdvGrid->clearSelection();
    if (first < 0 || last < first || last >= AdvGrid->rowCount())
        return;
    AdvGrid->setRangeSelected(QTableWidgetSelectionRange(first, 0, last, kLastColumn), true);
}

// Folds the selected ranges into one bounding rectangle and sets the buttons from it. Other
// methods also call it directly, because the answer depends on the row count and the grid's
// visibility too, and changing those need not emit itemSelectionChanged. A hidden grid or an empty
// selection leaves c at its defaults.
void TDlgSymbolDefinition::AdvGridSelectionChanged()
{
    const QList<QTableWidgetSelectionRange> ranges = AdvGrid->selectedRanges();
    TParameterGridCommands c;
    if (ParametersShown() && !ranges.isEmpty()) {
        int left = ranges.front().leftColumn(), right = ranges.front().rightColumn();
        for (const QTableWidgetSelectionRange& r : ranges) {
            left = std::min(left, r.leftColumn());
            right = std::max(right, r.rightColumn());
        }
        c = ParameterGridCommands(left, right, FirstSelectedRow(), LastSelectedRow(), AdvGrid->rowCount());
    }
    SB3->setEnabled(c.Rename);
    SB4->setEnabled(c.Delete);
    SB5->setEnabled(c.MoveUp);
    SB6->setEnabled(c.MoveDown);
}

// The menu takes its state from the buttons at each opening, so the rules for the commands stay in
// one place.
void TDlgSymbolDefinition::SDPopupMenuPopup()
{
    InsertBefore->setEnabled(SB2->isEnabled());
    InsertAfter->setEnabled(SB1->isEnabled());
    RenameItem->setEnabled(SB3->isEnabled());
    DeleteItem->setEnabled(SB4->isEnabled());
    MoveUpItem->setEnabled(SB5->isEnabled());
    MoveDownItem->setEnabled(SB6->isEnabled());
}

// Asks for the name before touching the grid, so a cancelled question changes nothing. The new row
// starts with zeros, which pass the bounds check of OK as they stand.
void TDlgSymbolDefinition::InsertRow(int row)
{
    std::string name;
    if (!ShowQ6InputDlg(&name, u"New parameter...", u"Enter parameter name:", kParameterHelpContext))
        return;
    // The first parameter brings the grid back from hidden; any row index passed in is meaningless
    // then and becomes 0.
    if (!ParametersShown()) {
        AdvGrid->setRowCount(0);
        row = 0;
        AdvGrid->show();
    }
    row = std::clamp(row, 0, AdvGrid->rowCount());
    AdvGrid->insertRow(row);
    SetCell(AdvGrid, row, 0, QString::fromStdString(name));
    for (int column = 1; column < kColumns; ++column)
        SetCell(AdvGrid, row, column, QStringLiteral("0"));
    SelectRows(row, row);
    AdvGridSelectionChanged();
    // Puts the cursor on the value, ready for typing. NoUpdate keeps the whole row selected, where
    // a plain setCurrentCell would select just that cell.
    AdvGrid->setCurrentCell(row, 1, QItemSelectionModel::NoUpdate);
    AdvGrid->setFocus();
}

void TDlgSymbolDefinition::ButtonAddClick()
{
    if (!ParametersShown()) {
        InsertRow(0);
        return;
    }
    const int last = LastSelectedRow();
    // Below the selection, or at the end of the table if nothing is selected; ButtonInsertClick
    // goes to the top in that case.
    InsertRow(last < 0 ? AdvGrid->rowCount() : last + 1);
}

void TDlgSymbolDefinition::ButtonInsertClick()
{
    if (!ParametersShown()) {
        ButtonAddClick();
        return;
    }
    InsertRow(std::max(FirstSelectedRow(), 0));
}

void TDlgSymbolDefinition::ButtonRenameClick()
{
    const int row = FirstSelectedRow();
    if (row < 0)
        return;
    std::string name = CellText(AdvGrid, row, 0).toStdString();
    if (!ShowQ6InputDlg(&name, u"Rename parameter...", u"Enter new parameter name:", kParameterHelpContext))
        return;
    SetCell(AdvGrid, row, 0, QString::fromStdString(name));
}

// Removing the last remaining rows hides the grid, which puts the dialog back into the state
// without parameters.
void TDlgSymbolDefinition::ButtonDeleteClick()
{
    const int first = FirstSelectedRow();
    const int last = LastSelectedRow();
    if (first < 0)
        return;
    if (AdvGrid->rowCount() - (last - first + 1) > 0) {
        // From the bottom up, because removing a row shifts those below it and would make the
        // remaining indices wrong.
        for (int r = last; r >= first; --r)
            AdvGrid->removeRow(r);
    } else {
        AdvGrid->setRowCount(0);
        AdvGrid->hide();
    }
    // Selects the row that moved into the gap, or the new last row: deleting rows 3 and 4 of 5
    // leaves 3 rows, and min(3, 2) picks row 2.
    if (ParametersShown())
        SelectRows(std::min(first, AdvGrid->rowCount() - 1), std::min(first, AdvGrid->rowCount() - 1));
    AdvGridSelectionChanged();
}

// Moves the selected block by one row by copying cell texts; delta is -1 or 1. With rows A B C D
// and B C selected, moving up saves A, copies B to row 0 and C to row 1, and puts A into row 2,
// which gives B C A D.
void TDlgSymbolDefinition::MoveRows(int delta)
{
    const int first = FirstSelectedRow();
    const int last = LastSelectedRow();
    if (first < 0 || first + delta < 0 || last + delta >= AdvGrid->rowCount())
        return;
    // The row next to the block takes the block's other end.
    const int passed = delta < 0 ? first - 1 : last + 1;
    QStringList saved;
    for (int c = 0; c < kColumns; ++c)
        saved << CellText(AdvGrid, passed, c);
    if (delta < 0) {
        // Ascending order reads each row before the next copy overwrites it.
        for (int r = first; r <= last; ++r)
            for (int c = 0; c < kColumns; ++c)
                SetCell(AdvGrid, r - 1, c, CellText(AdvGrid, r, c));
        for (int c = 0; c < kColumns; ++c)
            SetCell(AdvGrid, last, c, saved[c]);
    } else {
        // Descending for the same reason: starting at the top would spread the first row over the
        // whole block.
        for (int r = last; r >= first; --r)
            for (int c = 0; c < kColumns; ++c)
                SetCell(AdvGrid, r + 1, c, CellText(AdvGrid, r, c));
        for (int c = 0; c < kColumns; ++c)
            SetCell(AdvGrid, first, c, saved[c]);
    }
    // The selection follows the block, so repeated clicks keep moving the same rows.
    SelectRows(first + delta, last + delta);
    AdvGridSelectionChanged();
}

void TDlgSymbolDefinition::ButtonUpClick() { MoveRows(-1); }
void TDlgSymbolDefinition::ButtonDownClick() { MoveRows(1); }

// Runs the checks in turn and returns at the first failure, which leaves the dialog open and the
// record unwritten. GetCoordinate and GetDouble report failure with true.
void TDlgSymbolDefinition::OkButtonClick()
{
    if (!settings_) {
        done(mrOk);
        return;
    }
    const std::string name = EditName->text().toStdString();
    // An unchanged name skips the error rules, so they cannot block a change of the offset alone.
    if (name != settings_->Name && !CheckSymbolName(name, TSymbolNameRules::Errors, HelpContext()))
        return;
    double x = 0, y = 0;
    if (GetCoordinate(Text(EditXoff), &x) || GetCoordinate(Text(EditYoff), &y))
        return;
    if (ParametersShown()) {
        for (int r = 0; r < AdvGrid->rowCount(); ++r) {
            double value = 0, min = 0, max = 0;
            if (GetDouble(CellText(AdvGrid, r, 1).toStdString(), &value)
                || GetDouble(CellText(AdvGrid, r, 2).toStdString(), &min)
                || GetDouble(CellText(AdvGrid, r, 3).toStdString(), &max))
                return;
            // The bounds are inclusive, so a value equal to Min or Max passes. A Min above Max is
            // refused whatever the value, since no number satisfies both.
            if (min > value || value > max) {
                const QString message = QStringLiteral("Parameter '%1' out of bounds")
                                            .arg(CellText(AdvGrid, r, 0).left(100));
                ShowQ6Error(message.toStdString(), kBoundsHelpContext);
                return;
            }
        }
    }
    // The result is ignored, so warnings do not hold back OK. Coming after the last return, they
    // appear only for input that is being accepted.
    CheckSymbolName(name, TSymbolNameRules::Warnings, HelpContext());
    // Written only now, so that a refused parameter row leaves the record
    // as the caller filled it.
    settings_->GridOffsetX = x;
    settings_->GridOffsetY = y;
    done(mrOk);
}
