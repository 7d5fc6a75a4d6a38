// A Qt window whose program gives itself the name it is told, as a password manager built with Qt
// does, for the tests of the blocklist: it joins the accessibility bus as Qt programs do (only
// while the desktop's accessibility setting is on), and shows one line of text.
//
//   orlume-qt-named-window NAME TITLE TEXT
#include <QApplication>
#include <QLabel>
#include <QMainWindow>

int main(int argc, char** argv) {
  if (argc != 4) return 2;
  QApplication application(argc, argv);
  QApplication::setApplicationName(QString::fromLocal8Bit(argv[1]));
  QApplication::setApplicationDisplayName(QString::fromLocal8Bit(argv[1]));
  // A main window, as the program's own: its role on the bus is a window's.
  QMainWindow window;
  window.setCentralWidget(new QLabel(QString::fromLocal8Bit(argv[3])));
  window.setWindowTitle(QString::fromLocal8Bit(argv[2]));
  window.resize(600, 300);
  window.show();
  return QApplication::exec();
}
