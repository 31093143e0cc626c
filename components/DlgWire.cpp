/*
 * Edits the nodes, width, end style and layer of one wire on a private copy of its nodes. DlgInit
 * loads the WireSettings record into nodes_ and the controls; OkButtonClick alone writes the
 * record back, so leaving the dialog another way changes nothing. Node edits go into nodes_ first
 * and the grid is then redrawn from it, with filling_ keeping that redraw from being taken for
 * typing. The methods count nodes from 1, the grid counts rows from 0, and nodes_ holds x, y
 * pairs, so node n starts at index 2 * (n - 1).
 */
#include "components/DlgWire.h"

#include "components/KtNodeText.h"

#include "components/KtDialogEntries.h"
#include "components/KtDialogs.h"
#include "foundation/KtMisc.h"
#include "foundation/KtParser.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>

#include <algorithm>
#include <cmath>


namespace {

// The text of the clipboard, when it holds text.
bool ClipboardText(std::string* text)
{
    // On false *text stays as it was, so callers test the result before they read it.
    const QMimeData* data = QApplication::clipboard()->mimeData();
    if (!data || !data->hasText())
        return false;
    *text = data->text().toStdString();
    return true;
}

constexpr int kGridLeft = 8;
constexpr int kGridTop = 8;
constexpr int kButtonColumnWidth = 130;
constexpr int kRowHeight = 26;
// Height of the settings below the grid.
constexpr int kSettingsHeight = 4 * kRowHeight + 12;

} // namespace

double WireLength(const double* nodes, int count)
{
    // The loop starts at the second node and looks back at the one before, so a count of 0 or 1
    // never touches the pointer. For (0, 0), (3000, 4000), (3000, 10000) the sum is 5000 + 6000 =
    // 11000.
    double length = 0;
    for (int i = 1; i < count; ++i)
        length += std::hypot(nodes[2 * i] - nodes[2 * i - 2], nodes[2 * i + 1] - nodes[2 * i - 1]);
    return length;
}

std::string WireLengthText(double length)
{
    return MicronsText(length) + " um";
}

