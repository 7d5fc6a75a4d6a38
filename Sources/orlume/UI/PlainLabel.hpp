// The one way the app's windows put text on screen that came from the screen, the store or a
// model: a label that never reads its text as markup or links. GUI thread only.
#pragma once

#include <QFont>
#include <QLabel>
#include <QString>

#include <string>

namespace orlume::ui {

QLabel* plainLabel(const QString& text, double pointSize, QWidget* parent = nullptr, bool bold = false);
QLabel* plainLabel(const std::string& text, double pointSize, QWidget* parent = nullptr, bool bold = false);

}  // namespace orlume::ui
