/*
 * Edits a polygon as a table of node coordinates and shows its area, orientation and layer.
 * DlgInit copies the caller's nodes into nodes_, a flat x, y, x, y list that is the working data;
 * the table only displays it. A typed cell goes through the delegate to CommitCell, which updates
 * nodes_ and redraws the row. Buttons that change nodes_ call RefreshGrid afterwards, so that
 * table rows and nodes stay in step. area_ keeps the last signed area for showing it in another
 * unit. OkButtonClick alone writes to the settings, so Cancel leaves them as they were.
 */
#include "components/DlgPolygon.h"

#include "components/KtDialogEntries.h"
#include "components/KtDialogs.h"
#include "foundation/KtGeometry.h"
#include "foundation/KtMisc.h"
#include "foundation/KtParser.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QResizeEvent>
#include <QStyledItemDelegate>
#include <QTableWidget>

#include <charconv>
#include <cstring>

namespace {


// Cells commit through the dialog, which evaluates, reads and shows the
// node again. While a cell's message is up, or when the focus goes to the
// bottom buttons, the cell stays pending: OK commits it itself and stays
// open when it does not read, and Cancel drops it.
class TNodeDelegate : public QStyledItemDelegate {
public:
    explicit TNodeDelegate(TDlgPolygon* dialog)
        : QStyledItemDelegate(dialog)
        , dialog_(dialog)
    {
    }

    void setModelData(QWidget* editor, QAbstractItemModel*, const QModelIndex& index) const override
    {
        auto* edit = qobject_cast<QLineEdit*>(editor);
        // CommitCell can open a message, which takes the focus from the cell. Without the
        // Committing() test the same text could be committed again from inside the first commit.
        if (edit && !dialog_->Committing())
            dialog_->CommitCell(index.row(), index.column(), edit->text());
    }

protected:
    bool eventFilter(QObject* object, QEvent* event) override
    {
        if (event->type() == QEvent::FocusOut) {
            QWidget* to = QApplication::focusWidget();
            // Returning false here skips the base class, which would commit the cell and close its
            // editor on losing the focus. When no widget has the focus, only a running commit
            // holds the base class back.
            if (dialog_->Committing() || (to && dialog_->BottomPanel->isAncestorOf(to)))
                return false;
        }
        return QStyledItemDelegate::eventFilter(object, event);
    }

private:
    TDlgPolygon* dialog_;
};

} // namespace

// ---------------------------------------------------------------- text and arithmetic

bool PlacePastedNodes(std::vector<double>* nodes, int top, int bottom, bool replace,
                      const std::vector<double>& pasted)
{
    // Two doubles make a node. The vector is left untouched when the function returns false.
    const int count = static_cast<int>(nodes->size() / 2);
    const int n = static_cast<int>(pasted.size() / 2);
    // Rows count from 1 here, and count + 1 means behind the last node.
    top = std::clamp(top, 1, count + 1);
    if (replace) {
        bottom = std::clamp(bottom, top, count);
        const int removed = bottom >= top ? bottom - top + 1 : 0;
        // A polygon needs three nodes. With 5 nodes, replacing rows 2 to 4 by one node would leave
        // 5 - 3 + 1 = 3 and is accepted; replacing rows 1 to 4 would leave 2 and is refused.
        if (count - removed + n < 3)
            return false;
        // For top = 2 and removed = 3 this erases the doubles 2 to 7, the x and y of the second to
        // fourth node.
        nodes->erase(nodes->begin() + 2 * (top - 1), nodes->begin() + 2 * (top - 1 + removed));
    }
    // After an erase the insertion point is where the removed nodes began; without one, the new
    // nodes go in front of row top. Using 2 * n drops an unpaired last value.
    nodes->insert(nodes->begin() + 2 * (top - 1), pasted.begin(), pasted.begin() + 2 * n);
    return true;
}

std::string GeneralNumberText(double value)
{
    char buffer[64];
    // Up to 15 significant digits, without trailing zeros and independent of the locale. The
    // buffer is not null-terminated, so the text ends at result.ptr.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 15);
    std::string text(buffer, result.ptr);
    const std::size_t e = text.find('e');
    if (e == std::string::npos)
        return text;
    // Rewrites the exponent without a plus sign or leading zeros: "1e-06" becomes "1E-6" and
    // "1e+20" becomes "1E20".
    std::string exponent = text.substr(e + 1);
    std::string sign;
    if (!exponent.empty() && (exponent[0] == '-' || exponent[0] == '+')) {
        if (exponent[0] == '-')
            sign = "-";
        exponent.erase(0, 1);
    }
    // The limit of size - 1 keeps one digit even if the exponent were all zeros.
    exponent.erase(0, std::min(exponent.find_first_not_of('0'), exponent.size() - 1));
    return text.substr(0, e) + "E" + sign + exponent;
}

