#pragma once
// The copies drop-down list (1 to its last entry). Typed digits select the number typed: "1" gives 1,
// "1" then "2" within the keyboard's input interval gives 12, rather than the next entry that starts with
// the digit. A number past the last entry starts again from the digit just typed.

#include <QComboBox>
#include <QElapsedTimer>

class CopiesBox : public QComboBox {
    Q_OBJECT
public:
    using QComboBox::QComboBox;

protected:
    void keyPressEvent(QKeyEvent* e) override;

private:
    QString m_typed;
    QElapsedTimer m_sinceTyped;
};
