// The editor's commands: a QAction with the command's name, an Execute
// handler that carries it out and an optional Update handler that keeps the
// action's enabled, checked, visible or caption state in step with the
// document. Menus, toolbars, context menus and the automation server all end
// in the same pair.
#pragma once

#include <QAction>

#include <functional>
#include <string>
#include <vector>

class TVorImageList;

class TVorAction : public QAction {
    Q_OBJECT
public:
    using THandler = std::function<void(TVorAction* sender)>;

    TVorAction(QObject* owner, const std::string& name, const std::string& category, const std::string& caption,
               const std::string& hint, int helpContext);

    const std::string& Name() const { return name_; }
    const std::string& Category() const { return category_; }
    int HelpContext() const { return helpContext_; }
    // The tooltip (text before the bar) and the status-line text (after it,
    // or the whole hint without a bar).
    const std::string& Hint() const { return hint_; }
    std::string LongHint() const;

    THandler OnExecute;
    THandler OnUpdate;
    // Runs when the action's key is pressed while it is disabled, so that
    // the status line can say why nothing happens.
    THandler OnRefused;

    // Runs the Update handler, if any.
    void Update();
    // Brings the state up to date and runs the Execute handler when the
    // action is enabled.
    void Execute();

    // The picture by its number in the action's image list (the command
    // list unless another is set); -1 for none. The icon follows at once.
    int ImageIndex() const { return imageIndex_; }
    void SetImageIndex(int index);
    const TVorImageList* ImageList() const;
    void SetImageList(const TVorImageList* list);

private:
    std::string name_;
    std::string category_;
    std::string hint_;
    int helpContext_;
    int imageIndex_ = -1;
    const TVorImageList* imageList_ = nullptr;
};

// The actions of one owner, found by name.
class TVorActionList {
public:
    TVorAction* Add(TVorAction* action);
    TVorAction* Find(const std::string& name) const;
    const std::vector<TVorAction*>& Actions() const { return actions_; }
    void UpdateAll() const;

private:
    std::vector<TVorAction*> actions_;
};
