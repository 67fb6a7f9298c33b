#include "platform/shims/uikit/uikit.h"

#include <gtest/gtest.h>

#include "platform/shims/dispatch/dispatch.h"
#include "platform/shims/foundation/notification_center.h"

namespace norvaso::uikit {
namespace {

TEST(UIScreen, ScaleIsASettingTwoByDefault) {
    EXPECT_EQ(UIScreen::mainScreen().scale(), 2.0);
    UIScreen::setMainScreenScale(3.0);
    EXPECT_EQ(UIScreen::mainScreen().scale(), 3.0);
    UIScreen::setMainScreenScale(2.0);
}

TEST(ImageContext, ImageDrawnWithoutTransformLandsFirstRowAtTheBottom) {
    // 2 x 3 image, rows 0 (top of the data) to 2 in distinct reds.
    std::vector<std::uint8_t> data;
    for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < 2; ++column) {
            data.insert(data.end(), {static_cast<std::uint8_t>(row * 100), 0, 0, 255});
        }
    }
    ImageContext context(CGSize{1, 1.5}, false, 2.0);
    context.setBlendModeCopy();
    ASSERT_TRUE(context.drawImage(CGImageData{2, 3, 8, kBitmapRGBAPremultipliedLastBigEndian,
                                              data.data()},
                                  quartzcore::CGRectMake(0, 0, 1, 1.5)));
    auto image = context.image();
    ASSERT_EQ(image->pixels().width, 2);
    ASSERT_EQ(image->pixels().height, 3);
    EXPECT_EQ(image->size().width, 1.0);
    EXPECT_EQ(image->size().height, 1.5);
    EXPECT_EQ(image->pixels().pixel(0, 0)[0], 200);
    EXPECT_EQ(image->pixels().pixel(1, 2)[0], 0);

    // Other layouts are refused, not misread.
    EXPECT_FALSE(context.drawImage(CGImageData{2, 3, 8, 0x2002, data.data()},
                                   quartzcore::CGRectMake(0, 0, 1, 1.5)));
    EXPECT_FALSE(context.drawImage(CGImageData{2, 3, 4, kBitmapRGBAPremultipliedLastBigEndian,
                                               data.data()},
                                   quartzcore::CGRectMake(0, 0, 1, 1.5)));
}

// A Metal drawable's bytes (blue, green, red, ignored) drawn through a vertical flip: the first
// row on top, the channels in place, opaque.
TEST(ImageContext, BgrxImageDrawnThroughAFlipLandsUpright) {
    // Each texel blue = 100 x row, green 20, red 30.
    std::vector<std::uint8_t> data(2 * 3 * 4, 0);
    for (std::size_t i = 0; i < data.size(); i += 4) {
        data[i] = static_cast<std::uint8_t>(i / 8 * 100);
        data[i + 1] = 20;
        data[i + 2] = 30;
    }
    ImageContext context(CGSize{1, 1.5}, false, 2.0);
    context.setBlendModeCopy();
    context.translateCTM(0, 1.5);
    context.scaleCTM(1, -1);
    ASSERT_TRUE(context.drawImage(CGImageData{2, 3, 8, kBitmapBGRXNoneSkipFirstLittleEndian, data.data()},
                                  quartzcore::CGRectMake(0, 0, 1, 1.5)));
    const auto image = context.image();
    const std::uint8_t* top = image->pixels().pixel(1, 0);
    EXPECT_EQ((std::vector<std::uint8_t>(top, top + 4)), (std::vector<std::uint8_t>{30, 20, 0, 255}));
    EXPECT_EQ(image->pixels().pixel(0, 2)[2], 200);
}

TEST(UIView, LayoutRequestsGoThroughTheMainQueueOncePerPass) {
    struct CountingView : UIView {
        int layouts = 0;
        CountingView() : UIView(quartzcore::CALayer::create()) {}
        void layoutSubviews() override { ++layouts; }
    };
    auto view = UIView::create<CountingView>();
    view->setFrame(quartzcore::CGRectMake(0, 0, 32, 24));
    view->setNeedsLayout();
    EXPECT_EQ(view->layouts, 0);
    EXPECT_EQ(dispatch::drainMainQueue(), 1u);
    EXPECT_EQ(view->layouts, 1);
    EXPECT_EQ(view->bounds().size.width, 32.0);
    view->setNeedsLayout();
    view.reset();  // a pass queued for a view that went does nothing
    EXPECT_EQ(dispatch::drainMainQueue(), 1u);
}

}  // namespace
}  // namespace norvaso::uikit