double AreaUnitFactor(int unit)
{
    // The cases follow the order of the entries in ComboUnits: um², mm², cm², m². One mm² is 1e6
    // um², hence 1e-6. Any other index, such as -1 for no choice, counts as um².
    switch (unit) {
    case 1:
        return 1e-6;
    case 2:
        return 1e-8;
    case 3:
        return 1e-12;
    default:
        return 1.0;
    }
}

void AreaTexts(double signedArea, int unit, std::string* area, std::string* orientation)
{
    const double factor = AreaUnitFactor(unit);
    // The sign carries only the orientation, and the text shows the magnitude: -2500000 with unit
    // 1 gives "clockwise" and 2.5. An area of exactly 0 gets no number.
    if (signedArea < 0) {
        *orientation = "clockwise";
        *area = GeneralNumberText(-factor * signedArea);
    } else if (signedArea > 0) {
        *orientation = "counterclockwise";
        *area = GeneralNumberText(factor * signedArea);
    } else {
        *orientation = "self intersecting";
        *area = "--";
    }
}

// ---------------------------------------------------------------- TDlgPolygon

TDlgPolygon::TDlgPolygon(QWidget* owner)
    : TKtDlgBase(owner)
{
    setWindowTitle(QStringLiteral("Polygon properties..."));
    SetHelpContext(kHelpContext);
    SetSizeable(true);
    setWindowFlags(windowFlags() & ~(Qt::WindowMinMaxButtonsHint | Qt::WindowContextHelpButtonHint));
    SetClientSize(440, 380);
    setMinimumSize(380, 300);

    content_ = new QWidget(this);
    auto* grid = new QGridLayout(content_);
    grid->setContentsMargins(12, 12, 12, 4);

    AdvGrid = new QTableWidget(0, 2, content_);
    AdvGrid->setObjectName(QStringLiteral("AdvGrid"));
    AdvGrid->setHorizontalHeaderLabels({QStringLiteral("X"), QStringLiteral("Y")});
    AdvGrid->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    AdvGrid->setSelectionMode(QAbstractItemView::ContiguousSelection);
    AdvGrid->setSelectionBehavior(QAbstractItemView::SelectItems);
    // Routes cell edits to CommitCell instead of straight into the table items, which would leave
    // nodes_ behind.
    AdvGrid->setItemDelegate(new TNodeDelegate(this));
    // The table spans rows 0 to 5 and columns 0 to 2; the buttons stand beside it in column 3.
    grid->addWidget(AdvGrid, 0, 0, 6, 3);

    const auto button = [&](const char* name, const QString& caption, int row) {
        auto* b = new QPushButton(caption, content_);
        b->setObjectName(QString::fromLatin1(name));
        grid->addWidget(b, row, 3);
        return b;
    };
    ButtonDelete = button("ButtonDelete", QStringLiteral("Delete node(s)"), 0);
    ButtonInsert = button("ButtonInsert", QStringLiteral("Insert node"), 1);
    ButtonAdd = button("ButtonAdd", QStringLiteral("Add node"), 2);
    ButtonCopy = button("ButtonCopy", QStringLiteral("Copy node(s)"), 3);
    ButtonPaste = button("ButtonPaste", QStringLiteral("Paste node(s)"), 4);
    // Row 5 has no button and takes the spare height, which keeps the buttons together at the top.
    grid->setRowStretch(5, 1);

    Label1 = new QLabel(QStringLiteral("Surface area:"), content_);
    LabelSurfaceArea = new QLabel(QStringLiteral("0"), content_);
    LabelSurfaceArea->setObjectName(QStringLiteral("LabelSurfaceArea"));
    ComboUnits = new QComboBox(content_);
    ComboUnits->setObjectName(QStringLiteral("ComboUnits"));
    // The index is passed to AreaUnitFactor, so a change of order here needs the same change
    // there.
    ComboUnits->addItems({QStringLiteral("um²"), QStringLiteral("mm²"), QStringLiteral("cm²"), QStringLiteral("m²")});
    ComboUnits->setCurrentIndex(0);
    LabelType = new QLabel(QStringLiteral("orientation"), content_);
    LabelType->setObjectName(QStringLiteral("LabelType"));
    grid->addWidget(Label1, 6, 0);
    grid->addWidget(LabelSurfaceArea, 6, 1);
    grid->addWidget(ComboUnits, 6, 2);
    grid->addWidget(LabelType, 6, 3);
    Label5 = new QLabel(QStringLiteral("Layer:"), content_);
    LayerCombo = new QComboBox(content_);
    LayerCombo->setObjectName(QStringLiteral("LayerCombo"));
    grid->addWidget(Label5, 7, 0);
    grid->addWidget(LayerCombo, 7, 1, 1, 2);
    grid->setColumnStretch(1, 1);
    content_->setGeometry(0, 0, width(), height() - kBottomPanelHeight);

    connect(ButtonDelete, &QPushButton::clicked, this, &TDlgPolygon::ButtonDeleteClick);
    connect(ButtonInsert, &QPushButton::clicked, this, &TDlgPolygon::ButtonInsertClick);
    connect(ButtonAdd, &QPushButton::clicked, this, &TDlgPolygon::ButtonAddClick);
    connect(ButtonCopy, &QPushButton::clicked, this, &TDlgPolygon::ButtonCopyClick);
    connect(ButtonPaste, &QPushButton::clicked, this, &TDlgPolygon::ButtonPasteClick);
    connect(ComboUnits, &QComboBox::currentIndexChanged, this, &TDlgPolygon::ComboUnitsChange);
    connect(OkButton, &QPushButton::clicked, this, &TDlgPolygon::OkButtonClick);
}

