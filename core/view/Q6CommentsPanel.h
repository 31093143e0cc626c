// The comments panel: every comment of the active layout as a card with its
// author, date and word-wrapped text, earliest first. The layout fills the
// entries (TQ5Layout::FillCommentsList); the panel measures and draws the
// cards, scrolls, and opens and selects a comment on a click.
#pragma once

#include <QColor>
#include <QRect>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <set>
#include <vector>

class QScrollBar;
class TQ5Layout;
class TQ5Symbol;
class TVorObject;

// One entry: the symbol holding the comment and the comment record (its
// word offset in the symbol's records), ordered by the comment's date, then
// by that key. Comments of equal dates are distinct entries.
struct CommentsListItem {
    double date = 0;
    TQ5Symbol* symbol = nullptr;
    uint64_t offset = 0;
    bool operator<(const CommentsListItem& o) const
    {
        if (date != o.date)
            return date < o.date;
        if (symbol != o.symbol)
            return std::less<TQ5Symbol*>()(symbol, o.symbol);
        return offset < o.offset;
    }
    bool operator==(const CommentsListItem& o) const
    {
        return date == o.date && symbol == o.symbol && offset == o.offset;
    }
};

// A card prepared for one paint.
struct CommentCard {
    CommentsListItem item;
    const TVorObject* comment = nullptr;
    QString author, text, date;
    QRect rect;
    int authorWidth = 0, dateWidth = 0, textHeight = 0;
    bool twoLineHeader = false;
    bool hot = false;
};

class TQ6CommentsPanel : public QWidget {
public:
    enum TScrollCode { scLineUp, scLineDown, scPageUp, scPageDown, scPosition, scTrack, scTop, scBottom, scEndScroll };
    static constexpr int kBarWidth = 17;

    explicit TQ6CommentsPanel(QWidget* owner = nullptr);
    ~TQ6CommentsPanel() override;

    QColor BkColor;
    QColor HighLightColor;
    QColor SelectedColor;
    QColor TextColor;
    QColor SelectedTextColor;
    QScrollBar* ScrollBar() const { return scrollBar_; }
    void SetScrollBar(QScrollBar* bar);

    // ---- filled by the layout
    std::set<CommentsListItem> Items;
    bool Filling = false;

    // Takes the engine's active layout: the layout refills the list when it
    // shows its comments here, else the list is emptied.
    void Initialize();
    // One card up or down (the wheel).
    void OneUp();
    void OneDown();
    // The comment record of an entry; null when the symbol is gone or the
    // record is no longer that comment.
    static const TVorObject* Lookup(TQ5Layout* layout, const CommentsListItem& item);
    // Prepares the cards of the window (dropping entries whose comment is
    // gone) as painting does.
    const std::vector<CommentCard>& Cards();
    int Scroll(TScrollCode code, int position);
    void MouseDown(Qt::MouseButton button, QPoint at, Qt::KeyboardModifiers modifiers, bool doubleClick);
    // The date text of a card: "Month d, yyyy  hh:mm".
    static QString DateText(double date);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    TQ5Layout* ActiveLayout() const;
    int FirstIndex(TQ5Layout* layout) const;
    void SetFirstIndex(TQ5Layout* layout, int index);
    bool Prepare(TQ5Layout* layout, CommentCard& card, int top, int left, int right);
    void DrawCard(QPainter& p, const CommentCard& card, TQ5Layout* layout);
    void SetBar(int index);

    QScrollBar* scrollBar_ = nullptr;
    double margin_ = 0;
    std::vector<CommentCard> cards_;
};
