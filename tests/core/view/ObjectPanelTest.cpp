// The object list: which records the layout lists, the window of at most a
// hundred rows around the first shown one, and clicks on rows.
#include "PanelTestSupport.h"

#include "components/KtDialogEntries.h"
#include "core/objects/DpBox.h"
#include "core/objects/DpGroup.h"
#include "core/objects/DpRect.h"
#include "core/view/Q6ObjectPanel.h"
#include "foundation/KtLayer.h"

#include <QScrollBar>

#include <array>
#include <string>
#include <vector>
#include "common/TestSupport.h"

using paneltest::LayoutInView;

namespace {

using Words = std::vector<uint64_t>;

Words Rect(int layer = 0, bool member = false)
{
    Words w(7, 0);
    reinterpret_cast<TDpRect*>(w.data())->Assign(0, 0, 1000, 1000, layer);
    reinterpret_cast<TVorObject*>(w.data())->SetFlag(ofMember, member);
    return w;
}

Words Box()
{
    Words w(64, 0);
    reinterpret_cast<TDpBox*>(w.data())->Assign(0, 0, 1000, 500, 30, 0);
    return w;
}

Words Group(unsigned members)
{
    Words w(16, 0);
    reinterpret_cast<TDpGroup*>(w.data())->Assign(nullptr, members, members);
    return w;
}

class ObjectPanelTest : public LayoutInView {
protected:
    void SetUp() override
    {
        LayoutInView::SetUp();
        panel = new TQ6ObjectPanel;
        bar = new QScrollBar(Qt::Vertical, panel);
        panel->SetScrollBar(bar);
        panel->ObjectImages = TQ6ObjectPanel::MakeKindImages(Qt::black);
        panel->resize(300, 400);
        panel->OnPosChange = [this](QObject*, int) { layout.FillObjectView(-1); };
        layout.ObjectView = panel;
        kinds.fill(true);
    }
    void TearDown() override
    {
        layout.ObjectView = nullptr;
        delete panel;
        LayoutInView::TearDown();
    }
    void Add(const Words& w)
    {
        main->UndoList.SetRecording(false);
        vortest::Stored(main->AddObject(vorrec::Build([r = reinterpret_cast<const TVorObject*>(w.data())] { return r; })).Record());
    }
    std::vector<int64_t> Numbers() const
    {
        std::vector<int64_t> out;
        for (const ObjectItem& i : panel->Items())
            out.push_back(i.number);
        return out;
    }
    void Show(bool listMembers = true, bool visibleOnly = false)
    {
        layout.ShowObjects(kinds.data(), listMembers, visibleOnly, false);
        layout.FillObjectView(-1);
    }