void TDlgPolygon::resizeEvent(QResizeEvent* event)
{
    TKtDlgBase::resizeEvent(event);
    // The constructor sizes the dialog before it creates content_, hence the test. The bottom
    // strip stays free for the panel with OK and Cancel.
    if (content_)
        content_->setGeometry(0, 0, width(), height() - kBottomPanelHeight);
}

void TDlgPolygon::DlgInit(PolygonSettings* settings)
{
    settings_ = settings;
    if (!settings)
        return;
    // Works on a copy; a null array or a count of 0 gives an empty table.
    nodes_.clear();
    if (settings->Nodes && settings->Count > 0)
        nodes_.assign(settings->Nodes, settings->Nodes + 2 * static_cast<std::size_t>(settings->Count));
    RefreshGrid();
    FillComboBoxExWithLayers(LayerCombo, settings->Layers, settings->LayerId);
    area_ = 0;
    CalculateArea();
    // UniqueConnection keeps a second DlgInit from connecting the slot twice. The direct call
    // below sets the button for what the clipboard holds already.
    connect(QGuiApplication::clipboard(), &QClipboard::dataChanged, this, &TDlgPolygon::CheckClipboard,
            Qt::UniqueConnection);
    CheckClipboard();
}

void TDlgPolygon::RefreshRow(int row)
{
    for (int column = 0; column < 2; ++column) {
        // The row must exist in nodes_, as there is no check here. Existing items are reused, and
        // only new rows get new ones.
        const QString text = QString::fromStdString(MicronsText(nodes_[2 * row + column]));
        if (QTableWidgetItem* item = AdvGrid->item(row, column))
            item->setText(text);
        else
            AdvGrid->setItem(row, column, new QTableWidgetItem(text));
    }
}

void TDlgPolygon::RefreshGrid()
{
    const int count = static_cast<int>(nodes_.size() / 2);
    AdvGrid->setRowCount(count);
    for (int row = 0; row < count; ++row)
        RefreshRow(row);
}

bool TDlgPolygon::CommitCell(int row, int column, const QString& typed)
{
    const int count = static_cast<int>(nodes_.size() / 2);
    // A cell that has no node counts as done, so it cannot hold the dialog open.
    if (row < 0 || row >= count || column < 0 || column > 1)
        return true;
    // Stays set until the row is redrawn, so that the delegate ignores focus changes caused by a
    // message.
    committing_ = true;
    std::string text = typed.toStdString();
    double value = 0;
    // A result of 0 means the expression was evaluated. Its value is printed as text again so that
    // it passes through GetCoordinate like a typed number; otherwise the text goes there
    // unchanged.
    if (IsExpression(text) && EvaluateExpression(text, &value) == 0) {
        char16_t buffer[256];
        PrintDouble(value, buffer, 256);
        text = QString::fromUtf16(buffer).toStdString();
    }
    // GetCoordinate returns true on failure, and nodes_ then keeps its old value.
    const bool ok = !GetCoordinate(text, &value);
    if (ok) {
        nodes_[2 * row + column] = value;
        CalculateArea();
    }
    // Done on failure as well: the item shows what nodes_ holds, either the new value in its
    // standard form or the old one.
    RefreshRow(row);
    committing_ = false;
    return ok;
}

