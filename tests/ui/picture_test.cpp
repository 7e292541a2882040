// The README's picture of the window: the screenshot tool describes the menus it showed beside
// it, and a window whose menus differ needs a new picture.
#include <gtest/gtest.h>

#include <QFile>
#include <vector>

#include "modal_answerer.h"
#include "ui/Update_unit1.h"
#include "window_fixture.h"
#include "window_menus.h"

namespace {

using PictureTest = WindowTest;

TEST_F(PictureTest, ShowsTheWindowsMenus) {
  const auto enter = ModalAnswerer::Press(Qt::Key_Return);
  ModalAnswerer answerer({enter, enter});
  TForm1 form(nullptr, [] { return std::vector<SerialDevice>{}; });
  QFile described(QStringLiteral(WINDOW_MENUS_FILE));
  ASSERT_TRUE(described.open(QIODevice::ReadOnly | QIODevice::Text)) << WINDOW_MENUS_FILE;
  EXPECT_EQ(DescribeMenus(*form.MainMenu1).toStdString(), described.readAll().toStdString())
      << "The window's menus are not those of docs/window.png: run scripts/screenshot.sh.";
}

}  // namespace
