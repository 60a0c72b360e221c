#pragma once
// Drives the real program's window on a virtual X display with xdotool, through the X
// server's test extension, as from a keyboard.
#include <QString>
#include <QStringList>

#include <optional>

// How long one xdotool call may take; only a hang reaches it.
constexpr int kXdotoolLimitMs = 15000;

// Runs xdotool with the arguments; its standard output, or nothing when it failed.
std::optional<QString> Xdotool(const QStringList& arguments);

// Selects what the focused box holds, types text over it and moves on with Tab.
bool Type(const QString& text);

// Waits for the visible window of that title and gives it the focus; its id, or nothing.
std::optional<QString> FocusWindow(const QString& title);
