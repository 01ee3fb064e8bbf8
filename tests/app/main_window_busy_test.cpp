// The main window while an operation holds the main thread: it repaints, the
// status line names the step, the progress window's Cancel answers, and
// clicks made meanwhile are dropped rather than acted on once it has ended.
// On the rig's virtual clock every wait costs nothing, so the gaps between
// paints are measured in the time the devices and the program count.
#include <gmock/gmock.h>

#include <QMouseEvent>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <algorithm>
#include <utility>

#include "app/dialog_host.h"
#include "app/frame_info.h"
#include "tests/app/flash_dialog_answers.h"
#include "tests/app/sim_window_rig.h"

namespace vornix {
namespace {

using test::DemoHexFile;
using test::TFileAnswer;
using test::TSimWindowRig;

constexpr std::int64_t kPaintGapMs = 100;

// The paints of the main window and of the progress window, each at the
// time of the rig's clock. Both windows are kept in need of a paint, as
// windows moved over them would keep them, so each chance the program gives
// the window to run shows as a paint.
class TPaintLog : public QObject {
public:
  explicit TPaintLog(TSimWindowRig& rig) : FRig(rig) {
    qApp->installEventFilter(this);
    connect(&FDirty, &QTimer::timeout, this, [this] {
      FRig.Window->update();
      if (QWidget* progress = NonModalDlg()) progress->update();
    });
    FDirty.start(0);
  }
  ~TPaintLog() override { qApp->removeEventFilter(this); }

  std::int64_t Now() const { return FRig.Line->Clock.NowMs(); }
  std::vector<std::int64_t> Main, Progress;
  // The progress window's time from being shown to being closed.
  std::vector<std::pair<std::int64_t, std::int64_t>> ProgressShown;

  // The longest time the main window went unpainted from..to.
  std::int64_t LongestMainGap(std::int64_t from, std::int64_t to) const { return LongestGap(Main, from, to); }
  std::int64_t LongestProgressGap() const {
    std::int64_t longest = 0;
    for (const auto& [from, to] : ProgressShown) longest = std::max(longest, LongestGap(Progress, from, to));
    return longest;
  }

protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    const QEvent::Type type = event->type();
    if (watched == FRig.Window.get() && type == QEvent::Paint) Main.push_back(Now());
    if (watched == NonModalDlg() && type == QEvent::Paint) Progress.push_back(Now());
    if (watched == NonModalDlg() && type == QEvent::Show) {
      FShownHost = watched;
      ProgressShown.push_back({Now(), -1});
    }
    if (watched == FShownHost && type == QEvent::Hide) {
      FShownHost = nullptr;
      ProgressShown.back().second = Now();
    }
    return false;
  }

private:
  static std::int64_t LongestGap(const std::vector<std::int64_t>& paints, std::int64_t from, std::int64_t to) {
    std::int64_t longest = 0, last = from;
    for (std::int64_t at : paints) {
      if (at < from || at > to) continue;
      longest = std::max(longest, at - last);
      last = at;
    }
    return std::max(longest, to - last);
  }

  TSimWindowRig& FRig;
  QTimer FDirty;
  QObject* FShownHost = nullptr;
};

// A click as the window system delivers it: queued, and handled whenever
// the program next lets the window run.
void PostClick(QWidget* widget, QPoint at) {
  for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
    const Qt::MouseButtons held = type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton;
    QCoreApplication::postEvent(widget, new QMouseEvent(type, at, widget->mapToGlobal(at), Qt::LeftButton, held, Qt::NoModifier));
  }
}

// Sees each of the controller's waits for as long as it lives.
class TControllerWaits {
public:
  TControllerWaits(TSimWindowRig& rig, std::function<void()> seen) : FRig(rig) { rig.WatchControllerWaits(std::move(seen)); }
  ~TControllerWaits() { FRig.WatchControllerWaits({}); }

private:
  TSimWindowRig& FRig;
};

TEST(MainWindowBusy, AControllerConnectRepaintsTheWindowAndNamesItsStep) {
  TSimWindowRig rig(test::FourEscController(), "sim:fc", _M_Vornix32_Zyk_CF_Intf);
  rig.ChoosePort();
  std::vector<std::string> steps;
  TControllerWaits waits(rig, [&] { steps.push_back(rig.Window->StatusText().toStdString()); });
  TPaintLog paints(rig);
  const std::int64_t start = paints.Now();
  rig.Click("btnConnect");
  const std::int64_t end = paints.Now();
  ASSERT_TRUE(rig.M().InterfaceConnected()) << ::testing::PrintToString(rig.User.Messages);
  EXPECT_GE(end - start, 5000) << "the controller's wait after the switch to passthrough";
  EXPECT_LE(paints.LongestMainGap(start, end), kPaintGapMs);
  ASSERT_FALSE(steps.empty());
  EXPECT_THAT(steps, ::testing::Each(std::string("Connecting...")));
  EXPECT_NE(rig.Window->StatusText(), "Connecting...") << "the step goes with the operation";
}

