#include "switcher/ui/QuitGuardExclusionSettings.h"

#include <QGroupBox>
#include <QVBoxLayout>

#include "settings/ui/AppExclusionPicker.h"
#include "settings/ui/Details.h"
#include "switcher/ui/SwitcherViews.h"

namespace switcher::ui {

QWidget* makeQuitGuardExclusionSettings(QuitGuard& guard, const platform::Apps& apps,
                                        const platform::InstalledApps* installed, settings::AppInfoCache& appInfo,
                                        QWidget* parent) {
    auto* page = new QWidget(parent);
    auto* layout = new QVBoxLayout(page);
    auto* section = new QGroupBox(QStringLiteral("Excluded apps"), page);
    auto* inner = new QVBoxLayout(section);
    auto model = std::make_unique<settings::ExclusionPickerModel>(
        settings::ExclusionPickerModel::Texts{"Allow immediate Super+Q in apps",
                                              "No apps excluded. Quit protection applies to all apps while enabled.",
                                              "Allow"},
        [&guard] { return guard.excludedText(); }, [&guard](const std::string& text) { guard.setExcludedText(text); },
        &apps, installed, appInfo);
    inner->addWidget(new settings::ui::AppExclusionPicker(std::move(model), section));
    layout->addWidget(section);
    layout->addStretch();
    return page;
}

void showQuitGuardExclusions(settings::ui::Details& details, QuitGuard& guard, const platform::Apps& apps,
                             const platform::InstalledApps* installed) {
    // Names and icons are looked up once per process, as every picker does.
    static settings::AppInfoCache appInfo(installed);
    details.show(QString::fromUtf8(kQuitGuardExclusionsTitle),
                 makeQuitGuardExclusionSettings(guard, apps, installed, appInfo));
}

}  // namespace switcher::ui
