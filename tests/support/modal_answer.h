#pragma once

// For tests of the window program: answers the next modal window (a message
// box, an input box, a hosted dialog) from inside its event loop, as a person
// would. Header only, for the test programs that link the toolkit's widgets.

#include <gtest/gtest.h>

#include <QApplication>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <memory>

namespace vornix::test {

// Watches for the next visible modal window of type T and runs the answer on
// it once. Fails the test when none came before the object goes.
template <class T = QWidget> class TModalAnswer {
public:
  explicit TModalAnswer(std::function<void(T&)> answer) : FAnswer(std::move(answer)) {
    FTimer.setInterval(2);
    QObject::connect(&FTimer, &QTimer::timeout, [this] {
      auto* w = qobject_cast<T*>(QApplication::activeModalWidget());
      if (!w || !w->isVisible()) return;
      FTimer.stop();
      FAnswered = true;
      FAnswer(*w);
    });
    FTimer.start();
  }
  ~TModalAnswer() {
    FTimer.stop();
    if (!FAnswered) ADD_FAILURE() << "no modal window was opened";
  }
  TModalAnswer(const TModalAnswer&) = delete;
  TModalAnswer& operator=(const TModalAnswer&) = delete;

  bool Answered() const { return FAnswered; }

private:
  std::function<void(T&)> FAnswer;
  QTimer FTimer;
  bool FAnswered = false;
};

} // namespace vornix::test
