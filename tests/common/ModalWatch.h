// Modal boxes in tests: the waits that act on the box they expect, and a
// watch that ends any box nobody answers, so that a test fails within
// seconds instead of hanging until the test runner's time-out.
#pragma once

#include <QDialog>
#include <QString>
#include <QWidget>

#include <functional>
#include <string>
#include <type_traits>
#include <utility>

namespace vortest {

// One wait for a box: what it expects (for messages), whether a widget is
// that box, and what to do with it.
struct ModalWaiter {
    std::string expected;
    std::function<bool(QWidget*)> matches;
    std::function<void(QWidget*)> act;
    // A box that may not come at all (the test checks that itself):
    // its absence at the test's end is no failure.
    bool mayNotCome = false;
};

// Acts on the first box the waiter matches once it is the active modal
// box, within the test that asked for it. Boxes of other kinds are passed
// over; a box a waiter already acted on is passed over by later waiters
// unless AnswerAgain() lets them. A waiter whose box has not come when its
// test ends fails that test.
void AddModalWaiter(ModalWaiter waiter);

// Lets the next matching waiter act on `box` again: for a box that stays
// open, or comes back, after the answer it was given.
void AnswerAgain(QWidget* box);

// Which box a wait is for besides its kind.
struct BoxWait {
    QString caption;           // the box's title, when its kind alone does not tell
    bool mayNotCome = false;   // the test checks itself whether it came
};

namespace detail {
template <class F>
struct ActBox;
template <class F, class R, class Box>
struct ActBox<R (F::*)(Box*) const> {
    using type = Box;
};
template <class F, class R, class Box>
struct ActBox<R (F::*)(Box*)> {
    using type = Box;
};
} // namespace detail

// Runs `act` on the box of the kind its parameter names (exactly that
// class, not a kind derived from it), with the caption when one is given,
// as soon as it is the active modal box within this test. Other boxes are
// passed over: the wait box of a load shown first is not taken for the
// question that follows. A box that never comes fails the test at its end.
template <class Act>
void OnModal(Act act, BoxWait wait = {})
{
    using Box = typename detail::ActBox<decltype(&Act::operator())>::type;
    static_assert(!std::is_same_v<Box, QWidget> && !std::is_same_v<Box, QDialog>,
                  "a wait names the kind of box it expects");
    std::string expected = Box::staticMetaObject.className();
    if (!wait.caption.isNull())
        expected += " \"" + wait.caption.toStdString() + "\"";
    AddModalWaiter({std::move(expected),
                    [caption = wait.caption](QWidget* w) {
                        return w->metaObject() == &Box::staticMetaObject
                            && (caption.isNull() || w->windowTitle() == caption);
                    },
                    [act = std::move(act)](QWidget* w) mutable { act(static_cast<Box*>(w)); }, wait.mayNotCome});
}

// Started once by the test main, after the application object exists.
void StartModalWatch();

// How long a box may stay up unanswered while the code that showed it
// waits for it; gives the previous value. Generous: on a loaded two-core
// machine a waiting test answers its box within a fraction of a second.
int SetUnansweredLimitMs(int ms);

} // namespace vortest