void TDlgPolygon::CalculateArea()
{
    const int count = static_cast<int>(nodes_.size() / 2);
    // Fewer than three nodes enclose nothing, and above kMaxAreaNodes the area is not calculated;
    // both show "-" and no orientation.
    if (count < 3 || count > kMaxAreaNodes) {
        // No area of its own: a change of unit must not bring back an old one.
        area_ = 0;
        LabelSurfaceArea->setText(QStringLiteral("-"));
        LabelType->clear();
        return;
    }
    area_ = signed_polygonarea(nodes_.data(), static_cast<unsigned>(count));
    ShowArea();
}

void TDlgPolygon::ShowArea()
{
    std::string area;
    std::string orientation;
    AreaTexts(area_, ComboUnits->currentIndex(), &area, &orientation);
    LabelSurfaceArea->setText(QString::fromStdString(area));
    LabelType->setText(QString::fromStdString(orientation));
}

void TDlgPolygon::ComboUnitsChange()
{
    // With an area of 0 the label shows a dash, which is the same in every unit.
    if (area_ != 0)
        ShowArea();
}

bool TDlgPolygon::Selection(int* top, int* bottom, bool* bothColumns) const
{
    const QList<QTableWidgetSelectionRange> ranges = AdvGrid->selectedRanges();
    // Merges all ranges into one span of rows. bothColumns tells whether the span covers X and Y,
    // which makes ButtonPasteClick replace rows instead of inserting.
    if (!ranges.isEmpty()) {
        int t = ranges.front().topRow();
        int b = ranges.front().bottomRow();
        int l = ranges.front().leftColumn();
        int r = ranges.front().rightColumn();
        for (const QTableWidgetSelectionRange& range : ranges) {
            t = std::min(t, range.topRow());
            b = std::max(b, range.bottomRow());
            l = std::min(l, range.leftColumn());
            r = std::max(r, range.rightColumn());
        }
        *top = t;
        *bottom = b;
        *bothColumns = l == 0 && r == 1;
        return true;
    }
    // Without a selection the current cell stands for its row. If there is none either, the result
    // is false and the outputs are not set.
    const QModelIndex current = AdvGrid->currentIndex();
    if (!current.isValid())
        return false;
    *top = *bottom = current.row();
    *bothColumns = false;
    return true;
}

void TDlgPolygon::SelectRows(int top, int bottom)
{
    // NoUpdate moves the current cell without touching the selection, which is then cleared and
    // rebuilt over both columns.
    AdvGrid->setCurrentCell(top, 0, QItemSelectionModel::NoUpdate);
    AdvGrid->clearSelection();
    AdvGrid->setRangeSelected(QTableWidgetSelectionRange(top, 0, bottom, 1), true);
}

void TDlgPolygon::ButtonDeleteClick()
{
    int top = 0, bottom = 0;
    bool both = false;
    if (!Selection(&top, &bottom, &both))
        return;
    const int count = static_cast<int>(nodes_.size() / 2);
    // At least three nodes must remain. With 5 nodes, two selected rows can go but three cannot,
    // and the click then does nothing.
    if (count - (bottom - top + 1) < 3)
        return;
    // Selecting a single cell is enough to delete its whole node. Rows 1 to 2 are the doubles 2 to
    // 5, so the end of the range is 2 * (bottom + 1) = 6.
    nodes_.erase(nodes_.begin() + 2 * top, nodes_.begin() + 2 * (bottom + 1));
    RefreshGrid();
    CalculateArea();
}

void TDlgPolygon::ButtonInsertClick()
{
    int top = 0, bottom = 0;
    bool both = false;
    if (!Selection(&top, &bottom, &both))
        return;
    const double x = nodes_[2 * top];
    const double y = nodes_[2 * top + 1];
    // Puts a copy of the first selected node right behind it, ready to be edited. The copy
    // encloses no extra area, so the value is not calculated again.
    nodes_.insert(nodes_.begin() + 2 * (top + 1), {x, y});
    RefreshGrid();
}