TEST(MainWindowBusy, AFlashRepaintsTheWindowAndItsProgressWindow) {
  TSimWindowRig rig(test::FourEscController(), "sim:fc", _M_Vornix32_Zyk_CF_Intf);
  rig.ConnectAndCheck();
  // One ESC is enough to see a whole flash.
  QTest::mouseClick(rig.Window->ESCButton(1), Qt::RightButton);
  ASSERT_EQ(rig.M().GetSelectedESCCount(), 1);
  TFileAnswer file(DemoHexFile(rig.Dir, 3280));
  test::TFlashDialogAnswers flashDialogs("btnIgnore", "btnYes");
  rig.User.Answer = true;
  TPaintLog paints(rig);
  const std::int64_t start = paints.Now();
  rig.Click("btnFlash");
  const std::int64_t end = paints.Now();
  ASSERT_EQ(rig.M().FlashResults().size(), 1u) << ::testing::PrintToString(rig.User.Messages);
  EXPECT_TRUE(rig.M().FlashResults().front().Ok) << rig.M().FlashResults().front().Message;
  EXPECT_LE(paints.LongestMainGap(start, end), kPaintGapMs);
  ASSERT_FALSE(paints.ProgressShown.empty());
  for (const auto& [shown, closed] : paints.ProgressShown) EXPECT_GT(closed, shown) << "the progress window closed";
  EXPECT_FALSE(paints.Progress.empty());
  EXPECT_LE(paints.LongestProgressGap(), kPaintGapMs);
}

TEST(MainWindowBusy, ClicksMadeDuringAnOperationAreDroppedNotActedOnAfterIt) {
  TSimWindowRig rig(test::FourEscController(), "sim:fc", _M_Vornix32_Zyk_CF_Intf);
  rig.ChoosePort();
  QTabBar* tabs = rig.Window->Pages()->tabBar();
  QPushButton* connect = rig.Button("btnConnect");
  // Another page while the controller is waited for, and Connect again,
  // which now would disconnect, as the connect ends.
  bool tabClicked = false, connectClicked = false;
  TControllerWaits waits(rig, [&] {
    if (!std::exchange(tabClicked, true)) PostClick(tabs, tabs->tabRect(TfrmVornixSuiteMain::pgTable).center());
  });
  const auto shown = rig.M().OnUpdateInterfaceConnectionState;
  rig.M().OnUpdateInterfaceConnectionState = [&] {
    shown();
    if (rig.M().InterfaceConnected() && !std::exchange(connectClicked, true)) PostClick(connect, connect->rect().center());
  };
  rig.Click("btnConnect");
  rig.M().OnUpdateInterfaceConnectionState = shown;
  ASSERT_TRUE(tabClicked && connectClicked);
  ASSERT_TRUE(rig.M().InterfaceConnected()) << ::testing::PrintToString(rig.User.Messages);
  QApplication::processEvents();
  EXPECT_EQ(rig.Window->Pages()->currentIndex(), TfrmVornixSuiteMain::pgSetup);
  EXPECT_TRUE(rig.M().InterfaceConnected());

  // The window takes clicks again once the operation has ended.
  PostClick(tabs, tabs->tabRect(TfrmVornixSuiteMain::pgTable).center());
  QApplication::processEvents();
  EXPECT_EQ(rig.Window->Pages()->currentIndex(), TfrmVornixSuiteMain::pgTable);
}

TEST(MainWindowBusy, CancelInTheProgressWindowEndsTheVerify) {
  TSimWindowRig rig(test::FourEscController(), "sim:fc", _M_Vornix32_Zyk_CF_Intf);
  rig.ConnectAndCheck();
  ASSERT_EQ(rig.M().GetSelectedESCCount(), 4);
  // The revision the ESCs run, so the verify would pass all four.
  TFileAnswer file(DemoHexFile(rig.Dir, 3270));
  test::TFlashDialogAnswers flashDialogs("btnIgnore", "btnYes");
  std::vector<std::string> steps;
  bool cancelled = false;
  rig.User.OnProgressChanged = [&] {
    TfraInfo* info = rig.User.ProgressFrame();
    auto* cancel = info ? info->findChild<QPushButton*>("btnCancel") : nullptr;
    if (!cancel || !cancel->isVisible()) return;
    steps.push_back(rig.Window->StatusText().toStdString());
    if (cancelled) return;
    cancelled = true;
    PostClick(cancel, cancel->rect().center());
  };
  rig.User.Messages.clear();
  rig.Click("btnVerify");
  rig.User.OnProgressChanged = nullptr;
  ASSERT_TRUE(cancelled) << "no progress window with Cancel" << ::testing::PrintToString(rig.User.Messages);
  ASSERT_EQ(rig.M().FlashResults().size(), 1u) << "the verify ends with the first ESC";
  const TSlotOpResult& r = rig.M().FlashResults().front();
  EXPECT_FALSE(r.Ok);
  EXPECT_THAT(r.Message, ::testing::HasSubstr("aborted")) << r.Message;
  EXPECT_THAT(steps, ::testing::Each(std::string("Verifying Flash ..."))) << "the status line names the step";
  EXPECT_FALSE(ProgressShown());
  EXPECT_TRUE(rig.Window->isEnabled());
}

} // namespace
} // namespace vornix