TDlgWire::TDlgWire(QWidget* owner)
    : TKtDlgBase(owner)
{
    setWindowTitle(QStringLiteral("Wire settings..."));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    SetHelpContext(4035);
    SetSizeable(true);

    AdvGrid = new QTableWidget(0, 3, this);
    AdvGrid->setObjectName(QStringLiteral("AdvGrid"));
    AdvGrid->setHorizontalHeaderLabels({QString(), QStringLiteral("X"), QStringLiteral("Y")});
    AdvGrid->verticalHeader()->hide();
    // The node number fits its text; x and y share the rest in halves.
    AdvGrid->horizontalHeader()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    AdvGrid->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
    AdvGrid->horizontalHeader()->setSectionResizeMode(2, QHeaderView::Stretch);
    AdvGrid->setSelectionMode(QAbstractItemView::ContiguousSelection);
    AdvGrid->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                             QAbstractItemView::AnyKeyPressed);
    connect(AdvGrid, &QTableWidget::itemChanged, this, &TDlgWire::AdvGridItemChanged);

    auto button = [this](const QString& name, const QString& caption, void (TDlgWire::*slot)()) {
        auto* b = new QPushButton(caption, this);
        b->setObjectName(name);
        // Qt makes push buttons in a dialog auto-default, so without this Enter pressed in a field
        // could delete or insert nodes.
        b->setAutoDefault(false);
        connect(b, &QPushButton::clicked, this, slot);
        return b;
    };
    ButtonDelete = button(QStringLiteral("ButtonDelete"), QStringLiteral("Delete node(s)"),
                          &TDlgWire::ButtonDeleteClick);
    ButtonInsert = button(QStringLiteral("ButtonInsert"), QStringLiteral("Insert node"),
                          &TDlgWire::ButtonInsertClick);
    ButtonAdd = button(QStringLiteral("ButtonAdd"), QStringLiteral("Add node"), &TDlgWire::ButtonAddClick);
    ButtonCopy = button(QStringLiteral("ButtonCopy"), QStringLiteral("Copy node(s)"),
                        &TDlgWire::ButtonCopyClick);
    ButtonPaste = button(QStringLiteral("ButtonPaste"), QStringLiteral("Paste node(s)"),
                         &TDlgWire::ButtonPasteClick);

    auto label = [this](const QString& name, const QString& text) {
        auto* l = new QLabel(text, this);
        l->setObjectName(name);
        return l;
    };
    Label8 = label(QStringLiteral("Label8"), QStringLiteral("Width:"));
    EditW = new QLineEdit(this);
    EditW->setObjectName(QStringLiteral("EditW"));
    BindKtExit(EditW);
    Label1 = label(QStringLiteral("Label1"), QStringLiteral("End style:"));
    RadioRound = new QRadioButton(QStringLiteral("Round"), this);
    RadioRound->setObjectName(QStringLiteral("RadioRound"));
    RadioFlat = new QRadioButton(QStringLiteral("Flat"), this);
    RadioFlat->setObjectName(QStringLiteral("RadioFlat"));
    RadioExtended = new QRadioButton(QStringLiteral("Extended"), this);
    RadioExtended->setObjectName(QStringLiteral("RadioExtended"));
    Label2 = label(QStringLiteral("Label2"), QStringLiteral("Total length:"));
    LabelTotalLength = label(QStringLiteral("LabelTotalLength"), QStringLiteral("0"));
    CheckBoxMakeDefault = new QCheckBox(QStringLiteral("Copy width and end-style to default settings"), this);
    CheckBoxMakeDefault->setObjectName(QStringLiteral("CheckBoxMakeDefault"));
    Label5 = label(QStringLiteral("Label5"), QStringLiteral("Layer:"));
    LayerCombo = new QComboBox(this);
    LayerCombo->setObjectName(QStringLiteral("LayerCombo"));

    connect(OkButton, &QPushButton::clicked, this, &TDlgWire::OkButtonClick);
    // Paste follows the clipboard while the dialog lives.
    connect(QApplication::clipboard(), &QClipboard::dataChanged, this, &TDlgWire::CheckClipboard);

    SetClientSize(kClientWidth, kClientHeight);
    // At 420 pixels the total length label, which starts at 330, still gets 420 - 330 - 8 = 82
    // pixels.
    setMinimumSize(420, 330);
    PlaceControls();
}

void TDlgWire::resizeEvent(QResizeEvent* event)
{
    TKtDlgBase::resizeEvent(event);
    // LayerCombo is the last control the constructor creates. While it is null, a resize must not
    // reach PlaceControls, which dereferences all of them.
    if (LayerCombo)
        PlaceControls();
}

void TDlgWire::PlaceControls()
{
    const int w = width();
    const int settingsTop = height() - kBottomPanelHeight - kSettingsHeight;
    // Three gaps are left: before the grid, between grid and buttons, and after the buttons. A
    // width of 520 gives 520 - 24 - 130 = 366, so the grid ends at 374 and the buttons start at
    // 382.
    const int gridWidth = w - 3 * kGridLeft - kButtonColumnWidth;
    // The lower bound of 40 keeps the grid from getting a negative height when the dialog is very
    // low.
    AdvGrid->setGeometry(kGridLeft, kGridTop, gridWidth, std::max(40, settingsTop - kGridTop - 8));
    int y = kGridTop;
    for (QPushButton* b : {ButtonDelete, ButtonInsert, ButtonAdd, ButtonCopy, ButtonPaste}) {
        b->setGeometry(w - kGridLeft - kButtonColumnWidth, y, kButtonColumnWidth, kButtonHeight);
        y += kButtonHeight + 6;
    }

    y = settingsTop;
    Label8->setGeometry(kGridLeft, y + 3, 80, 20);
    EditW->setGeometry(96, y, 120, 22);
    Label2->setGeometry(240, y + 3, 90, 20);
    LabelTotalLength->setGeometry(330, y + 3, w - 330 - kGridLeft, 20);
    y += kRowHeight;
    Label1->setGeometry(kGridLeft, y + 3, 80, 20);
    RadioRound->setGeometry(96, y, 90, 22);
    RadioFlat->setGeometry(190, y, 90, 22);
    RadioExtended->setGeometry(284, y, 100, 22);
    y += kRowHeight;
    CheckBoxMakeDefault->setGeometry(96, y, w - 96 - kGridLeft, 22);
    y += kRowHeight;
    Label5->setGeometry(kGridLeft, y + 3, 80, 20);
    LayerCombo->setGeometry(96, y, 240, 24);
}

