#include "app/VorActions.h"

#include "app/VorImages.h"
#include "core/document/Q5CommandScope.h"

#include <utility>

TVorAction::TVorAction(QObject* owner, const std::string& name, const std::string& category,
                       const std::string& caption, const std::string& hint, int helpContext)
    : QAction(QString::fromStdString(caption), owner), name_(name), category_(category), hint_(hint),
      helpContext_(helpContext)
{
    setObjectName(QString::fromStdString(name));
    const auto bar = hint.find('|');
    const std::string tip = bar == std::string::npos ? hint : hint.substr(0, bar);
    setToolTip(QString::fromStdString(tip));
    setStatusTip(QString::fromStdString(LongHint()));
    connect(this, &QAction::triggered, this, [this] { Execute(); });
}

std::string TVorAction::LongHint() const
{
    const auto bar = hint_.find('|');
    return bar == std::string::npos ? hint_ : hint_.substr(bar + 1);
}

void TVorAction::Update()
{
    if (OnUpdate)
        OnUpdate(this);
}

void TVorAction::Execute()
{
    // The state is taken now: the document may have changed since the
    // last update.
    Update();
    if (!isEnabled() || !OnExecute)
        return;
    // No frame starts while the command changes the layout, whatever
    // paints meanwhile; the view draws once it ends.
    const TQ5CommandScope command;
    OnExecute(this);
}

TVorAction* TVorActionList::Add(TVorAction* action)
{
    actions_.push_back(action);
    return action;
}

TVorAction* TVorActionList::Find(const std::string& name) const
{
    for (TVorAction* a : actions_)
        if (a->Name() == name)
            return a;
    return nullptr;
}

void TVorActionList::UpdateAll() const
{
    for (TVorAction* a : actions_)
        a->Update();
}

const TVorImageList* TVorAction::ImageList() const
{
    return imageList_ ? imageList_ : CmdImageList();
}

void TVorAction::SetImageList(const TVorImageList* list)
{
    imageList_ = list;
    const int index = std::exchange(imageIndex_, -1);
    if (index >= 0)
        SetImageIndex(index);
}

void TVorAction::SetImageIndex(int index)
{
    // Re-setting the same picture would only send a change notice that
    // repaints every button of the action.
    const bool same = index == imageIndex_ && !icon().isNull();
    imageIndex_ = index;
    if (same)
        return;
    const TVorImageList* list = ImageList();
    setIcon(list && index >= 0 ? list->Icon(index) : QIcon());
}