void TDlgPolygon::ButtonAddClick()
{
    if (nodes_.empty())
        return;
    const double x = nodes_[nodes_.size() - 2];
    const double y = nodes_[nodes_.size() - 1];
    // Repeats the last node at the end, as a starting value for the user to change.
    nodes_.push_back(x);
    nodes_.push_back(y);
    RefreshGrid();
}

void TDlgPolygon::ButtonCopyClick()
{
    int top = 0, bottom = 0;
    bool both = false;
    if (!Selection(&top, &bottom, &both))
        return;
    // Widens the selection to whole rows, so what is marked matches what is copied. A paste right
    // afterwards therefore replaces these rows.
    SelectRows(top, bottom);
    QGuiApplication::clipboard()->setText(QString::fromStdString(PolygonNodesText(nodes_, top, bottom)));
    ButtonPaste->setEnabled(true);
}

void TDlgPolygon::CheckClipboard()
{
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    bool readable = false;
    if (data && data->hasText()) {
        std::vector<double> nodes;
        // The nodes read here are thrown away; only the button state is wanted. An enabled button
        // is no promise, since ButtonPasteClick reads the text again with other arguments and can
        // still refuse it.
        readable = ReadPolygonNodes(data->text().toStdString(), &nodes, kNodesChecked) && !nodes.empty();
    }
    ButtonPaste->setEnabled(readable);
}

void TDlgPolygon::ButtonPasteClick()
{
    // Read afresh, because the clipboard may have changed since the button was enabled.
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    if (!data || !data->hasText())
        return;
    std::vector<double> pasted;
    if (!ReadPolygonNodes(data->text().toStdString(), &pasted, 0, this) || pasted.empty()) {
        ShowQ6Error(kInvalidClipboardMessage);
        return;
    }
    int top = 0, bottom = 0;
    bool both = false;
    const int count = static_cast<int>(nodes_.size() / 2);
    if (!Selection(&top, &bottom, &both)) {
        // count is one past the last row counted from 0, so top + 1 below becomes count + 1, the
        // position behind the last node.
        top = bottom = count;   // nothing chosen: at the end
        both = false;
    }
    // The table counts rows from 0 and PlacePastedNodes from 1. A false result means too few nodes
    // would remain, and nothing has changed.
    if (!PlacePastedNodes(&nodes_, top + 1, bottom + 1, both, pasted))
        return;
    RefreshGrid();
    // Marks the pasted nodes: three nodes placed at row 2 select rows 2 to 4. The table must be
    // refreshed first so that these rows exist.
    SelectRows(top, top + static_cast<int>(pasted.size() / 2) - 1);
    CalculateArea();
}

void TDlgPolygon::OkButtonClick()
{
    if (!settings_) {
        done(mrOk);
        return;
    }
    // A cell still being edited is committed first; a text that does not
    // read keeps the dialog open with the text as typed.
    const QModelIndex current = AdvGrid->currentIndex();
    if (current.isValid()) {
        // The table returns an open cell editor as the index widget; without one the cell has been
        // committed already.
        if (auto* editor = qobject_cast<QLineEdit*>(AdvGrid->indexWidget(current))) {
            if (!CommitCell(current.row(), current.column(), editor->text())) {
                editor->setFocus();
                return;
            }
            // The text is in nodes_ by now, so the editor is closed without going through
            // setModelData again.
            emit AdvGrid->itemDelegate()->closeEditor(editor, QAbstractItemDelegate::NoHint);
        }
    }
    const int count = static_cast<int>(nodes_.size() / 2);
    // The caller's array is reused when the nodes fit. Otherwise it is replaced, so it must come
    // from new[], and the settings hold the new array afterwards. The size includes room for one
    // extra node: 4 nodes give 10 doubles.
    if (count > settings_->Count) {
        delete[] settings_->Nodes;
        settings_->Nodes = new double[2 * (static_cast<std::size_t>(count) + 1)];
    }
    std::copy(nodes_.begin(), nodes_.end(), settings_->Nodes);
    settings_->Count = count;
    const int layer = GetLayerIndex(LayerCombo, settings_->Layers);
    // A negative index means no usable choice, and the layer stays as it was.
    if (layer >= 0)
        settings_->LayerId = layer;
    done(mrOk);
}