namespace norvaso::uikit {
namespace {

TEST(UIApplication, OrientationAndActivityNotices) {
    UIApplication& application = UIApplication::sharedApplication();
    std::vector<std::string> seen;
    auto token = foundation::NotificationCenter::defaultCenter().addObserver(
        "", &application, nullptr, [&](const foundation::Notification& notification) {
            std::string entry = notification.name;
            const Json::Value& orientation = notification.userInfo[UIApplicationStatusBarOrientationUserInfoKey];
            if (orientation.isNumeric()) entry += " " + std::to_string(orientation.asInt());
            // The orientation changes after the will-change notice.
            entry += " now " + std::to_string(application.statusBarOrientation());
            seen.push_back(entry);
        });
    application.setStatusBarOrientation(UIInterfaceOrientationPortrait);
    application.changeStatusBarOrientation(UIInterfaceOrientationLandscapeLeft);
    application.becomeActive();
    EXPECT_TRUE(application.isActive());
    application.resignActive();
    EXPECT_FALSE(application.isActive());
    foundation::NotificationCenter::defaultCenter().removeObserver(token);
    EXPECT_EQ(seen, (std::vector<std::string>{"UIApplicationWillChangeStatusBarOrientationNotification 4 now 1",
                                              "UIApplicationDidBecomeActiveNotification now 4",
                                              "UIApplicationWillResignActiveNotification now 4"}));
}

}  // namespace
}  // namespace norvaso::uikit

#include "platform/shims/uikit/alert_presenter.h"
#include "platform/shims/uikit/animator.h"
#include "platform/shims/uikit/gesture.h"