void TDlgWire::DlgInit(WireSettings* settings)
{
    // The pointer is kept, not the record, so the record must outlive the dialog.
    settings_ = settings;
    // A null node array or a negative count is taken as an empty wire. Each node is two doubles,
    // so 3 nodes copy 6 values.
    const int count = settings->Nodes ? std::max(settings->Count, 0) : 0;
    nodes_.assign(settings->Nodes, settings->Nodes + 2 * count);
    FillGrid();

    FillComboBoxExWithLayers(LayerCombo, settings->Layers, settings->LayerId);
    // A style outside 0..2 checks no button here, and OkButtonClick then leaves the record's style
    // alone unless the user picks one.
    switch (settings->EndStyle) {
    case 0: RadioRound->setChecked(true); break;
    case 1: RadioFlat->setChecked(true); break;
    case 2: RadioExtended->setChecked(true); break;
    default: break;
    }
    PrintMicrons(settings->Width, EditW);
    CalculateLength();
    CheckClipboard();
}

void TDlgWire::FillGrid()
{
    // Setting items and texts emits itemChanged. Without the flag each cell would come back
    // through CommitCell as if typed, and its printed text would replace the stored coordinate.
    filling_ = true;
    AdvGrid->setRowCount(NodeCount());
    for (int node = 1; node <= NodeCount(); ++node) {
        auto* number = new QTableWidgetItem(QString::number(node));
        // The node number is neither edited nor part of a selection, so a
        // copy holds exactly the x and y texts.
        number->setFlags(Qt::ItemIsEnabled);
        number->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        AdvGrid->setItem(node - 1, 0, number);
        for (int col = 1; col <= 2; ++col) {
            // Items of rows that were there before are reused; only new rows need them. ShowNode
            // relies on both items being present.
            if (!AdvGrid->item(node - 1, col))
                AdvGrid->setItem(node - 1, col, new QTableWidgetItem);
        }
        ShowNode(node);
    }
    filling_ = false;
}

void TDlgWire::ShowNode(int node)
{
    // The earlier state is put back rather than false, because FillGrid calls this for each row
    // and its own guard must last until the final one.
    const bool wasFilling = filling_;
    filling_ = true;
    for (int col = 1; col <= 2; ++col) {
        // Node 3, column 2 (its y) reads index 2 * 2 + 2 - 1 = 5.
        const double v = nodes_[static_cast<std::size_t>(2 * (node - 1) + col - 1)];
        AdvGrid->item(node - 1, col)->setText(QString::fromStdString(MicronsText(v)));
    }
    filling_ = wasFilling;
}

void TDlgWire::CalculateLength()
{
    LabelTotalLength->setText(QString::fromStdString(WireLengthText(WireLength(nodes_.data(), NodeCount()))));
}

void TDlgWire::AdvGridItemChanged(QTableWidgetItem* item)
{
    if (filling_)
        return;
    CommitCell(item->row() + 1, item->column(), item->text().toStdString());
}