    TQ6ObjectPanel* panel = nullptr;
    QScrollBar* bar = nullptr;
    std::array<bool, 33> kinds{};
};

TEST_F(ObjectPanelTest, KindNamesAndImages)
{
    struct Case {
        Words record;
        const char* name;
        int image;
    };
    const Case cases[] = {{Rect(), "Rectangle", 0}, {Box(), "Rectangle", 1}, {Group(0), "Group", 11}};
    for (const Case& c : cases) {
        QString name;
        int image = -1;
        TQ6ObjectPanel::KindOf(reinterpret_cast<const TVorObject*>(c.record.data()), &name, &image);
        EXPECT_EQ(name.toStdString(), c.name);
        EXPECT_EQ(image, c.image);
    }
}

TEST_F(ObjectPanelTest, KindFilterHidesBoxesButKeepsRectangles)
{
    Add(Rect());
    Add(Box());
    Add(Rect());
    Show();
    EXPECT_EQ(Numbers(), (std::vector<int64_t>{0, 1, 2}));
    kinds[okBox % 32] = false;
    Show();
    EXPECT_EQ(Numbers(), (std::vector<int64_t>{0, 2}));
    EXPECT_EQ(panel->ObjectCount, 2);
    // Listed and drawn apart unless the filter applies to the view.
    EXPECT_TRUE(layout.KindsDrawn[okBox % 32]);
    layout.ShowObjects(kinds.data(), true, false, true);
    EXPECT_FALSE(layout.KindsDrawn[okBox % 32]);
}

TEST_F(ObjectPanelTest, HundredRowsAroundTheFirstObject)
{
    for (int i = 0; i < 1000; ++i)
        Add(Rect());
    layout.FillObjectView(500);
    const std::vector<int64_t> numbers = Numbers();
    ASSERT_EQ(numbers.size(), 100u);
    EXPECT_EQ(numbers.front(), 470);
    EXPECT_EQ(numbers.back(), 569);
    EXPECT_EQ(panel->ObjectCount, 1000);
    EXPECT_EQ(panel->TopObject(), 500);
    EXPECT_EQ(panel->TopObjectIndex(), 500);
    EXPECT_EQ(bar->value(), 500 * 1000 / 999);

    // The thumb at the end: the list ends with the last rows.
    panel->Scroll(TQ6ObjectPanel::scTrack, 1000);
    EXPECT_EQ(panel->TopObjectIndex(), 999);
    EXPECT_EQ(Numbers().back(), 999);
    EXPECT_EQ(Numbers().front(), 969);
    panel->Scroll(TQ6ObjectPanel::scTop, 0);
    EXPECT_EQ(Numbers().front(), 0);
    EXPECT_EQ(Numbers().size(), 100u);
    panel->Scroll(TQ6ObjectPanel::scLineDown, 0);
    EXPECT_EQ(panel->TopObject(), 1);
}

TEST_F(ObjectPanelTest, OneObjectKeepsTheBarAtZero)
{
    Add(Rect());
    Show();
    EXPECT_EQ(bar->value(), 0);
    EXPECT_EQ(panel->Scroll(TQ6ObjectPanel::scBottom, 1000), 0);
}

TEST_F(ObjectPanelTest, MembersAndLayers)
{
    Add(Rect());
    Add(Group(5));
    for (int i = 0; i < 5; ++i)
        Add(Rect(0, true));
    Add(Rect(1));
    Add(Rect(2));
    Show(false);
    // The group is one row; the record behind it is still number 7.
    EXPECT_EQ(Numbers(), (std::vector<int64_t>{0, 1, 7, 8}));
    Show(true);
    EXPECT_EQ(Numbers(), (std::vector<int64_t>{0, 1, 2, 3, 4, 5, 6, 7, 8}));
    // A group not listed takes its members with it.
    kinds[okGroup % 32] = false;
    Show(true);
    EXPECT_EQ(Numbers(), (std::vector<int64_t>{0, 7, 8}));
    kinds.fill(true);

    // Visible layers only: a hidden layer and a locked (shown) one drop out.
    layout.GetLayer(1)->Locked = true;
    layout.GetLayer(2)->Visible = false;
    Show(false, true);
    EXPECT_EQ(Numbers(), (std::vector<int64_t>{0, 1}));
}

TEST_F(ObjectPanelTest, ClicksSelectAndCtrlDoubleClickOpensNoDialog)
{
    Add(Rect());
    Add(Rect());
    Show();
    std::vector<std::string> dialogs;
    const TKtDialogHook old = SetDialogHook([&dialogs](const char* entry, void*) {
        dialogs.emplace_back(entry);
        return false;
    });
    panel->LayoutRows();
    const QPoint first = panel->Items()[0].rect.center();
    const QPoint second = panel->Items()[1].rect.center();
    panel->MouseDown(Qt::LeftButton, first, Qt::NoModifier, false);
    EXPECT_TRUE(main->GetObjectList()->IsSelected());
    EXPECT_EQ(main->NumSelected, 1u);

    // Ctrl+double-click on the second row: its press toggles, the double
    // click neither toggles back nor opens a dialog.
    panel->MouseDown(Qt::LeftButton, second, Qt::ControlModifier, false);
    panel->MouseDown(Qt::LeftButton, second, Qt::ControlModifier, true);
    EXPECT_EQ(main->NumSelected, 2u);
    EXPECT_TRUE(dialogs.empty());

    // A plain double-click selects the row alone and opens its dialog.
    panel->MouseDown(Qt::LeftButton, second, Qt::NoModifier, false);
    panel->MouseDown(Qt::LeftButton, second, Qt::NoModifier, true);
    EXPECT_EQ(main->NumSelected, 1u);
    EXPECT_EQ(dialogs.size(), 1u);
    SetDialogHook(old);

    // A change of the records makes the held rows stale: clicks wait for
    // the refill.
    Add(Rect());
    EXPECT_FALSE(panel->RowsCurrent());
    layout.FillObjectView(-1);
    EXPECT_TRUE(panel->RowsCurrent());
}

} // namespace
