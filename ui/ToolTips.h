// Tooltips a line at a time: a long tip is broken into lines of about 40
// characters instead of running across the screen.
#pragma once

#include <QString>

namespace ormel {

inline constexpr int kToolTipLineLength = 40;

// Breaks plain text between words into lines of at most `lineLength`
// characters (a longer word stands on a line of its own); line breaks it
// has already stay. A text that the tooltip would take for markup comes
// back as markup that shows it as written.
QString WrapToolTip(const QString& text, int lineLength = kToolTipLineLength);

// Shows every widget's tooltip in the application wrapped. Idempotent.
void WrapAllToolTips();

}  // namespace ormel
