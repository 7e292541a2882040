// The window's tests run on the offscreen platform, on a scaled clock, with the test's thread
// as the UI thread, and keep the window's settings in a folder of their own; the home directory
// is one of their own too, so a window that makes its folder in the documents folder never makes
// it in the real one.
#include <gtest/gtest.h>

#include <QSettings>
#include <QTemporaryDir>

#include "engine_fixture.h"
#include "platform/clock.h"
#include "platform/qt/application.h"
#include "testing/scaled_time.h"

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  platform::Application app(argc, argv);
  QTemporaryDir settings;
  QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings.path());
  QTemporaryDir home;
  qputenv("HOME", home.path().toLocal8Bit());
  qunsetenv("XDG_CONFIG_HOME");
  platform::SetTimeScale(TestTimeScale());
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
