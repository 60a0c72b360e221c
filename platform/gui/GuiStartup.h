#pragma once
// Prepares a QApplication for the dialog layer: Qt's own Chinese translation (so standard
// buttons read "确定"), the application's name and version, and message boxes routed to
// Qt from any thread. The layer's main calls it; so do tests that drive dialogs.
class QApplication;

void StartGuiLayer(QApplication& app);