bool TDlgWire::CommitCell(int row, int column, const std::string& typed)
{
    // Column 0 holds the node number and has no coordinate behind it.
    if (row < 1 || row > NodeCount() || column < 1 || column > 2)
        return false;
    std::string text = typed;
    double value = 0;
    // An expression is replaced by the text of its value, so computed and typed numbers pass
    // through the same GetCoordinate check. If the evaluation fails, the text goes there as typed.
    if (IsExpression(text) && EvaluateExpression(text, &value) == 0) {
        char16_t buffer[256];
        PrintDouble(value, buffer, 256);
        text = QString::fromUtf16(buffer).toStdString();
    }
    const bool failed = GetCoordinate(text, &value);
    if (!failed) {
        nodes_[static_cast<std::size_t>(2 * (row - 1) + column - 1)] = value;
        CalculateLength();
    }
    // Runs on failure too: the cell then drops the unreadable text and shows the stored value
    // again.
    ShowNode(row);
    return !failed;
}

void TDlgWire::CommitOpenEditor()
{
    const QModelIndex index = AdvGrid->currentIndex();
    if (!AdvGrid->indexWidget(index))
        return;
    // Moving the current cell closes the editor and commits its text.
    AdvGrid->setCurrentIndex(QModelIndex());
    AdvGrid->setCurrentIndex(index);
}

bool TDlgWire::Selection(int* top, int* bottom, bool* bothColumns) const
{
    // Only the first range counts, as the grid allows contiguous selections only. With no range
    // the current row stands in, but bothColumns is then false, so a paste inserts there instead
    // of replacing. When false is returned the outputs are untouched, which ButtonPasteClick
    // relies on.
    const QList<QTableWidgetSelectionRange> ranges = AdvGrid->selectedRanges();
    if (!ranges.isEmpty()) {
        *top = ranges.front().topRow() + 1;
        *bottom = ranges.front().bottomRow() + 1;
        *bothColumns = ranges.front().leftColumn() <= 1 && ranges.front().rightColumn() >= 2;
        return true;
    }
    const int current = AdvGrid->currentRow();
    if (current < 0)
        return false;
    *top = *bottom = current + 1;
    *bothColumns = false;
    return true;
}

void TDlgWire::SelectRows(int top, int bottom)
{
    AdvGrid->clearSelection();
    if (top < 1 || bottom < top)
        return;
    // NoUpdate moves the current cell without selecting it; the next call then selects x and y of
    // the whole row range.
    AdvGrid->setCurrentCell(top - 1, 1, QItemSelectionModel::NoUpdate);
    AdvGrid->setRangeSelected(QTableWidgetSelectionRange(top - 1, 1, bottom - 1, 2), true);
}

void TDlgWire::ButtonDeleteClick()
{
    int top = 0, bottom = 0;
    bool both = false;
    // Of 4 nodes, deleting rows 2 to 3 leaves 2 and is allowed; deleting three rows would leave 1,
    // so nothing happens.
    if (!Selection(&top, &bottom, &both) || NodeCount() - (bottom - top + 1) < kMinNodes)
        return;
    // Rows 2 to 3 erase the indices 2 up to, not including, 6.
    nodes_.erase(nodes_.begin() + 2 * (top - 1), nodes_.begin() + 2 * bottom);
    AdvGrid->clearSelection();
    FillGrid();
    CalculateLength();
}

void TDlgWire::ButtonInsertClick()
{
    int top = 0, bottom = 0;
    bool both = false;
    if (!Selection(&top, &bottom, &both))
        return;
    // This points just behind node top, so at[-2] and at[-1] are its x and y. With several rows
    // selected the copy goes after the first. The copy lies on its original, so the total length
    // stays the same and is not recalculated.
    const auto at = nodes_.begin() + 2 * top;
    const double x = at[-2];
    const double y = at[-1];
    nodes_.insert(at, {x, y});
    FillGrid();
}

void TDlgWire::ButtonAddClick()
{
    if (nodes_.empty())
        return;
    // Both values are read before the first push_back, since that changes the size the indices are
    // counted from. The doubled end node adds no length.
    const double x = nodes_[nodes_.size() - 2];
    const double y = nodes_[nodes_.size() - 1];
    nodes_.push_back(x);
    nodes_.push_back(y);
    FillGrid();
}

