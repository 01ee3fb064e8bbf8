// The one main of every test program. Programs that use Qt get their
// application object here, so channel and widget code finds an event loop.
#include <gmock/gmock.h>

#if defined(VORNIX_TEST_GUI)
#include <QApplication>
#elif defined(VORNIX_TEST_QCORE)
#include <QCoreApplication>
#endif

#include <cstdlib>

int main(int argc, char** argv) {
  ::testing::InitGoogleMock(&argc, argv);
#if defined(VORNIX_TEST_GUI)
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);
#elif defined(VORNIX_TEST_QCORE)
  QCoreApplication app(argc, argv);
#endif
  return RUN_ALL_TESTS();
}
