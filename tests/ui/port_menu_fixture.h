#pragma once
// The window with its port menu, for the tests of that menu's entries: the start-up questions
// answered by a script, and the serial devices the system lists set by the test.
#include <QAction>
#include <QMenu>
#include <QPoint>
#include <QStringList>
#include <memory>
#include <vector>

#include "modal_answerer.h"
#include "ui/Update_unit1.h"
#include "window_fixture.h"

class PortListTest : public WindowTest {
 protected:
  // The start-up questions answered, then `more` for whatever comes after.
  std::unique_ptr<TForm1> StartWindow(std::vector<ModalAnswerer::Action> more = {}) {
    std::vector<ModalAnswerer::Action> script{Enter, Enter};
    script.insert(script.end(), more.begin(), more.end());
    answerer = std::make_unique<ModalAnswerer>(script);
    return std::make_unique<TForm1>(nullptr, [this] {
      ++listings;
      return present;
    });
  }

  // Opens the port menu as the operator does and returns its entries as shown, a separator as "-".
  static QStringList OpenMenu(TForm1& form) {
    form.ComPort1->popup(QPoint());
    form.ComPort1->hide();
    QStringList entries;
    for (QAction* item : form.ComPort1->actions()) entries << (item->isSeparator() ? "-" : item->text());
    return entries;
  }

  static QStringList Marked(TForm1& form) {
    QStringList marked;
    for (QAction* item : form.ComPort1->actions())
      if (item->isChecked()) marked << item->text();
    return marked;
  }

  static QAction* Entry(TForm1& form, const QString& starting) {
    for (QAction* item : form.ComPort1->actions())
      if (item->text().startsWith(starting)) return item;
    ADD_FAILURE() << "no entry " << starting.toStdString();
    return nullptr;
  }

  std::vector<SerialDevice> present;
  int listings = 0;
  std::unique_ptr<ModalAnswerer> answerer;
};
