#include "ui/Update_unit1.h"

#include <QCloseEvent>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <cstring>

#include "engine/port_connection.h"
#include "engine/start_up.h"
#include "platform/operator.h"

TForm1* Form1 = nullptr;

TForm1::TForm1(QWidget* parent) : QMainWindow(parent) {
  setWindowTitle(QStringLiteral("TMV Update"));
  setFont(QFont(QStringLiteral("MS Sans Serif"), 8));
  move(432, 329);
  resize(453, 307);

  MainMenu1 = menuBar();
  ComPort1 = MainMenu1->addMenu(QStringLiteral("&Com Port"));
  N11 = ComPort1->addAction(QStringLiteral("&1"), this, &TForm1::N11Click);
  N21 = ComPort1->addAction(QStringLiteral("&2"), this, &TForm1::N21Click);
  N31 = ComPort1->addAction(QStringLiteral("&3"), this, &TForm1::N31Click);
  N41 = ComPort1->addAction(QStringLiteral("&4"), this, &TForm1::N41Click);

  // The log keeps its place and size; it does not follow the window when it is resized.
  auto* client = new QWidget(this);
  setCentralWidget(client);
  Memo1 = new QPlainTextEdit(client);
  Memo1->setGeometry(48, 16, 389, 177);
  Memo1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  Memo1->setLineWrapMode(QPlainTextEdit::WidgetWidth);

  // The window is the application's main form from here on: FormCreate already writes to its log.
  Form1 = this;
  FormCreate();
}

TForm1::~TForm1() {
  if (Form1 == this) Form1 = nullptr;
}

void TForm1::FormCreate() {
  if (!AskStartUpQuestions()) {
    EndApplication();
    return;
  }
  LogAppend(Banner);
  LogAppend("\r\nSelect a COM port to begin.\r\n");
}

void TForm1::N11Click() { PickPort("COM1"); }
void TForm1::N21Click() { PickPort("COM2"); }
void TForm1::N31Click() { PickPort("COM3"); }
void TForm1::N41Click() { PickPort("COM4"); }

void TForm1::PickPort(const char* name) {
  std::strncpy(PortName, name, sizeof PortName - 1);
  OpenPort();
}

void TForm1::closeEvent(QCloseEvent* event) {
  StopWorker();
  event->accept();
}
