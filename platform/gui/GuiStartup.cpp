/*
 * Runs on an already constructed QApplication. The steps do not depend on one another, and none
 * reports failure to the caller.
 */
#include "platform/gui/GuiStartup.h"

#include "platform/gui/QtMessageBox.h"
#include "platform/gui/Resources.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QTranslator>

#include <cstdio>

namespace {

void LoadQtChinese(QApplication& app) {
    auto* pTranslator = new QTranslator(&app); // owned by the application
    if (!pTranslator->load(QStringLiteral("qtbase_zh_CN"),
                           QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        std::fputs("torvane: Qt's Chinese translation (qtbase_zh_CN) is missing\n", stderr);
        // Not fatal: startup goes on with Qt's built-in texts, and the translator that was not
        // installed stays allocated until app is destroyed.
        return;
    }
    QApplication::installTranslator(pTranslator);
}

} // namespace

void StartGuiLayer(QApplication& app) {
    LoadQtChinese(app);
    const VersionInfo& version = AfxGetVersionInfo();
    QApplication::setApplicationName(QString::fromUtf8(version.pszFileDescription));
    QApplication::setApplicationVersion(QString::fromUtf8(version.pszFileVersion));
    InstallQtMessageBoxPresenter();
}