namespace norvaso::uikit {
namespace {

// Writes what its superview hooks hear.
struct RecordingView : UIView {
    std::vector<std::string>* log = nullptr;
    std::string name;
    void didAddSubview(const std::shared_ptr<UIView>& subview) override {
        log->push_back(name + " added " + static_cast<RecordingView&>(*subview).name);
    }
    void willRemoveSubview(const std::shared_ptr<UIView>& subview) override {
        // Still a subview while the hook runs.
        log->push_back(name + " removes " + static_cast<RecordingView&>(*subview).name +
                       (subview->superview().get() == this ? "" : " (already gone)"));
    }
};

struct ViewTree {
    std::vector<std::string> log;
    std::shared_ptr<RecordingView> make(const std::string& name) {
        auto view = UIView::create<RecordingView>();
        view->log = &log;
        view->name = name;
        return view;
    }
    static std::string order(const UIView& view) {
        std::string names;
        for (const auto& subview : view.subviews()) names += static_cast<RecordingView&>(*subview).name;
        return names;
    }
};

TEST(UIView, SubviewsKeepTheirOrderAndMoveBetweenSuperviews) {
    ViewTree tree;
    auto root = tree.make("R"), other = tree.make("O");
    auto a = tree.make("a"), b = tree.make("b"), c = tree.make("c"), d = tree.make("d");
    EXPECT_TRUE(root->addSubview(a));
    EXPECT_TRUE(root->addSubview(b));
    EXPECT_TRUE(root->insertSubviewBelowSubview(c, b));
    EXPECT_TRUE(root->insertSubviewAboveSubview(d, a));
    EXPECT_EQ(ViewTree::order(*root), "adcb");
    // Below a view that is not a subview: on top.
    EXPECT_TRUE(root->insertSubviewBelowSubview(tree.make("e"), other));
    EXPECT_EQ(ViewTree::order(*root), "adcbe");
    // Adding again moves to the top; adding elsewhere takes it out first.
    EXPECT_TRUE(root->addSubview(a));
    EXPECT_EQ(ViewTree::order(*root), "dcbea");
    tree.log.clear();
    EXPECT_TRUE(other->addSubview(d));
    EXPECT_EQ(ViewTree::order(*root), "cbea");
    EXPECT_EQ(d->superview(), other);
    b->removeFromSuperview();
    b->removeFromSuperview();  // no superview: nothing
    EXPECT_EQ(b->superview(), nullptr);
    EXPECT_EQ(tree.log, (std::vector<std::string>{"R removes d", "O added d", "R removes b"}));
}

TEST(UIView, LoopsAreRefusedAndTagsFoundDepthFirst) {
    ViewTree tree;
    auto root = tree.make("R"), child = tree.make("c"), grandchild = tree.make("g"), sibling = tree.make("s");
    root->addSubview(child);
    child->addSubview(grandchild);
    root->addSubview(sibling);
    EXPECT_FALSE(grandchild->addSubview(root));
    EXPECT_FALSE(child->addSubview(child));
    EXPECT_FALSE(root->addSubview(nullptr));
    EXPECT_EQ(ViewTree::order(*grandchild), "");
    EXPECT_EQ(root->superview(), nullptr);
    EXPECT_TRUE(grandchild->isDescendantOfView(*root));
    EXPECT_FALSE(root->isDescendantOfView(*grandchild));

    grandchild->setTag(444);
    sibling->setTag(444);
    EXPECT_EQ(root->viewWithTag(444), grandchild) << "depth first, in subview order";
    EXPECT_EQ(sibling->viewWithTag(444), sibling);
    EXPECT_EQ(root->viewWithTag(7), nullptr);
}

TEST(UIView, FillingViewsFollowTheirSuperviewAndPropertiesStayInRange) {
    auto root = UIView::create<UIView>();
    root->setFrame(quartzcore::CGRectMake(10, 20, 320, 480));
    auto filling = UIView::create<UIView>(), fixed = UIView::create<UIView>();
    fixed->setFrame(quartzcore::CGRectMake(5, 5, 10, 10));
    filling->setFillsSuperview(true);
    root->addSubview(filling);
    root->addSubview(fixed);
    EXPECT_EQ(filling->frame().size.width, 320);
    EXPECT_EQ(filling->frame().origin.x, 0) << "the superview's bounds, not its frame";
    root->setFrame(quartzcore::CGRectMake(0, 0, 480, 320));
    EXPECT_EQ(filling->bounds().size.width, 480);
    EXPECT_EQ(filling->bounds().size.height, 320);
    EXPECT_EQ(fixed->frame().size.width, 10);

    for (const auto& [given, kept] : std::vector<std::pair<double, double>>{{0.5, 0.5}, {-1, 0}, {3, 1}, {NAN, 1}}) {
        auto view = UIView::create<UIView>();
        view->setAlpha(given);
        EXPECT_EQ(view->alpha(), kept) << given;
        EXPECT_EQ(view->layer()->opacity(), static_cast<float>(kept));
    }
    quartzcore::CATransform3D transform = quartzcore::CATransform3DIdentity;
    transform[12] = 40;
    fixed->setTransform(transform);
    EXPECT_EQ(fixed->layer()->transform()[12], 40);
}

// Records when it is shown again and whether its presented controller was going then.
struct Presenter : UIViewController {
    std::vector<bool> reappearedWhileDismissing;
    void viewWillAppear(bool) override {
        reappearedWhileDismissing.push_back(presentedViewController() && presentedViewController()->isBeingDismissed());
    }
};

TEST(UIViewController, PresentAndDismissCompleteOnTheMainQueue) {
    dispatch::drainMainQueue();
    auto presenter = std::make_shared<Presenter>();
    auto shown = std::make_shared<UIViewController>();
    auto over = std::make_shared<UIViewController>();
    std::vector<std::string> done;
    EXPECT_TRUE(presenter->presentViewController(shown, true, [&] { done.push_back("presented"); }));
    EXPECT_TRUE(done.empty()) << "completions come after the call";
    EXPECT_FALSE(presenter->presentViewController(std::make_shared<UIViewController>(), false,
                                                  [&] { done.push_back("second"); }));
    EXPECT_FALSE(over->presentViewController(shown, false, nullptr)) << "presented elsewhere already";
    EXPECT_FALSE(shown->presentViewController(shown, false, nullptr));
    EXPECT_TRUE(shown->presentViewController(over, false, nullptr));
    EXPECT_EQ(shown->presentingViewController(), presenter);
    EXPECT_TRUE(shown->wasPresentedAnimated());
    dispatch::drainMainQueue();
    EXPECT_EQ(done, std::vector<std::string>{"presented"});

    // Dismissing from the bottom takes what the shown controller presents along.
    EXPECT_TRUE(presenter->dismissViewControllerAnimated(false, [&] { done.push_back("dismissed"); }));
    EXPECT_EQ(presenter->reappearedWhileDismissing, std::vector<bool>{true});
    EXPECT_EQ(presenter->presentedViewController(), nullptr);
    EXPECT_EQ(shown->presentedViewController(), nullptr);
    EXPECT_EQ(over->presentingViewController(), nullptr);
    EXPECT_FALSE(shown->isBeingDismissed());
    EXPECT_FALSE(presenter->dismissViewControllerAnimated(false, [&] { done.push_back("nothing"); }));
    dispatch::drainMainQueue();
    EXPECT_EQ(done, (std::vector<std::string>{"presented", "dismissed"}));

    // A presented controller that presents nothing dismisses itself through its presenter.
    ASSERT_TRUE(presenter->presentViewController(shown, false, nullptr));
    EXPECT_TRUE(shown->dismissViewControllerAnimated(false, nullptr));
    EXPECT_EQ(presenter->presentedViewController(), nullptr);
    EXPECT_EQ(presenter->reappearedWhileDismissing, (std::vector<bool>{true, true}));
    dispatch::drainMainQueue();
}

TEST(UINavigationController, PushAndPopKeepTheRoot) {
    auto root = std::make_shared<UIViewController>();
    auto navigation = std::make_shared<UINavigationController>(root);
    auto pushed = std::make_shared<UIViewController>();
    EXPECT_TRUE(navigation->pushViewController(pushed, true));
    EXPECT_EQ(navigation->topViewController(), pushed);
    EXPECT_EQ(navigation->visibleViewController, pushed);
    EXPECT_EQ(pushed->navigationController(), navigation);
    EXPECT_TRUE(navigation->lastPushAnimated());
    EXPECT_FALSE(navigation->pushViewController(pushed, false)) << "already on the stack";
    EXPECT_FALSE(navigation->pushViewController(navigation, false));
    EXPECT_FALSE(navigation->pushViewController(nullptr, false));
    auto presented = std::make_shared<UIViewController>();
    root->presentViewController(presented, false, nullptr);
    EXPECT_FALSE(navigation->pushViewController(presented, false)) << "presented elsewhere";
    EXPECT_EQ(navigation->viewControllers().size(), 2u);

    EXPECT_EQ(navigation->popViewControllerAnimated(false), pushed);
    EXPECT_EQ(pushed->navigationController(), nullptr);
    EXPECT_EQ(navigation->popViewControllerAnimated(false), nullptr) << "the root stays";
    EXPECT_EQ(navigation->visibleViewController, root);
    dispatch::drainMainQueue();
}

// Answers every simultaneity question with yes and counts them.
struct CountingDelegate : UIGestureRecognizerDelegate {
    int asked = 0;
    bool gestureRecognizerShouldRecognizeSimultaneouslyWithGestureRecognizer(UIGestureRecognizer&,
                                                                             UIGestureRecognizer&) override {
        ++asked;
        return true;
    }
};

TEST(UIScreenEdgePanGestureRecognizer, StartsOnlyAtItsEdgeAndFollowsTheTouch) {
    using State = UIGestureRecognizerState;
    using Phase = UIGestureRecognizer::Phase;
    struct Step {
        Phase phase;
        double x;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
        std::vector<State> actions;  // the states the action saw
        State final;
    };
    const std::vector<Case> cases = {
        {"swipe from the left edge", {{Phase::Began, 5}, {Phase::Moved, 8}, {Phase::Moved, 40}, {Phase::Moved, 80}, {Phase::Ended, 80}},
         {State::Began, State::Changed, State::Ended}, State::Ended},
        {"starts in the middle", {{Phase::Began, 160}, {Phase::Moved, 200}, {Phase::Ended, 200}}, {}, State::Failed},
        {"right edge not chosen", {{Phase::Began, 315}, {Phase::Moved, 250}, {Phase::Ended, 250}}, {}, State::Failed},
        {"cancelled", {{Phase::Began, 2}, {Phase::Moved, 50}, {Phase::Cancelled, 50}}, {State::Began, State::Cancelled},
         State::Cancelled},
        {"lifted before moving far", {{Phase::Began, 2}, {Phase::Moved, 6}, {Phase::Ended, 6}}, {}, State::Failed},
        {"again after a failure",
         {{Phase::Began, 160}, {Phase::Ended, 160}, {Phase::Began, 1}, {Phase::Moved, 30}, {Phase::Ended, 30}},
         {State::Began, State::Ended}, State::Ended},
    };
    for (const Case& c : cases) {
        auto root = UIView::create<UIView>();
        root->setFrame(quartzcore::CGRectMake(0, 0, 320, 480));
        auto child = UIView::create<UIView>();
        child->setFillsSuperview(true);
        root->addSubview(child);
        std::vector<State> seen;
        auto edge = std::make_shared<UIScreenEdgePanGestureRecognizer>(
            UIRectEdgeLeft, [&](UIGestureRecognizer& r) { seen.push_back(r.state()); });
        auto delegate = std::make_shared<CountingDelegate>();
        edge->delegate = delegate;
        root->addGestureRecognizer(std::make_shared<UIGestureRecognizer>());
        root->addGestureRecognizer(edge);
        auto touch = std::make_shared<UITouch>(quartzcore::CGPoint{0, 240});
        for (const Step& step : c.steps) {
            touch->setLocation({step.x, 240});
            // Touches on the child reach the recognizers of its superview.
            UIGestureRecognizer::deliver(*child, step.phase, {touch});
        }
        EXPECT_EQ(seen, c.actions) << c.name;
        EXPECT_EQ(edge->state(), c.final) << c.name;
        EXPECT_EQ(delegate->asked, c.actions.empty() ? 0 : 1) << c.name << ": asked about the other recognizer";
    }
}

TEST(Animator, ValuesChangeAtOnceAndTheCompletionComesAfterTheCall) {
    dispatch::drainMainQueue();
    Animator::clearRecorded();
    auto flash = UIView::create<UIView>();
    flash->setAlpha(0);
    std::vector<std::string> order;
    Animator::animate(0.1, 0, Animator::Curve::EaseOut, [&] { flash->setAlpha(1); },
                      [&](bool finished) { order.push_back(finished ? "finished" : "interrupted"); });
    order.push_back("after the call");
    EXPECT_EQ(flash->alpha(), 1);
    dispatch::drainMainQueue();
    EXPECT_EQ(order, (std::vector<std::string>{"after the call", "finished"}));
    ASSERT_EQ(Animator::recorded().size(), 1u);
    EXPECT_EQ(Animator::recorded()[0].duration, 0.1);
    EXPECT_EQ(Animator::recorded()[0].curve, Animator::Curve::EaseOut);
}

TEST(AlertPresenter, AnswersByPolicyOrHoldsTheAlert) {
    using Style = AlertPresenter::Style;
    using Policy = AlertPresenter::Policy;
    const AlertPresenter::Alert confirm{"", "Sure?", {{"OK", Style::Default}, {"Cancel", Style::Cancel}}, false, ""};
    const AlertPresenter::Alert prompt{"", "Name?", {{"OK", Style::Default}, {"Later", Style::Default}}, true, "name"};
    struct Case {
        Policy policy;
        std::size_t button;
        const AlertPresenter::Alert* alert;
        int answered;  // -1: held
        std::string text;
    };
    const std::vector<Case> cases = {
        {Policy::First, 0, &confirm, 0, ""},   {Policy::Cancel, 0, &confirm, 1, ""},
        {Policy::Cancel, 0, &prompt, 1, "x"},  {Policy::Button, 1, &prompt, 1, "x"},
        {Policy::Button, 5, &confirm, -1, ""}, {Policy::Hold, 0, &confirm, -1, ""},
    };
    AlertPresenter& presenter = AlertPresenter::shared();
    for (const Case& c : cases) {
        presenter.reset();
        presenter.setPolicy(c.policy, c.button, "x");
        int answered = -1;
        std::string text = "unset";
        presenter.present(*c.alert, [&](std::size_t button, const std::string& t) {
            answered = static_cast<int>(button);
            text = t;
        });
        EXPECT_EQ(answered, c.answered) << static_cast<int>(c.policy);
        if (c.answered >= 0) EXPECT_EQ(text, c.text) << "text only for an alert with a text field";
        EXPECT_EQ(presenter.heldCount(), c.answered < 0 ? 1u : 0u);
        ASSERT_EQ(presenter.shown().size(), 1u);
        EXPECT_EQ(presenter.shown()[0].message, c.alert->message);
        if (c.answered < 0) {
            EXPECT_FALSE(presenter.answerHeld(2)) << "no such button";
            EXPECT_TRUE(presenter.answerHeld(1, "typed"));
            EXPECT_EQ(answered, 1);
            EXPECT_FALSE(presenter.answerHeld(0)) << "answered once";
        }
    }
    // An alert nobody can close is never answered.
    presenter.reset();
    bool called = false;
    presenter.present({"", "stuck", {}, false, ""}, [&](std::size_t, const std::string&) { called = true; });
    EXPECT_FALSE(called);
    EXPECT_EQ(presenter.heldCount(), 0u);
    presenter.reset();
}

}  // namespace
}  // namespace norvaso::uikit
