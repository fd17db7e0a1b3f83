/*
 * Turns typed digits into a selection in the list, gathering them in m_typed while they come
 * quickly; other keys drop the gathered digits and go to QComboBox.
 */
#include "copies_box.h"

#include <QApplication>
#include <QKeyEvent>

void CopiesBox::keyPressEvent(QKeyEvent* e) {
    const QString text = e->text();
    const bool digit = text.size() == 1 && text[0] >= QLatin1Char('0') && text[0] <= QLatin1Char('9');
    if (!digit || (e->modifiers() & ~(Qt::KeypadModifier | Qt::ShiftModifier)) != Qt::NoModifier) {
        m_typed.clear();
        QComboBox::keyPressEvent(e);
        return;
    }
    if (!m_sinceTyped.isValid() || m_sinceTyped.elapsed() > QApplication::keyboardInputInterval())
        m_typed.clear();
    m_sinceTyped.start();
    m_typed += text;
    int index = findText(QString::number(m_typed.toInt()), Qt::MatchExactly);
    // With 20 as the last entry, "2" then "5" makes 25, which is not found, so 5 is selected.
    if (index < 0 || m_typed.toInt() == 0) {
        m_typed = text;
        index = findText(m_typed, Qt::MatchExactly);
    }
    if (index >= 0)
        setCurrentIndex(index);
    e->accept();
}
