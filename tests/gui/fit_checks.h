#pragma once

// Checks shared by the tests of the window and its dialogs on small and scaled screens. Each
// gives what is wrong, or an empty text.

#include <QGroupBox>
#include <QStyle>
#include <QStyleOptionGroupBox>
#include <QWidget>
#include <algorithm>

#include "gui/main_window.h"

namespace veltro::test {

// A window as the desktop frames it: with a title bar at least as high as the style draws one.
inline QRect Framed(const QWidget& window) {
    QRect outer = window.frameGeometry();
    const int titleBar = window.style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, &window);
    outer.setHeight(std::max(outer.height(), window.height() + titleBar));
    return outer;
}

inline QString Where(const QRect& r) {
    return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

// The window's group boxes are drawn in the window's font, and each title sits inside its
// group, above the control the group holds.
inline QString GroupsFollowTheFont(const gui::MainWindow& window) {
    const std::pair<int, int> groups[] = {{kIdGroupFile, kIdStatusLine},
                                          {kIdGroupProgress, kIdProgress}};
    for (const auto& [groupId, insideId] : groups) {
        auto* group = qobject_cast<QGroupBox*>(window.Control(groupId));
        const QString name = group->title();
        if (group->font() != window.font()) {
            return name + QStringLiteral(": %1 pt, the window %2 pt")
                              .arg(group->font().pointSizeF())
                              .arg(window.font().pointSizeF());
        }
        QStyleOptionGroupBox option;
        option.initFrom(group);
        option.text = group->title();
        option.subControls = QStyle::SC_GroupBoxLabel | QStyle::SC_GroupBoxFrame;
        const QRect title =
            group->style()
                ->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel, group)
                .translated(group->pos());
        if (title.height() < group->fontMetrics().height() ||
            title.width() < group->fontMetrics().horizontalAdvance(name)) {
            return name + QStringLiteral(": title ") + Where(title) + QStringLiteral(" too small");
        }
        if (!group->geometry().contains(title) ||
            title.bottom() >= window.Control(insideId)->geometry().top()) {
            return name + QStringLiteral(": title ") + Where(title) + QStringLiteral(" outside");
        }
    }
    return {};
}

}  // namespace veltro::test