void TDlgWire::ButtonCopyClick()
{
    int top = 0, bottom = 0;
    bool both = false;
    if (!Selection(&top, &bottom, &both))
        return;
    // Widens the selection to x and y, so the user sees that whole nodes are copied. A paste right
    // after would therefore replace these rows.
    SelectRows(top, bottom);
    QApplication::clipboard()->setText(QString::fromStdString(PolygonNodesText(nodes_, top - 1, bottom - 1)));
    ButtonPaste->setEnabled(true);
}

void TDlgWire::CheckClipboard()
{
    std::string text;
    std::vector<double> nodes;
    // Only the first nodes are looked at: a long list is judged by its head.
    constexpr int kNodesChecked = 11;
    ButtonPaste->setEnabled(ClipboardText(&text) && ReadPolygonNodes(text, &nodes, kNodesChecked) &&
                            !nodes.empty());
}

void TDlgWire::ButtonPasteClick()
{
    std::string text;
    if (!ClipboardText(&text))
        return;
    std::vector<double> pasted;
    if (!ReadPolygonNodes(text, &pasted, 0, this) || pasted.empty()) {
        QApplication::beep();
        ShowQ6Error(kInvalidClipboardMessage, 0);
        return;
    }
    const int n = static_cast<int>(pasted.size() / 2);
    // These defaults hold when nothing is selected and make the paste append: with 4 nodes top is
    // 5 and the insert position 2 * 4 = 8 is the end of nodes_.
    int top = NodeCount() + 1, bottom = NodeCount();
    bool both = false;
    Selection(&top, &bottom, &both);
    // Whole rows are replaced; a selection in one column only makes the new nodes go in before its
    // first row. The count is checked before anything is erased: of 5 nodes, replacing rows 2 to 4
    // by one leaves 3 and passes, replacing rows 2 to 5 by one leaves 2 and is refused.
    if (both) {
        if (NodeCount() - (bottom - top + 1) + n < kMinNodesAfterPaste)
            return;
        nodes_.erase(nodes_.begin() + 2 * (top - 1), nodes_.begin() + 2 * bottom);
    }
    nodes_.insert(nodes_.begin() + 2 * (top - 1), pasted.begin(), pasted.end());
    FillGrid();
    SelectRows(top, top + n - 1);
    CalculateLength();
}

void TDlgWire::OkButtonClick()
{
    if (!settings_) {
        done(mrOk);
        return;
    }
    // A cell may still be open for editing; its text has to reach nodes_ before the nodes are
    // copied out.
    CommitOpenEditor();
    double width = 0;
    // GetCoordinate returns true on failure. The dialog then stays open and the record is still
    // unwritten.
    if (GetCoordinate(EditW->text().toStdString(), &width))
        return;

    const int count = NodeCount();
    // The old array is kept while the nodes fit into Count. Otherwise it is released with
    // delete[], so it must come from new[] or be null, and the new one has room for one node more:
    // 5 nodes get 12 doubles, of which 10 are filled.
    if (count > settings_->Count) {
        delete[] settings_->Nodes;
        settings_->Nodes = new double[static_cast<std::size_t>(2 * (count + 1))];
    }
    std::copy(nodes_.begin(), nodes_.end(), settings_->Nodes);
    settings_->Count = count;
    settings_->Width = std::fabs(width);
    if (RadioRound->isChecked())
        settings_->EndStyle = 0;
    else if (RadioFlat->isChecked())
        settings_->EndStyle = 1;
    else if (RadioExtended->isChecked())
        settings_->EndStyle = 2;
    settings_->MakeDefault = CheckBoxMakeDefault->isChecked();
    // With -1 for the layer index, the record keeps its former layer.
    const int layer = GetLayerIndex(LayerCombo, settings_->Layers);
    if (layer != -1)
        settings_->LayerId = layer;
    done(mrOk);
}

bool RunWireDlg(WireSettings* settings)
{
    if (!settings)
        return false;
    // The dialog lives on the stack, and OkButtonClick has filled the record before ExecDialog
    // returns.
    TDlgWire dlg(KtMainForm());
    dlg.DlgInit(settings);
    return ExecDialog(&dlg) == mrOk;
}
