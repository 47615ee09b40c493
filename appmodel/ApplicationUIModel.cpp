#include "appmodel/ApplicationUIModel.h"

void ApplicationModel::UIModel::setStatusBarShown (bool shown)
{
    if (shown == statusBarShown)
        return;
    statusBarShown = shown;
    sendEvent (std::make_unique<EventToggleStatusBar> (shown));
}
